// Password scrambler: known answers from the independent model in
// scrambler_model.py (generated under the configured settings), round trips
// in both widths and the scrambled text form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RKSettings.h"
#include "TCLocaleString.h"
#include "TCStringScrambler.h"
#include "scrambler_vectors.inc"

namespace {

struct KeystreamVector {
    const char* name;
    const char* key;
    std::size_t keyLength;
    // Read by index for 24 bytes, so it must hold at least that many and a zero byte does not end
    // it.
    const char* keystream;
};

struct TextVector {
    // More than a label: "/wide" in it decides how the plain bytes are read and which width is
    // expected back.
    const char* name;
    const char* key;
    const char* plain;
    // Counted in bytes for both widths, so a wide text has two per unit.
    std::size_t plainLength;
    const char* scrambled;
};

const KeystreamVector kKeystreamVectors[] = {RK_SCRAMBLER_KEYSTREAM_VECTORS};
const TextVector kTextVectors[] = {RK_SCRAMBLER_TEXT_VECTORS};

bool IsWideVector(const TextVector& v) { return std::strstr(v.name, "/wide") != nullptr; }

// Units from UTF-16LE bytes.
std::u16string UnitsOf(const char* prmBytesP, std::size_t prmLength) {
    std::u16string units;
    // The low byte comes first: 2D 4E becomes 0x4E2D. An odd byte at the end is ignored, as it has
    // no partner.
    for (std::size_t i = 0; i + 1 < prmLength; i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(prmBytesP[i]) |
                                              (static_cast<unsigned char>(prmBytesP[i + 1]) << 8)));
    }
    return units;
}

TCLocaleString PlainOf(const TextVector& v) {
    TCLocaleString plain;
    if (IsWideVector(v)) {
        const std::u16string units = UnitsOf(v.plain, v.plainLength);
        // This form gets no length, so a zero unit would end the text, while the narrow branch
        // passes its byte count.
        plain.AssignW(units.c_str());
    } else {
        plain.Assign(v.plain, static_cast<uint32_t>(v.plainLength));
    }
    return plain;
}

// The scrambled text of a wide string holds two letters per unit.
std::string ScrambledBytes(const TCLocaleString& s) {
    if (!s.IsWide()) return s.CStr();
    std::string bytes;
    // Splitting each unit low byte first gives wide and narrow results the same letter form. The
    // marker unit 0x7D7B likewise comes out as "{" and then "}".
    for (const char16_t* u = s.WCStr(); *u != 0; ++u) {
        bytes.push_back(static_cast<char>(*u & 0xFF));
        bytes.push_back(static_cast<char>(*u >> 8));
    }
    return bytes;
}

TEST(LocaleScramblerTest, KeystreamMatchesModel) {
    for (const KeystreamVector& v : kKeystreamVectors) {
        SCOPED_TRACE(v.name);
        const std::string key(v.key, v.keyLength);
        TCStringScrambler scrambler;
        // The key is handed over as a C string, so a zero byte inside it would end it whatever
        // keyLength says.
        scrambler.Seed(key.c_str());
        for (int i = 0; i < 24; ++i) {
            // An input byte of 0 is expected to bring out the bare keystream byte, which is what
            // the model lists.
            ASSERT_EQ(scrambler.NextByte(0), static_cast<uint8_t>(v.keystream[i])) << "byte " << i;
        }
    }
}

TEST(LocaleScramblerTest, NullAndEmptySeedKeysMeanSeedDefault) {
    TCStringScrambler byDefault, byNull, byEmpty;
    byDefault.Seed(RK_SEED_DEFAULT_KEY);
    byNull.Seed(nullptr);
    byEmpty.Seed("");
    for (int i = 0; i < 32; ++i) {
        // Taken once per round because each call advances its generator; a second call would put
        // byDefault one byte ahead of the other two.
        const uint8_t expected = byDefault.NextByte(0x5A);
        EXPECT_EQ(byNull.NextByte(0x5A), expected);
        EXPECT_EQ(byEmpty.NextByte(0x5A), expected);
    }
}

