// Blocks of records decoded with their texts kept together, against a plain decoder of the same
// bytes; the life of those texts in copies, moves and in-place decoding.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FakePeer.h"
#include "MemoryStream.h"
#include "idl/ObjSrv.h"
#include "orb/Cdr.h"

using idltest::MemoryStream;

namespace {

// ------------------------------------------------------------------ the arena

TEST(DecodeArena, KeptTextsAndArraysStayAsMadeWhileTheArenaGrowsAndMoves) {
    const std::vector<size_t> lengths = {0, 1, 7, 4094, 4095, 4096, 4097, 1, 300000, 3, 8191, 0, 65536, 12};
    auto arena = std::make_unique<rk::idl::DecodeArena>();
    std::vector<std::string> texts;
    std::vector<const char*> kept;
    std::vector<std::pair<double*, size_t>> arrays;
    for (int round = 0; round < 40; ++round) {
        for (size_t length : lengths) {
            std::string text(length, '\0');
            for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i + round) % 26);
            texts.push_back(text);
            kept.push_back(arena->keep(text.data(), text.size()));
            // An array after an odd-sized text is aligned for its elements.
            const size_t count = length % 97;
            double* numbers = arena->makeArray<double>(count);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(numbers) % alignof(double), 0u);
            for (size_t i = 0; i < count; ++i) numbers[i] = static_cast<double>(length + i);
            arrays.emplace_back(numbers, length);
        }
    }
    auto check = [&] {
        for (size_t i = 0; i < texts.size(); ++i) {
            ASSERT_EQ(std::strlen(kept[i]), texts[i].size()) << i;
            ASSERT_EQ(std::memcmp(kept[i], texts[i].data(), texts[i].size()), 0) << i;
            for (size_t k = 0; k < arrays[i].second % 97; ++k)
                ASSERT_EQ(arrays[i].first[k], static_cast<double>(arrays[i].second + k)) << i;
        }
    };
    check();
    // Short texts and small arrays share blocks.
    rk::idl::DecodeArena shortOnes;
    for (int i = 0; i < 1000; ++i) {
        shortOnes.keep("Smith", 5);
        shortOnes.makeArray<double>(5);
    }
    EXPECT_EQ(shortOnes.blockCount(), 1u);
    rk::idl::DecodeArena moved(std::move(*arena));
    arena.reset();
    check();
    moved.clear();
    EXPECT_EQ(moved.blockCount(), 0u);
    EXPECT_STREQ(moved.keep("again", 5), "again");
}

TEST(DecodeArena, DestroysItsArraysWhenClearedOrDestroyed) {
    static int alive = 0;
    struct Counted {
        Counted() { ++alive; }
        ~Counted() { --alive; }
        std::string held = std::string(100, 'h');  // a leak if never destroyed
    };
    {
        rk::idl::DecodeArena arena;
        arena.makeArray<Counted>(3);
        arena.makeArray<Counted>(1000);
        EXPECT_EQ(alive, 1003);
        arena.clear();
        EXPECT_EQ(alive, 0);
        arena.makeArray<Counted>(5);
        rk::idl::DecodeArena moved;
        moved.makeArray<Counted>(2);
        moved = std::move(arena);
        EXPECT_EQ(alive, 5);
    }
    EXPECT_EQ(alive, 0);
}

// ------------------------------------------------------------------ a plain decoder

struct PlainValue {
    CORBA::ULong discriminator = 0;
    bool hasMember = false;
    uint64_t bits = 0;  // a number's bits
    std::string text;
};
struct PlainRecord {
    CORBA::Long recordId = 0;
    CORBA::Long classId = 0;
    std::vector<PlainValue> values;
};

