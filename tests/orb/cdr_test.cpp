// Golden bytes of the CDR coders and of the request coders.
#include "orb/Cdr.h"
#include "orb/CORBA.h"
#include "orb/Giop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using rk::orb::CdrInput;
using rk::orb::CdrOutput;
using Bytes = std::vector<uint8_t>;

// The coder's buffer as plain bytes.
Bytes bytesOf(const CdrOutput& prmOut) { return Bytes(prmOut.data(), prmOut.data() + prmOut.size()); }

// The octet takes offset 0, one zero pads the short to offset 2, the long follows at 4 and the
// second octet at 8. Seven zeros then bring the double to offset 16, which makes 24 bytes.
TEST(CdrOutput, AlignsEachPrimitiveToItsSizeInBothByteOrders) {
    for (bool little : {false, true}) {
        CdrOutput out(little);
        out.writeOctet(0xAB);
        out.writeShort(-2);
        out.writeLong(0x01020304);
        out.writeOctet(1);
        out.writeDouble(1.0);
        const Bytes big = {0xAB, 0x00, 0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04, 0x01, 0, 0, 0,
                           0,    0,    0,    0,    0x3F, 0xF0, 0,    0,    0,    0, 0, 0};
        const Bytes lit = {0xAB, 0x00, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x01, 0, 0,    0,
                           0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0xF0, 0x3F};
        EXPECT_EQ(bytesOf(out), little ? lit : big) << "little=" << little;
    }
}

// A plain coder to compare with: pads by the remainder of the stream offset, then appends the
// value's bytes one by one, most significant first unless little-endian.
class PlainCoder {
public:
    // prmBase counts for alignment only; no bytes are stored for it.
    PlainCoder(bool prmLittle, size_t prmBase) : itsLittle(prmLittle), itsBase(prmBase) {}
    // With base 3 and no bytes yet, aligning to 4 adds one zero and aligning to 8 adds five.
    void align(size_t prmBoundary) {
        while ((itsBase + itsBytes.size()) % prmBoundary != 0) itsBytes.push_back(0);
    }
    void scalar(uint64_t prmValue, size_t prmSize) {
        align(prmSize);
        for (size_t i = 0; i < prmSize; ++i) {
            // For 4 bytes the shifts are 24, 16, 8, 0 in big-endian order and 0, 8, 16, 24 in
            // little-endian order.
            const size_t shift = 8 * (itsLittle ? i : prmSize - 1 - i);
            itsBytes.push_back(static_cast<uint8_t>(prmValue >> shift));
        }
    }
    void text(const std::string& prmText) {
        // The length counts the closing NUL, so "ab" is written with length 3.
        scalar(prmText.size() + 1, 4);
        itsBytes.insert(itsBytes.end(), prmText.begin(), prmText.end());
        itsBytes.push_back(0);
    }
    const Bytes& bytes() const { return itsBytes; }

private:
    bool itsLittle;
    size_t itsBase;
    Bytes itsBytes;
};

// Writes the same pseudo-random mix of every kind into both coders: each kind comes after every
// other, so that each starts at each remainder modulo 8.
void writeMix(CdrOutput& prmOut, PlainCoder& prmPlain, uint64_t& prmSeed, int prmRound) {
    // Their different lengths leave the stream at different remainders for whatever comes next.
    const std::string texts[] = {"", "a", "ab", "abc", "abcdefg"};
    CdrOutput& out = prmOut;
    PlainCoder& plain = prmPlain;
    uint64_t& seed = prmSeed;
    // A linear congruential step that relies on unsigned wrap-around. The seed is the caller's, so
    // the next call goes on from here and a run can be repeated exactly.
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    switch (prmRound % 7) {
        case 0: out.writeOctet(static_cast<uint8_t>(seed)), plain.scalar(seed & 0xFF, 1); break;
        case 1: out.writeUShort(static_cast<uint16_t>(seed)), plain.scalar(seed & 0xFFFF, 2); break;
        case 2: out.writeULong(static_cast<uint32_t>(seed)), plain.scalar(seed & 0xFFFFFFFF, 4); break;
        case 3: {
            double number;
            // Any bit pattern may turn up as a double, NaNs included; the coder has to pass the
            // bits on unchanged, so the plain coder gets the same 64 bits as an integer.
            std::memcpy(&number, &seed, sizeof number);
            out.writeDouble(number);
            plain.scalar(seed, 8);
            break;
        }
        case 4: out.writeLongLong(static_cast<int64_t>(seed)), plain.scalar(seed, 8); break;
        case 5: {
            const std::string& text = texts[seed % 5];
            out.writeString(text.c_str());
            plain.text(text);
            break;
        }
        // After the alignment, the boolean, three padding bytes and the long fill exactly 8 bytes,
        // so this case starts and ends on a multiple of 8.
        default:
            out.align(8);
            out.writeBoolean(true);
            out.writeLong(-1);
            plain.align(8);
            plain.scalar(1, 1);
            plain.scalar(0xFFFFFFFF, 4);
            break;
    }
}

