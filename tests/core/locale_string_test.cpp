// Locales and locale strings: widths and counterparts, buffers, searches over
// both widths, replace-all, number conversions and the escaped text form.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "GeneratedLocale.h"
#include "TCLocaleString.h"

namespace {

// Drives a string class that holds its text either as bytes or as 16-bit units and moves between
// the two forms as its arguments require. Many tests build a narrow string and a widened twin of
// the same text, make the same call on both and compare the outcome through the Wide and Narrow
// helpers. Larger groups of inputs sit in local tables, with SCOPED_TRACE naming the failing row.
// The numeric and case-mapping results must not depend on the C locale of the process, so one
// shared helper is run again under other locales at the end.
constexpr uint32_t npos = TCLocaleString::npos;

// The accessor of the other width returns null, and building a std::u16string from null is
// undefined. The marker text turns a width mismatch into an ordinary failed comparison instead. A
// string without a buffer gives empty text from both accessors, so these helpers cannot tell its
// width.
std::u16string Wide(const TCLocaleString& s) { return s.WCStr() != nullptr ? s.WCStr() : u"(narrow)"; }
std::string Narrow(const TCLocaleString& s) { return s.CStr() != nullptr ? s.CStr() : "(wide)"; }

// Goes through unsigned char so that byte 0xE9 becomes unit 0x00E9. Where char is signed, a direct
// conversion would give 0xFFE9 and no longer match what MakeWide produces. The text must be
// non-null and zero-terminated.
std::u16string Widen(const char* prmTextP) {
    std::u16string units;
    for (; *prmTextP != '\0'; ++prmTextP) units.push_back(static_cast<unsigned char>(*prmTextP));
    return units;
}

TEST(LocaleStringTest, NullLocaleMeansDefaultAndWideTextGoesToItsCounterpart) {
    TCStringLocaleBase* def = GetDefaultStringLocale();
    ASSERT_NE(def, nullptr);
    EXPECT_FALSE(def->IsWide());
    EXPECT_EQ(GetDefaultStringLocale(), def);

    const TCLocaleString narrow("abc");
    EXPECT_EQ(narrow.GetLocale(), def);
    // The default locale is narrow, so a wide string cannot carry it and has to report the wide
    // partner instead.
    const TCLocaleString wide(u"abc");
    EXPECT_TRUE(wide.IsWide());
    EXPECT_EQ(wide.GetLocale(), def->GetCounterpart());
    // The link runs both ways: two steps lead back to the same object, not to a third locale.
    EXPECT_EQ(def->GetCounterpart()->GetCounterpart(), def);
}

TEST(LocaleStringTest, NewLocaleMakesItsCounterpartOnFirstUse) {
    TCSmartPtr<TCStringLocaleBase> locale(new TCWStringLocale);
    // Has to be asked before GetCounterpart, since that call creates the partner.
    EXPECT_FALSE(locale->HasCounterpart());
    TCStringLocaleBase* counterpart = locale->GetCounterpart();
    EXPECT_FALSE(counterpart->IsWide());
    EXPECT_EQ(counterpart->GetCounterpart(), locale.Get());
    EXPECT_EQ(locale->GetCounterpart(), counterpart);
    // Both widths use the very same collator and converter objects, compared here by address, so a
    // string keeps its ordering rules when it changes width.
    EXPECT_EQ(counterpart->GetCollator(), locale->GetCollator());
    EXPECT_EQ(counterpart->GetConverter(), locale->GetConverter());
}

TEST(LocaleStringTest, ThreadsRacingForACounterpartGetTheSameOne) {
    // A fresh locale has no counterpart yet, so the threads below compete to create it. The
    // default locale would not do, because earlier tests may have made its partner already.
    TCSmartPtr<TCStringLocaleBase> locale(new TCStringLocale);
    constexpr int kThreads = 8;
    // Sized before the threads start: each thread writes only its own slot, so the vector needs no
    // lock and never reallocates.
    std::vector<TCStringLocaleBase*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing it. The references stay
        // valid because the threads are joined before these locals go away.
        threads.emplace_back([&, i] {
            seen[i] = locale->GetCounterpart();
            TCLocaleString s("abc", locale.Get());
            // U+4E2D does not fit in a byte, so the insertion forces the string to wide and makes
            // it fetch the counterpart by itself. It must arrive at the pointer this thread has
            // just seen.
            s.InsertW(0, u"\x4E2D");
            EXPECT_EQ(s.GetLocale(), seen[i]);
        });
    }
    // Joining comes first, so that all slots are written before they are compared.
    for (std::thread& t : threads) t.join();
    for (TCStringLocaleBase* counterpart : seen) EXPECT_EQ(counterpart, seen[0]);
    EXPECT_EQ(seen[0]->GetCounterpart(), locale.Get());
}

