// Converters: the Latin converter, the Shift-JIS converter with its defining
// rows, the whole Shift-JIS table against the charmap it was generated from,
// and the Japanese locales.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "TCLocaleString.h"
#include "TCMultiByteConverter.h"

namespace {

// Decodes into a string of a fresh narrow locale that carries the converter.
TCLocaleString Decode(TCMbStringConverter& prmConverter, const std::string& prmBytes) {
    TCLocaleString s;
    // The bytes go in as a C string, so a zero byte ends them.
    prmConverter.Decode(s, prmBytes.c_str());
    return s;
}

std::u16string Units(const TCLocaleString& s) {
    if (s.IsWide()) return s.WCStr();
    std::u16string units;
    // Narrow bytes are widened by value, without sign extension, so results of either width can be
    // compared as units.
    for (const char* p = s.CStr(); *p != '\0'; ++p) units.push_back(static_cast<unsigned char>(*p));
    return units;
}

std::string Encode(TCMbStringConverter& prmConverter, const std::u16string& prmUnits) {
    const TCLocaleString s(prmUnits.c_str());
    return prmConverter.Encode(s).CStr();
}

TEST(LocaleSjisTest, LatinConverter) {
    TCLatinStringConverter latin;
    // Starts out wide so that the decoding has to switch the string back to narrow.
    TCLocaleString s(u"\x4E2D");
    latin.Decode(s, "a\xE9\xFF");
    EXPECT_FALSE(s.IsWide());
    EXPECT_STREQ(s.CStr(), "a\xE9\xFF");
    // Unit 0x0100 has no one-byte form and turns into "?", while 0x00FF still fits. The "a" stands
    // in a literal of its own because it is a hex digit and would extend the escape.
    EXPECT_STREQ(latin
                     .Encode(TCLocaleString(u"\x0100\x00FF"
                                            u"a"))
                     .CStr(),
                 "?\xFF"
                 "a");
    EXPECT_STREQ(latin.Encode(TCLocaleString("x\xE9")).CStr(), "x\xE9");
    EXPECT_EQ(GetDefaultStringLocale()->GetConverter(), GetDefaultConverter());
}

struct DecodeRow {
    const char* bytes;
    const char16_t* units;
    // Width follows the decoded units, not the input: the string stays narrow as long as each unit
    // fits in a byte.
    bool wide;
};

TEST(LocaleSjisTest, DecodeRows) {
    TCJisConverter jis;
    // An unmapped pair such as 82 40 uses up both bytes and gives a single "?", and so does a lead
    // byte with nothing after it. The pairs 81 4C and 81 7E decode to units below 0x100, so their
    // result is narrow although the input was double-byte.
    const DecodeRow rows[] = {
        {"AB", u"AB", false},
        {"\xB1", u"\xFF71", true},
        {"\x82\x40", u"?", false},
        {"\x81", u"?", false},
        {"a\x81", u"a?", false},
        {"\x82\xA0", u"\x3042", true},
        {"\x81\x40", u"\x3000", true},
        {"\x88\xEA", u"\x4E00", true},
        {"\x81\x60\x81\x61\x81\x7C\x81\x5D", u"\x301C\x2016\x2212\x2010", true},
        {"\x5C\x81\x5F", u"\\\\", false},
        {"\x7E", u"\x203E", true},
        {"\x80\x85\xA0\xEB\xFF", u"\x0080\x0085\x00A0\x00EB\x00FF", false},
        {"\x81\x4C\x81\x7E", u"\x00B4\x00D7", false},
        {"", u"", false},
    };
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.bytes);
        const TCLocaleString s = Decode(jis, row.bytes);
        EXPECT_EQ(s.IsWide(), row.wide);
        EXPECT_EQ(Units(s), row.units);
    }
}

TEST(LocaleSjisTest, EncodeRows) {
    TCJisConverter jis;
    // Encoding is not a plain inverse of decoding. A backslash goes out as the pair 81 5F even
    // though byte 5C decodes to it, the tilde and U+203E share byte 7E, and the row of ten units
    // gives "?" although pairs such as 81 4C decode to one of them.
    const std::pair<const char16_t*, const char*> rows[] = {
        {u"\x3042", "\x82\xA0"},
        {u"\xFF71", "\xB1"},
        {u"\x00E9", "?"},
        {u"\x005C", "\x81\x5F"},
        {u"~\x203E", "~~"},
        {u"\x00A5\xFF3C", "??"},
        {u"\x00F7", "\x81\x80"},
        {u"\x00EB\x0080", "\xEB\x80"},
        {u"\x00B4\x00A8\x00B1\x00D7\x00B0\x00A2\x00A3\x00A7\x00AC\x00B6", "??????????"},
        {u"\x3000\x4E00", "\x81\x40\x88\xEA"},
        {u"\x0100\xD800", "??"},
        {u"AB", "AB"},
    };
    for (const auto& [units, bytes] : rows) EXPECT_EQ(Encode(jis, units), bytes);
    // Narrow text: each byte is the unit of its value.
    EXPECT_STREQ(jis.Encode(TCLocaleString("\xE9\xEB")).CStr(), "?\xEB");
}

