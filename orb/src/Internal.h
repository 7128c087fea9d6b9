#pragma once
// Private state of the run time: registries, connections, listeners and the incoming queue.
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "RKSettings.h"
#include "orb/CORBA.h"
#include "orb/Giop.h"

namespace rk::orb {

// A whole GIOP message as read from a socket.
struct Message {
    MessageHeader header;
    ByteBuffer body;
    CdrInput input() const { return CdrInput(body.data(), body.size(), header.littleEndian, kGiopHeaderSize); }
};

enum class ReadResult { Ok, Eof, Error, Malformed, TooLarge, TimedOut };

// The end of a wait on the network; a default one never comes.
class Deadline {
public:
    Deadline() = default;
    // prmMilliseconds from now; 0 is no deadline.
    static Deadline after(uint32_t prmMilliseconds) {
        Deadline deadline;
        if (prmMilliseconds != 0) {
            deadline.itsSet = true;
            deadline.itsAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(prmMilliseconds);
        }
        return deadline;
    }
    // The end of the call time-out of a request that the calling thread makes now: counted from
    // the beginning of the application's call that it runs (platform/ApplicationCall.h), so that
    // one time-out covers all that call waits for, else from now.
    static Deadline ofCall();
    bool set() const { return itsSet; }
    bool passed() const { return itsSet && std::chrono::steady_clock::now() >= itsAt; }
    std::chrono::steady_clock::time_point at() const { return itsAt; }
    // What poll takes: -1 without a deadline, 0 once it has passed.
    int pollMs() const {
        if (!itsSet) return -1;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(itsAt - std::chrono::steady_clock::now()).count();
        return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
    }

private:
    bool itsSet = false;
    std::chrono::steady_clock::time_point itsAt{};
};

// Buffers of the calling thread kept for reuse, so that large messages do not allocate (and
// fault in) fresh memory on every call.
ByteBuffer takeBuffer();
void giveBuffer(ByteBuffer&& prmBuffer);
std::vector<uint8_t> takeOutputBuffer();
void giveBuffer(std::vector<uint8_t>&& prmBuffer);

// Reads whole messages from a socket through a buffer: one receive usually brings a whole
// small message.
class MessageReader {
public:
    explicit MessageReader(int prmFd);
    // The body grows with the bytes that arrive, never ahead of them by more than it has.
    ReadResult read(uint32_t prmMaxBody, Message& prmMessage, const Deadline& prmDeadline = {});
    // read() in two steps. readStart reads the header and the body's first bytes (those that came
    // with it, at least the first 256 when the body has them); left() bytes stay in the socket.
    // Then readRest appends them to the body, or readInto reads them piecewise into the caller's
    // memory; nothing else is read from the socket until none are left.
    ReadResult readStart(uint32_t prmMaxBody, Message& prmMessage, const Deadline& prmDeadline = {});
    ReadResult readRest(Message& prmMessage, const Deadline& prmDeadline = {});
    // The next prmSize (at most left()) bytes of the message, straight from the socket.
    ReadResult readInto(uint8_t* prmInto, size_t prmSize, const Deadline& prmDeadline = {});
    size_t left() const { return itsLeft; }
    // Waits until a byte of the next message is buffered or the socket has something to read, an
    // end included; false when the wait itself failed or the deadline (none: no time-out) passed.
    bool waitForInput(const Deadline& prmDeadline = {});
    // Whether a message waiting in the buffer or the socket closes the connection: EOF, reset,
    // CloseConnection or MessageError. Never blocks. prmAskSocket false: only bytes already
    // buffered are looked at, without a system call.
    bool closingMessageWaiting(bool prmAskSocket = true);

private:
    // Receives at least one more byte into the buffer. 1 ok, 0 EOF, -1 error, -2 time-out.
    int fill(const Deadline& prmDeadline);
    // One blocking receive that ends by the deadline (the socket's receive time-out, changed
    // only when it must be): the bytes received, 0 EOF, -1 error, -2 time-out.
    ssize_t receive(uint8_t* prmInto, size_t prmSize, const Deadline& prmDeadline);
    // How far a wait may run past its deadline before the socket's time-out is set again.
    static constexpr std::chrono::microseconds kReceiveTimeoutSlack{10000};
    int itsFd;
    // The socket's receive time-out as last set here: 0 none, negative unknown.
    std::chrono::microseconds itsReceiveTimeout{0};
    std::vector<uint8_t> itsBuffer;
    size_t itsBegin = 0;
    size_t itsEnd = 0;
    size_t itsLeft = 0;  // bytes of the current message not read yet
};

// Socket helpers.
// Sends everything; answers the bytes sent before a failure or the deadline (all of them on success).
// The parts are used up on the way.
size_t writeAll(int prmFd, iovec* prmParts, size_t prmCount, const Deadline& prmDeadline = {});
size_t writeAll(int prmFd, const uint8_t* prmFirst, size_t prmFirstSize, const uint8_t* prmSecond = nullptr,
                size_t prmSecondSize = 0, const Deadline& prmDeadline = {});
void sendSimpleMessage(int prmFd, MsgType prmType, const Deadline& prmDeadline = {});

// The turn to write one whole message on a connection; a lock whose wait can be bounded
// (lock_guard, and unique_lock with a time point). Made of a mutex and a condition variable,
// which the thread sanitizer follows.
class WriteTurn {
public:
    void lock() {
        std::unique_lock<std::mutex> guard(itsMutex);
        itsFree.wait(guard, [this] { return !itsTaken; });
        itsTaken = true;
    }
    bool try_lock_until(const std::chrono::steady_clock::time_point& prmAt) {
        std::unique_lock<std::mutex> guard(itsMutex);
        if (!itsFree.wait_until(guard, prmAt, [this] { return !itsTaken; })) return false;
        itsTaken = true;
        return true;
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> guard(itsMutex);
            itsTaken = false;
        }
        itsFree.notify_one();
    }

private:
    std::mutex itsMutex;
    std::condition_variable itsFree;
    bool itsTaken = false;
};