TEST(LocaleStringTest, WidthChanges) {
    TCLocaleString s("caf\xE9");
    ASSERT_TRUE(s.MakeWide());
    EXPECT_TRUE(s.IsWide());
    EXPECT_EQ(Wide(s), u"caf\x00E9");
    EXPECT_EQ(s.CStr(), nullptr);
    // Narrowing works here because every unit is at most 0xFF; U+00E9 returns to the byte 0xE9 it
    // came from.
    ASSERT_TRUE(s.MakeNarrow());
    EXPECT_EQ(Narrow(s), "caf\xE9");
    EXPECT_EQ(s.WCStr(), nullptr);

    TCLocaleString cjk(u"a\x4E2D");
    EXPECT_TRUE(cjk.NeedsWide());
    // A refused narrowing must leave both text and width as they were, with no partial conversion.
    EXPECT_FALSE(cjk.MakeNarrow());
    EXPECT_TRUE(cjk.IsWide());
    EXPECT_EQ(Wide(cjk), u"a\x4E2D");

    // Text of the other width moves the string across.
    TCLocaleString t("x");
    // These units would all fit in bytes, yet the string becomes wide: assignment takes the width
    // of its argument, not the narrowest one possible. InsertW behaves differently, see
    // EraseAndInsert.
    t.AssignW(u"\x00E9t\x00E9");
    EXPECT_TRUE(t.IsWide());
    EXPECT_EQ(Wide(t), u"\x00E9t\x00E9");
    t.Assign("back");
    EXPECT_FALSE(t.IsWide());
    EXPECT_EQ(Narrow(t), "back");

    // Without a buffer both accessors give empty text.
    TCLocaleString empty;
    EXPECT_STREQ(empty.CStr(), "");
    EXPECT_EQ(std::u16string(empty.WCStr()), u"");
    EXPECT_EQ(empty.ByteSize(), 0u);
    // Changing the case of nothing must not allocate a buffer.
    empty.ToUpper();
    EXPECT_FALSE(empty.HasBuffer());
}

TEST(LocaleStringTest, RepeatAndByteSizes) {
    const TCLocaleString narrow(3u, 'z');
    EXPECT_EQ(Narrow(narrow), "zzz");
    // ByteSize counts the terminator: 3 characters plus 1 give 4 bytes, while the wide string
    // below takes (2 + 1) units of 2 bytes, which is 6.
    EXPECT_EQ(narrow.ByteSize(), 4u);
    const TCLocaleString wide(2u, u'\x4E2D');
    EXPECT_TRUE(wide.IsWide());
    EXPECT_EQ(Wide(wide), u"\x4E2D\x4E2D");
    EXPECT_EQ(wide.ByteSize(), 6u);
    // A count of zero allocates nothing, so the result equals a default-constructed string and not
    // one with an empty buffer.
    const TCLocaleString none(0u, 'z');
    EXPECT_FALSE(none.HasBuffer());
}

TEST(LocaleStringTest, AssignGrowsAndLimits) {
    TCLocaleString s(u"1234567");
    // Goes from 7 units to 15, so the new text is longer than what the string was built for.
    s.AssignW(u"abcdefghijklmno");
    EXPECT_EQ(s.Length(), 15u);
    EXPECT_EQ(Wide(s), u"abcdefghijklmno");
    s.AssignW(u"abcdef", 3);
    EXPECT_EQ(Wide(s), u"abc");
    // A limit of zero releases the buffer, just as a null source does below.
    s.AssignW(u"abc", 0);
    EXPECT_FALSE(s.HasBuffer());
    TCLocaleString n("x");
    n.Assign(nullptr);
    EXPECT_FALSE(n.HasBuffer());
}

// The source pointer lies inside the buffer being rewritten, so the text must not be lost or
// overwritten before it has been copied.
TEST(LocaleStringTest, AssignFromOwnBuffer) {
    TCLocaleString s("hello world, long enough to span blocks");
    s.Assign(s.CStr());
    EXPECT_EQ(Narrow(s), "hello world, long enough to span blocks");
    // Source and destination overlap, with the source 6 bytes ahead of the place it is copied to.
    s.Assign(s.CStr() + 6);
    EXPECT_EQ(Narrow(s), "world, long enough to span blocks");
    s.Assign(s.CStr(), 5);
    EXPECT_EQ(Narrow(s), "world");
    // Making room at the front moves the very text that is being inserted; the result must still
    // be two full copies.
    s.Insert(0, s.CStr());
    EXPECT_EQ(Narrow(s), "worldworld");

    TCLocaleString w(u"wide text that is long enough");
    w.AssignW(w.WCStr() + 5);
    EXPECT_EQ(Wide(w), u"text that is long enough");
    // Inserts the whole text after its first four units, so the source straddles the insertion
    // point: "text", then the full text, then " that is long enough".
    w.InsertW(4, w.WCStr());
    EXPECT_EQ(Wide(w), u"texttext that is long enough that is long enough");

    TCLocaleString copy(w);
    copy = copy;
    EXPECT_EQ(Wide(copy), Wide(w));
}

