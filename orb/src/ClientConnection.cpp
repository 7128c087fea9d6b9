#include <sys/socket.h>
#include <unistd.h>

#include "Internal.h"
#include "Socket.h"

namespace rk::orb {

namespace {

// Header and body in one send: the body's own bytes with its referred blocks in between.
size_t writeMessage(int prmFd, const CdrOutput& prmHead, const CdrOutput& prmBody, const Deadline& prmDeadline) {
    const auto part = [](const uint8_t* prmBytes, size_t prmSize) {
        return iovec{const_cast<uint8_t*>(prmBytes), prmSize};
    };
    if (prmBody.referred().empty()) {
        iovec parts[2] = {part(prmHead.data(), prmHead.size()), part(prmBody.data(), prmBody.size())};
        return writeAll(prmFd, parts, 2, prmDeadline);
    }
    std::vector<iovec> parts{part(prmHead.data(), prmHead.size())};
    size_t from = 0;
    for (const CdrOutput::Referred& block : prmBody.referred()) {
        parts.push_back(part(prmBody.data() + from, block.at - from));
        parts.push_back(part(block.bytes, block.size));
        from = block.at;
    }
    parts.push_back(part(prmBody.data() + from, prmBody.size() - from));
    return writeAll(prmFd, parts.data(), parts.size(), prmDeadline);
}

// A reply without exception to prmRequestId whose header came whole with the first bytes.
bool isSuccessfulReplyTo(uint32_t prmRequestId, const Message& prmMessage) {
    if (prmMessage.header.type != MsgType::Reply) return false;
    CdrInput in = prmMessage.input();
    ReplyHeader header;
    return readReplyHeader(in, header) && header.requestId == prmRequestId && header.status == NO_EXCEPTION;
}

}  // namespace

bool ReplyRest::read(uint8_t* prmInto, size_t prmSize) {
    if (!itsConnection || prmSize > itsLeft) return false;
    if (prmSize == 0) return true;
    itsFailureMinor = itsConnection->readReplyRest(prmInto, prmSize, itsDeadline);
    itsLeft = itsFailureMinor == 0 ? itsLeft - prmSize : 0;
    if (itsLeft == 0) release();
    return itsFailureMinor == 0;
}

void ReplyRest::discard() {
    if (!itsConnection) return;
    uint8_t scratch[16 * 1024];
    while (itsConnection && read(scratch, std::min(itsLeft, sizeof scratch))) {
    }
    release();
}

void ReplyRest::release() {
    if (!itsConnection) return;
    itsConnection->endReplyRest();
    itsConnection.reset();
}

ClientConnection::ClientConnection(int prmFd, std::string prmHost, uint16_t prmPort, std::string prmLocalAddress)
    : itsFd(prmFd),
      itsReader(prmFd),
      itsHost(std::move(prmHost)),
      itsPort(prmPort),
      itsLocalAddress(std::move(prmLocalAddress)) {}

ClientConnection::~ClientConnection() { ::close(itsFd); }

bool ClientConnection::closed() const {
    std::lock_guard<std::mutex> guard(itsStateMutex);
    return itsClosed;
}

ClientConnection::End ClientConnection::end() {
    std::lock_guard<std::mutex> guard(itsStateMutex);
    if (!foundClosedLocked()) return End::Open;
    return itsClosedMinor == CORBA::MINOR_TIMEOUT ? End::TimedOut : End::Lost;
}

std::shared_ptr<ClientConnection> ClientConnection::successor() const {
    std::lock_guard<std::mutex> guard(itsStateMutex);
    return itsSuccessor;
}

void ClientConnection::setSuccessor(const std::shared_ptr<ClientConnection>& prmSuccessor) {
    std::lock_guard<std::mutex> guard(itsStateMutex);
    itsSuccessor = prmSuccessor;
}

namespace {
thread_local std::weak_ptr<ClientConnection> tLastSent;
thread_local bool tSentAny = false;
}  // namespace

void recordSent(const std::shared_ptr<ClientConnection>& prmConnection) {
    tLastSent = prmConnection;
    tSentAny = true;
}

std::shared_ptr<ClientConnection> lastSent(bool& prmGoneOut) {
    std::shared_ptr<ClientConnection> connection = tLastSent.lock();
    prmGoneOut = tSentAny && !connection;
    return connection;
}

void ClientConnection::close() {
    std::lock_guard<std::mutex> guard(itsStateMutex);
    markClosedLocked(CORBA::MINOR_CONNECTION_LOST);
}

void ClientConnection::closeWhenIdle() {
    std::lock_guard<std::mutex> guard(itsStateMutex);
    itsCloseWhenIdle = true;
    closeIfAskedAndIdleLocked();
}

void ClientConnection::closeIfAskedAndIdleLocked() {
    if (itsCloseWhenIdle && itsCallsUnderWay == 0) markClosedLocked(CORBA::MINOR_CONNECTION_LOST);
}

void ClientConnection::callEndedLocked() {
    --itsCallsUnderWay;
    closeIfAskedAndIdleLocked();
}

void ClientConnection::markClosedLocked(CORBA::ULong prmMinor, bool prmUnprocessed) {
    if (!itsClosed) {
        itsClosed = true;
        itsClosedMinor = prmMinor;
        itsUnprocessed = prmUnprocessed;
        ::shutdown(itsFd, SHUT_RDWR);
    }
    itsChanged.notify_all();
}

void ClientConnection::refuseMessageLocked(std::unique_lock<std::mutex>& prmLock) {
    if (!itsClosed) {
        // The write lock comes first (as for every request), so the state lock is left meanwhile.
        prmLock.unlock();
        {
            std::lock_guard<WriteTurn> writing(itsWriteTurn);
            sendSimpleMessage(itsFd, MsgType::MessageError, Deadline::after(Runtime::instance().callTimeoutMs.load()));
        }
        prmLock.lock();
    }
    markClosedLocked(CORBA::MINOR_BAD_MESSAGE);
}

bool ClientConnection::foundClosedLocked(bool prmAskSocket) {
    if (itsClosed) return true;
    // Only an idle connection can be checked: with calls outstanding, waiting bytes are replies.
    if (!itsWaiting.empty() || itsReaderActive) return false;
    if (!itsReader.closingMessageWaiting(prmAskSocket)) return false;
    markClosedLocked(CORBA::MINOR_CLOSED_BEFORE_WRITE);
    return true;
}

ClientConnection::Outcome ClientConnection::call(const std::string& prmObjectKey, const std::string& prmOperation,
                                                 const CdrOutput& prmBody, bool prmResponseExpected,
                                                 bool prmTakesRest) {
    Outcome outcome;
    Slot slot;
    const uint32_t requestId = itsNextId.fetch_add(1, std::memory_order_relaxed);
    // One time-out for the whole call: writing the request, waiting for the reply and reading it,
    // counted from the beginning of the application's call that makes it.
    const Deadline deadline = Deadline::ofCall();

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
        // A call whose time is up before its request goes out ends without it; the connection is
        // none the worse for that.
        std::unique_lock<WriteTurn> writing(itsWriteTurn, std::defer_lock);
        if (!deadline.set()) {
            writing.lock();
        } else if (!writing.try_lock_until(deadline.at()) || deadline.passed()) {
            giveBuffer(std::move(head.buffer()));
            outcome.failureMinor = CORBA::MINOR_TIMEOUT;
            return outcome;
        }
        {
            std::lock_guard<std::mutex> guard(itsStateMutex);
            // Asking the socket costs a system call per request; a peer heard from just now is
            // taken as still there.
            const auto quiet = std::chrono::milliseconds(Runtime::instance().idleCheckAfterMs.load());
            const bool askSocket = std::chrono::steady_clock::now() - itsLastHeard >= quiet;
            // A connection to be closed once idle takes no new request: it goes on a new one.
            if (itsCloseWhenIdle || foundClosedLocked(askSocket)) {
                outcome.failureMinor = CORBA::MINOR_CLOSED_BEFORE_WRITE;
                return outcome;
            }
            ++itsCallsUnderWay;
            if (prmResponseExpected) itsWaiting[requestId] = &slot;
        }
        const size_t sent = writeMessage(itsFd, head, prmBody, deadline);
        giveBuffer(std::move(head.buffer()));
        if (sent < total) {
            std::lock_guard<std::mutex> guard(itsStateMutex);
            itsWaiting.erase(requestId);
            const bool timedOut = deadline.set() && deadline.pollMs() == 0;
            if (timedOut) {
                outcome.failureMinor = CORBA::MINOR_TIMEOUT;
            } else {
                outcome.failureMinor = sent == 0 ? CORBA::MINOR_CLOSED_BEFORE_WRITE : CORBA::MINOR_WRITE_FAILED;
            }
            outcome.completed = sent == 0 ? CORBA::COMPLETED_NO : CORBA::COMPLETED_MAYBE;
            markClosedLocked(outcome.failureMinor);
            callEndedLocked();
            return outcome;
        }
    }
    if (!prmResponseExpected) {
        std::lock_guard<std::mutex> guard(itsStateMutex);
        callEndedLocked();
        return outcome;
    }