// Outgoing connection to one host:port, shared by every caller.
class ClientConnection {
public:
    ClientConnection(int prmFd, std::string prmHost, uint16_t prmPort, std::string prmLocalAddress);
    ~ClientConnection();

    struct Outcome {
        CORBA::ULong failureMinor = 0;  // 0: reply received (or oneway sent)
        CORBA::CompletionStatus completed = CORBA::COMPLETED_NO;
        bool tooLargeToSend = false;
        Message reply;
        // With prmTakesRest: the bytes of the reply's body not in reply.body yet. The caller reads
        // them (ReplyRest) and has the connection's reader until then.
        size_t bodyLeft = 0;
        Deadline deadline;
    };
    // Sends one request (body already encoded, 8-aligned) and, when two-way, waits for its reply.
    // prmTakesRest: a successful reply of this call may come back with the start of its body
    // only (bodyLeft), so that the caller can read the rest straight to where it goes.
    Outcome call(const std::string& prmObjectKey, const std::string& prmOperation, const CdrOutput& prmBody,
                 bool prmResponseExpected, bool prmTakesRest = false);
    bool closed() const;
    // How the connection ended, for a wait that follows it (CORBA::Channel): lost (the peer
    // closed it or went away, or this process ended it), or closed by this process because a
    // call on it timed out. An idle connection's socket is asked without blocking.
    enum class End { Open, Lost, TimedOut };
    End end();
    // The connection that the run time opened to the same server after this one; null when
    // none was yet.
    std::shared_ptr<ClientConnection> successor() const;
    void setSuccessor(const std::shared_ptr<ClientConnection>& prmSuccessor);
    // Ends the connection with shutdown and close alone: in GIOP 1.0 only a server sends
    // CloseConnection. A request in flight then ends as COMPLETED_MAYBE.
    void close();
    // Ends the connection as close() does once no call is under way on it: calls under way end
    // as they would have, and a later call finds it closed before its request is written.
    void closeWhenIdle();
    const std::string& host() const { return itsHost; }
    uint16_t port() const { return itsPort; }
    const std::string& localAddress() const { return itsLocalAddress; }
    int socket() const { return itsFd; }

private:
    friend class ReplyRest;
    // The next bytes of a reply handed out with bodyLeft; on a failure the connection is closed
    // and the minor code of the failure is answered (0: read).
    CORBA::ULong readReplyRest(uint8_t* prmInto, size_t prmSize, const Deadline& prmDeadline);
    // Gives the reader back to the other callers once a reply's rest is read (or lost).
    void endReplyRest();
    // prmAskSocket: also ask the socket when nothing is buffered (a system call).
    bool foundClosedLocked(bool prmAskSocket = true);
    // prmUnprocessed: the peer said (CloseConnection) that it processed none of the outstanding
    // requests, so they may go again.
    void markClosedLocked(CORBA::ULong prmMinor, bool prmUnprocessed = false);
    // Sends MessageError under the write lock (the state lock is left meanwhile), then closes.
    void refuseMessageLocked(std::unique_lock<std::mutex>& prmLock);
    // Hands a message read by the waiting caller to its call, or acts on it.
    void takeMessageLocked(std::unique_lock<std::mutex>& prmLock, Message&& prmMessage);
    // A call under way has ended (its reply read, or the reader handed back after a ReplyRest).
    void callEndedLocked();
    // Closes the connection when a close was asked for and no call is under way any more.
    void closeIfAskedAndIdleLocked();