// Reads a block straight from the CDR bytes; false for bytes that are not a whole block.
bool DecodePlain(const std::vector<uint8_t>& prmBytes, int prmProtocol, std::vector<PlainRecord>& prmOut,
                 size_t prmAlignBase = 0) {
    rk::orb::CdrInput in(prmBytes.data(), prmBytes.size(), rk::orb::kHostLittleEndian, prmAlignBase);
    auto header = [&](uint32_t& prmLength) {
        uint32_t maximum = 0;
        if (prmProtocol != 1 && !in.readULong(maximum)) return false;
        if (!in.readULong(prmLength)) return false;
        return prmProtocol == 1 || prmLength <= maximum;
    };
    uint32_t records = 0;
    if (!header(records)) return false;
    for (uint32_t r = 0; r < records; ++r) {
        PlainRecord record;
        uint32_t values = 0;
        if (!in.readLong(record.recordId) || !in.readLong(record.classId) || !header(values)) return false;
        for (uint32_t v = 0; v < values; ++v) {
            PlainValue value;
            if (!in.readULong(value.discriminator)) return false;
            value.hasMember = value.discriminator <= 12 && value.discriminator != 11;
            if (value.hasMember) {
                bool ok = true;
                switch (value.discriminator) {
                    case 1: {
                        uint8_t octet = 0;
                        ok = in.readOctet(octet);
                        value.bits = octet;
                        break;
                    }
                    case 4:
                    case 12: {
                        double number = 0;
                        ok = in.readDouble(number);
                        std::memcpy(&value.bits, &number, sizeof number);
                        break;
                    }
                    case 8: {
                        std::string text;
                        ok = in.readString(text);
                        value.text = text.c_str();  // a C text ends at its first NUL
                        break;
                    }
                    default: {
                        uint32_t word = 0;
                        ok = in.readULong(word);
                        value.bits = word;
                        break;
                    }
                }
                if (!ok) return false;
            }
            record.values.push_back(value);
        }
        prmOut.push_back(record);
    }
    return true;
}

// prmFreshFlags: a case without member must be unset, as a fresh decode leaves it (decoding in
// place marks it set).
void ExpectSame(const ObjSrv::RecordSeq& prmDecoded, const std::vector<PlainRecord>& prmPlain,
                bool prmFreshFlags = true) {
    ASSERT_EQ(prmDecoded.length(), prmPlain.size());
    for (CORBA::ULong r = 0; r < prmDecoded.length(); ++r) {
        SCOPED_TRACE("record " + std::to_string(r));
        const ObjSrv::Record& record = prmDecoded[r];
        const PlainRecord& plain = prmPlain[r];
        EXPECT_EQ(record.recordId, plain.recordId);
        EXPECT_EQ(record.classId, plain.classId);
        ASSERT_EQ(record.values.length(), plain.values.size());
        for (CORBA::ULong v = 0; v < record.values.length(); ++v) {
            SCOPED_TRACE("value " + std::to_string(v));
            const ObjSrv::Value& value = record.values[v];
            const PlainValue& expected = plain.values[v];
            ASSERT_EQ(static_cast<CORBA::ULong>(value._d()), expected.discriminator);
            if (!expected.hasMember) {
                EXPECT_TRUE(!prmFreshFlags || !value._isSet());
                continue;
            }
            EXPECT_TRUE(value._isSet());
            switch (expected.discriminator) {
                case 1: EXPECT_EQ(value.boolVal(), expected.bits); break;
                case 4:
                case 12: {
                    uint64_t bits = 0;
                    const double number = expected.discriminator == 4 ? value.doubleVal() : value.double2Val();
                    std::memcpy(&bits, &number, sizeof bits);
                    EXPECT_EQ(bits, expected.bits);
                    break;
                }
                case 8:
                    ASSERT_NE(value.stringVal(), nullptr);
                    EXPECT_EQ(std::string(value.stringVal()), expected.text);
                    break;
                default: EXPECT_EQ(value.ulongVal(), expected.bits); break;
            }
        }
    }
}