TEST(LocaleStringTest, CopiesNeverShareBuffers) {
    TCLocaleString a("abc");
    TCLocaleString b(a);
    // Changes the copy in place; with a shared buffer the original would turn to upper case as
    // well.
    b.ToUpper();
    EXPECT_EQ(Narrow(a), "abc");
    EXPECT_EQ(Narrow(b), "ABC");
    TCLocaleString w(u"x\x4E2D");
    // Assignment from another string takes over its width together with its text.
    a = w;
    EXPECT_TRUE(a.IsWide());
    EXPECT_EQ(Wide(a), u"x\x4E2D");
}

TEST(LocaleStringTest, EraseAndInsert) {
    TCLocaleString s("abcdef");
    // A count beyond the end is cut to the remaining length. Erasing from 0 this way drops the
    // buffer, whereas the exact count of 6 below leaves an empty one; callers that look at
    // HasBuffer see the difference.
    s.Erase(0, 100);
    EXPECT_FALSE(s.HasBuffer());
    s.Assign("abcdef");
    s.Erase(0, 6);
    EXPECT_TRUE(s.HasBuffer());
    EXPECT_EQ(Narrow(s), "");
    s.Assign("abcdef");
    s.Erase(2, 100);
    EXPECT_EQ(Narrow(s), "ab");
    // The text is only 2 long, so a start of 5 lies past the end and changes nothing, and neither
    // does a count of zero.
    s.Erase(5, 1);
    s.Erase(0, 0);
    EXPECT_EQ(Narrow(s), "ab");
    s.Insert(1, "XY");
    EXPECT_EQ(Narrow(s), "aXYb");
    // A position past the end means append.
    s.Insert(99, "!");
    EXPECT_EQ(Narrow(s), "aXYb!");
    // A wide argument alone does not widen the string: U+00E9 fits in a byte and is stored as
    // 0xE9. Only U+4E2D in the next insertion forces the change.
    s.InsertW(0, u"\x00E9");
    EXPECT_FALSE(s.IsWide());
    // The literal is split because a hex escape takes every hex digit that follows; written in one
    // piece, the 'a' would become part of it.
    EXPECT_EQ(Narrow(s),
              "\xE9"
              "aXYb!");
    s.InsertW(1, u"\x4E2D");
    EXPECT_TRUE(s.IsWide());
    EXPECT_EQ(Wide(s),
              u"\x00E9\x4E2D"
              u"aXYb!");
    // Narrow text going into a wide string is zero-extended, so byte 0xFF must become U+00FF and
    // not U+FFFF.
    s.Insert(0, "\xFF");
    EXPECT_EQ(Wide(s),
              u"\x00FF\x00E9\x4E2D"
              u"aXYb!");
    s.InsertCharW(s.Length(), u'z');
    EXPECT_EQ(s.Length(), 9u);

    TCLocaleString fresh;
    fresh.InsertChar(0, 'q');
    EXPECT_EQ(Narrow(fresh), "q");
}

TEST(LocaleStringTest, SubStringAndCase) {
    const TCLocaleString s("Hello\xE9");
    EXPECT_EQ(Narrow(s.SubString(1, 3)), "ell");
    EXPECT_EQ(Narrow(s.SubString(4)), "o\xE9");
    // Starting exactly at the length is allowed and gives empty text.
    EXPECT_EQ(s.SubString(6).Length(), 0u);
    TCLocaleString up(s);
    up.ToUpper();
    // Only ASCII letters change case: byte 0xE9 stays as it is, and so do U+00E9 and U+03B1 in the
    // wide string below.
    EXPECT_EQ(Narrow(up), "HELLO\xE9");
    TCLocaleString w(u"Ab\x00E9\x03B1");
    w.ToLower();
    EXPECT_EQ(Wide(w), u"ab\x00E9\x03B1");
    EXPECT_EQ(Wide(w.SubString(2, 1)), u"\x00E9");
}

