// libFuzzer target: a client connection matching the replies of a peer to its calls. The first
// byte gives the number of calls (ids 1, 2, ...), whether they are made one after another or all
// at once from threads of their own, and which of the sequential ones are oneway; the rest
// scripts what the peer sent: replies to some id, messages a client is never sent,
// CloseConnection, MessageError, or raw bytes. A reply reaches only the call with its request id,
// and a written request is never reported unsent unless the peer said so; while the script holds
// no raw bytes, each sequential call must end exactly as the script says.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>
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
            case Kind::Error: prmClosed = true; return {CORBA::MINOR_MESSAGE_ERROR, CORBA::COMPLETED_MAYBE, 0};
            case Kind::Raw: std::abort();
        }
    }
    prmClosed = true;
    return {CORBA::MINOR_CONNECTION_LOST, CORBA::COMPLETED_MAYBE, 0};
}

// What holds for any call, whatever the peer sent; answers the number that marks the reply.
uint32_t CheckOutcome(const rk::orb::ClientConnection::Outcome& prmOutcome, uint32_t prmId, bool prmOneway,
                      bool prmMarked) {
    if (prmOutcome.failureMinor != 0)
        Check((prmOutcome.completed == CORBA::COMPLETED_NO) ==
              (prmOutcome.failureMinor == CORBA::MINOR_CLOSED_BEFORE_WRITE));
    uint32_t replyNumber = 0;
    if (prmOutcome.failureMinor == 0 && !prmOneway) {
        rk::orb::CdrInput in = prmOutcome.reply.input();
        rk::orb::ReplyHeader header;
        Check(prmOutcome.reply.header.type == MsgType::Reply && rk::orb::readReplyHeader(in, header));
        Check(header.requestId == prmId);
        if (prmMarked) Check(in.readULong(replyNumber));
    }
    return replyNumber;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* prmData, size_t prmSize) {
    if (prmSize == 0 || prmSize > 4096) return 0;
    const int calls = (prmData[0] & 3) + 1;
    const bool atOnce = (prmData[0] & 0x80) != 0;
    const unsigned oneways = atOnce ? 0 : (prmData[0] >> 2) & 0x1F;
    const uint8_t* data = prmData + 1;
    const uint8_t* end = prmData + prmSize;
    std::vector<uint8_t> stream;
    std::vector<Frame> frames;
    bool wellFormed = true;
    while (data < end) {
        frames.push_back(MakeFrame(data, end, static_cast<uint32_t>(frames.size()), stream));
        if (frames.back().kind == Kind::Raw) wellFormed = false;
    }

    // The script's oracle expects the socket asked before every write, however recent the last reply.
    rk::orb::Runtime::instance().idleCheckAfterMs = 0;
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
        if (atOnce) {
            // Which call takes which id depends on the threads' order: each call's operation
            // names it, and the requests read back on the peer's side give the id it took.
            std::vector<rk::orb::ClientConnection::Outcome> outcomes(static_cast<size_t>(calls));
            std::vector<std::thread> threads;
            for (int call = 0; call < calls; ++call)
                threads.emplace_back([&, call] {
                    outcomes[static_cast<size_t>(call)] = connection.call("key", "op" + std::to_string(call),
                                                                          rk::orb::CdrOutput(), true);
                });
            for (std::thread& thread : threads) thread.join();
            std::vector<uint32_t> idOfCall(static_cast<size_t>(calls), 0);
            ::shutdown(ends[0], SHUT_WR);
            rk::orb::MessageReader requests(ends[1]);
            rk::orb::Message message;
            while (requests.read(1u << 20, message, rk::orb::Deadline::after(5000)) == rk::orb::ReadResult::Ok) {
                rk::orb::CdrInput in = message.input();
                rk::orb::RequestHeader header;
                if (message.header.type != MsgType::Request) continue;
                Check(rk::orb::readRequestHeader(in, header) && header.operation.size() == 3);
                idOfCall[static_cast<size_t>(header.operation[2] - '0')] = header.requestId;
            }
            for (int call = 0; call < calls; ++call) {
                const rk::orb::ClientConnection::Outcome& outcome = outcomes[static_cast<size_t>(call)];
                // A call that has a reply wrote its request.
                if (outcome.failureMinor == 0) Check(idOfCall[static_cast<size_t>(call)] != 0);
                CheckOutcome(outcome, idOfCall[static_cast<size_t>(call)], false, wellFormed);
            }
        }
        size_t at = 0;
        bool closed = false;
        for (int call = 0; call < calls && !atOnce; ++call) {
            const uint32_t id = static_cast<uint32_t>(call + 1);
            const bool oneway = (oneways >> call) & 1;
            const rk::orb::ClientConnection::Outcome outcome = connection.call("key", "op", rk::orb::CdrOutput(),
                                                                               !oneway);
            const uint32_t replyNumber = CheckOutcome(outcome, id, oneway, wellFormed);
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
