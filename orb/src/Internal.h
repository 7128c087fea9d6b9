#pragma once
// Private state of the run time: registries, connections, listeners and the incoming queue.
#include <sys/uio.h>

#include <atomic>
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
    ReadResult read(uint32_t prmMaxBody, Message& prmMessage, int prmTimeoutMs = -1);
    // Whether a message waiting in the buffer or the socket closes the connection: EOF, reset,
    // CloseConnection or MessageError. Never blocks.
    bool closingMessageWaiting();

private:
    // Receives at least one more byte into the buffer. 1 ok, 0 EOF, -1 error, -2 time-out.
    int fill(int prmTimeoutMs);
    int itsFd;
    std::vector<uint8_t> itsBuffer;
    size_t itsBegin = 0;
    size_t itsEnd = 0;
};

// Socket helpers.
// Sends everything; answers the bytes sent before a failure (all of them on success).
// The parts are used up on the way.
size_t writeAll(int prmFd, iovec* prmParts, size_t prmCount);
size_t writeAll(int prmFd, const uint8_t* prmFirst, size_t prmFirstSize, const uint8_t* prmSecond = nullptr,
                size_t prmSecondSize = 0);
void sendSimpleMessage(int prmFd, MsgType prmType);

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
    };
    // Sends one request (body already encoded, 8-aligned) and, when two-way, waits for its reply.
    Outcome call(const std::string& prmObjectKey, const std::string& prmOperation, const CdrOutput& prmBody,
                 bool prmResponseExpected);
    bool closed() const;
    // Whether the peer has closed the connection (checked without blocking when idle).
    bool peerHasClosed();
    void close();
    const std::string& host() const { return itsHost; }
    uint16_t port() const { return itsPort; }
    const std::string& localAddress() const { return itsLocalAddress; }

private:
    bool foundClosedLocked();
    void markClosedLocked(CORBA::ULong prmMinor);

    int itsFd;
    MessageReader itsReader;
    std::string itsHost;
    uint16_t itsPort;
    std::string itsLocalAddress;
    std::atomic<uint32_t> itsNextId{1};
    std::mutex itsWriteMutex;
    mutable std::mutex itsStateMutex;
    std::condition_variable itsChanged;
    bool itsClosed = false;
    CORBA::ULong itsClosedMinor = 0;
    bool itsReaderActive = false;
    struct Slot {
        bool done = false;
        Message reply;
    };
    std::unordered_map<uint32_t, Slot*> itsWaiting;
};

// An accepted connection: a reader thread that only queues, and replies written by dispatchers.
class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
public:
    ServerConnection(int prmFd, std::string prmLocalAddress)
        : itsFd(prmFd), itsLocalAddress(std::move(prmLocalAddress)), itsReader(prmFd) {}
    ~ServerConnection();
    void start();
    void stop();
    void join();
    // Sends a whole message (in one or two parts); false when the connection is gone.
    bool send(const std::vector<uint8_t>& prmMessage);
    bool send(const std::vector<uint8_t>& prmHead, const std::vector<uint8_t>& prmBody);
    const std::string& localAddress() const { return itsLocalAddress; }
    bool finished() const { return itsFinished.load(); }

private:
    void readLoop();
    int itsFd;
    std::string itsLocalAddress;
    MessageReader itsReader;
    std::mutex itsWriteMutex;
    std::thread itsThread;
    std::atomic<bool> itsFinished{false};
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
    std::atomic<uint32_t> callTimeoutMs{0};
    std::atomic<uint32_t> diagnostics{0};
    std::atomic<bool> collocated{false};
    std::atomic<bool> pingDuringBind{true};
    std::atomic<bool> noReconnectOnFailure{false};
    uint32_t maxBody() const { return maxMessageSize.load() > kGiopHeaderSize ? maxMessageSize.load() - kGiopHeaderSize : 0; }

    // ---- client connections
    // The shared connection to host:port, opened when needed; null with prmMinor set on failure.
    std::shared_ptr<ClientConnection> connection(const std::string& prmHost, uint16_t prmPort, CORBA::ULong& prmMinor);
    void dropConnection(const std::shared_ptr<ClientConnection>& prmConnection);
    void closeChannel(const std::string& prmHost, uint16_t prmPort);
    bool channelLost(const std::string& prmHost, uint16_t prmPort);

    // ---- serving side
    // The listener on a local address (opened when needed); null when it cannot listen.
    std::shared_ptr<Listener> listener(const std::string& prmLocalAddress);
    void queue(IncomingRequest&& prmRequest);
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
    Runtime() = default;

    std::mutex itsClientMutex;
    std::condition_variable itsClientChanged;
    std::map<std::string, std::shared_ptr<ClientConnection>> itsClients;
    std::set<std::string> itsConnecting;

    std::mutex itsListenerMutex;
    std::map<std::string, std::shared_ptr<Listener>> itsListeners;

    std::mutex itsQueueMutex;
    std::condition_variable itsQueueChanged;
    std::deque<IncomingRequest> itsQueue;
    uint64_t itsWakeCount = 0;  // raised by wakeWaiters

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

// Adds one reference unless the count already reached 0 (object on its way out).
bool tryDuplicate(CORBA::Object* prmObject);

}  // namespace rk::orb