TEST(CdrOutput, WritesWhatAPlainCoderWritesAtEveryStartOffsetInBothByteOrders) {
    for (bool little : {false, true}) {
        for (size_t base = 0; base < 8; ++base) {
            CdrOutput out(little, base);
            PlainCoder plain(little, base);
            uint64_t seed = 0x0123456789ABCDEFu + base;
            // Long enough for the coder to grow its room many times; compared after every write
            // at first, then at the end.
            const int rounds = base == 3 ? 20000 : 60;
            for (int round = 0; round < rounds; ++round) {
                writeMix(out, plain, seed, round);
                // Comparing whole buffers after each of 20000 writes would take quadratic time,
                // while the early checks point to the exact round that went wrong.
                if (round < 60 || round + 1 == rounds) {
                    ASSERT_EQ(bytesOf(out), plain.bytes())
                        << "little=" << little << " base=" << base << " round=" << round;
                }
            }
        }
    }
}

TEST(CdrOutput, TheBufferHandedOutIsExactlyTheStreamAndWritingGoesOnAfterWhatItHolds) {
    for (bool little : {false, true}) {
        SCOPED_TRACE(little ? "little" : "big");
        CdrOutput out(little);
        PlainCoder plain(little, 0);
        uint64_t seed = 7;
        int round = 0;
        // The seed and the round go on from one call to the next, so each stretch starts with a
        // different kind of value.
        auto write = [&](int prmCount) {
            for (int i = 0; i < prmCount; ++i) writeMix(out, plain, seed, round++);
        };
        write(20);
        EXPECT_EQ(out.buffer(), plain.bytes());
        write(20);  // on after a read of the buffer
        EXPECT_EQ(out.buffer(), plain.bytes());

        // A buffer put in by the caller: writing goes on after its bytes, aligned from its start.
        out.buffer() = Bytes{9, 9, 9};
        // The plain coder cannot take over a buffer, so a new one is fed the same three bytes; the
        // next long then needs one byte of padding in both.
        plain = PlainCoder(little, 0);
        for (int i = 0; i < 3; ++i) plain.scalar(9, 1);
        write(30);
        EXPECT_EQ(out.buffer(), plain.bytes());

        // The buffer taken away: the stream starts again, empty.
        Bytes taken = std::move(out.buffer());
        EXPECT_EQ(taken, plain.bytes());
        // The comparison coder has to start from nothing as well, so that its padding is counted
        // from offset 0 again.
        plain = PlainCoder(little, 0);
        write(10);
        EXPECT_EQ(bytesOf(out), plain.bytes());

        // Copies and moves carry the stream on; a moved-from coder is empty.
        CdrOutput copy = out;
        PlainCoder copyPlain = plain;
        // Written after the copy was taken: the two streams differ from here on, and the copy must
        // not notice.
        write(10);
        // After the swap, out holds the shorter stream and copy the longer one. Writing on and
        // comparing both shows that they share no storage and that each kept its own position.
        std::swap(out, copy);
        std::swap(plain, copyPlain);
        write(10);
        EXPECT_EQ(bytesOf(out), plain.bytes());
        EXPECT_EQ(bytesOf(copy), copyPlain.bytes());
        CdrOutput moved = std::move(copy);
        EXPECT_EQ(bytesOf(moved), copyPlain.bytes());
        // Looking at a moved-from object is intended here, because being empty afterwards is part
        // of what the coder promises.
        EXPECT_EQ(copy.size(), 0u);
        EXPECT_TRUE(copy.buffer().empty());

        // Cleared over bytes that were written: padding after it is zero again.
        out.clear();
        plain = PlainCoder(little, 0);
        write(25);
        EXPECT_EQ(out.buffer(), plain.bytes());
    }
}