    std::unique_lock<std::mutex> lock(itsStateMutex);
    while (!slot.done) {
        if (itsClosed) {
            // The request was written: only the peer's CloseConnection tells that it did not run.
            // Any other end (this process closing the connection included) leaves it unknown.
            if (itsUnprocessed) {
                outcome.failureMinor = CORBA::MINOR_CLOSED_BEFORE_WRITE;
                outcome.completed = CORBA::COMPLETED_NO;
            } else {
                outcome.failureMinor = itsClosedMinor == CORBA::MINOR_CLOSED_BEFORE_WRITE ? CORBA::MINOR_CONNECTION_LOST
                                                                                          : itsClosedMinor;
                outcome.completed = CORBA::COMPLETED_MAYBE;
            }
            break;
        }
        if (itsReaderActive) {
            if (!deadline.set()) {
                itsChanged.wait(lock);
            } else if (itsChanged.wait_until(lock, deadline.at()) == std::cv_status::timeout && !slot.done) {
                markClosedLocked(CORBA::MINOR_TIMEOUT);
            }
            continue;
        }
        itsReaderActive = true;
        lock.unlock();
        Message message;
        ReadResult result = itsReader.readStart(Runtime::instance().maxBody(), message, deadline);
        if (result == ReadResult::Ok && prmTakesRest && itsReader.left() != 0 &&
            isSuccessfulReplyTo(requestId, message)) {
            // This call's own reply, still coming: the caller reads the rest and keeps the reader
            // until then (ReplyRest gives it back); the call is under way until then.
            lock.lock();
            itsLastHeard = std::chrono::steady_clock::now();
            itsWaiting.erase(requestId);
            outcome.reply = std::move(message);
            outcome.bodyLeft = itsReader.left();
            outcome.deadline = deadline;
            return outcome;
        }
        if (result == ReadResult::Ok) result = itsReader.readRest(message, deadline);
        lock.lock();
        switch (result) {
            case ReadResult::Ok:
                itsLastHeard = std::chrono::steady_clock::now();
                takeMessageLocked(lock, std::move(message));
                break;
            case ReadResult::Eof:
            case ReadResult::Error: markClosedLocked(CORBA::MINOR_CONNECTION_LOST); break;
            case ReadResult::TimedOut: markClosedLocked(CORBA::MINOR_TIMEOUT); break;
            case ReadResult::TooLarge: markClosedLocked(CORBA::MINOR_MESSAGE_TOO_LARGE); break;
            case ReadResult::Malformed: refuseMessageLocked(lock); break;
        }
        itsReaderActive = false;
        itsChanged.notify_all();
    }
    itsWaiting.erase(requestId);
    if (slot.done) {
        outcome.failureMinor = 0;
        outcome.reply = std::move(slot.reply);
    }
    callEndedLocked();
    return outcome;
}