    int itsFd;
    MessageReader itsReader;
    std::string itsHost;
    uint16_t itsPort;
    std::string itsLocalAddress;
    std::atomic<uint32_t> itsNextId{1};
    WriteTurn itsWriteTurn;  // bounded by the writer's deadline
    mutable std::mutex itsStateMutex;
    std::condition_variable itsChanged;
    bool itsClosed = false;
    CORBA::ULong itsClosedMinor = 0;
    bool itsUnprocessed = false;
    bool itsReaderActive = false;
    bool itsCloseWhenIdle = false;
    // Calls past the check for a closed connection, a reply's rest that a caller still reads
    // included: the connection is not closed under them on request (closeWhenIdle).
    size_t itsCallsUnderWay = 0;
    std::chrono::steady_clock::time_point itsLastHeard;  // when a message last arrived
    struct Slot {
        bool done = false;
        Message reply;
    };
    std::unordered_map<uint32_t, Slot*> itsWaiting;
    std::shared_ptr<ClientConnection> itsSuccessor;
};

// The connection that carried the calling thread's last request (sent whole, or answered),
// as the request leaves it (recordSent) and as a wait takes it; null when none did or it is
// gone (prmGoneOut).
void recordSent(const std::shared_ptr<ClientConnection>& prmConnection);
std::shared_ptr<ClientConnection> lastSent(bool& prmGoneOut);

// The rest of a reply's body that a call took over from its connection (Outcome::bodyLeft, not 0):
// read piecewise by the caller straight to where the values go. The connection's reader is the
// caller's until every byte is read or the connection failed; what is left when it goes is read
// and dropped, so that the next reply on the connection starts where it should.
class ReplyRest {
public:
    ReplyRest() = default;
    ReplyRest(std::shared_ptr<ClientConnection> prmConnection, size_t prmLeft, const Deadline& prmDeadline)
        : itsConnection(std::move(prmConnection)), itsLeft(prmLeft), itsDeadline(prmDeadline) {}
    ~ReplyRest() { discard(); }
    ReplyRest(const ReplyRest&) = delete;
    ReplyRest& operator=(const ReplyRest&) = delete;
    ReplyRest& operator=(ReplyRest&& prmOther) noexcept {
        if (this != &prmOther) {
            discard();
            itsConnection = std::move(prmOther.itsConnection);
            itsLeft = std::exchange(prmOther.itsLeft, 0);
            itsDeadline = prmOther.itsDeadline;
            itsFailureMinor = std::exchange(prmOther.itsFailureMinor, 0);
        }
        return *this;
    }