TEST(CdrOutput, AlignmentIsRelativeToTheStreamBase) {
    // A body that starts after the 12-byte GIOP header: a long at body offset 0 needs no padding,
    // a double at body offset 4 (stream offset 16) needs none either.
    CdrOutput out(false, 12);
    // The long fills stream offsets 12 to 15 and the double 16 to 23, so 12 bytes are written.
    // Counted from 0 instead of 12, the double would need 4 bytes of padding and the size would be
    // 16.
    out.writeLong(7);
    out.writeDouble(0.0);
    EXPECT_EQ(out.size(), 12u);
}

// The whole stream of a coder: its own bytes with the referred blocks in their places.
Bytes streamOf(const CdrOutput& prmOut) {
    Bytes bytes;
    size_t from = 0;
    // A block's at is a position in the coder's own bytes, before which the block belongs. The
    // loop relies on the blocks being listed in rising order of at.
    for (const CdrOutput::Referred& block : prmOut.referred()) {
        bytes.insert(bytes.end(), prmOut.data() + from, prmOut.data() + block.at);
        bytes.insert(bytes.end(), block.bytes, block.bytes + block.size);
        from = block.at;
    }
    bytes.insert(bytes.end(), prmOut.data() + from, prmOut.data() + prmOut.size());
    return bytes;
}

TEST(CdrOutput, ReferredLongArraysGiveTheSameStreamAsCopiedOnes) {
    // Divided by 4 because the limit is in bytes and an element has 4; one more element puts the
    // array just above it.
    const size_t large = CdrOutput::kSmallestReferred / 4 + 1;  // odd: the stream after it is 4-aligned only
    for (bool little : {false, true}) {
        for (size_t count : {size_t{3}, large}) {
            std::vector<int32_t> first(count), second(count + 2);
            // The multiplier spreads the values over all four bytes, so that a wrong byte order or
            // a shifted element shows up.
            for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<int32_t>(i * 2654435761u);
            for (size_t i = 0; i < second.size(); ++i) second[i] = -static_cast<int32_t>(i);
            CdrOutput referring(little, 12), copying(little, 12);
            for (CdrOutput* out : {&referring, &copying}) {
                const bool refer = out == &referring;
                // The octet before each first array forces padding ahead of it, and the doubles
                // after the arrays come out right only if alignment also counts the referred
                // bytes, which are not in the coder's own buffer.
                out->writeOctet(1);
                refer ? out->referLongArray(first.data(), count) : out->writeLongArray(first.data(), count);
                out->writeOctet(2);
                out->writeDouble(0.5);
                refer ? out->referLongArray(second.data(), second.size())
                      : out->writeLongArray(second.data(), second.size());
                out->writeDouble(1.5);
            }
            // Referring hands out the caller's memory as it is, which works only if the stream has
            // the host's byte order. Three elements are below the limit and are copied in either
            // order.
            const bool referred = count == large && little == rk::orb::kHostLittleEndian;
            EXPECT_EQ(streamOf(referring), bytesOf(copying)) << "little=" << little << " count=" << count;
            // streamSize() includes the referred blocks, whereas size() covers only the coder's
            // own bytes; for the copying coder that is the whole stream.
            EXPECT_EQ(referring.streamSize(), copying.size());
            EXPECT_EQ(referring.referred().size(), referred ? 2u : 0u);
            referring.clear();
            EXPECT_EQ(referring.streamSize(), 0u);
            EXPECT_TRUE(referring.referred().empty());
        }
    }
}