// Each trim case runs on a narrow and a wide string of the same text.
TEST(LocaleStringTest, TrimBothWidths) {
    struct TrimCase {
        const char* text;
        bool right;
        char c;
        uint32_t position;
        const char* expected;
    };
    // The position is where trimming starts, and the two directions treat the rest differently.
    // TrimRight from 3 on "ab..cd" removes the run of dots ending there and keeps the tail, giving
    // "abcd". TrimLeft from 2 on "ab  cd" also drops everything before the position, giving "cd".
    const TrimCase cases[] = {
        {"abc   ", true, ' ', npos, "abc"}, {"     ", true, ' ', npos, ""},   {"abc", true, ' ', npos, "abc"},
        {"xxabxx", true, 'x', 5, "xxab"},   {"ab..cd", true, '.', 3, "abcd"}, {"   abc", false, ' ', 0, "abc"},
        {"     ", false, ' ', 0, ""},       {"xxaxx", false, 'x', 0, "axx"},  {"ab  cd", false, ' ', 2, "cd"},
    };
    for (const TrimCase& tc : cases) {
        SCOPED_TRACE(tc.text);
        TCLocaleString narrow(tc.text);
        TCLocaleString wide(tc.text);
        wide.MakeWide();
        for (TCLocaleString* s : {&narrow, &wide}) {
            if (tc.right) {
                // The cast keeps a character above 0x7F from being sign-extended into a different
                // 16-bit unit.
                s->TrimRight(static_cast<unsigned char>(tc.c), tc.position);
            } else {
                s->TrimLeft(static_cast<unsigned char>(tc.c), tc.position);
            }
        }
        EXPECT_EQ(Narrow(narrow), tc.expected);
        EXPECT_EQ(Wide(wide), Widen(tc.expected));
    }
    TCLocaleString narrow("ab");
    // No byte can equal U+4E2D, so a narrow string has nothing to trim.
    narrow.TrimRight(u'\x4E2D');
    EXPECT_EQ(Narrow(narrow), "ab");
    TCLocaleString wide(u"ab\x4E2D\x4E2D");
    wide.TrimRight(u'\x4E2D');
    EXPECT_EQ(Wide(wide), u"ab");
}