// Random blocks written with the CDR writer: every case of the value union (and cases without
// member), texts from empty to longer than a store block, odd bytes and NULs inside texts.
// prmAlignBase: where in a message the block begins.
std::vector<uint8_t> RandomBlock(std::mt19937& prmRandom, int prmProtocol, uint32_t prmRecords = UINT32_MAX,
                                 size_t prmAlignBase = 0) {
    rk::orb::CdrOutput out(rk::orb::kHostLittleEndian, prmAlignBase);
    auto header = [&](uint32_t prmLength) {
        if (prmProtocol != 1) out.writeULong(prmLength + prmRandom() % 3);
        out.writeULong(prmLength);
    };
    uint32_t records = prmRandom() % 4 == 0 ? prmRandom() % 3 : prmRandom() % 300;
    if (prmRecords != UINT32_MAX) records = prmRecords;
    header(records);
    for (uint32_t r = 0; r < records; ++r) {
        out.writeLong(static_cast<int32_t>(prmRandom()));
        out.writeLong(static_cast<int32_t>(prmRandom() % 20));
        const uint32_t values = prmRandom() % 7;
        header(values);
        for (uint32_t v = 0; v < values; ++v) {
            const uint32_t discriminator = prmRandom() % 16;
            out.writeULong(discriminator);
            if (discriminator > 12 || discriminator == 11) continue;
            switch (discriminator) {
                case 1: out.writeOctet(static_cast<uint8_t>(prmRandom())); break;
                case 4:
                case 12: out.writeDouble(static_cast<double>(static_cast<int32_t>(prmRandom())) / 7.0); break;
                case 8: {
                    const size_t length = prmRandom() % 50 == 0 ? 4000 + prmRandom() % 9000 : prmRandom() % 40;
                    std::string text(length, 'x');
                    for (char& c : text)
                        c = static_cast<char>(prmRandom() % 16 == 0 ? prmRandom() % 256 : 'a' + prmRandom() % 26);
                    out.writeString(text);
                    break;
                }
                default: out.writeULong(static_cast<uint32_t>(prmRandom())); break;
            }
        }
    }
    return out.buffer();
}

class RecordBlocks : public ::testing::TestWithParam<int> {
protected:
    int protocol() const { return GetParam(); }
    // Decodes a fresh block from prmBytes; prmFailed tells whether the stream failed,
    // prmAtEnd whether every byte was read.
    std::unique_ptr<ObjSrv::RecordSeq> decode(const std::vector<uint8_t>& prmBytes, bool& prmFailed,
                                              bool* prmAtEndP = nullptr) {
        MemoryStream stream(protocol());
        stream.rewind(prmBytes);
        auto block = std::make_unique<ObjSrv::RecordSeq>();
        rk::idl::get(stream, *block);
        prmFailed = stream.isException();
        if (prmAtEndP != nullptr) *prmAtEndP = stream.atEnd();
        return block;
    }
};

INSTANTIATE_TEST_SUITE_P(Protocols, RecordBlocks, ::testing::Values(1, 2),
                         [](const auto& prmInfo) { return "Protocol" + std::to_string(prmInfo.param); });

TEST_P(RecordBlocks, DecodeAsThePlainDecoderReadsTheSameBytes) {
    std::mt19937 random(20261217u + static_cast<unsigned>(protocol()));
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<uint8_t> bytes = RandomBlock(random, protocol());
        std::vector<PlainRecord> plain;
        ASSERT_TRUE(DecodePlain(bytes, protocol(), plain));
        bool failed = false;
        bool atEnd = false;
        const std::unique_ptr<ObjSrv::RecordSeq> block = decode(bytes, failed, &atEnd);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(atEnd);
        ExpectSame(*block, plain);
    }
}

// Arenas of blocks decoded and freed on several threads at once share the pool of free arena
// blocks: every block still decodes as the plain decoder reads it.
TEST_P(RecordBlocks, BlocksDecodeOnSeveralThreadsAtOnce) {
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<std::vector<PlainRecord>> plains;
    std::mt19937 random(31u + static_cast<unsigned>(protocol()));
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(RandomBlock(random, protocol(), 600 + 300 * static_cast<uint32_t>(i)));
        plains.emplace_back();
        ASSERT_TRUE(DecodePlain(blocks.back(), protocol(), plains.back()));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::unique_ptr<ObjSrv::RecordSeq> kept;
            for (int round = 0; round < 12; ++round) {
                const size_t which = static_cast<size_t>(t + round) % blocks.size();
                bool failed = false;
                std::unique_ptr<ObjSrv::RecordSeq> block = decode(blocks[which], failed);
                EXPECT_FALSE(failed);
                ExpectSame(*block, plains[which]);
                if (round % 3 == 0) kept = std::move(block);  // some live on while others go
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
}

TEST_P(RecordBlocks, CutOrDamagedBlocksFailWhereThePlainDecoderFails) {
    std::mt19937 random(77u + static_cast<unsigned>(protocol()));
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<uint8_t> bytes = RandomBlock(random, protocol());
        if (bytes.size() < 8) continue;
        if (round % 2 == 0) {
            bytes.resize(random() % bytes.size());
        } else {
            // A damaged word somewhere: a length, a discriminator, a text's NUL or data.
            const size_t at = (random() % (bytes.size() / 4)) * 4;
            const uint32_t word = random() % 3 == 0 ? 0xFFFFFFFFu : random() % 64;
            std::memcpy(bytes.data() + at, &word, sizeof word);
        }
        std::vector<PlainRecord> plain;
        const bool plainOk = DecodePlain(bytes, protocol(), plain);
        bool failed = false;
        const std::unique_ptr<ObjSrv::RecordSeq> block = decode(bytes, failed);
        // A whole block that the bytes still make decodes as the plain decoder reads it, with
        // bytes left over when the damage shortened a count.
        if (plainOk && !failed) ExpectSame(*block, plain);
        if (!plainOk) {
            EXPECT_TRUE(failed);
        }
        // Whatever was decoded can be read, copied and freed.
        ObjSrv::RecordSeq copy(*block);
        for (CORBA::ULong r = 0; r < copy.length(); ++r)
            for (CORBA::ULong v = 0; v < copy[r].values.length(); ++v)
                if (const char* text = copy[r].values[v].stringVal()) (void)std::strlen(text);
    }
}