    // Bytes still to come; none once the connection failed.
    size_t left() const { return itsLeft; }
    // The next prmSize bytes (at most left()); false when the connection failed (failureMinor).
    bool read(uint8_t* prmInto, size_t prmSize);
    CORBA::ULong failureMinor() const { return itsFailureMinor; }
    // Reads what is left and drops it.
    void discard();

private:
    void release();
    std::shared_ptr<ClientConnection> itsConnection;
    size_t itsLeft = 0;
    Deadline itsDeadline;
    CORBA::ULong itsFailureMinor = 0;
};

// An accepted connection: a reader thread that only queues, and replies written by dispatchers.
// Each message must come whole within Runtime::wholeMessageWithinMs, the first one counted from
// the connect and each later one from its first byte; between messages the peer may stay silent.
// Its descriptor is closed as soon as its reader ends.
class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
public:
    ServerConnection(int prmFd, std::string prmLocalAddress);
    ~ServerConnection();
    void start();
    // Ends the reader, also while it waits for room in the queue.
    void stop();
    // Makes room for another connection. prmTellPeer: no request of the peer is queued or being
    // served, and CloseConnection tells it so before the connection closes.
    void evict(bool prmTellPeer);
    void join();
    // Sends a whole message (in one or two parts); false when the connection is gone.
    bool send(const std::vector<uint8_t>& prmMessage);
    bool send(const std::vector<uint8_t>& prmHead, const std::vector<uint8_t>& prmBody);
    const std::string& localAddress() const { return itsLocalAddress; }
    bool finished() const { return itsFinished.load(); }
    bool stopping() const { return itsStopping.load(); }
    // Whether bytes of a message have come that the reader has not made a whole message of yet,
    // in its buffer or still in the socket.
    bool receiving() const;
    // Whether a request of the connection is queued or being served: each holds the connection,
    // beside its listener.
    bool requestsUnderWay() const { return weak_from_this().use_count() > 1; }
    // When a whole message last came, or a reply went; the connect before either.
    std::chrono::steady_clock::time_point lastActive() const {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(itsLastActive.load()));
    }

private:
    void readLoop();
    void markActive() { itsLastActive = std::chrono::steady_clock::now().time_since_epoch().count(); }
    // Sends a message without a body (CloseConnection, MessageError), waiting no longer than
    // prmDeadline for room in the socket.
    void sendNotice(MsgType prmType, const Deadline& prmDeadline);
    // Closes the descriptor once no message is being written on it (the reader's last step).
    void closeDescriptor();
    // -1 once closed. Closed with the write turn and the descriptor mutex held; written on with
    // the write turn, shut down and asked under the descriptor mutex, which is never held long.
    int itsFd;
    std::string itsLocalAddress;
    MessageReader itsReader;
    WriteTurn itsWriteTurn;
    mutable std::mutex itsFdMutex;
    std::thread itsThread;
    std::atomic<bool> itsFinished{false};
    std::atomic<bool> itsStopping{false};
    std::atomic<bool> itsReceiving{false};
    std::atomic<std::chrono::steady_clock::rep> itsLastActive{0};
};

struct IncomingRequest {
    std::shared_ptr<ServerConnection> connection;
    RequestHeader header;
    Message message;
    size_t argumentsAt = 0;  // position of the arguments in the body
};

