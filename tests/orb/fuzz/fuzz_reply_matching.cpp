// libFuzzer target: a client connection matching the replies of a peer to its calls. The first
// byte gives the number of calls made one after another (ids 1, 2, ...) and which of them are
// oneway; the rest scripts what the peer sent: replies to some id, messages a client is never sent,
// CloseConnection, MessageError, or raw bytes. A reply reaches only the call with its request id;
// while the script holds no raw bytes, each call must end exactly as the script says.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../../../orb/src/Internal.h"

namespace {

using rk::orb::MsgType;

void Check(bool prmHolds) {
    if (!prmHolds) std::abort();
}

enum class Kind { Reply, NotForAClient, Close, Error, Raw };

struct Frame {
    Kind kind;
    uint32_t requestId = 0;
};

// Appends one message of the peer to prmStream; prmNumber marks a reply's body.
Frame MakeFrame(const uint8_t*& prmData, const uint8_t* prmEnd, uint32_t prmNumber, std::vector<uint8_t>& prmStream) {
    const uint8_t b = *prmData++;
    Frame frame{Kind::Raw, static_cast<uint32_t>((b >> 4) % 5)};
    rk::orb::CdrOutput out((b & 8) != 0);
    switch (b & 7) {
        case 0:
        case 1:
        case 2:
            frame.kind = Kind::Reply;
            rk::orb::beginMessage(out, MsgType::Reply);
            rk::orb::writeReplyHeader(out, frame.requestId, b & 3);
            out.writeULong(prmNumber);
            break;
        case 3:
            frame.kind = Kind::NotForAClient;
            rk::orb::beginMessage(out, MsgType::LocateReply);
            out.writeULong(frame.requestId);
            out.writeULong(rk::orb::OBJECT_HERE);
            break;
        case 4:
            frame.kind = Kind::NotForAClient;
            rk::orb::beginMessage(out, MsgType::Request);
            rk::orb::writeRequestHeader(out, {frame.requestId, true, "key", "op"});
            break;
        case 5:
            frame.kind = Kind::Close;
            rk::orb::beginMessage(out, MsgType::CloseConnection);
            break;
        case 6:
            frame.kind = Kind::Error;
            rk::orb::beginMessage(out, MsgType::MessageError);
            break;
        default: {
            size_t length = 0;
            if (prmData < prmEnd) {
                const size_t wanted = *prmData++ % 64;
                length = std::min<size_t>(wanted, static_cast<size_t>(prmEnd - prmData));
            }
            prmStream.insert(prmStream.end(), prmData, prmData + length);
            prmData += length;
            return frame;
        }
    }
    rk::orb::finishMessage(out);
    prmStream.insert(prmStream.end(), out.buffer().begin(), out.buffer().end());
    return frame;
}

struct Expected {
    CORBA::ULong minor;
    CORBA::CompletionStatus completed;
    uint32_t replyNumber;
};

// What the connection must do with call prmId, as the well-formed script says; prmAt is the next
// frame that the connection has not read.
Expected Expect(const std::vector<Frame>& prmFrames, size_t& prmAt, bool& prmClosed, uint32_t prmId, bool prmOneway) {
    // Before it writes, the connection looks whether the peer has ended it.
    if (prmClosed || prmAt == prmFrames.size() || prmFrames[prmAt].kind == Kind::Close ||
        prmFrames[prmAt].kind == Kind::Error) {
        prmClosed = true;
        return {CORBA::MINOR_CLOSED_BEFORE_WRITE, CORBA::COMPLETED_NO, 0};
    }
    if (prmOneway) return {0, CORBA::COMPLETED_NO, 0};
    for (; prmAt < prmFrames.size(); ++prmAt) {
        const Frame& frame = prmFrames[prmAt];
        switch (frame.kind) {
            case Kind::Reply:
                if (frame.requestId == prmId) return {0, CORBA::COMPLETED_NO, static_cast<uint32_t>(prmAt++)};
                break;
            case Kind::NotForAClient:
                prmClosed = true;
                ++prmAt;
                return {CORBA::MINOR_BAD_MESSAGE, CORBA::COMPLETED_MAYBE, 0};
            case Kind::Close:
                prmClosed = true;
                return {CORBA::MINOR_CLOSED_BEFORE_WRITE, CORBA::COMPLETED_NO, 0};  // the peer ran none
            case Kind::Error:
                prmClosed = true;
                return {CORBA::MINOR_MESSAGE_ERROR, CORBA::COMPLETED_MAYBE, 0};
            case Kind::Raw: std::abort();
        }
    }
    prmClosed = true;
    return {CORBA::MINOR_CONNECTION_LOST, CORBA::COMPLETED_MAYBE, 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* prmData, size_t prmSize) {
    if (prmSize == 0 || prmSize > 4096) return 0;
    const int calls = (prmData[0] & 3) + 1;
    const unsigned oneways = prmData[0] >> 2;
    const uint8_t* data = prmData + 1;
    const uint8_t* end = prmData + prmSize;
    std::vector<uint8_t> stream;
    std::vector<Frame> frames;
    bool wellFormed = true;
    while (data < end) {
        frames.push_back(MakeFrame(data, end, static_cast<uint32_t>(frames.size()), stream));
        if (frames.back().kind == Kind::Raw) wellFormed = false;
    }

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
    // The peer's whole part is there before the first call, then the peer stops sending.
    if (::send(ends[1], stream.data(), stream.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(stream.size()) ||
        ::shutdown(ends[1], SHUT_WR) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return 0;
    }
    {
        rk::orb::ClientConnection connection(ends[0], "fuzz", 1, "127.0.0.1");  // owns ends[0]
        size_t at = 0;
        bool closed = false;
        for (int call = 0; call < calls; ++call) {
            const uint32_t id = static_cast<uint32_t>(call + 1);
            const bool oneway = (oneways >> call) & 1;
            rk::orb::CdrOutput body;
            rk::orb::ClientConnection::Outcome outcome = connection.call("key", "op", body, !oneway);
            // A written request is never reported as unsent unless the peer said it ran none.
            if (outcome.failureMinor != 0)
                Check((outcome.completed == CORBA::COMPLETED_NO) == (outcome.failureMinor == CORBA::MINOR_CLOSED_BEFORE_WRITE));
            uint32_t replyNumber = 0;
            if (outcome.failureMinor == 0 && !oneway) {
                rk::orb::CdrInput in = outcome.reply.input();
                rk::orb::ReplyHeader header;
                Check(outcome.reply.header.type == MsgType::Reply && rk::orb::readReplyHeader(in, header));
                Check(header.requestId == id);
                if (wellFormed) Check(in.readULong(replyNumber));
            }
            if (!wellFormed) continue;
            const Expected expected = Expect(frames, at, closed, id, oneway);
            Check(outcome.failureMinor == expected.minor);
            if (expected.minor != 0) Check(outcome.completed == expected.completed);
            if (expected.minor == 0 && !oneway) Check(replyNumber == expected.replyNumber);
        }
    }
    ::close(ends[1]);
    return 0;
}
