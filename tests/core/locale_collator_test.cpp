// Collators: order tables over both widths, folding rows and the
// base-character table.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "TCCollator.h"

namespace {

// Collators promise only the sign of a result, not its size: 5 gives 1 - 0 = 1 and -5 gives 0 - 1
// = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

std::u16string Widen(const char* prmTextP) {
    std::u16string units;
    // Without the unsigned step a signed char would be extended, turning byte 0xE9 into unit
    // 0xFFE9 instead of 0x00E9.
    for (; *prmTextP != '\0'; ++prmTextP) units.push_back(static_cast<unsigned char>(*prmTextP));
    return units;
}

struct OrderCase {
    const char* a;
    const char* b;
    int sign;
};

// The three forms of a table collator agree on text that fits both widths.
void ExpectOrder(const TCCollator& c, const OrderCase& oc) {
    SCOPED_TRACE(std::string(oc.a) + " <=> " + oc.b);
    const std::u16string wa = Widen(oc.a), wb = Widen(oc.b);
    EXPECT_EQ(Sign(c.Compare(oc.a, oc.b)), oc.sign);
    EXPECT_EQ(Sign(c.Compare(wa.c_str(), oc.b)), oc.sign);
    EXPECT_EQ(Sign(c.Compare(wa.c_str(), wb.c_str())), oc.sign);
}

TEST(LocaleCollatorTest, DefaultOrderIsCodeOrderWithBytesAboveAscii) {
    TCSmartPtr<TCCollator> c(new TCTableCollator);
    // A text that is a prefix of the other sorts first, as "ab" before "abc". Bytes compare as
    // unsigned values: read as signed, 0x80 would be -128 and fall below 0x7F.
    const OrderCase cases[] = {
        {"abc", "abd", -1},   {"ab", "abc", -1},   {"abc", "abc", 0}, {"", "", 0},
        {"", "a", -1},        {"b", "a", 1},       {"Z", "a", -1},    {"a", "\xE9", -1},
        {"\xE9", "\xFF", -1}, {"\x80", "\x7F", 1}, {"e", "\xE9", -1}, {"\xC9", "\xE9", -1},
    };
    for (const OrderCase& oc : cases) ExpectOrder(*c, oc);
    // Units above 0xFF have no narrow form, so these are checked apart from ExpectOrder; the first
    // pair straddles the edge of the byte range.
    EXPECT_LT(c->Compare(u"\x00FF", u"\x0100"), 0);
    EXPECT_GT(c->Compare(u"\x4E2D", "\xFF"), 0);
}

TEST(LocaleCollatorTest, FoldingCollatorIgnoresCaseAndAccents) {
    TCSmartPtr<TCCollator> c(new TCTableIgnoreCaseAndAccentCollator);
    // Folding goes beyond letters: a fraction folds to its first digit, so 0xBC equals "1", and
    // "^" equals a blank. Length still counts after folding, so "AB" sorts before "abc".
    const OrderCase cases[] = {
        {"e", "E", 0},     {"\xE9", "E", 0},
        {"\xC9", "e", 0},  {"\xC4", "a", 0},
        {"\xE7", "C", 0},  {"\xF1", "N", 0},
        {"\xAA", "a", 0},  {"\xBA", "O", 0},
        {"\xB2", "2", 0},  {"\xBC", "1", 0},
        {"\xBE", "3", 0},  {"\xA0", " ", 0},
        {"^", " ", 0},     {"r\xE9sum\xE9", "RESUME", 0},
        {"\xE9", "f", -1}, {"abc", "ABD", -1},
        {"AB", "abc", -1},
    };
    for (const OrderCase& oc : cases) ExpectOrder(*c, oc);
    EXPECT_EQ(c->Compare(u"\x00E9", "E"), 0);
    EXPECT_EQ(c->Compare(u"\x00C4", u"a"), 0);
    EXPECT_EQ(c->Compare(u"\x00B5", u"\x03BC"), 0);  // micro sign and Greek mu
    EXPECT_EQ(c->Compare(u"\x1E08", u"c"), 0);       // C with cedilla and acute, folded twice
    // Characters without a base form must keep distinct weights, or unrelated ideographs would
    // compare equal.
    EXPECT_NE(c->Compare(u"\x4E2D", u"\x4E2E"), 0);
}

TEST(LocaleCollatorTest, SingleFoldingCollators) {
    TCSmartPtr<TCCollator> caseOnly(new TCTableIgnoreCaseCollator);
    EXPECT_EQ(caseOnly->Compare("abc", "ABC"), 0);
    // Two differences separate these, accent and case; dropping case alone still leaves the
    // accent.
    EXPECT_NE(caseOnly->Compare("\xE9", "E"), 0);
    TCSmartPtr<TCCollator> accentOnly(new TCTableIgnoreAccentCollator);
    EXPECT_EQ(accentOnly->Compare("\xE9", "e"), 0);
    // Here the accent goes, leaving "e" against "E", which differ by case.
    EXPECT_NE(accentOnly->Compare("\xE9", "E"), 0);
    TCSmartPtr<TCCollator> sortCase(new TCTableSortCaseCollator);
    // Case is a real difference for this collator, with the upper-case letter first.
    EXPECT_LT(sortCase->Compare("A", "a"), 0);
}

TEST(LocaleCollatorTest, WideAgainstNarrowTakesBytesAsLatin1) {
    TCSmartPtr<TCCollator> c(new TCTableCollator);
    EXPECT_EQ(c->Compare(u"caf\x00E9", "caf\xE9"), 0);
    EXPECT_LT(c->Compare(u"caf\x00E8", "caf\xE9"), 0);
    // A null wide text counts as empty. The cast is needed to choose the overload.
    EXPECT_EQ(c->Compare(static_cast<const char16_t*>(nullptr), ""), 0);
}

TEST(LocaleCollatorTest, SmallTableStopsAtTheShorterText) {
    TCSmartPtr<TCCollator> c(new TCSmallTableCollator);
    // Zero means equal up to the shorter end, not the same text, so "ab" matches "abc" while "abc"
    // still sorts before "abd". Such a result cannot serve as proof of identity.
    EXPECT_EQ(c->Compare("ab", "abc"), 0);
    EXPECT_LT(c->Compare("abc", "abd"), 0);
    EXPECT_GT(c->Compare("\xE9", "e"), 0);
    EXPECT_GT(c->Compare(u"\x0100", u"\x00FF"), 0);
    TCSmartPtr<TCCollator> folding(new TCSmallTableIgnoreCaseAndAccentCollator);
    EXPECT_EQ(folding->Compare("\xC9t\xE9", "ETE"), 0);
    EXPECT_EQ(folding->Compare(u"\x00E9", "E"), 0);
    EXPECT_NE(folding->Compare("\xB5", "\xB6"), 0);  // micro sign keeps a weight of its own
}

TEST(LocaleCollatorTest, BinaryAndNoCaseCollators) {
    TCSmartPtr<TCCollator> binary(new TCBinaryCollator);
    // Again an unsigned comparison: 0x61 is 97 and 0xE9 is 233, whereas a signed char would make
    // the latter -23.
    EXPECT_LT(binary->Compare("a", "\xE9"), 0);
    EXPECT_GT(binary->Compare(u"\x00E9", "a"), 0);
    TCSmartPtr<TCCollator> noCase(new TCNoCaseCollator);
    EXPECT_EQ(noCase->Compare("Hello", "hELLO"), 0);
    EXPECT_EQ(noCase->Compare(u"Hello", "HELLO"), 0);
    EXPECT_LT(noCase->Compare(u"abc", u"ABD"), 0);
    // Accented letters lie outside the case folding, so the two forms of the same letter stay
    // apart.
    EXPECT_NE(noCase->Compare("\xE9", "\xC9"), 0);
}

TEST(LocaleCollatorTest, BaseCharacterTableTellingRows) {
    for (unsigned c = 0xC0; c <= 0xC5; ++c) EXPECT_EQ(TCBaseCharacterTable[c], 'A');
    for (unsigned c = 0xE0; c <= 0xE5; ++c) EXPECT_EQ(TCBaseCharacterTable[c], 'a');
    for (unsigned c = 0xC8; c <= 0xCB; ++c) EXPECT_EQ(TCBaseCharacterTable[c], 'E');
    for (unsigned c = 0xE8; c <= 0xEB; ++c) EXPECT_EQ(TCBaseCharacterTable[c], 'e');
    // The table is indexed by a whole 16-bit unit, with 0xFFFF the last index in use. The micro
    // sign row shows that entries must hold more than a byte, and the closing rows that units
    // without a base form map to themselves.
    const std::pair<unsigned, unsigned> rows[] = {
        {0xC7, 'C'}, {0xE7, 'c'}, {0xF1, 'n'}, {0xAA, 'a'},      {0xBA, 'o'},      {0xB2, '2'},
        {0xB3, '3'}, {0xB9, '1'}, {0xBC, '1'}, {0xBD, '1'},      {0xBE, '3'},      {0xB5, 0x3BC},
        {0xA0, ' '}, {0xA8, ' '}, {0xAF, ' '}, {0xB4, ' '},      {0xB8, ' '},      {0x5E, ' '},
        {0x5F, ' '}, {0x60, ' '}, {'A', 'A'},  {0x4E2D, 0x4E2D}, {0xFFFF, 0xFFFF}, {0xD7, 0xD7},
    };
    for (const auto& [unit, base] : rows) EXPECT_EQ(TCBaseCharacterTable[unit], base) << std::hex << unit;
}

TEST(LocaleCollatorTest, TablesDoNotFollowTheHostLocale) {
    // Two spellings of one locale, since hosts differ in which they accept; a name that is refused
    // is skipped.
    const char* const locales[] = {"C.UTF-8", "C.utf8"};
    for (const char* name : locales) {
        if (std::setlocale(LC_ALL, name) == nullptr) continue;
        TCSmartPtr<TCCollator> c(new TCTableIgnoreCaseAndAccentCollator);
        EXPECT_NE(c->Compare(u"\x03B1", u"\x0391"), 0);  // only ASCII letters fold case
        EXPECT_EQ(c->Compare("\xE9", "E"), 0);
        // The locale belongs to the whole process, so it is put back before later tests run.
        std::setlocale(LC_ALL, "C");
    }
}

}  // namespace