class Listener {
public:
    Listener(int prmFd, std::string prmAddress, uint16_t prmPort);
    ~Listener();
    void stop();
    const std::string& address() const { return itsAddress; }
    uint16_t port() const { return itsPort; }

private:
    void acceptLoop();
    // Joins and forgets the connections whose reader has ended.
    void reapFinishedLocked();
    // At the bound, the connection that has been idle longest (one halfway through a message is
    // not idle; one with a request queued or being served only when no other is left) makes room
    // for a new one.
    void makeRoomLocked();
    int itsFd;
    std::string itsAddress;
    uint16_t itsPort;
    std::thread itsThread;
    std::mutex itsMutex;
    std::vector<std::shared_ptr<ServerConnection>> itsConnections;
    std::atomic<bool> itsStopping{false};
};

class Runtime {
public:
    static Runtime& instance();
    ~Runtime();

    // ---- settings
    std::atomic<uint32_t> maxMessageSize{64u * 1024 * 1024};
    // The build's RK_CALL_TIMEOUT_MS and RK_CONNECT_TIMEOUT_MS unless the environment chose
    // others at load (orb/Settings.h).
    std::atomic<uint32_t> callTimeoutMs;
    std::atomic<uint32_t> connectTimeoutMs;
    std::atomic<uint32_t> diagnostics{0};
    std::atomic<bool> collocated{false};
    std::atomic<bool> pingDuringBind{true};
    std::atomic<bool> noReconnectOnFailure{false};
    // Before a request is written on a reused connection, the socket is asked whether the peer
    // has closed it, unless the peer was heard from less than this long ago (ms). A peer that
    // vanishes within that time fails the call as COMPLETED_MAYBE, like a failure during a call.
    std::atomic<uint32_t> idleCheckAfterMs{10};
    // Bounds of the serving side: requests and bytes waiting in the queue (a reader waits for
    // room, so its peer is slowed down and nothing is lost), and accepted connections, each with
    // its reader thread (at the bound, the one idle longest makes room for a new one, so that
    // idle peers cannot keep a server's callbacks out).
    std::atomic<uint32_t> maxQueuedRequests{1024};
    std::atomic<uint64_t> maxQueuedBytes{64u * 1024 * 1024};
    std::atomic<uint32_t> maxServingConnections{64};
    // How long an accepted connection may take to send a whole message (ms; 0: no bound): the
    // first one from the connect, each later one from its first byte. A peer that does not
    // finish one within it is sent CloseConnection and its connection is closed.
    std::atomic<uint32_t> wholeMessageWithinMs{10000};
    uint32_t maxBody() const {
        return maxMessageSize.load() > kGiopHeaderSize ? maxMessageSize.load() - kGiopHeaderSize : 0;
    }

    // ---- client connections
    // The shared connection to host:port, opened when needed; null with prmMinor set on failure.
    std::shared_ptr<ClientConnection> connection(const std::string& prmHost, uint16_t prmPort, CORBA::ULong& prmMinor);
    void dropConnection(const std::shared_ptr<ClientConnection>& prmConnection);
    // Every proxy of a remote reference is a user of the channel to its host:port while it lives.
    void addChannelUser(const std::string& prmHost, uint16_t prmPort);
    void removeChannelUser(const std::string& prmHost, uint16_t prmPort);
    // Asked by one of the channel's users: closes the channel now when no other proxy uses it
    // and the asking one has no other holder (prmAskerShared false), else as soon as the last
    // proxy is gone. A channel is never closed under another proxy or holder, nor under a call
    // under way on it: a connection asked to close ends when its last call does.
    void closeChannel(const std::string& prmHost, uint16_t prmPort, bool prmAskerShared);

    // ---- serving side
    // The listener on a local address (opened when needed); null when it cannot listen.
    std::shared_ptr<Listener> listener(const std::string& prmLocalAddress);
    // Queues a request once there is room for it; false (nothing queued) when prmStopping is set
    // meanwhile. An empty queue always takes one request.
    bool queue(IncomingRequest&& prmRequest, const std::atomic<bool>& prmStopping);
    // Wakes readers that wait for room, so that they see their stop.
    void wakeQueueWriters();
    // The most requests queued at once since the last call (then starts again).
    size_t takeQueuePeak();
    bool pending();
    bool takeNext(int prmTimeoutMs, IncomingRequest& prmRequest);
    // Waits until a request is queued, wakeWaiters is called or the time-out passes.
    bool waitPending(int prmTimeoutMs);
    void wakeWaiters();
    std::string newObjectKey(const char* prmMarker);
    void registerServant(const std::string& prmKey, CORBA::Object* prmObject);
    void unregisterServant(const std::string& prmKey, CORBA::Object* prmObject);
    // A duplicate of the servant under prmKey, or null.
    CORBA::Object* findServant(const std::string& prmKey);
    bool servantExists(const std::string& prmKey);

