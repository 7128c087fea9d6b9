// Character-property table loader on a small fixture file.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "TCUnicodeData.h"

namespace {

// Feeds short semicolon-separated character records to a loader and checks the table it fills,
// which is indexed by code point. Tests that need a file write their text to a temporary one, pass
// its path to LoadUnicodeData and then read single records. Category, direction and decomposition
// tag are stored as numbers, with 29, 10 and 15 also used for names that are not recognised. The
// name lookups and the field readers, which move a cursor along a line, are tested directly
// without a file.
const char kFixture[] =
    "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n"
    "00BC;VULGAR FRACTION ONE QUARTER;No;0;ON;<fraction> 0031 2044 0034;;;1/4;N;FRACTION ONE QUARTER;;;;\n"
    "00A8;DIAERESIS;Sk;230;ON;<compat> 0020 0308;;;;N;SPACING DIAERESIS;;;;\n"
    "00C9;LATIN CAPITAL LETTER E WITH ACUTE;Lu;0;L;0045 0301;;;;N;LATIN CAPITAL LETTER E ACUTE;;;00E9;\r\n"
    "0032;DIGIT TWO;Nd;0;EN;;2;2;2;N;;;;;\n"
    "0028;LEFT PARENTHESIS;Ps;0;ON;;;;;Y;OPENING PARENTHESIS;;;;\n"
    "0099;<control>;Xx;0;ZZ;;;;;N;SINGLE GRAPHIC CHARACTER INTRODUCER;iso comment;;;\n"
    "1F600;GRINNING FACE;So;0;ON;;;;;N;;;;;\n"
    "0062;LATIN SMALL LETTER B;Ll;0;L;;;;;N;;;0042;;0042\n";

class LocaleUnicodeDataTest : public ::testing::Test {
protected:
    // Each test gets a new table on the heap, so no record carries over from another test.
    void SetUp() override { table.reset(new UnicodeCharRecord[kUnicodeTableSize]); }
    void TearDown() override {
        // The path stays empty in tests that write no file, and then there is nothing to remove.
        if (!path.empty()) std::remove(path.c_str());
    }

    // Test processes may run side by side: one file per process.
    std::string WriteFixture(const std::string& prmText) {
        // Kept in the member so that TearDown can find the file again.
        path = ::testing::TempDir() + "rk_unicode_fixture_" + std::to_string(getpid()) + ".txt";
        // Binary mode keeps the CR LF in the fixture as it is on every platform.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(prmText.data(), 1, prmText.size(), f);
        std::fclose(f);
        return path;
    }

