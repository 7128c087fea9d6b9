/*
 * Checks that string searches, trimming, case mapping, copying and comparison treat a Shift-JIS
 * double-byte character as one unit. The danger lies in second bytes that look like ASCII letters
 * or a backslash, so the texts place such characters next to the real ASCII ones. The fixture puts
 * a Shift-JIS locale on the calling thread before each test and skips the test if none can be had.
 * Positions in the expected results are byte offsets, not character counts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GeneratedLocale.h"
#include "TCString.h"

namespace {

constexpr uint32_t npos = TCString::npos;

// Double-byte characters whose second byte is an ASCII character:
// U+30A2 KATAKANA A is 83 41 ('A'), U+30BD KATAKANA SO is 83 5C ('\\'),
// U+3042 HIRAGANA A is 82 A0.
#define KATA_A "\x83\x41"
// As macros these join with neighbouring literals, and the closing quote ends the hex escape
// before any letter that follows.
#define KATA_SO "\x83\x5c"
#define HIRA_A "\x82\xa0"

// Each test runs with a Shift-JIS locale as the calling thread's locale.
class ShiftJisTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The second condition confirms that the locale in force really has characters of up to
        // two bytes. A skip here keeps the test body from running.
        if (!locale.UseForThread(LC_CTYPE_MASK) || MB_CUR_MAX != 2)
            GTEST_SKIP() << "no Shift-JIS locale (localedef or its charmap missing)";
    }

    rk::testing::GeneratedLocale locale{"ja_JP", "SHIFT_JIS"};
};

TEST_F(ShiftJisTest, CharacterStepping) {
    const char* text = KATA_A "A" HIRA_A;
    EXPECT_EQ(TCMbNext(text), text + 2);
    EXPECT_EQ(TCMbNext(text + 2), text + 3);
    EXPECT_EQ(TCMbCharLength(text, 3), 2u);
    EXPECT_EQ(TCMbCharLength(text, 1), 1u);  // a lead byte at the end of the text
    EXPECT_EQ(TCMbCharLength("\x83", 1), 1u);
}

TEST_F(ShiftJisTest, SearchesNeverMatchInsideADoubleByteCharacter) {
    // Byte offsets: KATA_A at 0, 'A' at 2, KATA_SO at 3, the backslash at 5, HIRA_A at 6. The
    // second bytes at 1 and 4 are the false matches to avoid; a plain byte search for "AA" would
    // hit at 1.
    const TCString text(KATA_A "A" KATA_SO "\\" HIRA_A);
    struct Case {
        const char* name;
        uint32_t found;
        uint32_t expected;
    };
    const Case cases[] = {
        {"Find char A", text.Find('A'), 2},
        {"Find text AA", text.Find("AA"), npos},
        {"Find text A", text.Find("A"), 2},
        {"Find char backslash", text.Find('\\'), 5},
        {"Find double-byte", text.Find(HIRA_A), 6},
        {"RFind char A", text.RFind('A'), 2},
        {"RFind text A before 2", text.RFind("A", 1), npos},
        {"RFind char backslash", text.RFind('\\'), 5},
        {"FindFirstOf A", text.FindFirstOf("A"), 2},
        {"FindFirstOf backslash", text.FindFirstOf("\\"), 5},
        {"FindLastOf A\\", text.FindLastOf("A\\"), 5},
        {"FindLastOf A up to 4", text.FindLastOf("A", 4), 2},
        {"FindFirstNotOf space", text.FindFirstNotOf(" "), 0},
        {"FindFirstNotOf A from 2", text.FindFirstNotOf("A", 2), 3},
        {"FindLastNotOf backslash", text.FindLastNotOf("\\"), 6},
    };
    for (const Case& c : cases) EXPECT_EQ(c.found, c.expected) << c.name;
}

TEST_F(ShiftJisTest, TrimmingKeepsDoubleByteCharacters) {
    TCString s(" " KATA_A);
    // The last byte is 0x41 but belongs to KATA_A, so nothing may be removed.
    s.TrimRight("A");
    EXPECT_STREQ(s.CStr(), " " KATA_A);
    s.TrimLeft(" ");
    EXPECT_STREQ(s.CStr(), KATA_A);
    TCString t(KATA_SO "\\\\");
    // Of the three trailing 0x5C bytes only two are backslashes; the first is the second half of
    // KATA_SO.
    t.TrimRight("\\");
    EXPECT_STREQ(t.CStr(), KATA_SO);
}

TEST_F(ShiftJisTest, CaseMappingStepsOverWholeCharacters) {
    // 83 61 is a double-byte character whose second byte is 'a'.
    TCString s(
        "\x83\x61"
        "a");
    // Raising the second byte from 0x61 to 0x41 would turn this character into KATA_A.
    s.ToUpper();
    EXPECT_STREQ(s.CStr(),
                 "\x83\x61"
                 "A");
    // A writable array, because TCMbStrUpr changes the text in place.
    char text[] =
        "\x83\x61"
        "b";
    EXPECT_STREQ(TCMbStrUpr(text),
                 "\x83\x61"
                 "B");
}

TEST_F(ShiftJisTest, CopiesNeverSplitACharacter) {
    char buffer[6];
    // The filler shows which bytes the copy touches: the rest of the 4 bytes is zeroed, and byte 4
    // must keep its '#'.
    std::memset(buffer, '#', sizeof buffer);
    TCMbStrNCpy(buffer, HIRA_A HIRA_A, 4);  // room for 3 bytes of text: one character
    EXPECT_STREQ(buffer, HIRA_A);
    EXPECT_EQ(buffer[3], '\0');
    EXPECT_EQ(buffer[4], '#');
    char joined[8] = "a";
    // This limit counts bytes of added text without the terminator. One byte cannot hold HIRA_A,
    // so nothing is added, while 3 takes it and the 'b'.
    TCMbStrNCat(joined, HIRA_A "b", 1);
    EXPECT_STREQ(joined, "a");
    TCMbStrNCat(joined, HIRA_A "b", 3);
    EXPECT_STREQ(joined, "a" HIRA_A "b");
}

TEST_F(ShiftJisTest, CStringFunctionsStepByCharacters) {
    const char* text = KATA_A "xA" KATA_A;
    EXPECT_EQ(TCMbStrChr(text, 'A'), text + 3);
    // The final byte is also 0x41, but it is the second half of KATA_A, so the last real 'A' is at
    // 3.
    EXPECT_EQ(TCMbStrRChr(text, 'A'), text + 3);
    EXPECT_EQ(TCMbStrStr(text, "A"), text + 3);
    EXPECT_EQ(TCMbStrRStr(text, KATA_A), text + 4);
    EXPECT_EQ(TCMbStrStr(KATA_SO, "\\"), nullptr);

    // The tokenizer writes into its text, so this must be an array. Its first 0x5C is part of
    // KATA_SO and must not split the token.
    char tokens[] = KATA_SO "\\" KATA_A;
    std::vector<std::string> parts;
    // Passing null continues in the text given by the first call.
    for (char* p = TCMbStrTok(tokens, "\\"); p != nullptr; p = TCMbStrTok(nullptr, "\\")) parts.emplace_back(p);
    EXPECT_EQ(parts, (std::vector<std::string>{KATA_SO, KATA_A}));
}

TEST_F(ShiftJisTest, CaseInsensitiveComparisonByCharacters) {
    EXPECT_EQ(TCMbStrICmp(KATA_A "abc", KATA_A "ABC"), 0);
    EXPECT_NE(TCMbStrICmp(KATA_A, KATA_SO), 0);
    // The first bytes are equal, so the second ones decide: 0x41 sorts before 0x5C.
    EXPECT_LT(TCMbStrICmp(KATA_A, KATA_SO), 0);
    // a single-byte against a double-byte character: their first bytes, signed
    EXPECT_GT(TCMbStrICmp("A", KATA_A), 0);
    // With a limit of 1 the comparison ends before the differing 'x' and 'y'.
    EXPECT_EQ(TCMbStrNICmp(KATA_A "x", KATA_A "y", 1), 0);
    EXPECT_TRUE(TCString(KATA_A "abc").Equals(KATA_A "ABC", true));
}

}  // namespace