// One table of searches, run on a narrow and a wide string of the same text
// with narrow and wide arguments alike.
TEST(LocaleStringTest, SearchTableBothWidths) {
    // The values index kForms and appear as numbers in the trace text, so both lists must keep the
    // same order.
    enum Op { kFind, kFindChar, kRFind, kRFindChar, kFirstOf, kFirstNotOf, kLastOf, kLastNotOf };
    struct SearchCase {
        Op op;
        const char* text;
        const char* arg;
        uint32_t position;
        uint32_t expected;
    };
    // Backward searches take the position as the highest index at which a match may start: "bc" in
    // "abcabc" from 3 gives 1, because the match at 4 starts too late. Empty arguments have rules
    // of their own. Find returns the start position, FindChar with the zero character finds the
    // terminator (3 for "abc") but RFindChar does not, and the not-of searches ignore the
    // position, giving index 0 or the last index.
    const SearchCase cases[] = {
        {kFind, "abcabc", "bc", 0, 1},        {kFind, "abcabc", "bc", 2, 4},
        {kFind, "abcabc", "bd", 0, npos},     {kFind, "abcabc", "", 3, 3},
        {kFind, "abc", "a", 3, npos},         {kFind, "", "", 0, npos},
        {kFind, "a\xE9z", "\xE9z", 0, 1},     {kFind, "ab", "abc", 0, npos},
        {kFindChar, "abca", "a", 1, 3},       {kFindChar, "abc", "", 0, 3},
        {kFindChar, "abc", "a", 5, npos},     {kFindChar, "\xE9\xFF", "\xFF", 0, 1},
        {kRFind, "abcabc", "bc", npos, 4},    {kRFind, "abcabc", "bc", 3, 1},
        {kRFind, "abcabc", "bc", 0, npos},    {kRFind, "", "a", npos, npos},
        {kRFind, "abc", "abc", npos, 0},      {kRFindChar, "abca", "a", npos, 3},
        {kRFindChar, "abca", "a", 2, 0},      {kRFindChar, "abc", "", npos, npos},
        {kRFindChar, "", "a", npos, npos},    {kFirstOf, "hello", "lo", 0, 2},
        {kFirstOf, "hello", "xyz", 0, npos},  {kFirstOf, "hello", "", 0, npos},
        {kFirstOf, "hello", "h", 5, npos},    {kFirstNotOf, "  ab", " ", 0, 2},
        {kFirstNotOf, "hello", "", 3, 0},     {kFirstNotOf, "   ", " ", 0, npos},
        {kFirstNotOf, "ab", "a", 9, npos},    {kLastOf, "hello", "l", npos, 3},
        {kLastOf, "hello", "l", 2, 2},        {kLastOf, "hello", "", npos, npos},
        {kLastOf, "hello", "l", 1, npos},     {kLastNotOf, "ab  ", " ", npos, 1},
        {kLastNotOf, "hello", "", 1, 4},      {kLastNotOf, "", "", 0, npos},
        {kLastNotOf, "   ", " ", npos, npos},
    };
    // Each operation with a narrow and a wide argument; character searches take
    // the argument's first character.
    struct OpForms {
        std::function<uint32_t(const TCLocaleString&, const char*, uint32_t)> narrow;
        std::function<uint32_t(const TCLocaleString&, const char16_t*, uint32_t)> wide;
    };
    // Entries stand in the order of Op, one for each value; a missing or swapped entry would run
    // the wrong search for a row.
    const OpForms kForms[] = {
        {[](const TCLocaleString& s, const char* a, uint32_t p) { return s.Find(a, p); },
         [](const TCLocaleString& s, const char16_t* a, uint32_t p) { return s.FindW(a, p); }},
        {[](const TCLocaleString& s, const char* a, uint32_t p) { return s.FindChar(a[0], p); },
         [](const TCLocaleString& s, const char16_t* a, uint32_t p) { return s.FindCharW(a[0], p); }},
        {[](const TCLocaleString& s, const char* a, uint32_t p) { return s.RFind(a, p); },
         [](const TCLocaleString& s, const char16_t* a, uint32_t p) { return s.RFindW(a, p); }},
        {[](const TCLocaleString& s, const char* a, uint32_t p) { return s.RFindChar(a[0], p); },
         [](const TCLocaleString& s, const char16_t* a, uint32_t p) { return s.RFindCharW(a[0], p); }},
        {[](const TCLocaleString& s, const char* a, uint32_t p) { return s.FindFirstOf(a, p); },
         [](const TCLocaleString& s, const char16_t* a, uint32_t p) { return s.FindFirstOfW(a, p); }},
        {[](const TCLocaleString& s, const char* a, uint32_t p) { return s.FindFirstNotOf(a, p); },
         [](const TCLocaleString& s, const char16_t* a, uint32_t p) { return s.FindFirstNotOfW(a, p); }},
        {[](const TCLocaleString& s, const char* a, uint32_t p) { return s.FindLastOf(a, p); },
         [](const TCLocaleString& s, const char16_t* a, uint32_t p) { return s.FindLastOfW(a, p); }},
        {[](const TCLocaleString& s, const char* a, uint32_t p) { return s.FindLastNotOf(a, p); },
         [](const TCLocaleString& s, const char16_t* a, uint32_t p) { return s.FindLastNotOfW(a, p); }},
    };
    for (const SearchCase& sc : cases) {
        SCOPED_TRACE(std::string("op ") + std::to_string(sc.op) + " on '" + sc.text + "' for '" + sc.arg + "' from " +
                     std::to_string(sc.position));
        TCLocaleString narrow(sc.text);
        TCLocaleString wide(sc.text);
        wide.MakeWide();
        // Without this check a failed widening would go unnoticed and the narrow code would simply
        // be tested twice.
        ASSERT_TRUE(wide.IsWide());
        // Kept in a variable so that the pointer from c_str() stays valid through the loop below.
        const std::u16string wideArg = Widen(sc.arg);
        // Each row runs four times: two string widths, each with a narrow and a wide argument.
        for (const TCLocaleString* s : {&narrow, &wide}) {
            const OpForms& forms = kForms[sc.op];
            EXPECT_EQ(forms.narrow(*s, sc.arg, sc.position), sc.expected);
            EXPECT_EQ(forms.wide(*s, wideArg.c_str(), sc.position), sc.expected);
        }
    }
}

TEST(LocaleStringTest, WideArgumentsOnNarrowStrings) {
    const TCLocaleString narrow(
        "a\xE9"
        "b");
    EXPECT_EQ(narrow.FindW(u"\x4E2D"), npos);
    EXPECT_EQ(narrow.FindCharW(u'\x4E2D'), npos);
    EXPECT_EQ(narrow.RFindCharW(u'\x01E9'), npos);  // not the byte 0xE9
    // A unit that fits in no byte is skipped within the set, but the rest of the set still counts,
    // so 'b' is found at index 2.
    EXPECT_EQ(narrow.FindFirstOfW(u"\x4E2D"
                                  u"b"),
              2u);
    // Nothing in a narrow string can belong to this set, so the character at the start position
    // already qualifies.
    EXPECT_EQ(narrow.FindFirstNotOfW(u"\x4E2D", 1), 1u);
    const TCLocaleString wide(u"x\x4E2D");
    EXPECT_EQ(wide.FindW(u"\x4E2D"), 1u);
    // The byte is compared as U+00E9, which the wide text does not contain.
    EXPECT_EQ(wide.Find("\xE9"), npos);
}