    // ---- proxies: one per distinct remote reference
    // A duplicate of the proxy registered for the reference and marker, or null.
    CORBA::Object* findProxy(const std::string& prmIdentity);
    // Registers prmObject unless another live one is registered; answers the one to use (duplicated
    // when it is the other one).
    CORBA::Object* registerProxy(const std::string& prmIdentity, CORBA::Object* prmObject);
    void forgetProxy(CORBA::Object* prmObject);

    // ---- factories and the implementation table
    void addFactory(const std::string& prmMarker, CORBA::ProxyFactory* prmFactory);
    void removeFactory(CORBA::ProxyFactory* prmFactory);
    CORBA::ObjectFactoryClass* factory(const std::string& prmMarker);
    void recordImpl(const std::string& prmMarker, const std::string& prmRepoId);
    std::string repoIdOf(const std::string& prmMarker);
    std::string markerOf(const std::string& prmRepoId);

    // Makes (or finds) the proxy of a reference through the factory of prmMarker; answers the
    // interface pointer or null with the failure in prmEnvironment.
    void* proxyFor(const CORBA::ObjectReferenceImpl& prmReference, const char* prmMarker,
                   CORBA::Environment& prmEnvironment);

    // Stops listeners and connections (tests; also at exit).
    void shutdown();

private:
    Runtime();

    std::mutex itsClientMutex;
    std::condition_variable itsClientChanged;
    std::map<std::string, std::shared_ptr<ClientConnection>> itsClients;
    // The connection opened last to each server, which learns its successor (closed or not).
    std::map<std::string, std::weak_ptr<ClientConnection>> itsLastOpened;
    std::set<std::string> itsConnecting;
    struct ChannelUse {
        size_t users = 0;
        bool closeWhenUnused = false;
    };
    std::map<std::string, ChannelUse> itsChannelUse;
    // Takes the channel out of use and closes it (itsClientMutex held by the caller; the closing
    // itself happens after the caller has left it).
    std::shared_ptr<ClientConnection> takeChannelLocked(const std::string& prmKey);

    std::mutex itsListenerMutex;
    std::map<std::string, std::shared_ptr<Listener>> itsListeners;

    std::mutex itsQueueMutex;
    std::condition_variable itsQueueChanged;
    std::condition_variable itsQueueSpace;
    std::deque<IncomingRequest> itsQueue;
    uint64_t itsWakeCount = 0;  // raised by wakeWaiters
    uint64_t itsQueuedBytes = 0;
    size_t itsQueuePeak = 0;

    std::mutex itsServantMutex;
    std::unordered_map<std::string, CORBA::Object*> itsServants;
    std::atomic<uint64_t> itsNextKey{1};

    std::mutex itsProxyMutex;
    std::unordered_map<std::string, CORBA::Object*> itsProxies;
    std::unordered_map<CORBA::Object*, std::string> itsProxyIdentity;

    std::mutex itsTableMutex;
    std::vector<std::pair<std::string, CORBA::ProxyFactory*>> itsFactories;
    std::map<std::string, std::string> itsRepoIdByMarker;
    std::map<std::string, std::string> itsMarkerByRepoId;
};

// How many threads' default environments have ended so far.
uint64_t defaultEnvironmentsEnded();

// Adds one reference unless the count already reached 0 (object on its way out).
bool tryDuplicate(CORBA::Object* prmObject);

}  // namespace rk::orb