TEST(CdrOutput, StringsCarryLengthWithNulAndNullIsEmpty) {
    CdrOutput out(false);
    out.writeString("Hi");
    out.writeString(static_cast<const char*>(nullptr));
    // "Hi" takes length 3, two letters and a NUL, then one byte pads the next length to offset 8.
    // The null pointer is written as an empty string: length 1 and a NUL.
    const Bytes expected = {0, 0, 0, 3, 'H', 'i', 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(bytesOf(out), expected);
}

TEST(CdrOutput, EncapsulationStartsWithByteOrderAndAlignsFromItsStart) {
    CdrOutput encap = CdrOutput::encapsulation(false);
    encap.writeULong(5);
    // The first byte is the byte order flag, 0 for big-endian; three bytes of padding bring the
    // long to offset 4.
    const Bytes expected = {0, 0, 0, 0, 0, 0, 0, 5};
    EXPECT_EQ(bytesOf(encap), expected);
}

TEST(CdrInput, ReadsBothByteOrders) {
    const Bytes big = {0, 0, 0, 0x2A, 0xFF, 0xFE};
    const Bytes lit = {0x2A, 0, 0, 0, 0xFE, 0xFF};
    for (bool little : {false, true}) {
        const Bytes& bytes = little ? lit : big;
        CdrInput in(bytes.data(), bytes.size(), little);
        int32_t value = 0;
        int16_t shortValue = 0;
        ASSERT_TRUE(in.readLong(value));
        ASSERT_TRUE(in.readShort(shortValue));
        EXPECT_EQ(value, 42);
        EXPECT_EQ(shortValue, -2);
        // The long and the short take 4 and 2 bytes with no padding between them, so nothing may
        // be left over.
        EXPECT_EQ(in.remaining(), 0u);
    }
}

TEST(CdrInput, RefusesLengthsBeyondTheData) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // In each case the length cannot be met: 9 bytes wanted with 3 there, no NUL at the end of the
    // counted bytes, a length near 4 billion, or fewer than the 4 bytes of the length itself.
    const Case cases[] = {
        {"string length past end", {0, 0, 0, 9, 'a', 'b', 0}},
        {"string without NUL", {0, 0, 0, 2, 'a', 'b'}},
        {"huge string length", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}},
        {"truncated length", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        CdrInput in(c.bytes.data(), c.bytes.size(), false);
        std::string text;
        EXPECT_FALSE(in.readString(text)) << c.name;
        EXPECT_TRUE(in.failed()) << c.name;
        // Starts at 1 to prove that the failed read writes 0. The failure also sticks: once a read
        // has failed, later ones fail too, so a caller may check once at the end.
        uint32_t after = 1;
        EXPECT_FALSE(in.readULong(after)) << c.name;
        EXPECT_EQ(after, 0u) << c.name;
    }
    // Read as little-endian, the length is 16 while only 2 bytes follow.
    const Bytes octets = {0x10, 0, 0, 0, 1, 2};
    CdrInput in(octets.data(), octets.size(), true);
    std::vector<uint8_t> sequence;
    EXPECT_FALSE(in.readOctetSequence(sequence));
    EXPECT_TRUE(sequence.empty());
}

TEST(CdrInput, CheckCountGuardsAllocationsAgainstOverflow) {
    const Bytes bytes(16, 0);
    CdrInput in(bytes.data(), bytes.size(), true);
    // Four elements of 4 bytes fill the 16 bytes exactly, which is still allowed.
    EXPECT_TRUE(in.checkCount(4, 4));
    // The product is 0x100000004; cut to 32 bits it would be 4 and would seem to fit.
    EXPECT_FALSE(in.checkCount(0x40000001u, 4));  // would overflow 32-bit multiplication
    EXPECT_TRUE(in.failed());
}

TEST(CdrInput, ZeroLengthStringIsReadAsEmpty) {
    const Bytes bytes = {0, 0, 0, 0};
    CdrInput in(bytes.data(), bytes.size(), false);
    // Filled beforehand, so the test fails if the string is accepted but the old text left in
    // place.
    std::string text = "x";
    EXPECT_TRUE(in.readString(text));
    EXPECT_EQ(text, "");
}

