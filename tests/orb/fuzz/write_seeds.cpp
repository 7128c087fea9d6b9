// Writes the seed inputs of a fuzz target: write_seeds <target> <directory> <list file>. The
// seeds are what a well-behaved peer sends, made with the run time's own encoders, so that they
// follow the encoders when those change. The list file names every seed, comma-separated, as
// libFuzzer's -seed_inputs=@<file> takes it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "orb/Cdr.h"
#include "orb/Giop.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rk::orb::CdrOutput;
using rk::orb::MsgType;

Bytes Message(MsgType prmType, const std::function<void(CdrOutput&)>& prmBody, bool prmLittle = true) {
    CdrOutput out(prmLittle);
    rk::orb::beginMessage(out, prmType);
    if (prmBody) prmBody(out);
    rk::orb::finishMessage(out);
    return out.buffer();
}

Bytes Reply(uint32_t prmId, uint32_t prmStatus, const std::function<void(CdrOutput&)>& prmBody, bool prmLittle = true) {
    return Message(
        MsgType::Reply,
        [&](CdrOutput& prmOut) {
            rk::orb::writeReplyHeader(prmOut, prmId, prmStatus);
            if (prmBody) prmBody(prmOut);
        },
        prmLittle);
}

Bytes Join(std::initializer_list<Bytes> prmParts) {
    Bytes all;
    for (const Bytes& part : prmParts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The message reader: a byte choosing its bounds, then a stream of messages.
std::vector<Bytes> MessageReaderSeeds() {
    const Bytes request = Message(MsgType::Request, [](CdrOutput& prmOut) {
        rk::orb::writeRequestHeader(prmOut, {7, true, "Demo", "GetTables"});
        prmOut.writeLong(5);
    });
    const Bytes reply = Reply(
        7, rk::orb::NO_EXCEPTION, [](CdrOutput& prmOut) { prmOut.writeString("text"); }, false);
    const Bytes close = Message(MsgType::CloseConnection, nullptr);
    std::vector<Bytes> seeds;
    for (uint8_t bounds : {uint8_t{4}, uint8_t{0x85}, uint8_t{2}}) {
        seeds.push_back(Join({{bounds}, request, reply, close}));
        seeds.push_back(Join({{bounds}, reply, Bytes(request.begin(), request.begin() + 20)}));
    }
    seeds.push_back(Join({{0x84}, close, request}));
    return seeds;
}

// Reply matching: calls, oneways and calls at once (bit 7) in the first byte, then the peer's messages, one byte each
// (low three bits: reply, reply, reply, LocateReply, Request, CloseConnection, MessageError,
// raw bytes; bit 3: little-endian; high nibble: the request id, modulo 5).
std::vector<Bytes> ReplyMatchingSeeds() {
    return {
        {0x03, 0x18, 0x28, 0x38, 0x48},                // four calls answered in order
        {0x03, 0x28, 0x18, 0x48, 0x38},                // answered out of order
        {0x01, 0x08, 0x48, 0x18, 0x28},                // a stale reply and one to a request not yet sent
        {0x02, 0x13, 0x18, 0x05},                      // a LocateReply, then CloseConnection
        {0x03, 0x18, 0x05, 0x28},                      // CloseConnection while the second call waits
        {0x07, 0x06, 0x18},                            // MessageError
        {0x0b, 0x18, 0x38},                            // the second call oneway
        {0x01, 0x17, 0x04, 'G', 'I', 'O', 'P', 0x18},  // raw bytes
        {0x83, 0x18, 0x28, 0x38, 0x48},                // four calls at once
        {0x81, 0x28, 0x08, 0x18},                      // two at once, a stale reply among theirs
    };
}

// Stub replies: the stub, then answers of one byte (low three bits: 0-4 reply, 5 CloseConnection,
// 6 hang up, 7 a reply to another request first; bits 3-5: the status; bit 7: little-endian) and
// two bytes of body length, then the body as it follows the reply header.
Bytes Answer(uint8_t prmKind, uint32_t prmStatus, bool prmLittle, const std::function<void(CdrOutput&)>& prmBody) {
    // The body follows a reply header that ends 8-aligned.
    CdrOutput body(prmLittle);
    if (prmBody) prmBody(body);
    const Bytes& bytes = body.buffer();
    Bytes answer{static_cast<uint8_t>(prmKind | (prmStatus << 3) | (prmLittle ? 0x80 : 0)),
                 static_cast<uint8_t>(bytes.size() >> 8), static_cast<uint8_t>(bytes.size() & 0xFF)};
    answer.insert(answer.end(), bytes.begin(), bytes.end());
    return answer;
}

std::vector<Bytes> StubReplySeeds() {
    const auto serverException = [](CdrOutput& prmOut) {
        prmOut.writeString("IDL:ObjSrv/TCException:1.0");
        prmOut.writeShort(7);
        prmOut.writeString("refused");
        prmOut.writeString("detail");
    };
    const auto systemException = [](CdrOutput& prmOut) {
        prmOut.writeString("IDL:omg.org/CORBA/NO_PERMISSION:1.0");
        prmOut.writeULong(3);
        prmOut.writeULong(1);
    };
    const auto resultAndStrings = [](CdrOutput& prmOut) {
        prmOut.writeLong(0);
        prmOut.writeULong(2);
        prmOut.writeString("Demo");
        prmOut.writeString("Archive");
    };
    const auto text = [](CdrOutput& prmOut) { prmOut.writeString("4.1"); };
    std::vector<Bytes> seeds;
    for (uint8_t stub = 0; stub < 24; ++stub) {
        for (bool little : {true, false}) {
            seeds.push_back(Join({{stub}, Answer(0, rk::orb::NO_EXCEPTION, little, resultAndStrings)}));
            seeds.push_back(Join({{stub}, Answer(0, rk::orb::NO_EXCEPTION, little, text)}));
        }
        seeds.push_back(Join({{stub}, Answer(1, rk::orb::USER_EXCEPTION, true, serverException)}));
        seeds.push_back(Join({{stub}, Answer(2, rk::orb::SYSTEM_EXCEPTION, false, systemException)}));
        seeds.push_back(
            Join({{stub}, Answer(5, 0, true, nullptr), Answer(0, rk::orb::NO_EXCEPTION, true, resultAndStrings)}));
        seeds.push_back(Join({{stub}, Answer(3, rk::orb::LOCATION_FORWARD, true, nullptr), Answer(7, 0, true, text)}));
    }
    return seeds;
}

}  // namespace

int main(int prmCount, char** prmArguments) {
    if (prmCount != 4) {
        std::fprintf(stderr, "usage: write_seeds <target> <directory> <list file>\n");
        return 2;
    }
    const std::string target = prmArguments[1];
    std::vector<Bytes> seeds;
    if (target == "orb_fuzz_message_reader") {
        seeds = MessageReaderSeeds();
    } else if (target == "orb_fuzz_reply_matching") {
        seeds = ReplyMatchingSeeds();
    } else if (target == "idl_fuzz_stub_replies") {
        seeds = StubReplySeeds();
    } else {
        std::fprintf(stderr, "write_seeds: no seeds for %s\n", target.c_str());
        return 2;
    }
    const std::filesystem::path directory = prmArguments[2];
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    std::string list;
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::filesystem::path path = directory / ("seed-" + std::to_string(i));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
        list += (i == 0 ? "" : ",") + path.string();
    }
    std::ofstream(prmArguments[3]) << list;
    return 0;
}