TEST(LocaleSjisTest, JapaneseLocalesShareTheJisConverter) {
    TCSmartPtr<TCStringLocaleBase> jpn(new TCJPNStringLocale);
    TCStringLocaleBase* counterpart = jpn->GetCounterpart();
    EXPECT_NE(dynamic_cast<TCJPNWStringLocale*>(counterpart), nullptr);
    EXPECT_EQ(counterpart->GetConverter(), jpn->GetConverter());
    // The converter is the shared default one, so both widths of the locale reach the same object.
    EXPECT_EQ(jpn->GetConverter(), GetDefaultJisConverter());
    EXPECT_NE(dynamic_cast<TCJPNStringLocale*>(counterpart->GetCounterpart()), nullptr);

    // Decoding a Japanese text moves the string to the wide Japanese locale.
    TCLocaleString s(jpn.Get());
    jpn->GetConverter()->Decode(s,
                                "\x82\xA0"
                                "A");
    // Compares pointers: the string must move to this very counterpart, not to another object of
    // the same class.
    EXPECT_EQ(s.GetLocale(), counterpart);
    EXPECT_EQ(Units(s),
              u"\x3042"
              u"A");
    EXPECT_STREQ(s.GetLocale()->GetConverter()->Encode(s).CStr(),
                 "\x82\xA0"
                 "A");
}

// Every mapping of the charmap, with the converter's own rows in place of
// the charmap's where they differ.
TEST(LocaleSjisTest, WholeTableMatchesTheCharmap) {
    const char* charmap = "/usr/share/i18n/charmaps/SHIFT_JIS.gz";
    // Probed first because popen starts a shell and succeeds even when the file is absent, which
    // would show up as an empty table and not as a skip.
    std::FILE* probe = std::fopen(charmap, "rb");
    if (probe == nullptr) GTEST_SKIP() << "no charmap at " << charmap;
    std::fclose(probe);
    std::FILE* pipe = popen((std::string("gzip -dc ") + charmap).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // Keyed by the byte sequence, so a repeated sequence replaces the earlier one and the size
    // counts distinct sequences.
    std::map<std::string, unsigned> decode;
    char line[512];
    const std::regex entry(R"(^<U([0-9A-Fa-f]{4})>\s+((?:/x[0-9a-fA-F]{2})+))");
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::cmatch m;
        if (!std::regex_search(line, m, entry)) continue;
        std::string bytes;
        const std::string codes = m[2].str();
        // Each code takes four characters with its digits at offset 2, so "/x82/xa0" gives 82 from
        // i = 0 and a0 from i = 4.
        for (std::size_t i = 0; i + 4 <= codes.size(); i += 4) {
            bytes.push_back(static_cast<char>(std::stoul(codes.substr(i + 2, 2), nullptr, 16)));
        }
        decode[bytes] = static_cast<unsigned>(std::stoul(m[1].str(), nullptr, 16));
    }
    pclose(pipe);
    ASSERT_EQ(decode.size(), 7070u);  // 191 single bytes without NUL, 6879 pairs
    // A zero byte can't pass through Decode, where it would end the input and give no unit.
    decode.erase(std::string(1, '\0'));

    // The converter's rows where they differ from the charmap.
    decode["\x5C"] = 0x5C;
    decode["\x81\x5F"] = 0x5C;
    // These units decode from their pairs but have no way back, so the loop expects "?" for them.
    const std::set<unsigned> notEncoded = {0xB4, 0xA8, 0xB1, 0xD7, 0xB0, 0xA2, 0xA3, 0xA7, 0xAC, 0xB6};

    TCJisConverter jis;
    std::size_t decodedCount = 0;
    for (const auto& [bytes, unit] : decode) {
        const std::u16string decoded = Units(Decode(jis, bytes));
        ASSERT_EQ(decoded, std::u16string(1, static_cast<char16_t>(unit))) << std::hex << unit;
        ++decodedCount;
        const std::string encoded = Encode(jis, decoded);
        if (notEncoded.count(unit) != 0) {
            EXPECT_EQ(encoded, "?") << std::hex << unit;
        } else if (bytes != "\x5C") {
            // Byte 5C is exempt because its unit encodes to the pair 81 5F and so does not return
            // to the byte it came from.
            EXPECT_EQ(encoded, bytes) << std::hex << unit;
        }
    }
    // Single bytes outside Shift-JIS stand for themselves.
    for (unsigned b : {0x80u, 0x85u, 0x86u, 0x87u, 0xA0u}) {
        EXPECT_EQ(Units(Decode(jis, std::string(1, static_cast<char>(b)))),
                  std::u16string(1, static_cast<char16_t>(b)));
        ++decodedCount;
    }
    for (unsigned b = 0xEB; b <= 0xFF; ++b) {
        EXPECT_EQ(Units(Decode(jis, std::string(1, static_cast<char>(b)))),
                  std::u16string(1, static_cast<char16_t>(b)));
        ++decodedCount;
    }
    // The charmap leaves 7069 rows once NUL is gone; the five listed bytes and the 21 from 0xEB to
    // 0xFF bring that to 7095.
    EXPECT_EQ(decodedCount, 7095u);

    // Every unit the charmap does not name encodes to '?' (apart from the
    // extra rows above and U+007E).
    std::set<unsigned> named;
    // Built after the rows were changed, so it holds the units the converter really produces.
    for (const auto& entryPair : decode) named.insert(entryPair.second);
    for (unsigned u = 1; u <= 0xFFFF; ++u) {
        // The range from 0x80 to 0xFF is left out because some of its units, such as 0xEB, encode
        // to their own byte, and 0x7E because it encodes to a tilde. Lone surrogates stay in and
        // must give "?".
        if (named.count(u) || u == 0x7E || u == 0xA5 || u == 0xFF3C || (u >= 0x80 && u <= 0xFF)) continue;
        const char16_t text[2] = {static_cast<char16_t>(u), 0};
        ASSERT_EQ(Encode(jis, text), "?") << std::hex << u;
    }
}

}  // namespace