TEST(Ior, WritesAndReadsAnIiopProfile) {
    // The key holds a NUL in the middle and is built with its length, because object keys are
    // arbitrary bytes and must not be cut at the NUL.
    const CORBA::ObjectReferenceImpl reference = CORBA::ObjectReferenceImpl::makeIiop("IDL:T/I:1.0", "h", 0x1234,
                                                                                      std::string("k\0y", 3));
    ASSERT_EQ(reference.profiles.size(), 1u);
    const Bytes profile = {1,    1,    0, 0,          // little endian, IIOP 1.0, padding
                           2,    0,    0, 0, 'h', 0,  // host
                           0x34, 0x12,                // port
                           3,    0,    0, 0, 'k', 0, 'y'};
    // The profile is written in the byte order of the host, so these bytes hold only on a
    // little-endian one.
    if (rk::orb::kHostLittleEndian) {
        EXPECT_EQ(reference.profiles[0].data, profile);
    }

    // The reference is written big-endian around a profile that names its own byte order in its
    // first byte; the reader has to switch between the two.
    CdrOutput out(false);
    rk::orb::writeIor(out, reference);
    CdrInput in(out.data(), out.size(), false);
    CORBA::ObjectReferenceImpl read;
    ASSERT_TRUE(rk::orb::readIor(in, read));
    EXPECT_EQ(read.typeId, "IDL:T/I:1.0");
    // Host, port and key are not written separately; the reader has to take them out of the
    // profile.
    EXPECT_EQ(read.host, "h");
    EXPECT_EQ(read.port, 0x1234);
    EXPECT_EQ(read.objectKey, std::string("k\0y", 3));

    CORBA::ObjectReferenceImpl parsed;
    // The same round trip through the text form of the reference.
    ASSERT_TRUE(CORBA::ObjectReferenceImpl::fromString(reference.toString().c_str(), parsed));
    EXPECT_EQ(parsed.objectKey, reference.objectKey);
}

TEST(Ior, ReadsABigEndianIiop12ProfileWithComponents) {
    // As another ORB writes it: big endian, IIOP 1.2, one tagged component after the key.
    const Bytes profile = {0, 1, 2, 0, 0,   0,   0, 10, '1', '2', '7', '.', '0', '.', '0', '.', '1', 0, 0x1F, 0x90,
                           0, 0, 0, 2, 'a', 'b', 0, 0,  0,   0,   0,   1,   0,   0,   0,   0,   0,   0, 0,    0};
    // Little-endian outside, big-endian inside the profile: reading the port bytes 0x1F 0x90 as
    // 8080 shows that the profile's own flag is followed.
    CdrOutput out(true);
    out.writeString("IDL:X:1.0");
    out.writeULong(2);
    out.writeULong(99);  // unknown profile first
    out.writeOctetSequence("zz", 2);
    // Tag 0 marks an IIOP profile.
    out.writeULong(0);
    out.writeOctetSequence(profile.data(), profile.size());
    CdrInput in(out.data(), out.size(), true);
    CORBA::ObjectReferenceImpl read;
    ASSERT_TRUE(rk::orb::readIor(in, read));
    EXPECT_TRUE(read.hasAddress);
    EXPECT_EQ(read.iiopMinor, 2);
    EXPECT_EQ(read.host, "127.0.0.1");
    EXPECT_EQ(read.port, 8080);
    EXPECT_EQ(read.objectKey, "ab");
    // The unknown profile is kept although it gives no address, so a reference that is passed on
    // loses nothing.
    EXPECT_EQ(read.profiles.size(), 2u);
}

TEST(Ior, RefusesProfileCountsAndProfilesThatDoNotFit) {
    CdrOutput out(true);
    out.writeString("IDL:X:1.0");
    // A million profiles are announced and no byte follows.
    out.writeULong(1000000);
    CdrInput in(out.data(), out.size(), true);
    CORBA::ObjectReferenceImpl read;
    EXPECT_FALSE(rk::orb::readIor(in, read));

    CdrOutput bad(true);
    bad.writeString("IDL:X:1.0");
    bad.writeULong(1);
    bad.writeULong(0);
    // The octet sequence around this profile is intact, so the refusal must come from inside it: a
    // host length of 50 with one byte after it.
    const Bytes truncated = {1, 1, 0, 0, 50, 0, 0, 0, 'h'};
    bad.writeOctetSequence(truncated.data(), truncated.size());
    CdrInput badIn(bad.data(), bad.size(), true);
    EXPECT_FALSE(rk::orb::readIor(badIn, read));
}

