// libFuzzer target: the GIOP message reader on the bytes a peer sends. The first byte picks the
// largest body accepted and whether the reader first looks for a closing message; the rest is the
// stream. Every message read must be the next one of the stream, header and body as sent, and the
// reader must stop with the result that the bytes after the last message call for.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../../../orb/src/Internal.h"

namespace {

void Check(bool prmHolds) {
    if (!prmHolds) std::abort();
}

// Sends the stream and ends it, so that the reader meets its end instead of waiting.
bool Feed(int prmFd, const uint8_t* prmData, size_t prmSize) {
    while (prmSize > 0) {
        const ssize_t n = ::send(prmFd, prmData, prmSize, MSG_NOSIGNAL);
        if (n <= 0) return false;
        prmData += n;
        prmSize -= static_cast<size_t>(n);
    }
    return ::shutdown(prmFd, SHUT_WR) == 0;
}

constexpr uint32_t kMaxBodies[] = {0, 1, 12, 64, 4096, 64u << 20};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* prmData, size_t prmSize) {
    if (prmSize == 0) return 0;
    const uint32_t maxBody = kMaxBodies[(prmData[0] & 0x7F) % (sizeof kMaxBodies / sizeof kMaxBodies[0])];
    const bool lookFirst = (prmData[0] & 0x80) != 0;
    const uint8_t* stream = prmData + 1;
    const size_t size = prmSize - 1;

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
    if (!Feed(ends[1], stream, size)) {
        ::close(ends[0]);
        ::close(ends[1]);
        return 0;
    }
    rk::orb::MessageReader reader(ends[0]);
    if (lookFirst) {
        const bool closing = reader.closingMessageWaiting();
        // Only a whole-enough GIOP CloseConnection or MessageError header (or the end) says so.
        if (size == 0) Check(closing);
        if (size >= 8 && std::memcmp(stream, "GIOP", 4) == 0) Check(closing == (stream[7] == 5 || stream[7] == 6));
    }

    size_t at = 0;
    rk::orb::ReadResult result;
    for (;;) {
        rk::orb::Message message;
        result = reader.read(maxBody, message, rk::orb::Deadline::after(5000));
        if (result != rk::orb::ReadResult::Ok) break;
        rk::orb::MessageHeader expected;
        Check(size - at >= rk::orb::kGiopHeaderSize && rk::orb::parseMessageHeader(stream + at, expected));
        Check(message.header.type == expected.type && message.header.littleEndian == expected.littleEndian &&
              message.header.bodySize == expected.bodySize && expected.bodySize <= maxBody);
        at += rk::orb::kGiopHeaderSize;
        Check(message.body.size() == expected.bodySize && size - at >= expected.bodySize);
        Check(expected.bodySize == 0 || std::memcmp(message.body.data(), stream + at, expected.bodySize) == 0);
        at += expected.bodySize;
    }
    // What ends the reading follows from the bytes after the last message.
    const size_t left = size - at;
    rk::orb::MessageHeader next;
    if (left == 0) {
        Check(result == rk::orb::ReadResult::Eof);
    } else if (left < rk::orb::kGiopHeaderSize) {
        Check(result == rk::orb::ReadResult::Error);
    } else if (!rk::orb::parseMessageHeader(stream + at, next)) {
        Check(result == rk::orb::ReadResult::Malformed);
    } else if (next.bodySize > maxBody) {
        Check(result == rk::orb::ReadResult::TooLarge);
    } else {
        Check(left - rk::orb::kGiopHeaderSize < next.bodySize && result == rk::orb::ReadResult::Error);
    }
    ::close(ends[0]);
    ::close(ends[1]);
    return 0;
}