// A record's values take far more memory than their smallest encoding: a count that the bytes
// do not back makes at most a small first buffer of values (4096), then values only as far as
// they decode.
TEST_P(RecordBlocks, ValueCountsThatTheBytesDoNotBackMakeValuesOnlyAsTheyDecode) {
    constexpr CORBA::ULong kAnnounced = 1u << 20;
    rk::orb::CdrOutput out(rk::orb::kHostLittleEndian);
    auto header = [&](uint32_t prmLength) {
        if (protocol() != 1) out.writeULong(prmLength);
        out.writeULong(prmLength);
    };
    header(1);
    out.writeLong(7);
    out.writeLong(3);
    header(kAnnounced);
    out.writeULong(ObjSrv::vtString);
    out.writeULong(0xFFFFFFFFu);  // a text longer than the message
    std::vector<uint8_t> bytes = out.buffer();
    bytes.resize(bytes.size() + 4u * kAnnounced, 0);  // bytes enough for the count
    bool failed = false;
    const std::unique_ptr<ObjSrv::RecordSeq> block = decode(bytes, failed);
    EXPECT_TRUE(failed);
    ASSERT_EQ(block->length(), 1u);
    EXPECT_LE((*block)[0].values.maximum(), 4096u);
    EXPECT_LE((*block)[0].values.length(), 1u);
}

TEST_P(RecordBlocks, CopiesHoldTheirOwnTextsAndMovesKeepTheBlocks) {
    std::mt19937 random(5u + static_cast<unsigned>(protocol()));
    std::vector<uint8_t> bytes;
    std::vector<PlainRecord> plain;
    do {
        bytes = RandomBlock(random, protocol());
        plain.clear();
        ASSERT_TRUE(DecodePlain(bytes, protocol(), plain));
    } while (plain.size() < 10);

    bool failed = false;
    std::unique_ptr<ObjSrv::RecordSeq> block = decode(bytes, failed);
    ASSERT_FALSE(failed);
    const ObjSrv::RecordSeq copy(*block);
    ObjSrv::RecordSeq assigned;
    assigned = *block;
    const ObjSrv::Record oneRecord = (*block)[3];
    std::vector<ObjSrv::Value> values;
    for (CORBA::ULong r = 0; r < block->length(); ++r)
        for (CORBA::ULong v = 0; v < (*block)[r].values.length(); ++v) values.push_back((*block)[r].values[v]);
    ObjSrv::RecordSeq moved(std::move(*block));
    block.reset();  // the copies outlive the block they were made from
    ExpectSame(copy, plain);
    ExpectSame(assigned, plain);
    ExpectSame(moved, plain);
    ObjSrv::RecordSeq single(1);
    single.length(1);
    single[0] = oneRecord;
    ExpectSame(single, {plain[3]});
    size_t at = 0;
    for (const PlainRecord& record : plain)
        for (const PlainValue& value : record.values) {
            if (value.discriminator == 8) {
                EXPECT_EQ(std::string(values[at].stringVal()), value.text);
            }
            ++at;
        }

    // Values of the block set anew hold their own texts (freed with the block), a record's
    // values grown beyond the block's array move out of it; the block's other values stay.
    bool replaced = false;
    for (CORBA::ULong r = 0; r < moved.length(); ++r) {
        for (CORBA::ULong v = 0; v < moved[r].values.length(); ++v) {
            if (moved[r].values[v]._d() != ObjSrv::vtString || replaced) continue;
            moved[r].values[v].stringVal(CORBA::string_dup("replaced"));
            EXPECT_STREQ(moved[r].values[v].stringVal(), "replaced");
            plain[r].values[v].text = "replaced";
            replaced = true;
        }
    }
    const CORBA::ULong grown = moved[2].values.length();
    moved[2].values.length(grown + 1);
    moved[2].values[grown].stringVal(CORBA::string_dup("added"));
    PlainValue added;
    added.discriminator = 8;
    added.hasMember = true;
    added.text = "added";
    plain[2].values.push_back(added);
    ExpectSame(moved, plain);
}

