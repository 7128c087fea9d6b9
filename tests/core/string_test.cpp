/*
 * Checks the string class and the C-style text functions that go with it, mostly by comparing
 * results with tables of literal expectations. Tests of the class look at the capacity and buffer
 * address as well as the text, so they pin down when a buffer is allocated, reused or released. A
 * null text is treated as an empty one throughout, and a search without a result gives npos, or
 * null in the pointer functions. The tests build their own strings and share no objects; the
 * tokenizer alone carries a position from call to call, kept separately for each thread.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TCString.h"

namespace {

constexpr uint32_t npos = TCString::npos;

// One text with the length and capacity it must lead to, whichever way it gets into a string.
struct CapacityCase {
    const char* text;
    uint32_t length;
    uint32_t capacity;
};

// The capacity is (length / 16 + 1) * 16, which leaves room for the terminator: 15 characters fit
// in 16 bytes, but 16 need 32. Construction, assignment and appending must agree on this.
TEST(TCStringTest, CapacityIsTheNextMultipleOf16AboveTheLength) {
    const CapacityCase cases[] = {
        {nullptr, 0, 16},
        {"", 0, 16},
        {"a", 1, 16},
        {"123456789012345", 15, 16},
        {"1234567890123456", 16, 32},
        {"1234567890123456789012345678901", 31, 32},
        {"12345678901234567890123456789012", 32, 48},
    };
    for (const CapacityCase& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        const TCString built(c.text);
        EXPECT_EQ(built.Length(), c.length);
        EXPECT_EQ(built.Capacity(), c.capacity);
        EXPECT_STREQ(built.CStr(), c.text != nullptr ? c.text : "");

        TCString assigned;
        assigned = c.text;
        EXPECT_EQ(assigned.Capacity(), c.capacity);

        // It starts without a buffer, so appending even a null or empty text has to allocate the
        // first 16 bytes.
        TCString appended;
        appended += c.text;
        EXPECT_EQ(appended.Capacity(), c.capacity);
    }
}

// A default-constructed string allocates nothing, yet CStr must return readable empty text, not
// null. Copying it does allocate, so a copy differs from its source in capacity though not in
// text.
TEST(TCStringTest, EmptyStringHasNoBufferAndReadsAsEmptyText) {
    const TCString empty;
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_EQ(empty.Capacity(), 0u);
    EXPECT_STREQ(empty.CStr(), "");
    const TCString copy(empty);
    EXPECT_STREQ(copy.CStr(), "");
    EXPECT_EQ(copy.Capacity(), 16u);
}

// 20 characters need 32 bytes, and shorter texts then go into the same buffer. Pointers from CStr
// stay valid in that case, though what they point to changes.
TEST(TCStringTest, ShorterTextReusesTheBufferAndBuffersNeverShrink) {
    TCString s("12345678901234567890");
    ASSERT_EQ(s.Capacity(), 32u);
    const char* bufferP = s.CStr();
    s = "0123456789";
    EXPECT_EQ(s.CStr(), bufferP);
    EXPECT_EQ(s.Capacity(), 32u);
    EXPECT_STREQ(s.CStr(), "0123456789");
    // The temporary has a capacity of 16. That s keeps 32 shows that its own buffer is kept and
    // the temporary's is not taken over.
    s = TCString("x");
    EXPECT_EQ(s.Capacity(), 32u);
}

TEST(TCStringTest, SelfAssignmentChangesNothing) {
    TCString s("keep me");
    const char* bufferP = s.CStr();
    TCString& alias = s;
    s = alias;
    EXPECT_EQ(s.CStr(), bufferP);
    EXPECT_STREQ(s.CStr(), "keep me");
    // Source and destination overlap here, so the characters must be read before they are
    // overwritten and the buffer must not be released first.
    s = s.CStr() + 5;  // a text inside the string's own buffer
    EXPECT_STREQ(s.CStr(), "me");
}

TEST(TCStringTest, AppendingGrowsByTheRuleAndKeepsTheText) {
    TCString s("0123456789");
    // 10 + 5 characters make 15, the most that 16 bytes can hold with the terminator; the next
    // character forces the step to 32.
    s += TCString("abcde");
    EXPECT_EQ(s.Capacity(), 16u);
    s += 'F';
    EXPECT_EQ(s.Capacity(), 32u);
    EXPECT_STREQ(s.CStr(), "0123456789abcdeF");
    // 16 + 16 characters need 48 bytes. The appended text lies in the old buffer, which therefore
    // has to live until both halves are copied.
    s += s.CStr();  // its own text, while the buffer is replaced
    EXPECT_STREQ(s.CStr(), "0123456789abcdeF0123456789abcdeF");
    EXPECT_EQ(s.Capacity(), 48u);
    std::string expected = s.CStr();
    for (int i = 0; i < 100; ++i) {
        s += static_cast<char>('a' + i % 26);
        expected += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(expected, s.CStr());
    // The rule holds for growth by single characters too: 32 + 100 = 132 characters give (8 + 1) *
    // 16 = 144 bytes.
    EXPECT_EQ(s.Capacity(), (s.Length() / 16 + 1) * 16);
}

TEST(TCStringTest, CharacterRepeated) {
    const TCString s('x', 5);
    EXPECT_STREQ(s.CStr(), "xxxxx");
    EXPECT_EQ(s.Capacity(), 16u);
    try {
        // A length of npos leaves no room for the terminator, as adding 1 would wrap to 0 in 32
        // bits. The constructor must refuse it before allocating a buffer that is too small.
        TCString tooLong('x', npos);
        FAIL() << "no length error";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "length error");
    }
}

// The source gives up its buffer and ends like a default-constructed string with capacity 0. It
// remains usable and can be assigned to again.
TEST(TCStringTest, MovingLeavesTheSourceEmpty) {
    TCString source("moved text");
    TCString target(std::move(source));
    EXPECT_STREQ(target.CStr(), "moved text");
    EXPECT_EQ(source.Capacity(), 0u);  // NOLINT(bugprone-use-after-move)
    source = std::move(target);
    EXPECT_STREQ(source.CStr(), "moved text");
}

// A count beyond the end is clipped to what is left. A position equal to the length is still valid
// and gives an empty text; one past it throws, so 6 works for six characters and 7 does not.
TEST(TCStringTest, SubStringClipsAndRejectsPositionsBeyondTheEnd) {
    const TCString s("abcdef");
    EXPECT_STREQ(s.SubString(2, 3).CStr(), "cde");
    EXPECT_STREQ(s.SubString(4).CStr(), "ef");
    EXPECT_STREQ(s.SubString(4, 100).CStr(), "ef");
    EXPECT_STREQ(s.SubString(6).CStr(), "");
    try {
        (void)s.SubString(7);
        FAIL() << "no range error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "out of range error");
    }
    EXPECT_THROW((void)TCString().SubString(1), std::out_of_range);
}

// Reading through a const string may reach the terminator at the length, but a writable string
// refuses that position, so the terminator cannot be overwritten. The temporary below is not
// const, which is why even position 0 throws.
TEST(TCStringTest, IndexingIsBounded) {
    TCString s("ab");
    s[1] = 'c';
    EXPECT_STREQ(s.CStr(), "ac");
    const TCString& view = s;
    EXPECT_EQ(view[2], '\0');
    EXPECT_THROW((void)view[3], std::out_of_range);
    EXPECT_THROW(s[2] = 'x', std::out_of_range);
    EXPECT_THROW((void)TCString()[0], std::out_of_range);
}

// A named search with its expected result. The plain function pointer accepts only lambdas without
// captures, so the text to search is handed in as the parameter.
struct SearchCase {
    const char* name;
    uint32_t (*search)(const TCString&);
    uint32_t expected;
};

// Starting positions are inclusive. For the backward searches they give the last place a match may
// begin: "abc" occurs at 0 and 3, so RFind up to 2 yields 0. The set searches test single
// characters: FindLastNotOf("xyz") stops at the second space, 7, and with the space added to the
// set at the c, 5.
TEST(TCStringTest, SearchResults) {
    const TCString text("abcabc  xyz");
    const SearchCase cases[] = {
        {"Find text", [](const TCString& s) { return s.Find("bc"); }, 1},
        {"Find text from 2", [](const TCString& s) { return s.Find("bc", 2); }, 4},
        {"Find TCString", [](const TCString& s) { return s.Find(TCString("xyz")); }, 8},
        {"Find char", [](const TCString& s) { return s.Find('c', 3); }, 5},
        {"RFind text", [](const TCString& s) { return s.RFind("abc"); }, 3},
        {"RFind text up to 2", [](const TCString& s) { return s.RFind("abc", 2); }, 0},
        {"RFind char", [](const TCString& s) { return s.RFind('a'); }, 3},
        {"RFind char up to 2", [](const TCString& s) { return s.RFind('a', 2); }, 0},
        {"FindFirstOf", [](const TCString& s) { return s.FindFirstOf("zc"); }, 2},
        {"FindFirstNotOf", [](const TCString& s) { return s.FindFirstNotOf("abc"); }, 6},
        {"FindLastOf", [](const TCString& s) { return s.FindLastOf("ab"); }, 4},
        {"FindLastOf up to 3", [](const TCString& s) { return s.FindLastOf("b", 3); }, 1},
        {"FindLastNotOf", [](const TCString& s) { return s.FindLastNotOf("xyz"); }, 7},
        {"FindLastNotOf TCString", [](const TCString& s) { return s.FindLastNotOf(TCString("xyz ")); }, 5},
    };
    for (const SearchCase& c : cases) EXPECT_EQ(c.search(text), c.expected) << c.name;
}

// Unlike std::string, an empty pattern is never found and an empty set gives npos even for
// FindLastNotOf. Character 0 is not found either, though a terminator follows the text. Start
// positions at or past the end, npos included, simply find nothing instead of throwing.
TEST(TCStringTest, SearchesThatFindNothingReturnNpos) {
    EXPECT_EQ(npos, 4294967295u);
    const TCString text("abc");
    const TCString empty;
    const TCString emptyText("");
    const SearchCase cases[] = {
        {"Find in empty", [](const TCString&) { return TCString().Find("a"); }, npos},
        {"Find in empty text", [](const TCString&) { return TCString("").Find("a"); }, npos},
        {"Find empty pattern", [](const TCString& s) { return s.Find(""); }, npos},
        {"Find null pattern", [](const TCString& s) { return s.Find(static_cast<const char*>(nullptr)); }, npos},
        {"Find pattern without buffer", [](const TCString& s) { return s.Find(TCString()); }, npos},
        {"Find absent", [](const TCString& s) { return s.Find("abd"); }, npos},
        {"Find longer than text", [](const TCString& s) { return s.Find("abcd"); }, npos},
        {"Find start at end", [](const TCString& s) { return s.Find("c", 3); }, npos},
        {"Find start beyond end", [](const TCString& s) { return s.Find("c", 4); }, npos},
        {"Find start npos", [](const TCString& s) { return s.Find("c", npos); }, npos},
        {"Find char 0", [](const TCString& s) { return s.Find('\0'); }, npos},
        {"Find char beyond end", [](const TCString& s) { return s.Find('a', 100); }, npos},
        {"RFind empty pattern", [](const TCString& s) { return s.RFind(""); }, npos},
        {"RFind before first", [](const TCString& s) { return s.RFind("bc", 0); }, npos},
        {"RFind char 0", [](const TCString& s) { return s.RFind('\0'); }, npos},
        {"RFind in empty", [](const TCString&) { return TCString().RFind('a'); }, npos},
        {"FindFirstOf empty set", [](const TCString& s) { return s.FindFirstOf(""); }, npos},
        {"FindFirstOf null set", [](const TCString& s) { return s.FindFirstOf(static_cast<const char*>(nullptr)); },
         npos},
        {"FindFirstOf beyond end", [](const TCString& s) { return s.FindFirstOf("a", 10); }, npos},
        {"FindFirstNotOf all in set", [](const TCString& s) { return s.FindFirstNotOf("cba"); }, npos},
        {"FindFirstNotOf beyond end", [](const TCString& s) { return s.FindFirstNotOf("x", 4); }, npos},
        {"FindLastOf absent", [](const TCString& s) { return s.FindLastOf("xyz"); }, npos},
        {"FindLastNotOf all in set", [](const TCString& s) { return s.FindLastNotOf("abc"); }, npos},
        {"FindLastNotOf empty set", [](const TCString& s) { return s.FindLastNotOf(""); }, npos},
    };
    for (const SearchCase& c : cases) EXPECT_EQ(c.search(text), c.expected) << c.name;
}

// Null equals a string of length 0, with or without a buffer. The flag ignores case but not
// length, so a prefix is unequal whichever side is the shorter.
TEST(TCStringTest, Equals) {
    EXPECT_TRUE(TCString().Equals(nullptr));
    EXPECT_TRUE(TCString("").Equals(nullptr));
    EXPECT_FALSE(TCString("a").Equals(nullptr));
    EXPECT_TRUE(TCString("abc").Equals("abc"));
    EXPECT_FALSE(TCString("abc").Equals("ABC"));
    EXPECT_TRUE(TCString("abc").Equals("ABC", true));
    EXPECT_FALSE(TCString("abc").Equals("abcd"));
    EXPECT_FALSE(TCString("abcd").Equals("abc", true));
    EXPECT_TRUE(TCString("ab") == TCString("ab"));
    EXPECT_TRUE(TCString("ab") != "abc");
}

// When one text is a prefix of the other, the shorter comes first. A string without a buffer and
// one holding "" are equivalent, so neither is less.
TEST(TCStringTest, OrderingIsUnsignedBytesThenLength) {
    EXPECT_TRUE(TCString("ab") < TCString("abc"));
    EXPECT_FALSE(TCString("abc") < TCString("ab"));
    EXPECT_TRUE(TCString("abc") > "ab");
    // As signed char, 0x80 would be -128 and sort before 0x7f.
    EXPECT_TRUE(TCString("a\x7f") < "a\x80");  // unsigned, not signed
    EXPECT_TRUE("a" < TCString("b"));
    EXPECT_TRUE("b" > TCString("a"));
    EXPECT_FALSE(TCString() < TCString(""));
    EXPECT_FALSE(TCString("x") < TCString("x"));
}

// Cutting to a length above 0 keeps the buffer, while a length of 0 releases it and brings the
// capacity to 0. The next resize must then allocate afresh.
TEST(TCStringTest, ResizeGrowsFillsCutsAndReleases) {
    TCString s("abc");
    s.Resize(20, '.');
    EXPECT_STREQ(s.CStr(), "abc.................");
    EXPECT_EQ(s.Capacity(), 32u);
    s.Resize(2, '.');
    EXPECT_STREQ(s.CStr(), "ab");
    EXPECT_EQ(s.Capacity(), 32u);
    s.Resize(0, '.');
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_STREQ(s.CStr(), "");
    s.Resize(1, 'z');
    EXPECT_STREQ(s.CStr(), "z");
    // The refused length must leave the string as it was, so the check has to come before any
    // change to buffer or text.
    EXPECT_THROW(s.Resize(npos, 'z'), std::length_error);
    EXPECT_STREQ(s.CStr(), "z");
}

// The argument is a set of characters, not a prefix or suffix: " x" strips spaces and x in
// whatever order they come, up to the a. Trimming may use up the whole text, and a string without
// a buffer must survive it as well.
TEST(TCStringTest, Trimming) {
    TCString s("  xx  a b  ");
    s.TrimRight(" ");
    EXPECT_STREQ(s.CStr(), "  xx  a b");
    s.TrimLeft(" x");
    EXPECT_STREQ(s.CStr(), "a b");
    s.TrimRight("");  // an empty set removes nothing
    s.TrimLeft(nullptr);
    EXPECT_STREQ(s.CStr(), "a b");
    s.TrimRight("ab ");
    EXPECT_STREQ(s.CStr(), "");
    TCString t("   ");
    t.TrimLeft(" ");
    EXPECT_EQ(t.Length(), 0u);
    TCString none;
    none.TrimLeft(" ");
    none.TrimRight(" ");
    EXPECT_STREQ(none.CStr(), "");
}

// Case mapping is the "C" locale's, whatever the host's locale.
TEST(TCStringTest, CaseMappingTouchesOnlyAsciiLetters) {
    // The bytes 0xE9 and 0xC9 are a lower and upper case pair in Latin-1, so they would change if
    // the mapping followed such a locale.
    TCString s("abc-XYZ \xe9\xc9 09");
    s.ToUpper();
    EXPECT_STREQ(s.CStr(), "ABC-XYZ \xe9\xc9 09");
    s.ToLower();
    EXPECT_STREQ(s.CStr(), "abc-xyz \xe9\xc9 09");
    char text[] = "MiXeD";
    // Both functions change the array in place and return it, so the text must be writable and the
    // second call starts from "MIXED".
    EXPECT_STREQ(TCMbStrUpr(text), "MIXED");
    EXPECT_STREQ(TCMbStrLwr(text), "mixed");
}

TEST(TCStringTest, Concatenation) {
    const TCString a("left");
    EXPECT_STREQ((a + TCString("+right")).CStr(), "left+right");
    EXPECT_STREQ((a + "+c").CStr(), "left+c");
    // A null right operand counts as empty. The left operand is const and still reads "left" after
    // each of these sums.
    EXPECT_STREQ((a + static_cast<const char*>(nullptr)).CStr(), "left");
}

// The copy never writes outside its n bytes and is always terminated inside them.
TEST(TCMbStringTest, NCpyStaysInsideItsBytes) {
    struct Case {
        const char* source;
        uint32_t count;
        const char* expected;
    };
    const Case cases[] = {
        {"abcdef", 4, "abc"}, {"abc", 4, "abc"}, {"ab", 4, "ab"}, {"", 4, ""}, {nullptr, 4, ""}, {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        char buffer[8];
        // The filler shows which bytes were written: those from the end of the text up to the
        // count must be 0, and those after the count must still be '#'.
        std::memset(buffer, '#', sizeof buffer);
        TCMbStrNCpy(buffer, c.source, c.count);
        EXPECT_STREQ(buffer, c.expected);
        for (uint32_t i = static_cast<uint32_t>(std::strlen(c.expected)); i < c.count; ++i) EXPECT_EQ(buffer[i], '\0');
        for (uint32_t i = c.count; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << "byte " << i;
    }
    char untouched[2] = {'#', '#'};
    // With a count of 0 not even the terminator may be written, so the caller gets no terminated
    // text in this case.
    TCMbStrNCpy(untouched, "abc", 0);
    EXPECT_EQ(untouched[0], '#');
}

// The count limits the bytes taken from the source, not the size of the buffer, and the terminator
// comes on top. Appending 2 bytes to "ab" thus needs 5 bytes, and the caller must provide them. A
// larger count stops at the end of the source.
TEST(TCMbStringTest, NCatAppendsAtMostNBytes) {
    char buffer[16] = "ab";
    TCMbStrNCat(buffer, "cdef", 2);
    EXPECT_STREQ(buffer, "abcd");
    TCMbStrNCat(buffer, "xy", 10);
    EXPECT_STREQ(buffer, "abcdxy");
}

TEST(TCMbStringTest, SearchFunctionsInTheCLocale) {
    const char* text = "one two one";
    EXPECT_EQ(TCMbStrStr(text, "one"), text);
    EXPECT_EQ(TCMbStrRStr(text, "one"), text + 8);
    EXPECT_EQ(TCMbStrStr(text, "three"), nullptr);
    // An empty pattern gives null here, unlike the standard strstr, which returns the start of the
    // text.
    EXPECT_EQ(TCMbStrRStr(text, ""), nullptr);
    EXPECT_EQ(TCMbStrChr(text, 't'), text + 4);
    EXPECT_EQ(TCMbStrRChr(text, 'o'), text + 8);
    EXPECT_EQ(TCMbStrChr(text, 'z'), nullptr);
    // In the "C" locale a character is one byte, so the next one is a single byte on.
    EXPECT_EQ(TCMbNext(text), text + 1);
}

// The first call passes the text and later calls pass null to go on from the stored position. The
// delimiters form a set, and a run of them counts as one separator, so no empty tokens appear at
// the start, middle or end. Once the text is used up, further calls keep returning null.
TEST(TCMbStringTest, TokensSplitAtDelimiters) {
    char text[] = ",,alpha, beta,,gamma,";
    std::vector<std::string> tokens;
    for (char* tokenP = TCMbStrTok(text, ", "); tokenP != nullptr; tokenP = TCMbStrTok(nullptr, ", "))
        tokens.emplace_back(tokenP);
    EXPECT_EQ(tokens, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(TCMbStrTok(nullptr, ","), nullptr);
}

// Each thread continues its own text.
TEST(TCMbStringTest, TokenPositionIsPerThread) {
    char mine[] = "a b c";
    ASSERT_STREQ(TCMbStrTok(mine, " "), "a");
    // The other thread starts and exhausts a text of its own while this one is halfway through.
    // With a shared position, the calls after the join would return null instead of b and c.
    std::thread([] {
        char theirs[] = "x y";
        EXPECT_STREQ(TCMbStrTok(theirs, " "), "x");
        EXPECT_STREQ(TCMbStrTok(nullptr, " "), "y");
        EXPECT_EQ(TCMbStrTok(nullptr, " "), nullptr);
    }).join();
    EXPECT_STREQ(TCMbStrTok(nullptr, " "), "b");
    EXPECT_STREQ(TCMbStrTok(nullptr, " "), "c");
}

// Only the sign of the result matters. The first difference decides; if there is none, the longer
// text is greater. The bounded form ignores what lies beyond the count and also stops at the
// terminator, so a count of 10 is fine for two characters.
TEST(TCMbStringTest, CaseInsensitiveComparison) {
    EXPECT_EQ(TCMbStrICmp("Hello", "hELLO"), 0);
    EXPECT_LT(TCMbStrICmp("abc", "ABD"), 0);
    EXPECT_GT(TCMbStrICmp("abcd", "ABC"), 0);
    EXPECT_LT(TCMbStrICmp("", "a"), 0);
    EXPECT_EQ(TCMbStrNICmp("abcX", "ABCy", 3), 0);
    EXPECT_NE(TCMbStrNICmp("abcX", "ABCy", 4), 0);
    EXPECT_EQ(TCMbStrNICmp("ab", "AB", 10), 0);
    // '_' lies between the upper and lower case letters: upper-case forms decide.
    EXPECT_GT(TCMbStrICmp("_", "a"), 0);
}

}  // namespace