    std::unique_ptr<UnicodeCharRecord[]> table;
    std::string path;
};

TEST_F(LocaleUnicodeDataTest, ReadsEveryField) {
    // The returned path is a temporary, which lasts until the full expression ends and so covers
    // the whole load.
    ASSERT_TRUE(LoadUnicodeData(table.get(), WriteFixture(kFixture).c_str()));

    const UnicodeCharRecord& a = table[0x41];
    EXPECT_STREQ(a.name.CStr(), "LATIN CAPITAL LETTER A");
    EXPECT_EQ(a.category, 14u);
    EXPECT_EQ(a.bidiClass, 0u);
    EXPECT_EQ(a.decompositionTag, 15u);
    EXPECT_TRUE(a.decomposition.empty());
    // An empty mapping field in a line that exists reads as 0, unlike the 0xFFFE of a code point
    // without a line.
    EXPECT_EQ(a.uppercase, 0);
    EXPECT_EQ(a.lowercase, 0x61);
    EXPECT_EQ(a.titlecase, 0);

    const UnicodeCharRecord& quarter = table[0xBC];
    EXPECT_EQ(quarter.category, 5u);
    EXPECT_EQ(quarter.bidiClass, 10u);
    EXPECT_EQ(quarter.decompositionTag, 14u);
    // The tag is taken off first, so only the three code points remain in the list.
    EXPECT_EQ(quarter.decomposition, (std::vector<uint16_t>{0x31, 0x2044, 0x34}));
    // Reading stops at the slash, so "1/4" leaves just the numerator.
    EXPECT_EQ(quarter.numericValue, 1);
    EXPECT_FALSE(quarter.mirrored);
    EXPECT_STREQ(quarter.oldName.CStr(), "FRACTION ONE QUARTER");
    EXPECT_EQ(quarter.uppercase, 0);

    const UnicodeCharRecord& diaeresis = table[0xA8];
    EXPECT_EQ(diaeresis.combiningClass, 230);
    // "<compat>" shares 15 with records that have no tag, so this number alone does not tell the
    // two apart.
    EXPECT_EQ(diaeresis.decompositionTag, 15u);
    EXPECT_EQ(diaeresis.decomposition, (std::vector<uint16_t>{0x20, 0x308}));

    const UnicodeCharRecord& eAcute = table[0xC9];
    EXPECT_EQ(eAcute.decompositionTag, 15u);
    EXPECT_EQ(eAcute.decomposition, (std::vector<uint16_t>{0x45, 0x301}));
    EXPECT_EQ(eAcute.lowercase, 0xE9);
    EXPECT_EQ(eAcute.titlecase, 0);  // CR LF line end

    const UnicodeCharRecord& two = table[0x32];
    EXPECT_EQ(two.category, 3u);
    EXPECT_EQ(two.bidiClass, 2u);
    EXPECT_EQ(two.decimalDigitValue, 2);
    EXPECT_EQ(two.digitValue, 2);
    EXPECT_EQ(two.numericValue, 2);

    EXPECT_TRUE(table[0x28].mirrored);

    const UnicodeCharRecord& control = table[0x99];
    // "Xx" and "ZZ" in the fixture are names the lookups do not know, which gives the fallback
    // numbers.
    EXPECT_EQ(control.category, 29u);
    EXPECT_EQ(control.bidiClass, 10u);
    EXPECT_STREQ(control.comment.CStr(), "iso comment");

    // The title-case field is the last one and ends at the line break with no semicolon after it.
    EXPECT_EQ(table[0x62].titlecase, 0x42);
    EXPECT_EQ(table[0x62].uppercase, 0x42);

    // A code point above U+FFFF is skipped, not stored over U+F600.
    EXPECT_TRUE(table[0xF600].name.IsEmpty());
    // A code point without a line keeps the defaults.
    EXPECT_EQ(table[0x4E00].uppercase, 0xFFFE);
    EXPECT_EQ(table[0x4E00].category, 29u);
}

TEST_F(LocaleUnicodeDataTest, MissingFileLeavesDefaults) {
    // Spoils a record first, to show that the loader writes the defaults itself, even when the
    // file cannot be opened.
    table[0x41].category = 3;
    EXPECT_FALSE(LoadUnicodeData(table.get(), "/nonexistent/UnicodeData.txt"));
    EXPECT_EQ(table[0x41].category, 29u);
    EXPECT_EQ(table[0x41].lowercase, 0xFFFE);
}

TEST_F(LocaleUnicodeDataTest, ShortAndOverlongLines) {
    // Three lines: one that breaks off after the name, one far longer than the loader keeps, and a
    // normal one to show that reading gets back in step.
    const std::string text = "0043;C\n" + std::string("0044;") + std::string(5000, 'N') + ";Lu\n0045;E;Ll\n";
    ASSERT_TRUE(LoadUnicodeData(table.get(), WriteFixture(text).c_str()));
    EXPECT_STREQ(table[0x43].name.CStr(), "C");
    EXPECT_EQ(table[0x43].category, 29u);
    // 4095 characters of the line are kept and "0044;" takes 5 of them, so 4090 are left for the
    // name and the category is cut off.
    EXPECT_EQ(table[0x44].name.Length(), 4095u - 5);
    EXPECT_EQ(table[0x45].category, 15u);  // the line after the long one is read as itself
}

TEST(LocaleUnicodeNamesTest, LookupsByExactName) {
    EXPECT_EQ(UnicodeCategoryFromName("Mn"), 0u);
    EXPECT_EQ(UnicodeCategoryFromName("Lo"), 18u);
    // The comparison is case-sensitive: "lu" is not "Lu" and gets the number for unknown names.
    EXPECT_EQ(UnicodeCategoryFromName("lu"), 29u);
    EXPECT_EQ(UnicodeBidiFromName("WS"), 9u);
    EXPECT_EQ(UnicodeBidiFromName("NSM"), 10u);
    EXPECT_EQ(UnicodeTagFromName("<noBreak>"), 1u);
    EXPECT_EQ(UnicodeTagFromName("<fraction>"), 14u);
    EXPECT_EQ(UnicodeTagFromName("<unknown>"), 15u);

    const char* line = "12;x;7F;";
    // Each reader takes the cursor by reference and moves it past the field and its semicolon, so
    // the calls must follow the order of the fields.
    const char* cursor = line;
    EXPECT_EQ(ReadUnicodeDecimal(cursor), 12);
    EXPECT_STREQ(ReadUnicodeField(cursor).CStr(), "x");
    EXPECT_EQ(ReadUnicodeHex(cursor), 0x7F);
    EXPECT_EQ(*cursor, '\0');
    EXPECT_EQ(ReadUnicodeHex(cursor), 0);  // at the end of the line nothing more is read
    EXPECT_EQ(*cursor, '\0');
}

}  // namespace