TEST_P(RecordBlocks, DecodingInPlaceOverAKeptBlockHoldsTheNewTexts) {
    std::mt19937 random(9u + static_cast<unsigned>(protocol()));
    for (int round = 0; round < 10; ++round) {
        const std::vector<uint8_t> first = RandomBlock(random, protocol());
        const std::vector<uint8_t> second = RandomBlock(random, protocol());
        std::vector<PlainRecord> plain;
        ASSERT_TRUE(DecodePlain(second, protocol(), plain));
        bool failed = false;
        std::unique_ptr<ObjSrv::RecordSeq> block = decode(first, failed);
        ASSERT_FALSE(failed);
        MemoryStream stream(protocol());
        stream.rewind(second);
        rk::idl::getInOut(stream, *block);
        ASSERT_FALSE(stream.isException());
        ExpectSame(*block, plain, false);
        const ObjSrv::RecordSeq copy(*block);
        block.reset();
        ExpectSame(copy, plain, false);
    }
}

// A block read by the cursor's stub from a reply that arrives in pieces, cut inside lengths,
// numbers and texts: the records are those of the bytes sent, and the connection serves the
// next call.
TEST(RecordBlockReplies, BlocksThatArriveInPiecesDecodeWhole) {
    // The block follows the message header, the reply header and the status.
    const size_t blockAt = rk::orb::kGiopHeaderSize + 16;
    std::mt19937 random(424242u);
    std::vector<uint8_t> block = RandomBlock(random, 1, 3000, blockAt);
    std::vector<PlainRecord> plain;
    ASSERT_TRUE(DecodePlain(block, 1, plain, blockAt));
    orbtest::FakePeer peer([&](int prmFd, int) {
        orbtest::RawMessage message;
        while (orbtest::readRaw(prmFd, message)) {
            rk::orb::CdrInput in = message.input();
            rk::orb::RequestHeader header;
            if (!rk::orb::readRequestHeader(in, header)) return;
            const std::vector<uint8_t> reply =
                orbtest::makeReply(header.requestId, rk::orb::NO_EXCEPTION, [&](rk::orb::CdrOutput& prmOut) {
                    prmOut.writeLong(0);  // the status, then the out-values
                    EXPECT_EQ(prmOut.size(), blockAt);
                    prmOut.writeOctets(block.data(), block.size());
                    prmOut.writeLong(40);
                    prmOut.writeLong(41);
                    prmOut.writeULong(static_cast<uint32_t>(plain.size()));
                });
            // Pieces of odd sizes, a moment apart, so that most arrive on their own.
            for (size_t at = 0; at < reply.size();) {
                const size_t piece = std::min<size_t>(reply.size() - at, 1 + random() % 9000);
                if (::send(prmFd, reply.data() + at, piece, MSG_NOSIGNAL) != static_cast<ssize_t>(piece)) return;
                at += piece;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
    });
    ObjSrv::Cursor* cursor = ObjSrv::Cursor::_bind(":Cursor", peer.host().c_str());
    ASSERT_NE(cursor, nullptr);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        CORBA::Environment env;
        ObjSrv::RecordSeq* records = nullptr;
        CORBA::Long first = 0, last = 0;
        CORBA::ULong delivered = 0;
        EXPECT_EQ(cursor->GetNRecords(0, 3000, records, first, last, delivered, env), 0);
        ASSERT_FALSE(env) << env.exception_id();
        ASSERT_NE(records, nullptr);
        EXPECT_EQ(first, 40);
        EXPECT_EQ(last, 41);
        EXPECT_EQ(delivered, plain.size());
        ExpectSame(*records, plain);
        delete records;
    }
    CORBA::release(cursor);
    EXPECT_EQ(peer.accepted(), 1);
}

}  // namespace
