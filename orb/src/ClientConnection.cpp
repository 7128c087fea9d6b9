#include <sys/socket.h>
#include <unistd.h>

#include "Internal.h"
#include "Socket.h"

namespace rk::orb {

namespace {

// Header and body in one send: the body's own bytes with its referred blocks in between.
size_t writeMessage(int prmFd, const CdrOutput& prmHead, const CdrOutput& prmBody) {
    const auto part = [](const uint8_t* prmBytes, size_t prmSize) { return iovec{const_cast<uint8_t*>(prmBytes), prmSize}; };
    if (prmBody.referred().empty()) {
        iovec parts[2] = {part(prmHead.data(), prmHead.size()), part(prmBody.data(), prmBody.size())};
        return writeAll(prmFd, parts, 2);
    }
    std::vector<iovec> parts{part(prmHead.data(), prmHead.size())};
    size_t from = 0;
    for (const CdrOutput::Referred& block : prmBody.referred()) {
        parts.push_back(part(prmBody.data() + from, block.at - from));
        parts.push_back(part(block.bytes, block.size));
        from = block.at;
    }
    parts.push_back(part(prmBody.data() + from, prmBody.size() - from));
    return writeAll(prmFd, parts.data(), parts.size());
}

}  // namespace

ClientConnection::ClientConnection(int prmFd, std::string prmHost, uint16_t prmPort, std::string prmLocalAddress)
    : itsFd(prmFd), itsReader(prmFd), itsHost(std::move(prmHost)), itsPort(prmPort), itsLocalAddress(std::move(prmLocalAddress)) {}

ClientConnection::~ClientConnection() { ::close(itsFd); }

bool ClientConnection::closed() const {
    std::lock_guard<std::mutex> guard(itsStateMutex);
    return itsClosed;
}

bool ClientConnection::peerHasClosed() {
    std::lock_guard<std::mutex> guard(itsStateMutex);
    return foundClosedLocked();
}

void ClientConnection::close() {
    std::lock_guard<std::mutex> guard(itsStateMutex);
    if (!itsClosed) sendSimpleMessage(itsFd, MsgType::CloseConnection);
    markClosedLocked(CORBA::MINOR_CLOSED_BEFORE_WRITE);
}

void ClientConnection::markClosedLocked(CORBA::ULong prmMinor) {
    if (!itsClosed) {
        itsClosed = true;
        itsClosedMinor = prmMinor;
        ::shutdown(itsFd, SHUT_RDWR);
    }
    itsChanged.notify_all();
}

bool ClientConnection::foundClosedLocked() {
    if (itsClosed) return true;
    // Only an idle connection can be checked: with calls outstanding, waiting bytes are replies.
    if (!itsWaiting.empty() || itsReaderActive) return false;
    if (!itsReader.closingMessageWaiting()) return false;
    markClosedLocked(CORBA::MINOR_CLOSED_BEFORE_WRITE);
    return true;
}

ClientConnection::Outcome ClientConnection::call(const std::string& prmObjectKey, const std::string& prmOperation,
                                                 const CdrOutput& prmBody, bool prmResponseExpected) {
    Outcome outcome;
    Slot slot;
    const uint32_t requestId = itsNextId.fetch_add(1, std::memory_order_relaxed);

    CdrOutput head;
    head.buffer() = takeOutputBuffer();
    beginMessage(head, MsgType::Request);
    writeRequestHeader(head, {requestId, prmResponseExpected, prmObjectKey, prmOperation});
    const size_t total = head.size() + prmBody.streamSize();
    if (total > Runtime::instance().maxMessageSize.load()) {
        outcome.failureMinor = CORBA::MINOR_MESSAGE_TOO_LARGE;
        outcome.tooLargeToSend = true;
        return outcome;
    }
    head.patchULong(8, static_cast<uint32_t>(total - kGiopHeaderSize));

    {
        std::lock_guard<std::mutex> writing(itsWriteMutex);
        {
            std::lock_guard<std::mutex> guard(itsStateMutex);
            if (foundClosedLocked()) {
                outcome.failureMinor = CORBA::MINOR_CLOSED_BEFORE_WRITE;
                return outcome;
            }
            if (prmResponseExpected) itsWaiting[requestId] = &slot;
        }
        const size_t sent = writeMessage(itsFd, head, prmBody);
        giveBuffer(std::move(head.buffer()));
        if (sent < total) {
            std::lock_guard<std::mutex> guard(itsStateMutex);
            itsWaiting.erase(requestId);
            outcome.failureMinor = sent == 0 ? CORBA::MINOR_CLOSED_BEFORE_WRITE : CORBA::MINOR_WRITE_FAILED;
            outcome.completed = sent == 0 ? CORBA::COMPLETED_NO : CORBA::COMPLETED_MAYBE;
            markClosedLocked(outcome.failureMinor);
            return outcome;
        }
    }
    if (!prmResponseExpected) return outcome;

    const int timeoutMs = Runtime::instance().callTimeoutMs.load() == 0
                              ? -1
                              : static_cast<int>(Runtime::instance().callTimeoutMs.load());
    std::unique_lock<std::mutex> lock(itsStateMutex);
    while (!slot.done) {
        if (itsClosed) {
            outcome.failureMinor = itsClosedMinor;
            // A CloseConnection tells that the server did not process outstanding requests.
            outcome.completed = itsClosedMinor == CORBA::MINOR_CLOSED_BEFORE_WRITE ? CORBA::COMPLETED_NO
                                                                                  : CORBA::COMPLETED_MAYBE;
            break;
        }
        if (itsReaderActive) {
            itsChanged.wait(lock);
            continue;
        }
        itsReaderActive = true;
        lock.unlock();
        Message message;
        const ReadResult result = itsReader.read(Runtime::instance().maxBody(), message, timeoutMs);
        lock.lock();
        itsReaderActive = false;
        switch (result) {
            case ReadResult::Ok: break;
            case ReadResult::Eof:
            case ReadResult::Error: markClosedLocked(CORBA::MINOR_CONNECTION_LOST); continue;
            case ReadResult::TimedOut: markClosedLocked(CORBA::MINOR_TIMEOUT); continue;
            case ReadResult::TooLarge: markClosedLocked(CORBA::MINOR_MESSAGE_TOO_LARGE); continue;
            case ReadResult::Malformed:
                sendSimpleMessage(itsFd, MsgType::MessageError);
                markClosedLocked(CORBA::MINOR_BAD_MESSAGE);
                continue;
        }
        switch (message.header.type) {
            case MsgType::Reply: {
                CdrInput in = message.input();
                ReplyHeader header;
                if (!readReplyHeader(in, header)) {
                    giveBuffer(std::move(message.body));
                    sendSimpleMessage(itsFd, MsgType::MessageError);
                    markClosedLocked(CORBA::MINOR_BAD_MESSAGE);
                    break;
                }
                auto waiting = itsWaiting.find(header.requestId);
                if (waiting != itsWaiting.end()) {
                    waiting->second->reply = std::move(message);
                    waiting->second->done = true;
                } else {
                    giveBuffer(std::move(message.body));
                }
                break;
            }
            case MsgType::CloseConnection: markClosedLocked(CORBA::MINOR_CLOSED_BEFORE_WRITE); break;
            case MsgType::MessageError: markClosedLocked(CORBA::MINOR_MESSAGE_ERROR); break;
            default: break;  // nothing else is expected on an outgoing connection
        }
        itsChanged.notify_all();
    }
    itsWaiting.erase(requestId);
    if (slot.done) {
        outcome.failureMinor = 0;
        outcome.reply = std::move(slot.reply);
    }
    return outcome;
}

}  // namespace rk::orb