TEST(LocaleScramblerTest, HighKeyCharacterCoversTheBitsAboveIt) {
    // 0xFF in the last place of a group sets every bit above its byte, so
    // the characters before it no longer matter.
    TCStringScrambler a, b;
    // The literal is split after the escape because d, e and f are hex digits and would otherwise
    // be read as part of it.
    a.Seed(
        "abc\xFF"
        "defghijk");
    b.Seed(
        "xyz\xFF"
        "defghijk");
    for (int i = 0; i < 32; ++i) EXPECT_EQ(a.NextByte(0), b.NextByte(0));
}

TEST(LocaleScramblerTest, EncipherMatchesModel) {
    for (const TextVector& v : kTextVectors) {
        SCOPED_TRACE(v.name);
        const TCLocaleString plain = PlainOf(v);
        const TCLocaleString scrambled = plain.Encipher(v.key, nullptr);
        // Enciphering keeps the width of the source, so a wide text does not come back as narrow
        // letters.
        EXPECT_EQ(scrambled.IsWide(), IsWideVector(v));
        EXPECT_EQ(ScrambledBytes(scrambled), v.scrambled);
        EXPECT_TRUE(scrambled.IsEnciphered());
    }
}

TEST(LocaleScramblerTest, DecipherRestoresEveryVector) {
    for (const TextVector& v : kTextVectors) {
        SCOPED_TRACE(v.name);
        const TCLocaleString plain = PlainOf(v);
        const TCLocaleString back = plain.Encipher(v.key, nullptr).Decipher(v.key, nullptr);
        // Width is asserted first because it decides which accessor the comparison below may use.
        ASSERT_EQ(back.IsWide(), plain.IsWide());
        ASSERT_EQ(back.ByteSize(), plain.ByteSize());
        if (plain.IsWide()) {
            EXPECT_EQ(std::u16string(back.WCStr()), std::u16string(plain.WCStr()));
        } else {
            EXPECT_EQ(std::string(back.CStr()), std::string(plain.CStr()));
        }
    }
}

TEST(LocaleScramblerTest, ScrambledForm) {
    const TCLocaleString empty("");
    EXPECT_STREQ(empty.Encipher("ABCDEFGHIJKL", nullptr).CStr(), "{}");
    const TCLocaleString noBuffer(static_cast<const char*>(nullptr));
    EXPECT_FALSE(noBuffer.HasBuffer());
    EXPECT_STREQ(noBuffer.Encipher("ABCDEFGHIJKL", nullptr).CStr(), "{}");
    // The marker alone comes back without a buffer, so an empty text and one that had no buffer
    // can't be told apart after a round trip.
    EXPECT_FALSE(TCLocaleString("{}").Decipher("ABCDEFGHIJKL", nullptr).HasBuffer());

    const TCLocaleString one = TCLocaleString("q").Encipher("ABCDEFGHIJKL", nullptr);
    // One byte yields two letters and the marker adds two more characters. With sixteen letters
    // from A to P, each letter carries four bits.
    ASSERT_EQ(one.Length(), 4u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(one.CStr()[i], 'A');
        EXPECT_LE(one.CStr()[i], 'P');
    }
    EXPECT_STREQ(one.CStr() + 2, "{}");
}

TEST(LocaleScramblerTest, SameTextAndKeyGiveSameResultAlsoWithSharedGenerator) {
    const TCLocaleString text("hunter2");
    TCStringScrambler shared;
    const TCLocaleString first = text.Encipher(RK_PASSWORD_KEY, &shared);
    // The generator has already advanced through the first call, so equal results require each
    // call to seed it anew instead of carrying on.
    const TCLocaleString second = text.Encipher(RK_PASSWORD_KEY, &shared);
    EXPECT_STREQ(first.CStr(), second.CStr());
    EXPECT_STREQ(first.CStr(), text.Encipher(RK_PASSWORD_KEY, nullptr).CStr());
    EXPECT_STREQ(first.Decipher(RK_PASSWORD_KEY, &shared).CStr(), "hunter2");
    EXPECT_STREQ(text.CStr(), "hunter2");  // the source is left alone
}

