/*
 * Builds, sends and reads raw GIOP messages over plain sockets, and runs a server whose answers a
 * test scripts. A script usually pairs readRequest or readRaw with sendRaw of a message from one
 * of the make functions, which return the whole message as bytes. FakePeer accepts on one thread
 * and gives each connection a worker thread. The destructor ends accepting first, then the
 * workers, and closes the descriptors last.
 */
#pragma once
// A scripted GIOP peer on a free loopback port, and raw-socket helpers, for the ORB tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Loopback.h"
#include "orb/Cdr.h"
#include "orb/Giop.h"

namespace orbtest {

struct RawMessage {
    rk::orb::MessageHeader header;
    std::vector<uint8_t> body;
    rk::orb::CdrInput input() const {
        // GIOP counts CDR alignment from the start of the message, so the body is read as
        // beginning at offset kGiopHeaderSize, not 0.
        return rk::orb::CdrInput(body.data(), body.size(), header.littleEndian, rk::orb::kGiopHeaderSize);
    }
};

inline bool readExact(int prmFd, uint8_t* prmBuffer, size_t prmCount) {
    size_t got = 0;
    while (got < prmCount) {
        pollfd pfd{prmFd, POLLIN, 0};
        // The limit holds for each wait, not for the whole read: every piece that arrives starts
        // it anew.
        if (::poll(&pfd, 1, 60000) <= 0) return false;  // a test peer never waits longer
        const ssize_t n = ::recv(prmFd, prmBuffer + got, prmCount - got, 0);
        // TCP may deliver fewer bytes than asked: if 5 of 12 arrive, the next round asks for 7 at
        // offset 5. An end of stream in between gives false.
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

inline bool readRaw(int prmFd, RawMessage& prmMessage) {
    uint8_t header[12];
    if (!readExact(prmFd, header, 12) || !rk::orb::parseMessageHeader(header, prmMessage.header)) return false;
    prmMessage.body.resize(prmMessage.header.bodySize);
    return prmMessage.body.empty() || readExact(prmFd, prmMessage.body.data(), prmMessage.body.size());
}

// Reads one message and its request header; false when the connection ended first or the
// message is no request.
inline bool readRequest(int prmFd, rk::orb::RequestHeader& prmHeader) {
    RawMessage message;
    if (!readRaw(prmFd, message)) return false;
    rk::orb::CdrInput in = message.input();
    return rk::orb::readRequestHeader(in, prmHeader);
}

// MSG_NOSIGNAL keeps a connection already closed by the other side from ending the test process
// with SIGPIPE.
template <class Bytes>
void sendRaw(int prmFd, const Bytes& prmBytes) {
    ::send(prmFd, prmBytes.data(), prmBytes.size(), MSG_NOSIGNAL);
}

// A reply message: header, reply header, then what prmBody writes.
inline std::vector<uint8_t> makeReply(uint32_t prmRequestId, uint32_t prmStatus,
                                      const std::function<void(rk::orb::CdrOutput&)>& prmBody, bool prmLittle = true) {
    rk::orb::CdrOutput out(prmLittle);
    rk::orb::beginMessage(out, rk::orb::MsgType::Reply);
    rk::orb::writeReplyHeader(out, prmRequestId, prmStatus);
    if (prmBody) prmBody(out);
    // The header carries the body size, which is known only once the body is written, so this
    // comes last.
    rk::orb::finishMessage(out);
    return out.buffer();
}

inline std::vector<uint8_t> makeRequest(uint32_t prmRequestId, bool prmResponse, const std::string& prmKey,
                                        const std::string& prmOperation,
                                        const std::function<void(rk::orb::CdrOutput&)>& prmBody) {
    rk::orb::CdrOutput out;
    rk::orb::beginMessage(out, rk::orb::MsgType::Request);
    rk::orb::writeRequestHeader(out, {prmRequestId, prmResponse, prmKey, prmOperation});
    if (prmBody) prmBody(out);
    rk::orb::finishMessage(out);
    return out.buffer();
}

inline std::vector<uint8_t> makeLocateRequest(uint32_t prmRequestId, const std::string& prmKey) {
    rk::orb::CdrOutput out;
    rk::orb::beginMessage(out, rk::orb::MsgType::LocateRequest);
    out.writeULong(prmRequestId);
    out.writeOctetSequence(prmKey.data(), prmKey.size());
    rk::orb::finishMessage(out);
    return out.buffer();
}

inline std::vector<uint8_t> makeSimple(rk::orb::MsgType prmType) {
    rk::orb::CdrOutput out;
    rk::orb::beginMessage(out, prmType);
    rk::orb::finishMessage(out);
    return out.buffer();
}

// Listens on 127.0.0.1 and runs prmScript on every accepted connection, each on its own thread.
// The script gets the connection's number (0, 1, ...). Stopping the peer shuts every socket down.
class FakePeer {
public:
    using Script = std::function<void(int fd, int connection)>;
    explicit FakePeer(Script prmScript) : itsScript(std::move(prmScript)) {
        itsFd = listenLoopback(16, itsPort);
        // Started in the constructor body, when the socket listens and the members declared after
        // itsThread, which run() uses, are built.
        itsThread = std::thread([this] { run(); });
    }
    ~FakePeer() {
        // Once the accept thread is joined, neither list can grow, so the loops below can walk
        // them without the lock.
        stopAccepting();
        {
            std::lock_guard<std::mutex> guard(itsMutex);
            // Wakes scripts blocked in poll or recv, which would otherwise hold up the joins.
            for (int fd : itsConnections) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& thread : itsWorkers) thread.join();
        // Closed only after the joins, so that no running script holds a descriptor number the
        // system has given out again.
        for (int fd : itsConnections) ::close(fd);
        ::close(itsFd);
    }
    uint16_t port() const { return itsPort; }
    std::string host() const { return "127.0.0.1:" + std::to_string(itsPort); }
    int accepted() const { return itsAccepted.load(); }
    // From now on a connect is refused; the connections accepted so far go on.
    void stopAccepting() {
        // Set before the shutdown, so that a connection accepted at that moment is closed by run()
        // instead of reaching the script.
        itsStopping = true;
        ::shutdown(itsFd, SHUT_RDWR);
        // The check lets the destructor call this again after a test already has.
        if (itsThread.joinable()) itsThread.join();
    }

private:
    void run() {
        for (int n = 0;; ++n) {
            const int fd = ::accept(itsFd, nullptr, nullptr);
            if (fd < 0 || itsStopping) {
                if (fd >= 0) ::close(fd);
                return;
            }
            ++itsAccepted;
            std::lock_guard<std::mutex> guard(itsMutex);
            itsConnections.push_back(fd);
            itsWorkers.emplace_back([this, fd, n] {
                // Workers share this one script object, so state it captures needs its own
                // locking. The script must leave fd open, as the destructor still uses it.
                itsScript(fd, n);
                ::shutdown(fd, SHUT_RDWR);
            });
        }
    }
    Script itsScript;
    int itsFd;
    uint16_t itsPort = 0;
    std::thread itsThread;
    std::mutex itsMutex;
    std::vector<int> itsConnections;
    std::vector<std::thread> itsWorkers;
    std::atomic<bool> itsStopping{false};
    std::atomic<int> itsAccepted{0};
};

}  // namespace orbtest