TEST(LocaleStringTest, ComparisonsGoThroughTheCollators) {
    const TCLocaleString narrow("\xC9t\xE9");
    EXPECT_EQ(narrow.Compare("\xC9t\xE9"), 0);
    EXPECT_LT(narrow.Compare("\xC9t\xEA"), 0);
    // Folding drops accents as well as case, so E-acute, t, e-acute equals plain "ETE". Compare
    // above keeps 0xE9 and 0xEA apart.
    EXPECT_EQ(narrow.CompareFolded("ETE"), 0);
    EXPECT_EQ(narrow.CompareW(u"\x00C9t\x00E9"), 0);
    EXPECT_GT(narrow.CompareW(u"\x00C9t"), 0);
    EXPECT_EQ(narrow.CompareFoldedW(u"ete"), 0);
    const TCLocaleString wide(u"\x00C9t\x00E9\x4E2D");
    EXPECT_GT(wide.Compare("\xC9t\xE9"), 0);
    EXPECT_EQ(wide.CompareFoldedW(u"ete\x4E2D"), 0);
    // The folded text starts with 'e', which sorts before 'f' whatever follows.
    EXPECT_LT(wide.CompareFolded("f"), 0);
}

TEST(LocaleStringTest, ReplaceAll) {
    // Texts are written wide so that one table can hold both kinds of character; the loop narrows
    // those that fit.
    struct ReplaceCase {
        const char16_t* text;
        const char16_t* find;
        const char16_t* replacement;
        const char16_t* expected;
    };
    // Matches do not overlap and the output is not searched again: "aaaa" with "aa" to "a" gives
    // "aa", where a second pass would give "a". For the same reason replacing "." by ".." comes to
    // an end.
    const ReplaceCase cases[] = {
        {u"aaaa", u"aa", u"a", u"aa"},
        {u"abcabc", u"b", u"", u"acac"},
        {u"abc", u"x", u"y", u"abc"},
        {u"a.b.c", u".", u"..", u"a..b..c"},
        {u"xx", u"x", u"\x4E2D", u"\x4E2D\x4E2D"},
        {u"\x4E2D"
         u"a\x4E2D",
         u"\x4E2D", u"b", u"bab"},
    };
    for (const ReplaceCase& rc : cases) {
        TCLocaleString s(rc.text);
        // The result is ignored on purpose: texts with U+4E2D stay wide, so the table also covers
        // mixed widths, such as a narrow "xx" with a wide replacement.
        s.MakeNarrow();
        TCLocaleString find(rc.find);
        find.MakeNarrow();
        TCLocaleString replacement(rc.replacement);
        replacement.MakeNarrow();
        s.ReplaceAll(find, replacement);
        TCLocaleString expected(rc.expected);
        s.MakeWide();
        EXPECT_EQ(Wide(s), Wide(expected));
    }
    TCLocaleString s("abc");
    s.ReplaceAll(TCLocaleString(""), TCLocaleString("x"));  // an empty search text changes nothing
    EXPECT_EQ(Narrow(s), "abc");
    // The search text is the string being changed, so its value has to last until the replacement
    // is done.
    s.ReplaceAll(s, TCLocaleString("z"));
    EXPECT_EQ(Narrow(s), "z");
}

// The value is 64 bits wide because one type must hold both INT32_MIN and UINT32_MAX.
struct NumberCase {
    const char* text;
    int64_t value;
    bool ok;
};

TEST(LocaleStringTest, ToLongAt32BitLimits) {
    // Leading white space is accepted, trailing characters are not, yet the number read so far is
    // still returned: "12abc" gives 12 with a false flag. Values out of range stop at the nearest
    // limit. Only decimal is read, so "0x10" ends at the 'x' with 0.
    const NumberCase cases[] = {
        {" 42", 42, true},
        {"42 ", 42, false},
        {"", 0, false},
        {"\t-17", -17, true},
        {"+8", 8, true},
        {"2147483647", INT32_MAX, true},
        {"2147483648", INT32_MAX, false},
        {"-2147483648", INT32_MIN, true},
        {"-2147483649", INT32_MIN, false},
        {"99999999999999999999999", INT32_MAX, false},
        {"12abc", 12, false},
        {"abc", 0, false},
        {"0x10", 0, false},
        {"\n5", 5, true},
        {"-", 0, false},
    };
    for (const NumberCase& nc : cases) {
        SCOPED_TRACE(nc.text);
        for (bool wide : {false, true}) {
            TCLocaleString s(nc.text);
            if (wide) s.MakeWide();
            // Starts as the opposite of the expected flag, so a conversion that never writes it
            // fails the check.
            bool ok = !nc.ok;
            EXPECT_EQ(s.ToLong(&ok), nc.value);
            EXPECT_EQ(ok, nc.ok);
            EXPECT_EQ(s.ToInt(), nc.value);
        }
    }
    EXPECT_EQ(TCLocaleString(u"4\x4E2D").ToLong(), 4);
}

