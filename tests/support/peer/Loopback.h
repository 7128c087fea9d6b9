#pragma once
// Loopback sockets for the ORB tests and benchmarks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace orbtest {

inline int connectLoopback(uint16_t prmPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(prmPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A port on which nothing listens (bound once, then closed).
inline uint16_t unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A socket listening on a free loopback port (given in prmPort).
inline int listenLoopback(int prmBacklog, uint16_t& prmPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, prmBacklog);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    prmPort = ntohs(address.sin_port);
    return fd;
}

// A loopback peer that never answers a connect: a listening socket whose accept queue is full
// (filled by connections nobody accepts), so that the kernel drops every further SYN. close()
// lets later connects be refused at once.
class SilentPeer {
public:
    SilentPeer() {
        itsFd = listenLoopback(0, itsPort);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(itsPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Connect until one connect gets no answer: from then on the queue is full.
        for (int i = 0; i < 8 && !itsFull; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            itsFillers.push_back(fd);
            pollfd pfd{fd, POLLOUT, 0};
            itsFull = ::poll(&pfd, 1, 500) == 0;
        }
    }
    ~SilentPeer() {
        close();
        for (int fd : itsFillers) ::close(fd);
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    bool full() const { return itsFull; }
    uint16_t port() const { return itsPort; }
    std::string host() const { return "127.0.0.1:" + std::to_string(itsPort); }
    void close() {
        if (itsFd >= 0) ::close(itsFd);
        itsFd = -1;
    }
    // Connects of this machine to the peer that still wait for an answer (the one filler
    // that found the queue full among them).
    int waitingConnects() const {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        char remote[16];
        std::snprintf(remote, sizeof remote, "0100007F:%04X", itsPort);
        int count = 0;
        std::getline(table, line);
        while (std::getline(table, line)) {
            // "sl local rem st ...": state 02 is SYN_SENT.
            if (line.find(std::string(remote) + " 02 ") != std::string::npos) ++count;
        }
        return count;
    }

private:
    int itsFd = -1;
    uint16_t itsPort = 0;
    bool itsFull = false;
    std::vector<int> itsFillers;
};

}  // namespace orbtest
