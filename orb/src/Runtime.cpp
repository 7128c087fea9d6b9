/*
 * Runs the server side of the ORB and the tables its client side shares. A Listener accepts
 * sockets on its own thread and gives each a ServerConnection, whose reader thread answers locate
 * requests itself and puts ordinary requests into the Runtime's bounded queue; takeNext hands them
 * to whoever serves them, and replies go back through ServerConnection::send. The single Runtime
 * also keeps client connections by host and port, servants by key and proxies by identity, with
 * separate mutexes for these groups. Shutdown stops the listeners first, so their readers have
 * ended before the queue is emptied.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

#include "Internal.h"
#include "Socket.h"
#include "orb/Settings.h"

namespace rk::orb {

namespace {

// The longest wait for room in the socket of a CloseConnection sent before a close (ms).
constexpr uint32_t kEvictionNoticeMs = 1000;

// The connect and call time-outs that the run time starts with: the build's, or those of the
// environment as it was when the library was loaded.
std::atomic<uint32_t> theStartConnectTimeoutMs{RK_CONNECT_TIMEOUT_MS};
// Both atomics are constant-initialised, so no later static initialiser overwrites what the
// constructor function below stores in them.
std::atomic<uint32_t> theStartCallTimeoutMs{RK_CALL_TIMEOUT_MS};

// Runs before the ordinary static initialisers, so that no use of the run time comes earlier.
__attribute__((constructor(101))) void readTimeoutSettings() {
    // An absent or unusable variable gives no value and leaves the build's setting; a zero is
    // accepted.
    if (auto connect = timeoutSettingFromEnvironment(kConnectTimeoutVariable, true))
        theStartConnectTimeoutMs = *connect;
    if (auto call = timeoutSettingFromEnvironment(kCallTimeoutVariable, true)) theStartCallTimeoutMs = *call;
}

}  // namespace

// ---------------------------------------------------------------- serving connections

ServerConnection::ServerConnection(int prmFd, std::string prmLocalAddress)
    : itsFd(prmFd), itsLocalAddress(std::move(prmLocalAddress)), itsReader(prmFd) {
    // The idle time of a connection that has not yet sent anything thus counts from its creation.
    markActive();
}

// Destroying a std::thread that is still joinable ends the process, so a thread nobody joined is
// detached. After closeDescriptor itsFd is -1, which keeps a descriptor number from being closed
// twice.
ServerConnection::~ServerConnection() {
    if (itsThread.joinable()) itsThread.detach();
    if (itsFd >= 0) ::close(itsFd);
}

// Kept apart from the constructor because readLoop calls shared_from_this, which works only once a
// shared_ptr owns the object.
void ServerConnection::start() {
    itsThread = std::thread([this] { readLoop(); });
}

// Only asks the reader to end; join waits for it. The flag is set before the shutdown and the
// wake-up, so a reader roused by either one finds it set. Taking itsFdMutex and not the write turn
// lets this go ahead while a slow write is under way, and the shutdown makes that write fail.
void ServerConnection::stop() {
    itsStopping = true;
    {
        std::lock_guard<std::mutex> guard(itsFdMutex);
        if (itsFd >= 0) ::shutdown(itsFd, SHUT_RDWR);
    }
    Runtime::instance().wakeQueueWriters();
}

void ServerConnection::closeDescriptor() {
    // The reader has shut the socket down: a write still under way fails at once.
    std::lock_guard<WriteTurn> writing(itsWriteTurn);
    // Both locks are held while itsFd changes, so holding either one is enough to read it. The
    // write turn is taken first.
    std::lock_guard<std::mutex> guard(itsFdMutex);
    ::close(itsFd);
    // The system may give the same number to a new socket at once, so no later write or shutdown
    // may use it.
    itsFd = -1;
}

// Besides the reader's flag this asks the socket for unread bytes, which covers the moment between
// their arrival and the reader waking up. A closed descriptor counts as not receiving.
bool ServerConnection::receiving() const {
    if (itsReceiving.load()) return true;
    std::lock_guard<std::mutex> guard(itsFdMutex);
    int waiting = 0;
    return itsFd >= 0 && ::ioctl(itsFd, FIONREAD, &waiting) == 0 && waiting > 0;
}

void ServerConnection::evict(bool prmTellPeer) {
    // The listener does not wait long behind a reply still being written to a peer that reads
    // slowly, nor for room in its socket: the message is then left out.
    if (prmTellPeer) {
        const Deadline deadline = Deadline::after(kEvictionNoticeMs);
        // The wait for the turn and the send share one deadline: after 700 ms of waiting, 300 ms
        // are left for the message.
        std::unique_lock<WriteTurn> writing(itsWriteTurn, deadline.at());
        if (writing.owns_lock() && itsFd >= 0) sendSimpleMessage(itsFd, MsgType::CloseConnection, deadline);
    }
    stop();
}

// Waits for the write turn without a limit; prmDeadline bounds only the send itself. Does nothing
// once the descriptor is closed.
void ServerConnection::sendNotice(MsgType prmType, const Deadline& prmDeadline) {
    std::lock_guard<WriteTurn> guard(itsWriteTurn);
    if (itsFd >= 0) sendSimpleMessage(itsFd, prmType, prmDeadline);
}

// A thread cannot join itself, so a call from the reader thread returns at once.
void ServerConnection::join() {
    if (itsThread.joinable() && itsThread.get_id() != std::this_thread::get_id()) itsThread.join();
}

bool ServerConnection::send(const std::vector<uint8_t>& prmMessage) {
    static const std::vector<uint8_t> nothing;
    return send(prmMessage, nothing);
}

// Holds the write turn for the whole message, so messages from different threads never mix on the
// wire. Returns true only if every byte went out: with a head of 100 and a body of 900 bytes, 600
// sent means false, and the socket is shut down, which also ends the reader.
bool ServerConnection::send(const std::vector<uint8_t>& prmHead, const std::vector<uint8_t>& prmBody) {
    std::lock_guard<WriteTurn> guard(itsWriteTurn);
    if (itsFd < 0) return false;
    // Marked before the write: once the peer has the message, the activity is on record,
    // so what the peer does next is always later.
    markActive();
    // A peer that does not read its replies holds the sender no longer than a call time-out.
    const size_t sent = writeAll(itsFd, prmHead.data(), prmHead.size(), prmBody.data(), prmBody.size(),
                                 Deadline::after(Runtime::instance().callTimeoutMs.load()));
    if (sent == prmHead.size() + prmBody.size()) return true;
    ::shutdown(itsFd, SHUT_RDWR);  // no half message stays on the connection
    return false;
}

// Reads one message at a time until the peer leaves, a message is bad or stop is called. Leaving
// the loop by any path leads to the same closing steps at the end.
void ServerConnection::readLoop() {
    Runtime& runtime = Runtime::instance();
    for (bool first = true;; first = false) {
        // The first message's time runs from the connect, a later one's from its first byte.
        Deadline deadline;
        if (first) {
            deadline = Deadline::after(runtime.wholeMessageWithinMs.load());
            itsReader.waitForInput(deadline);  // the read below tells a time-out or an end
        } else {
            // No deadline is given between messages, so a quiet connection may stay open until it
            // ends, is stopped or is evicted.
            if (!itsReader.waitForInput()) break;
            deadline = Deadline::after(runtime.wholeMessageWithinMs.load());
        }
        itsReceiving = true;
        Message message;
        const ReadResult result = itsReader.read(runtime.maxBody(), message, deadline);
        // Marked before itsReceiving is cleared. In the other order makeRoomLocked could see a
        // connection that neither receives nor was active lately, and evict it just after its
        // message came in.
        if (result == ReadResult::Ok) markActive();
        itsReceiving = false;
        if (result == ReadResult::TimedOut) {
            // Nothing of it was queued: unless an earlier request may still run, the peer may
            // send its requests again on a new connection.
            if (!requestsUnderWay()) sendNotice(MsgType::CloseConnection, Deadline::after(kEvictionNoticeMs));
            break;
        }
        if (result == ReadResult::Malformed || result == ReadResult::TooLarge) {
            sendNotice(MsgType::MessageError, Deadline::after(runtime.callTimeoutMs.load()));
            break;
        }
        // What remains is an end or an error on the socket, where a notice would serve nobody.
        if (result != ReadResult::Ok) break;
        bool keepGoing = true;
        switch (message.header.type) {
            case MsgType::Request: {
                CdrInput in = message.input();
                IncomingRequest request;
                // The break leaves only the switch. The type is still Request, so the test below
                // it answers with MessageError.
                if (!readRequestHeader(in, request.header)) {
                    keepGoing = false;
                    break;
                }
                // Only the offset is kept, and it is taken before the message moves into the
                // request, since the input reads from that message.
                request.argumentsAt = in.position();
                request.message = std::move(message);
                // The request shares ownership, so the connection object is still there for the
                // reply even if the listener has already dropped it.
                request.connection = shared_from_this();
                // Blocks while the queue is full. This thread then reads nothing more from the
                // socket, which slows down a peer that sends faster than its requests are served.
                if (!runtime.queue(std::move(request), itsStopping)) {
                    keepGoing = false;  // stopped while it waited for room: no message to send
                    // The message has been moved away; its type now serves only as a mark for the
                    // test below the switch, where CloseConnection means that no notice is sent.
                    message.header.type = MsgType::CloseConnection;
                }
                break;
            }
            // Answered here on the reader thread without passing through the queue, so the answer
            // comes even when the queue is full or no thread is taking requests.
            case MsgType::LocateRequest: {
                CdrInput in = message.input();
                uint32_t requestId;
                std::string key;
                if (!readLocateRequest(in, requestId, key)) {
                    keepGoing = false;
                    break;
                }
                CdrOutput out;
                beginMessage(out, MsgType::LocateReply);
                out.writeULong(requestId);
                out.writeULong(runtime.servantExists(key) ? OBJECT_HERE : UNKNOWN_OBJECT);
                finishMessage(out);
                send(out.buffer());
                break;
            }
            // The request named by a cancel is not taken out of the queue; the connection just
            // reads on.
            case MsgType::CancelRequest: break;
            case MsgType::CloseConnection:
            case MsgType::MessageError:
                keepGoing = false;
                // Sets the same mark for both types, so that a peer's MessageError is not answered
                // with another one.
                message.header.type = MsgType::CloseConnection;
                break;
            default: keepGoing = false; break;
        }
        if (!keepGoing) {
            if (message.header.type != MsgType::CloseConnection)
                sendNotice(MsgType::MessageError, Deadline::after(runtime.callTimeoutMs.load()));
            break;
        }
    }
    ::shutdown(itsFd, SHUT_RDWR);
    // Set while this thread still has a few steps to do. A true finished() therefore means that a
    // join will be short, not that the thread has ended.
    itsFinished = true;
    closeDescriptor();
    // The peer may be the server whose request a thread is waiting for.
    runtime.wakeWaiters();
}

// ---------------------------------------------------------------- listeners

Listener::Listener(int prmFd, std::string prmAddress, uint16_t prmPort)
    : itsFd(prmFd), itsAddress(std::move(prmAddress)), itsPort(prmPort) {
    // Started after the members are set, because acceptLoop uses itsFd at once.
    itsThread = std::thread([this] { acceptLoop(); });
}

// The descriptor is closed only after stop has joined the accept thread, so accept4 never runs on
// a number that now belongs to another socket.
Listener::~Listener() {
    stop();
    ::close(itsFd);
}

void Listener::stop() {
    // Only the first call does the work. A later one returns at once, possibly before the first
    // has finished.
    if (itsStopping.exchange(true)) return;
    ::shutdown(itsFd, SHUT_RDWR);
    // Joined before the list is taken, so no connection can be added afterwards, and without
    // itsMutex, which acceptLoop may need before it can end.
    if (itsThread.joinable()) itsThread.join();
    std::vector<std::shared_ptr<ServerConnection>> connections;
    {
        std::lock_guard<std::mutex> guard(itsMutex);
        connections.swap(itsConnections);
    }
    // All are told to stop before the first join, so the readers wind down side by side and not
    // one after another.
    for (auto& connection : connections) connection->stop();
    for (auto& connection : connections) connection->join();
}

void Listener::acceptLoop() {
    for (;;) {
        const int fd = ::accept4(itsFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // The shutdown in stop makes accept4 fail, and the flag set before it tells this apart
            // from a real error.
            if (itsStopping.load()) return;
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // Catches a peer accepted just as stop began; it gets no connection object.
        if (itsStopping.load()) {
            ::close(fd);
            return;
        }
        std::lock_guard<std::mutex> guard(itsMutex);
        // Must come before makeRoomLocked: a reader that ended because its peer left is finished
        // but not stopping, and would still count as open and could cost a live connection its
        // place.
        reapFinishedLocked();
        // With no room at all, the peer finds the connection closed.
        if (Runtime::instance().maxServingConnections.load() == 0) {
            ::close(fd);
            continue;
        }
        makeRoomLocked();
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_shared<ServerConnection>(fd, localAddressOf(fd));
        // Put in the list before it starts, so the list's reference keeps the object alive while
        // its reader thread runs.
        itsConnections.push_back(connection);
        connection->start();
    }
}

void Listener::reapFinishedLocked() {
    for (auto it = itsConnections.begin(); it != itsConnections.end();) {
        if ((*it)->finished()) {
            (*it)->join();
            it = itsConnections.erase(it);
        } else {
            ++it;
        }
    }
}

// Evicts until fewer connections than the bound are open, which leaves a place for the one just
// accepted: with a bound of 2 and 2 open, one goes. The caller holds itsMutex.
void Listener::makeRoomLocked() {
    const size_t bound = Runtime::instance().maxServingConnections.load();
    for (;;) {
        // Connections on their way out (their reader ends soon) hold no room.
        const auto open = std::count_if(itsConnections.begin(), itsConnections.end(),
                                        [](const auto& prmConnection) { return !prmConnection->stopping(); });
        if (static_cast<size_t>(open) < bound) return;
        // One halfway through a message is active now.
        const auto now = std::chrono::steady_clock::now();
        std::shared_ptr<ServerConnection> longestIdle;
        bool longestIdleServing = true;
        std::chrono::steady_clock::time_point longestIdleSince;
        for (const auto& connection : itsConnections) {
            if (connection->stopping()) continue;
            const bool serving = connection->requestsUnderWay();
            const auto idleSince = connection->receiving() ? now : connection->lastActive();
            // A connection without requests under way goes before one that has some, however long
            // either was idle; among equals the one idle longest goes. If A serves a request and
            // was last active 60 s ago, and B serves none and was active 5 s ago, B is chosen.
            if (!longestIdle || (longestIdleServing && !serving) ||
                (longestIdleServing == serving && idleSince < longestIdleSince)) {
                longestIdle = connection;
                longestIdleServing = serving;
                longestIdleSince = idleSince;
            }
        }
        if (!longestIdle) return;
        // The peer is told only if none of its requests is under way, because it may send them
        // again after a CloseConnection. evict also sets the stopping flag, so the next round no
        // longer counts this one and the loop ends.
        longestIdle->evict(!longestIdleServing);
    }
}

// ---------------------------------------------------------------- run time

Runtime& Runtime::instance() {
    // Never destroyed: references and servants released by other static objects at exit still
    // find it, and its threads never see it go.
    // Its listeners and reader threads are stopped at exit.
    static Runtime* runtime = [] {
        auto* made = new Runtime;
        // Destroyed at exit, or when the library is unloaded.
        static struct ShutdownAtExit {
            // The static pointer in instance() has no destructor, so this call still finds the run
            // time while the process exits.
            ~ShutdownAtExit() { Runtime::instance().shutdown(); }
        } theShutdown;
        return made;
    }();
    return *runtime;
}

Runtime::Runtime() : callTimeoutMs(theStartCallTimeoutMs.load()), connectTimeoutMs(theStartConnectTimeoutMs.load()) {}

Runtime::~Runtime() { shutdown(); }

// Each table is swapped out under its mutex and emptied without it, because stopping waits for
// threads that may need these locks. A second call finds the tables empty and does nothing more.
void Runtime::shutdown() {
    std::map<std::string, std::shared_ptr<Listener>> listeners;
    {
        std::lock_guard<std::mutex> guard(itsListenerMutex);
        listeners.swap(itsListeners);
    }
    for (auto& entry : listeners) entry.second->stop();
    std::map<std::string, std::shared_ptr<ClientConnection>> clients;
    {
        std::lock_guard<std::mutex> guard(itsClientMutex);
        clients.swap(itsClients);
    }
    for (auto& entry : clients) entry.second->close();
    // Declared outside the block, so the requests and their hold on connections are released after
    // itsQueueMutex is free.
    std::deque<IncomingRequest> queued;
    {
        std::lock_guard<std::mutex> guard(itsQueueMutex);
        queued.swap(itsQueue);
        itsQueuedBytes = 0;
    }
    itsQueueSpace.notify_all();
}

// Returns the open connection for the host and port or makes one. On failure it returns null and
// sets prmMinor to tell a time-out from a failed connect.
std::shared_ptr<ClientConnection> Runtime::connection(const std::string& prmHost, uint16_t prmPort,
                                                      CORBA::ULong& prmMinor) {
    const std::string key = prmHost + ":" + std::to_string(prmPort);
    // The connect is part of the call: it ends with the call's time-out if that comes first.
    const Deadline callDeadline = Deadline::ofCall();
    const auto timedOut = [&prmMinor] {
        prmMinor = CORBA::MINOR_TIMEOUT;
        return nullptr;
    };
    {
        std::unique_lock<std::mutex> lock(itsClientMutex);
        // One connect per server at a time; other servers' calls are not held up by it.
        const auto otherConnectDone = [&] { return itsConnecting.count(key) == 0; };
        if (!callDeadline.set()) {
            itsClientChanged.wait(lock, otherConnectDone);
        } else if (!itsClientChanged.wait_until(lock, callDeadline.at(), otherConnectDone)) {
            return timedOut();
        }
        // Looked up only after the wait, so a caller that waited for another's connect uses its
        // result. A closed connection is dropped and replaced.
        auto found = itsClients.find(key);
        if (found != itsClients.end()) {
            if (!found->second->closed()) return found->second;
            itsClients.erase(found);
        }
        if (callDeadline.passed()) return timedOut();
        // From here until the key is erased below, other callers for this server wait. A way out
        // that skipped the erase would leave them waiting.
        itsConnecting.insert(key);
    }
    uint32_t timeoutMs = connectTimeoutMs.load();
    if (callDeadline.set()) {
        // Takes the shorter of the two limits: a connect time-out of 5000 ms with 1200 ms of the
        // call left gives 1200. A connect time-out of zero counts as no limit, so what is left is
        // raised to at least 1 lest it turn into zero.
        const auto callLeftMs = static_cast<uint32_t>(std::max(callDeadline.pollMs(), 1));
        if (timeoutMs == 0 || callLeftMs < timeoutMs) timeoutMs = callLeftMs;
    }
    std::string localAddress;
    bool connectTimedOut = false;
    const int fd = connectTo(prmHost, prmPort, timeoutMs, localAddress, connectTimedOut);
    std::shared_ptr<ClientConnection> connection;
    if (fd >= 0) connection = std::make_shared<ClientConnection>(fd, prmHost, prmPort, localAddress);
    std::shared_ptr<ClientConnection> previous;
    {
        std::lock_guard<std::mutex> guard(itsClientMutex);
        itsConnecting.erase(key);
        if (connection) {
            itsClients[key] = connection;
            // Kept as a weak pointer, apart from itsClients, so that a replaced connection is
            // still found while someone uses it, but is not kept alive for this alone.
            std::weak_ptr<ClientConnection>& last = itsLastOpened[key];
            previous = last.lock();
            last = connection;
        }
    }
    if (previous) previous->setSuccessor(connection);
    // Wakes waiters for all servers; each checks its own key. After a failed connect, one of those
    // for this key tries next.
    itsClientChanged.notify_all();
    if (!connection) prmMinor = connectTimedOut ? CORBA::MINOR_TIMEOUT : CORBA::MINOR_CONNECT_FAILED;
    return connection;
}

void Runtime::dropConnection(const std::shared_ptr<ClientConnection>& prmConnection) {
    std::lock_guard<std::mutex> guard(itsClientMutex);
    const std::string key = prmConnection->host() + ":" + std::to_string(prmConnection->port());
    auto found = itsClients.find(key);
    // Compared by pointer, because a newer connection may already stand under the same key and
    // must stay.
    if (found != itsClients.end() && found->second == prmConnection) itsClients.erase(found);
}

namespace {
std::string channelKey(const std::string& prmHost, uint16_t prmPort) { return prmHost + ":" + std::to_string(prmPort); }
}  // namespace

// The caller holds itsClientMutex and closes the result after releasing it. Once taken out, the
// connection gets no new calls, and the next call opens another.
std::shared_ptr<ClientConnection> Runtime::takeChannelLocked(const std::string& prmKey) {
    auto found = itsClients.find(prmKey);
    if (found == itsClients.end()) return nullptr;
    std::shared_ptr<ClientConnection> connection = std::move(found->second);
    itsClients.erase(found);
    return connection;
}

void Runtime::addChannelUser(const std::string& prmHost, uint16_t prmPort) {
    std::lock_guard<std::mutex> guard(itsClientMutex);
    ++itsChannelUse[channelKey(prmHost, prmPort)].users;
}

// When the last user leaves, carries out a close that closeChannel had put off.
void Runtime::removeChannelUser(const std::string& prmHost, uint16_t prmPort) {
    std::shared_ptr<ClientConnection> closing;
    {
        std::lock_guard<std::mutex> guard(itsClientMutex);
        const std::string key = channelKey(prmHost, prmPort);
        auto use = itsChannelUse.find(key);
        if (use == itsChannelUse.end()) return;
        if (use->second.users > 0) --use->second.users;
        if (use->second.users != 0) return;
        if (use->second.closeWhenUnused) closing = takeChannelLocked(key);
        itsChannelUse.erase(use);
    }
    if (closing) closing->closeWhenIdle();
}

// Closes at once only if nobody but the asker uses the channel. With three users it only sets the
// mark, and the connection closes when removeChannelUser has brought the count to zero.
void Runtime::closeChannel(const std::string& prmHost, uint16_t prmPort, bool prmAskerShared) {
    std::shared_ptr<ClientConnection> closing;
    {
        std::lock_guard<std::mutex> guard(itsClientMutex);
        const std::string key = channelKey(prmHost, prmPort);
        auto use = itsChannelUse.find(key);
        // The proxy that asks is one of the users.
        if (use != itsChannelUse.end() && (use->second.users > 1 || prmAskerShared)) {
            use->second.closeWhenUnused = true;
            return;
        }
        // Clears an earlier mark, which would otherwise close a connection opened after this one
        // when the last user leaves.
        if (use != itsChannelUse.end()) use->second.closeWhenUnused = false;
        closing = takeChannelLocked(key);
    }
    if (closing) closing->closeWhenIdle();
}

// The mutex is held while the socket is opened, so two threads asking for the same address get one
// listener. A failure returns null and stores nothing, so a later call tries again.
std::shared_ptr<Listener> Runtime::listener(const std::string& prmLocalAddress) {
    std::lock_guard<std::mutex> guard(itsListenerMutex);
    auto found = itsListeners.find(prmLocalAddress);
    if (found != itsListeners.end()) return found->second;
    uint16_t port = 0;
    const int fd = listenOn(prmLocalAddress, port);
    if (fd < 0) return nullptr;
    auto listener = std::make_shared<Listener>(fd, prmLocalAddress, port);
    itsListeners.emplace(prmLocalAddress, listener);
    return listener;
}

bool Runtime::queue(IncomingRequest&& prmRequest, const std::atomic<bool>& prmStopping) {
    const uint64_t bytes = prmRequest.message.body.size();
    {
        std::unique_lock<std::mutex> lock(itsQueueMutex);
        itsQueueSpace.wait(lock, [&] {
            // An empty queue takes a request of any size; otherwise one larger than the byte bound
            // would wait for ever. With a bound of 1000 bytes and 900 queued, one of 200 waits.
            return prmStopping.load() || itsQueue.empty() ||
                   (itsQueue.size() < maxQueuedRequests.load() && itsQueuedBytes + bytes <= maxQueuedBytes.load());
        });
        // Stopping wins even if there is room, and the request is then not queued.
        if (prmStopping.load()) return false;
        itsQueuedBytes += bytes;
        itsQueue.push_back(std::move(prmRequest));
        itsQueuePeak = std::max(itsQueuePeak, itsQueue.size());
    }
    itsQueueChanged.notify_all();
    return true;
}

void Runtime::wakeQueueWriters() {
    // Under the lock, so that a reader between its check and its wait cannot miss it.
    std::lock_guard<std::mutex> guard(itsQueueMutex);
    itsQueueSpace.notify_all();
}

size_t Runtime::takeQueuePeak() {
    std::lock_guard<std::mutex> guard(itsQueueMutex);
    const size_t peak = itsQueuePeak;
    // Starts again from the present length, not from zero: after a peak of 9 with 4 still queued,
    // this returns 9 and the next peak is at least 4.
    itsQueuePeak = itsQueue.size();
    return peak;
}

bool Runtime::pending() {
    std::lock_guard<std::mutex> guard(itsQueueMutex);
    return !itsQueue.empty();
}

// Waits only for a positive time-out; zero or less just looks. False means that the queue was
// still empty.
bool Runtime::takeNext(int prmTimeoutMs, IncomingRequest& prmRequest) {
    std::unique_lock<std::mutex> lock(itsQueueMutex);
    if (itsQueue.empty() && prmTimeoutMs > 0)
        itsQueueChanged.wait_for(lock, std::chrono::milliseconds(prmTimeoutMs), [this] { return !itsQueue.empty(); });
    if (itsQueue.empty()) return false;
    prmRequest = std::move(itsQueue.front());
    itsQueue.pop_front();
    // The minimum keeps the unsigned count from wrapping below zero.
    itsQueuedBytes -= std::min<uint64_t>(itsQueuedBytes, prmRequest.message.body.size());
    lock.unlock();
    // Wakes all the waiting readers, since their requests differ in size and the one woken alone
    // might still not fit.
    itsQueueSpace.notify_all();
    return true;
}

// Waits for a request without taking it. The wake count noted at the start lets wakeWaiters end
// the wait early, so false may come before the time is up and the caller should check what it
// waits for.
bool Runtime::waitPending(int prmTimeoutMs) {
    std::unique_lock<std::mutex> lock(itsQueueMutex);
    const uint64_t wakeCount = itsWakeCount;
    if (itsQueue.empty() && prmTimeoutMs > 0)
        itsQueueChanged.wait_for(lock, std::chrono::milliseconds(prmTimeoutMs),
                                 [&] { return !itsQueue.empty() || itsWakeCount != wakeCount; });
    return !itsQueue.empty();
}

// The count changes under the queue's mutex, so a thread between its check and its sleep cannot
// miss it. Threads in takeNext test only the queue and sleep on.
void Runtime::wakeWaiters() {
    {
        std::lock_guard<std::mutex> guard(itsQueueMutex);
        ++itsWakeCount;
    }
    itsQueueChanged.notify_all();
}

// Joins the marker, the process tag and a counter: marker "Foo", tag 0x1a2b and number 7 give
// "Foo:RK00001a2b-7". Without a marker the prefix and its colon are left out.
std::string Runtime::newObjectKey(const char* prmMarker) {
    // A random prefix per process keeps keys of an earlier run of the process apart too.
    static const uint32_t processTag = [] {
        std::random_device device;
        return static_cast<uint32_t>(device()) ^ static_cast<uint32_t>(::getpid());
    }();
    char text[48];
    std::snprintf(text, sizeof text, "RK%08x-%llu", processTag,
                  static_cast<unsigned long long>(itsNextKey.fetch_add(1)));
    std::string key = (prmMarker && *prmMarker) ? std::string(prmMarker) + ":" : std::string();
    return key + text;
}

// Stores the pointer without adding a reference; a second object under the same key replaces the
// first.
void Runtime::registerServant(const std::string& prmKey, CORBA::Object* prmObject) {
    std::lock_guard<std::mutex> guard(itsServantMutex);
    itsServants[prmKey] = prmObject;
}

void Runtime::unregisterServant(const std::string& prmKey, CORBA::Object* prmObject) {
    std::lock_guard<std::mutex> guard(itsServantMutex);
    auto found = itsServants.find(prmKey);
    // Removes the entry only if it still belongs to this object, not to one registered later under
    // the key.
    if (found != itsServants.end() && found->second == prmObject) itsServants.erase(found);
}

// The reference is added under the table's mutex, so the servant cannot be unregistered between
// the lookup and the duplicate. The caller must release the result; null means unknown or no
// longer able to be duplicated.
CORBA::Object* Runtime::findServant(const std::string& prmKey) {
    std::lock_guard<std::mutex> guard(itsServantMutex);
    auto found = itsServants.find(prmKey);
    if (found == itsServants.end() || !tryDuplicate(found->second)) return nullptr;
    return found->second;
}

bool Runtime::servantExists(const std::string& prmKey) {
    std::lock_guard<std::mutex> guard(itsServantMutex);
    return itsServants.count(prmKey) != 0;
}

CORBA::Object* Runtime::findProxy(const std::string& prmIdentity) {
    std::lock_guard<std::mutex> guard(itsProxyMutex);
    auto found = itsProxies.find(prmIdentity);
    if (found == itsProxies.end() || !tryDuplicate(found->second)) return nullptr;
    return found->second;
}

// Two threads may make a proxy for the same identity at once. The first to arrive here stays, and
// the second gets a new reference to it in place of its own.
CORBA::Object* Runtime::registerProxy(const std::string& prmIdentity, CORBA::Object* prmObject) {
    std::lock_guard<std::mutex> guard(itsProxyMutex);
    auto found = itsProxies.find(prmIdentity);
    if (found != itsProxies.end()) {
        if (tryDuplicate(found->second)) return found->second;
        // The old proxy can no longer be duplicated. Dropping its reverse entry makes its later
        // forgetProxy a no-op, so the new proxy stays in the table.
        itsProxyIdentity.erase(found->second);
        found->second = prmObject;
    } else {
        itsProxies.emplace(prmIdentity, prmObject);
    }
    itsProxyIdentity[prmObject] = prmIdentity;
    return prmObject;
}

// Finds the identity from the pointer, which is all the caller has to give.
void Runtime::forgetProxy(CORBA::Object* prmObject) {
    std::lock_guard<std::mutex> guard(itsProxyMutex);
    auto identity = itsProxyIdentity.find(prmObject);
    if (identity == itsProxyIdentity.end()) return;
    auto found = itsProxies.find(identity->second);
    if (found != itsProxies.end() && found->second == prmObject) itsProxies.erase(found);
    itsProxyIdentity.erase(identity);
}

void Runtime::addFactory(const std::string& prmMarker, CORBA::ProxyFactory* prmFactory) {
    std::lock_guard<std::mutex> guard(itsTableMutex);
    itsFactories.emplace_back(prmMarker, prmFactory);
}

// Removes one entry only, so a factory added twice must be removed twice.
void Runtime::removeFactory(CORBA::ProxyFactory* prmFactory) {
    std::lock_guard<std::mutex> guard(itsTableMutex);
    for (auto it = itsFactories.begin(); it != itsFactories.end(); ++it) {
        if (it->second == prmFactory) {
            itsFactories.erase(it);
            return;
        }
    }
}

CORBA::ObjectFactoryClass* Runtime::factory(const std::string& prmMarker) {
    std::lock_guard<std::mutex> guard(itsTableMutex);
    for (auto& entry : itsFactories) {
        if (entry.first != prmMarker) continue;
        // An entry with the right marker but another kind of factory is passed over; the earliest
        // that fits wins.
        if (auto* factory = dynamic_cast<CORBA::ObjectFactoryClass*>(entry.second)) return factory;
    }
    return nullptr;
}

// Fills both directions under one lock; a later record for the same marker or id overwrites the
// earlier one.
void Runtime::recordImpl(const std::string& prmMarker, const std::string& prmRepoId) {
    std::lock_guard<std::mutex> guard(itsTableMutex);
    itsRepoIdByMarker[prmMarker] = prmRepoId;
    itsMarkerByRepoId[prmRepoId] = prmMarker;
}

std::string Runtime::repoIdOf(const std::string& prmMarker) {
    std::lock_guard<std::mutex> guard(itsTableMutex);
    auto found = itsRepoIdByMarker.find(prmMarker);
    return found == itsRepoIdByMarker.end() ? std::string() : found->second;
}

std::string Runtime::markerOf(const std::string& prmRepoId) {
    std::lock_guard<std::mutex> guard(itsTableMutex);
    auto found = itsMarkerByRepoId.find(prmRepoId);
    return found == itsMarkerByRepoId.end() ? std::string() : found->second;
}

// Returns the part of the proxy that fits the marker, reusing the proxy already known for the same
// target. A nil reference gives null without an exception; other failures set prmEnvironment.
void* Runtime::proxyFor(const CORBA::ObjectReferenceImpl& prmReference, const char* prmMarker,
                        CORBA::Environment& prmEnvironment) {
    if (prmReference.isNil()) return nullptr;
    const std::string marker = prmMarker ? prmMarker : "";
    CORBA::ObjectFactoryClass* factory = this->factory(marker);
    if (factory == nullptr) {
        prmEnvironment = new CORBA::INV_OBJREF(CORBA::MINOR_NO_FACTORY, CORBA::COMPLETED_NO);
        return nullptr;
    }
    std::string identity = marker;
    // The zero byte keeps neighbouring fields apart. Marker "Foo", host "h", port 2000 and key "k"
    // give "Foo", "h:2000" and "k" with a zero byte between them; without an address the type id
    // and the raw profiles stand in.
    identity += '\0';
    if (prmReference.hasAddress) {
        identity += prmReference.host + ":" + std::to_string(prmReference.port);
        identity += '\0';
        identity += prmReference.objectKey;
    } else {
        identity += prmReference.typeId;
        for (const auto& profile : prmReference.profiles) {
            identity += '\0';
            identity.append(profile.data.begin(), profile.data.end());
        }
    }
    CORBA::Object* object = findProxy(identity);
    if (object == nullptr) {
        CORBA::Object* made = factory->NewObjectFromReference(&prmReference, prmEnvironment);
        if (made == nullptr) {
            if (!prmEnvironment) prmEnvironment = new CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
            return nullptr;
        }
        if (made->_pptr() != nullptr) made->_pptr()->interfaceMarker(marker.c_str());
        // The proxy was made without holding the table's mutex, so another thread may have
        // registered one meanwhile; the one made here is then released.
        object = registerProxy(identity, made);
        if (object != made) CORBA::release(made);
    }
    void* part = factory->IT_castUp(object, marker.c_str(), prmEnvironment);
    if (part == nullptr) {
        // Gives back the reference got from the table or the factory. On success it is not
        // released here and stays with the returned part.
        CORBA::release(object);
        if (!prmEnvironment) prmEnvironment = new CORBA::INV_OBJREF(CORBA::MINOR_NO_FACTORY, CORBA::COMPLETED_NO);
    }
    return part;
}

}  // namespace rk::orb