TEST(LocaleStringTest, ToULongAt32BitLimits) {
    // A minus sign negates modulo 2^32, so "-1" gives 4294967295 and "-4294967295" gives 1, both
    // accepted. The limit applies to the digits before negation, which is why "-4294967296" is out
    // of range.
    const NumberCase cases[] = {
        {"4294967295", UINT32_MAX, true},
        {"4294967296", UINT32_MAX, false},
        {"-1", UINT32_MAX, true},
        {"-4294967295", 1, true},
        {"-4294967296", UINT32_MAX, false},
        {" 7", 7, true},
        {"7 ", 7, false},
        {"", 0, false},
    };
    for (const NumberCase& nc : cases) {
        SCOPED_TRACE(nc.text);
        for (bool wide : {false, true}) {
            TCLocaleString s(nc.text);
            if (wide) s.MakeWide();
            bool ok = !nc.ok;
            EXPECT_EQ(s.ToULong(&ok), static_cast<uint32_t>(nc.value));
            EXPECT_EQ(ok, nc.ok);
            EXPECT_EQ(s.ToUInt(), static_cast<uint32_t>(nc.value));
        }
    }
}

TEST(LocaleStringTest, ToDouble) {
    bool ok = false;
    EXPECT_DOUBLE_EQ(TCLocaleString(" 1.5").ToDouble(&ok), 1.5);
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(TCLocaleString(u"-2.25e2").ToDouble(&ok), -225.0);
    EXPECT_TRUE(ok);
    // The comma ends the number: 1.0 is returned, but the flag reports the unread rest.
    EXPECT_DOUBLE_EQ(TCLocaleString("1,5").ToDouble(&ok), 1.0);
    EXPECT_FALSE(ok);
    TCLocaleString("1e999").ToDouble(&ok);
    EXPECT_FALSE(ok);
    TCLocaleString("").ToDouble(&ok);
    EXPECT_FALSE(ok);
}

TEST(LocaleStringTest, ToDateTime) {
    // The expected seconds come from TCDateTime itself, so the test holds no fixed number that
    // might depend on the time zone.
    const int32_t expected = TCDateTime("2001/02/03 04:05:06", TCDateTime::kDefaultFormat).GetSeconds();
    // Zero is also the result of a failed conversion, so the comparisons below would prove little
    // if it were expected.
    ASSERT_NE(expected, 0);
    bool ok = false;
    EXPECT_EQ(TCLocaleString("2001/02/03 04:05:06").ToDateTime(&ok).GetSeconds(), expected);
    EXPECT_TRUE(ok);
    // Cleared again, since the first conversion has left it true.
    ok = false;
    EXPECT_EQ(TCLocaleString(u"2001/02/03 04:05:06").ToDateTime(&ok).GetSeconds(), expected);
    EXPECT_TRUE(ok);
    EXPECT_EQ(TCLocaleString(u"2001/02/03 04:05:06\x4E2D").ToDateTime(&ok).GetSeconds(), 0);
    EXPECT_FALSE(ok);
}

TEST(LocaleStringTest, ToText) {
    EXPECT_STREQ(TCLocaleString("say \"hi\"").ToText(true).CStr(), "say \\\"hi\\\"");
    EXPECT_STREQ(TCLocaleString("say \"hi\"").ToText(false).CStr(), "say \"hi\"");
    // Units above 0xFF become a backslash, an x and four hex digits whatever the flag says; the
    // flag governs only the quotes. U+00E9 in the next line stays a plain byte.
    EXPECT_STREQ(TCLocaleString(u"A\x4E2D").ToText(false).CStr(), "A\\x4E2D");
    EXPECT_STREQ(TCLocaleString(u"\"\x00E9\xFFFF").ToText(true).CStr(), "\\\"\xE9\\xFFFF");
    EXPECT_STREQ(TCLocaleString().ToText(true).CStr(), "");
}