TEST(LocaleScramblerTest, NullKeyMeansCallDefaultKey) {
    const TCLocaleString text("abc");
    // A null key is replaced by the call default here, while a null key given straight to Seed
    // stands for RK_SEED_DEFAULT_KEY, so the choice is made before seeding.
    EXPECT_STREQ(text.Encipher(nullptr, nullptr).CStr(), text.Encipher(RK_CALL_DEFAULT_KEY, nullptr).CStr());
    EXPECT_STREQ(text.Encipher(nullptr, nullptr).Decipher(nullptr, nullptr).CStr(), "abc");
}

TEST(LocaleScramblerTest, TextEndingWithMarkerIsStillScrambled) {
    // The ending alone makes a text count as enciphered, so Encipher must not skip its work on
    // that ground, or this password would stay readable.
    const TCLocaleString password("pw{}");
    const TCLocaleString scrambled = password.Encipher(RK_PASSWORD_KEY, nullptr);
    // The output letters run from A to P, so lower-case "pw" can't turn up by chance.
    EXPECT_EQ(std::string(scrambled.CStr()).find("pw"), std::string::npos);
    EXPECT_EQ(scrambled.Length(), 2u * 4 + 2);
    EXPECT_STREQ(scrambled.Decipher(RK_PASSWORD_KEY, nullptr).CStr(), "pw{}");
}

TEST(LocaleScramblerTest, UnmarkedTextIsNotDeciphered) {
    EXPECT_STREQ(TCLocaleString("plain").Decipher(RK_PASSWORD_KEY, nullptr).CStr(), "plain");
    // One character is shorter than the two-byte marker, so neither half counts by itself.
    EXPECT_FALSE(TCLocaleString("}").IsEnciphered());
    EXPECT_FALSE(TCLocaleString("{").IsEnciphered());
    EXPECT_TRUE(TCLocaleString("{}").IsEnciphered());
    // Letters outside 'A'..'P' decode by the formula, without reading past the text.
    const TCLocaleString odd("Zz!{}");
    // Three characters stand before the marker: one full pair, which can give one byte, and a
    // leftover without a partner.
    EXPECT_LE(odd.Decipher("ABCDEFGHIJKL", nullptr).Length(), 1u);
}

TEST(LocaleScramblerTest, WideMarkerSitsInTheLastTwoBytes) {
    const TCLocaleString wide(u"\x4E2D\x6587");
    const TCLocaleString scrambled = wide.Encipher(RK_PASSWORD_KEY, nullptr);
    ASSERT_TRUE(scrambled.IsWide());
    const uint32_t length = scrambled.Length();
    ASSERT_EQ(length, 2u * 2 + 1);  // two letters per unit, four per source unit, then the marker unit
    // The low byte is 0x7B and the high byte 0x7D, so the unit is 0x7D7B.
    EXPECT_EQ(scrambled.WCStr()[length - 1], u'{' | (u'}' << 8));
    // A wide string whose last unit is '}' is not marked.
    EXPECT_FALSE(TCLocaleString(u"{}").IsEnciphered());
    const TCLocaleString back = scrambled.Decipher(RK_PASSWORD_KEY, nullptr);
    EXPECT_EQ(std::u16string(back.WCStr()), u"\x4E2D\x6587");
}

TEST(LocaleScramblerTest, ShortKeyReadsNoFurtherThanItsEnd) {
    // Under the address sanitizer a read past the 3-byte key would fail here.
    char* key = new char[4];
    // Four bytes take the terminator along and fill the heap block exactly, so the very next byte
    // already lies outside it.
    std::memcpy(key, "abc", 4);
    const TCLocaleString text("secret");
    const TCLocaleString scrambled = text.Encipher(key, nullptr);
    EXPECT_STREQ(scrambled.Decipher(key, nullptr).CStr(), "secret");
    delete[] key;
}

}  // namespace