TEST(Giop, RequestHeaderEndsOnAnEightByteBoundary) {
    for (const char* operation : {"a", "ab", "abc", "abcd", "_get_serverIdlVersion"}) {
        // Keys and operation names of different lengths end the header at different offsets, so
        // the padding that is checked below varies.
        for (const char* key : {"", "k", "Server1"}) {
            CdrOutput out;
            rk::orb::beginMessage(out, rk::orb::MsgType::Request);
            rk::orb::writeRequestHeader(out, {7, true, key, operation});
            // Arguments appended after the header start on a multiple of 8, so their own alignment
            // does not depend on the lengths of key and operation.
            EXPECT_EQ(out.size() % 8, 0u) << operation << "/" << key;
            // Reads behind the 12-byte message header but counts alignment from the start of the
            // message, as the writer did.
            CdrInput in(out.data() + 12, out.size() - 12, rk::orb::kHostLittleEndian, 12);
            rk::orb::RequestHeader header;
            ASSERT_TRUE(rk::orb::readRequestHeader(in, header));
            EXPECT_EQ(header.requestId, 7u);
            EXPECT_EQ(header.operation, operation);
            EXPECT_EQ(header.objectKey, key);
            // The reader must step over the closing padding too, or the first argument would be
            // read from the wrong place.
            EXPECT_EQ(in.remaining(), 0u);
        }
    }
}

TEST(Giop, HeaderParserRefusesOtherMagicVersionsAndTypes) {
    rk::orb::MessageHeader header;
    // After the magic and the version come the byte order flag at offset 6, the message type at 7
    // and the body size in the last four bytes. With flag 1 the bytes 8, 0, 0, 0 give size 8.
    const uint8_t good[12] = {'G', 'I', 'O', 'P', 1, 0, 1, 1, 8, 0, 0, 0};
    ASSERT_TRUE(rk::orb::parseMessageHeader(good, header));
    EXPECT_EQ(header.bodySize, 8u);
    EXPECT_EQ(header.type, rk::orb::MsgType::Reply);
    // With flag 0 the size bytes 0, 0, 1, 0 give 256.
    const uint8_t bigEndian[12] = {'G', 'I', 'O', 'P', 1, 0, 0, 0, 0, 0, 1, 0};
    ASSERT_TRUE(rk::orb::parseMessageHeader(bigEndian, header));
    EXPECT_EQ(header.bodySize, 256u);
    // Each of these headers has a single field that is not accepted: the magic, minor version 2,
    // type 9 or flags 3.
    const uint8_t badMagic[12] = {'G', 'I', 'O', 'X', 1, 0, 1, 1, 0, 0, 0, 0};
    const uint8_t badVersion[12] = {'G', 'I', 'O', 'P', 1, 2, 1, 1, 0, 0, 0, 0};
    const uint8_t badType[12] = {'G', 'I', 'O', 'P', 1, 0, 1, 9, 0, 0, 0, 0};
    const uint8_t badFlags[12] = {'G', 'I', 'O', 'P', 1, 0, 3, 1, 0, 0, 0, 0};
    for (const uint8_t* bytes : {badMagic, badVersion, badType, badFlags})
        EXPECT_FALSE(rk::orb::parseMessageHeader(bytes, header));
}

TEST(StringSequence, LengthChangesKeepOwnedStrings) {
    _IDL_SEQUENCE_string sequence;
    sequence.length(2);
    sequence[0] = "one";
    // Under the CORBA C++ mapping a literal is copied and a string from string_dup is taken over,
    // so the sequence owns both elements in the end.
    sequence[1] = CORBA::string_dup("two");
    sequence.length(5);
    EXPECT_EQ(sequence.maximum(), 5u);
    EXPECT_STREQ(sequence[0], "one");
    // Elements added by growing start out as null, not as empty strings.
    EXPECT_EQ(static_cast<const char*>(sequence[4]), nullptr);
    sequence.length(1);
    // Shrinking lowers the length only; the room for 5 elements stays.
    EXPECT_EQ(sequence.maximum(), 5u);
    _IDL_SEQUENCE_string copy(sequence);
    EXPECT_EQ(copy.length(), 1u);
    EXPECT_STREQ(copy[0], "one");
    // Assigned to itself, the sequence must not free its strings before it has copied them.
    const _IDL_SEQUENCE_string& self = copy;
    copy = self;
    EXPECT_STREQ(copy[0], "one");
}