CORBA::ULong ClientConnection::readReplyRest(uint8_t* prmInto, size_t prmSize, const Deadline& prmDeadline) {
    const ReadResult result = itsReader.readInto(prmInto, prmSize, prmDeadline);
    if (result == ReadResult::Ok) return 0;
    std::lock_guard<std::mutex> guard(itsStateMutex);
    markClosedLocked(result == ReadResult::TimedOut ? CORBA::MINOR_TIMEOUT : CORBA::MINOR_CONNECTION_LOST);
    // Closed meanwhile by another caller's time-out or by this process: its reason holds.
    return itsClosedMinor == CORBA::MINOR_CLOSED_BEFORE_WRITE ? CORBA::MINOR_CONNECTION_LOST : itsClosedMinor;
}

void ClientConnection::endReplyRest() {
    std::lock_guard<std::mutex> guard(itsStateMutex);
    if (!itsClosed) itsLastHeard = std::chrono::steady_clock::now();
    itsReaderActive = false;
    itsChanged.notify_all();
    callEndedLocked();
}

void ClientConnection::takeMessageLocked(std::unique_lock<std::mutex>& prmLock, Message&& prmMessage) {
    switch (prmMessage.header.type) {
        case MsgType::Reply: {
            CdrInput in = prmMessage.input();
            ReplyHeader header;
            if (!readReplyHeader(in, header)) {
                giveBuffer(std::move(prmMessage.body));
                refuseMessageLocked(prmLock);
                return;
            }
            auto waiting = itsWaiting.find(header.requestId);
            if (waiting != itsWaiting.end()) {
                waiting->second->reply = std::move(prmMessage);
                waiting->second->done = true;
            } else {
                giveBuffer(std::move(prmMessage.body));
            }
            return;
        }
        case MsgType::CloseConnection: markClosedLocked(CORBA::MINOR_CLOSED_BEFORE_WRITE, true); return;
        case MsgType::MessageError: markClosedLocked(CORBA::MINOR_MESSAGE_ERROR); return;
        default:
            // A client is sent nothing else (a LocateReply answers no request of ours): the
            // peer does not speak the protocol, and the calls on this connection fail.
            giveBuffer(std::move(prmMessage.body));
            refuseMessageLocked(prmLock);
            return;
    }
}

}  // namespace rk::orb

namespace CORBA {

Channel::Channel(std::shared_ptr<rk::orb::ClientConnection> prmConnection) : itsConnection(std::move(prmConnection)) {}

Channel Channel::ofLastSentRequest() {
    bool gone = false;
    Channel channel(rk::orb::lastSent(gone));
    channel.itsGone = gone;
    return channel;
}

bool Channel::lost() const {
    // Already ended and dropped when it was taken: the cause is no longer known.
    if (itsGone) return true;
    using End = rk::orb::ClientConnection::End;
    for (std::shared_ptr<rk::orb::ClientConnection> connection = itsConnection; connection;
         connection = connection->successor()) {
        const End end = connection->end();
        if (end != End::TimedOut) return end == End::Lost;
    }
    return false;
}

}  // namespace CORBA