TEST(LocaleStringTest, FromText) {
    struct FromCase {
        const char* text;
        bool unescape;
        const char16_t* expected;
        bool wide;
    };
    // Hex escapes are decoded with either flag and take one to four digits, so "\x12345" yields
    // U+1234 and then '5'. Without a valid digit the text stays as written. The flag only decides
    // whether an escaped quote loses its backslash. The result is wide only if some unit exceeds
    // 0xFF.
    const FromCase cases[] = {
        {"plain", true, u"plain", false},
        {"A\\x4E2D", false, u"A\x4E2D", true},
        {"A\\x00E9", false, u"A\x00E9", false},
        {"A\\X00e9!", false, u"A\x00E9!", false},
        {"q\\\"", true, u"q\"", false},
        {"q\\\"", false, u"q\\\"", false},
        {"end\\", true, u"end\\", false},
        {"\\x4", true, u"\x0004", false},
        {"\\x4G", true, u"\x0004G", false},
        {"\\xZZ", true, u"\\xZZ", false},
        {"\\x", true, u"\\x", false},
        {"a\\nb", true, u"a\\nb", false},
        {"\\x12345", true,
         u"\x1234"
         u"5",
         true},
    };
    for (const FromCase& fc : cases) {
        SCOPED_TRACE(fc.text);
        TCLocaleString s = TCLocaleString::FromText(fc.text, fc.unescape);
        // Checked before MakeWide, which would hide the width that FromText chose.
        EXPECT_EQ(s.IsWide(), fc.wide);
        s.MakeWide();
        EXPECT_EQ(Wide(s), fc.expected);
    }
    // The temporary from ToText lives to the end of the full expression, so its CStr pointer is
    // still valid while FromText reads it.
    const TCLocaleString round = TCLocaleString::FromText(TCLocaleString(u"x\"\x4E2D").ToText(true).CStr(), true);
    EXPECT_EQ(Wide(round), u"x\"\x4E2D");
    const TCLocaleString fromWide = TCLocaleString::FromTextW(u"\x4E2D\\x0041", false);
    EXPECT_EQ(Wide(fromWide),
              u"\x4E2D"
              u"A");
    // Wide input does not force a wide result: U+00E9 fits in a byte, so the string comes back
    // narrow.
    EXPECT_EQ(Narrow(TCLocaleString::FromTextW(u"\\x00E9", false)), "\xE9");
}

TEST(LocaleStringTest, FromTextReadsNoFurtherThanTheText) {
    // A short escape at the very end of a heap text, under the address sanitizer.
    for (const char* text : {"\\", "\\x", "\\x4", "\\x4E", "\\x4E2"}) {
        const std::string copy(text);
        // Allocated to the exact size so that a read beyond the terminator leaves the block and is
        // reported; a std::string may have spare room behind its text.
        char* exact = new char[copy.size() + 1];
        std::memcpy(exact, copy.c_str(), copy.size() + 1);
        const TCLocaleString s = TCLocaleString::FromText(exact, true);
        EXPECT_LE(s.Length(), copy.size());
        delete[] exact;
    }
}

TEST(LocaleStringTest, OutputOperator) {
    std::ostringstream out;
    out << TCLocaleString("n\xE9") << '|' << TCLocaleString(u"w\x4E2D\"") << '|' << TCLocaleString();
    // Streams the same form as ToText(false): the wide character is escaped, the quote is not, and
    // a string without a buffer adds nothing.
    EXPECT_EQ(out.str(), "n\xE9|w\\x4E2D\"|");
}

// Holds results that a host locale could alter: the decimal sign, the case of letters beyond ASCII
// and folded comparison. It is called with another locale in force.
void ExpectSameResultsAsInTheCLocale() {
    bool ok = false;
    EXPECT_DOUBLE_EQ(TCLocaleString("2.5").ToDouble(&ok), 2.5);
    EXPECT_TRUE(ok);
    TCLocaleString("2,5").ToDouble(&ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(TCLocaleString(" -12").ToLong(&ok), -12);
    EXPECT_TRUE(ok);
    TCLocaleString upper("\xE9\xE0z");
    upper.ToUpper();
    EXPECT_EQ(Narrow(upper), "\xE9\xE0Z");
    TCLocaleString wide(u"\x00E9\x03B1z");
    wide.ToUpper();
    EXPECT_EQ(Wide(wide), u"\x00E9\x03B1Z");
    EXPECT_EQ(TCLocaleString(u"\x00C9T\x00C9").CompareFolded("ete"), 0);
}

TEST(LocaleStringTest, ResultsDoNotFollowTheHostLocale) {
    // A null return means the system lacks this locale, and that part is then left out.
    if (std::setlocale(LC_ALL, "C.UTF-8") != nullptr) {
        SCOPED_TRACE("C.UTF-8");
        ExpectSameResultsAsInTheCLocale();
        // The locale belongs to the whole process, so it is set back before the next part and
        // before later tests.
        std::setlocale(LC_ALL, "C");
    }
    rk::testing::GeneratedLocale comma(rk::testing::GeneratedLocale::kCommaDecimal, "UTF-8");
    if (comma.UseForProcess(LC_NUMERIC)) {
        SCOPED_TRACE("comma-decimal numbers");
        // Makes sure the comma is really in force; otherwise the helper would pass without testing
        // anything.
        ASSERT_STREQ(localeconv()->decimal_point, ",");
        ExpectSameResultsAsInTheCLocale();
    }
}

}  // namespace