TEST(Exceptions, SystemExceptionsMapToAndFromRepositoryIds) {
    CORBA::COMM_FAILURE failure(CORBA::MINOR_CLOSED_BEFORE_WRITE, CORBA::COMPLETED_NO);
    EXPECT_EQ(failure._repoId(), "IDL:omg.org/CORBA/COMM_FAILURE:1.0");
    EXPECT_STREQ(failure._id(), "CORBA::StExcep::COMM_FAILURE");
    // _create() returns a new object that the caller has to delete.
    std::unique_ptr<CORBA::SystemException> made(
        CORBA::SystemException::_create("IDL:omg.org/CORBA/MARSHAL:1.0", 3, CORBA::COMPLETED_MAYBE));
    EXPECT_NE(CORBA::MARSHAL::_narrow(made.get()), nullptr);
    EXPECT_EQ(made->minor(), 3u);
    std::unique_ptr<CORBA::SystemException> unknown(
        CORBA::SystemException::_create("IDL:vendor/Odd:1.0", 1, CORBA::COMPLETED_NO));
    // A repository id that is not known still gives a system exception, of the general kind
    // UNKNOWN.
    EXPECT_NE(CORBA::UNKNOWN::_narrow(unknown.get()), nullptr);
    CORBA::UnknownUserException user("IDL:ObjSrv/TCException:1.0");
    // The short id comes from the repository id: prefix and version dropped, the slash turned into
    // a double colon.
    EXPECT_STREQ(user._id(), "ObjSrv::TCException");
    EXPECT_EQ(user._repoId(), "IDL:ObjSrv/TCException:1.0");
}

TEST(Environment, RaiserThrowsWhatTheDefaultEnvironmentHolds) {
    // The failure has to be thrown when the raiser goes out of scope, so the raiser lives in a
    // function of its own that the try block can call.
    auto call = [] {
        CORBA::EnvExcRaiser raiser;
        CORBA::Environment& env = raiser.registerEnv(CORBA::IT_chooseDefaultEnv());
        env = new CORBA::COMM_FAILURE(CORBA::MINOR_CLOSED_BEFORE_WRITE, CORBA::COMPLETED_NO);
    };
    try {
        call();
        FAIL() << "nothing thrown";
    } catch (const CORBA::COMM_FAILURE& failure) {
        EXPECT_EQ(failure.minor(), CORBA::MINOR_CLOSED_BEFORE_WRITE);
    }
    // Throwing must also empty the default environment; otherwise the next stub called on this
    // thread would return at once without sending anything.
    EXPECT_FALSE(CORBA::IT_chooseDefaultEnv());

    CORBA::Environment own;
    {
        CORBA::EnvExcRaiser raiser;
        raiser.registerEnv(own) = new CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
    }
    EXPECT_TRUE(own);  // a caller's own environment keeps the failure
}

// A request asked without an environment looks at the asking thread's default one, also when it
// is asked from several threads one after another and a thread has ended meanwhile.
TEST(Environment, RequestWithoutAnEnvironmentLooksAtTheAskingThreadsDefault) {
    CORBA::Environment callerEnvironment;
    CORBA::Request request(nullptr, "Op", callerEnvironment);
    EXPECT_FALSE(request.isException());
    CORBA::IT_chooseDefaultEnv() = new CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
    EXPECT_TRUE(request.isException());
    std::thread([&] {
        // The new thread has a default environment of its own, which is empty although the
        // starting thread's holds an exception.
        EXPECT_FALSE(request.isException());
        CORBA::IT_chooseDefaultEnv() = new CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
        EXPECT_TRUE(request.isException());
    }).join();
    // Neither the other thread's exception nor its end has changed what this thread sees.
    EXPECT_TRUE(request.isException());
    // No raiser is at work here, so the exception has to be freed by hand.
    CORBA::IT_chooseDefaultEnv().exception_free();
    EXPECT_FALSE(request.isException());
    // Threads that start after others have ended may get their identities again.
    for (int i = 0; i < 4; ++i) {
        std::thread([&] {
            EXPECT_FALSE(request.isException());
            // Left in place when the thread ends: the next thread, even under the same identity,
            // must not find it.
            CORBA::IT_chooseDefaultEnv() = new CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
            EXPECT_TRUE(request.isException());
        }).join();
    }
    EXPECT_FALSE(request.isException());
}
