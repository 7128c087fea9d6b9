#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>

#include <algorithm>
#include <climits>

#include "Internal.h"
#include "Socket.h"

namespace rk::orb {

namespace {

// Waits until prmFd is ready for prmEvents; false when the deadline passed first.
bool waitReady(int prmFd, short prmEvents, const Deadline& prmDeadline) {
    if (!prmDeadline.set()) return true;
    for (;;) {
        pollfd pfd{prmFd, prmEvents, 0};
        const int rc = ::poll(&pfd, 1, prmDeadline.pollMs());
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) return true;  // let the call itself report the error
    }
}

std::string addressText(const sockaddr_storage& prmAddress) {
    char text[INET6_ADDRSTRLEN] = {};
    if (prmAddress.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(prmAddress).sin_addr, text, sizeof text);
    } else if (prmAddress.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(prmAddress);
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
            ::inet_ntop(AF_INET, &in6.sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        }
    }
    return text;
}

}  // namespace

namespace {
constexpr size_t kReadBuffer = 64 * 1024;
constexpr size_t kFirstPart = 256;
constexpr size_t kPooledBuffers = 4;
constexpr size_t kLargestPooled = 16 * 1024 * 1024;
constexpr size_t kSmallestPooled = 256;
thread_local std::vector<ByteBuffer> tlsBuffers;
thread_local std::vector<std::vector<uint8_t>> tlsOutputBuffers;

template <class Buffer>
Buffer takeFrom(std::vector<Buffer>& prmPool) {
    if (prmPool.empty()) return {};
    Buffer buffer = std::move(prmPool.back());
    prmPool.pop_back();
    buffer.clear();
    return buffer;
}

template <class Buffer>
void giveTo(std::vector<Buffer>& prmPool, Buffer&& prmBuffer) {
    if (prmBuffer.capacity() < kSmallestPooled || prmBuffer.capacity() > kLargestPooled) return;
    if (prmPool.size() < kPooledBuffers) {
        prmPool.push_back(std::move(prmBuffer));
        return;
    }
    // Keep the largest ones.
    auto smallest = std::min_element(prmPool.begin(), prmPool.end(),
                                     [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
    if (smallest->capacity() < prmBuffer.capacity()) *smallest = std::move(prmBuffer);
}
}  // namespace

ByteBuffer takeBuffer() { return takeFrom(tlsBuffers); }
void giveBuffer(ByteBuffer&& prmBuffer) { giveTo(tlsBuffers, std::move(prmBuffer)); }
std::vector<uint8_t> takeOutputBuffer() {
    std::vector<uint8_t> buffer = takeFrom(tlsOutputBuffers);
    if (buffer.capacity() == 0) buffer.reserve(kSmallestPooled);
    return buffer;
}
void giveBuffer(std::vector<uint8_t>&& prmBuffer) { giveTo(tlsOutputBuffers, std::move(prmBuffer)); }

MessageReader::MessageReader(int prmFd) : itsFd(prmFd), itsBuffer(kReadBuffer) {}

int MessageReader::fill(const Deadline& prmDeadline) {
    if (itsBegin == itsEnd) {
        itsBegin = itsEnd = 0;
    } else if (itsEnd == itsBuffer.size()) {
        std::memmove(itsBuffer.data(), itsBuffer.data() + itsBegin, itsEnd - itsBegin);
        itsEnd -= itsBegin;
        itsBegin = 0;
    }
    const ssize_t n = receive(itsBuffer.data() + itsEnd, itsBuffer.size() - itsEnd, prmDeadline);
    if (n > 0) itsEnd += static_cast<size_t>(n);
    return n > 0 ? 1 : static_cast<int>(n);
}

ssize_t MessageReader::receive(uint8_t* prmInto, size_t prmSize, const Deadline& prmDeadline) {
    using std::chrono::microseconds;
    for (;;) {
        microseconds wanted{0};
        if (prmDeadline.set()) {
            const auto left = std::chrono::ceil<microseconds>(prmDeadline.at() - std::chrono::steady_clock::now());
            if (left.count() <= 0) return -2;
            // The time-out set for an earlier wait stays unless it would let this one run
            // clearly past the deadline: the common call changes nothing on the socket.
            wanted = itsReceiveTimeout.count() > 0 && itsReceiveTimeout <= left + kReceiveTimeoutSlack
                         ? itsReceiveTimeout
                         : left;
        }
        if (wanted != itsReceiveTimeout) {
            const timeval limit{static_cast<time_t>(wanted.count() / 1000000),
                                static_cast<suseconds_t>(wanted.count() % 1000000)};
            if (::setsockopt(itsFd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return -1;
            itsReceiveTimeout = wanted;
        }
        const ssize_t n = ::recv(itsFd, prmInto, prmSize, 0);
        if (n >= 0) return n;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!prmDeadline.set()) return -1;
            // The time-out passed: either the deadline did, or a time-out set for an earlier
            // deadline was shorter than this one; the next round sets what is left. (A socket
            // made non-blocking by its owner is waited on here.)
            itsReceiveTimeout = microseconds{-1};
            if (!waitReady(itsFd, POLLIN, prmDeadline)) return -2;
            continue;
        }
        if (errno != EINTR) return -1;
    }
}

ReadResult MessageReader::read(uint32_t prmMaxBody, Message& prmMessage, const Deadline& prmDeadline) {
    const ReadResult result = readStart(prmMaxBody, prmMessage, prmDeadline);
    return result == ReadResult::Ok ? readRest(prmMessage, prmDeadline) : result;
}

ReadResult MessageReader::readStart(uint32_t prmMaxBody, Message& prmMessage, const Deadline& prmDeadline) {
    while (itsEnd - itsBegin < kGiopHeaderSize) {
        const bool nothingYet = itsEnd == itsBegin;
        const int rc = fill(prmDeadline);
        if (rc == 0) return nothingYet ? ReadResult::Eof : ReadResult::Error;
        if (rc == -2) return ReadResult::TimedOut;
        if (rc < 0) return ReadResult::Error;
    }
    if (!parseMessageHeader(itsBuffer.data() + itsBegin, prmMessage.header)) return ReadResult::Malformed;
    if (prmMessage.header.bodySize > prmMaxBody) return ReadResult::TooLarge;
    itsBegin += kGiopHeaderSize;
    const size_t size = prmMessage.header.bodySize;
    // The first bytes of the body (a reply's header) come whole with the first part.
    while (itsEnd - itsBegin < std::min(size, kFirstPart)) {
        const int rc = fill(prmDeadline);
        if (rc == -2) return ReadResult::TimedOut;
        if (rc <= 0) return ReadResult::Error;
    }
    const size_t buffered = std::min(size, itsEnd - itsBegin);
    const size_t first = std::min(size, std::max(buffered, kReadBuffer));
    if (prmMessage.body.capacity() < first) prmMessage.body = takeBuffer();
    prmMessage.body.resize(buffered);
    if (buffered != 0) std::memcpy(prmMessage.body.data(), itsBuffer.data() + itsBegin, buffered);
    itsBegin += buffered;
    itsLeft = size - buffered;
    return ReadResult::Ok;
}

ReadResult MessageReader::readRest(Message& prmMessage, const Deadline& prmDeadline) {
    size_t got = prmMessage.body.size();
    const size_t size = got + itsLeft;
    // The header alone is no reason to allocate: the body grows (doubling) as its bytes arrive.
    prmMessage.body.resize(std::min(size, std::max({got, kReadBuffer, prmMessage.body.capacity()})));
    while (got < size) {
        if (got == prmMessage.body.size()) prmMessage.body.resize(std::min(size, 2 * got));
        const ssize_t n = receive(prmMessage.body.data() + got, prmMessage.body.size() - got, prmDeadline);
        if (n == -2) return ReadResult::TimedOut;
        if (n <= 0) return ReadResult::Error;
        got += static_cast<size_t>(n);
        itsLeft -= static_cast<size_t>(n);
    }
    prmMessage.body.resize(size);
    return ReadResult::Ok;
}

ReadResult MessageReader::readInto(uint8_t* prmInto, size_t prmSize, const Deadline& prmDeadline) {
    if (prmSize > itsLeft) return ReadResult::Malformed;
    // While bytes of the message are left, the buffer holds none of them (readStart took them all).
    size_t got = 0;
    while (got < prmSize) {
        const ssize_t n = receive(prmInto + got, prmSize - got, prmDeadline);
        if (n == -2) return ReadResult::TimedOut;
        if (n <= 0) return ReadResult::Error;
        got += static_cast<size_t>(n);
        itsLeft -= static_cast<size_t>(n);
    }
    return ReadResult::Ok;
}

bool MessageReader::waitForInput(const Deadline& prmDeadline) {
    if (itsEnd != itsBegin) return true;
    for (;;) {
        pollfd pfd{itsFd, POLLIN, 0};
        const int rc = ::poll(&pfd, 1, prmDeadline.pollMs());
        if (rc > 0) return true;
        if (rc == 0 || errno != EINTR) return false;
    }
}

bool MessageReader::closingMessageWaiting(bool prmAskSocket, bool* prmCloseConnectionOut) {
    if (prmCloseConnectionOut != nullptr) *prmCloseConnectionOut = false;
    if (itsEnd == itsBegin) return prmAskSocket && peerClosed(itsFd, prmCloseConnectionOut);
    if (itsEnd - itsBegin < 8) return false;
    const uint8_t* header = itsBuffer.data() + itsBegin;
    if (std::memcmp(header, "GIOP", 4) != 0) return false;
    const bool closeConnection = header[7] == static_cast<uint8_t>(MsgType::CloseConnection);
    if (prmCloseConnectionOut != nullptr) *prmCloseConnectionOut = closeConnection;
    return closeConnection || header[7] == static_cast<uint8_t>(MsgType::MessageError);
}

namespace {
// A message larger than kLeadAbove goes out in two sends: its first kLeadBytes alone, then the
// rest. The peer gets the header at once and can set up for the body while the bulk is still
// being copied into the socket; sent whole, the header would leave only with the first full
// segment of the bulk.
constexpr size_t kLeadAbove = 128 * 1024;
constexpr size_t kLeadBytes = 8 * 1024;
}  // namespace

size_t writeAll(int prmFd, iovec* prmParts, size_t prmCount, const Deadline& prmDeadline) {
    // With a deadline the socket is never waited on inside sendmsg, only in poll.
    const int flags = MSG_NOSIGNAL | (prmDeadline.set() ? MSG_DONTWAIT : 0);
    size_t sent = 0;
    while (prmCount != 0 && prmParts->iov_len == 0) --prmCount, ++prmParts;
    while (prmCount != 0 && prmParts[prmCount - 1].iov_len == 0) --prmCount;
    size_t total = 0;
    for (size_t i = 0; i < prmCount; ++i) total += prmParts[i].iov_len;
    size_t leadLeft = total > kLeadAbove ? kLeadBytes : 0;  // bytes of the lead piece still to send
    while (prmCount != 0) {
        // This send's parts: all of them, or those that hold the rest of the lead piece, the last
        // of them cut short until the send returns (the message is longer than its lead piece).
        size_t count = prmCount;
        size_t fullLength = 0;
        if (leadLeft != 0) {
            size_t before = 0;
            count = 0;
            while (before + prmParts[count].iov_len < leadLeft) before += prmParts[count++].iov_len;
            fullLength = prmParts[count].iov_len;
            prmParts[count++].iov_len = leadLeft - before;
        }
        ssize_t n;
        if (count == 1) {
            n = ::send(prmFd, prmParts->iov_base, prmParts->iov_len, flags);
        } else {
            msghdr message{};
            message.msg_iov = prmParts;
            message.msg_iovlen = std::min<size_t>(count, IOV_MAX);
            n = ::sendmsg(prmFd, &message, flags);
        }
        if (leadLeft != 0) prmParts[count - 1].iov_len = fullLength;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitReady(prmFd, POLLOUT, prmDeadline)) break;
            continue;
        }
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
        leadLeft -= std::min(leadLeft, static_cast<size_t>(n));
        // Drop the parts that went out; the next send continues inside a part sent in part.
        size_t done = static_cast<size_t>(n);
        while (prmCount != 0 && done >= prmParts->iov_len) {
            done -= prmParts->iov_len;
            --prmCount;
            ++prmParts;
        }
        if (prmCount != 0) {
            prmParts->iov_base = static_cast<uint8_t*>(prmParts->iov_base) + done;
            prmParts->iov_len -= done;
        }
    }
    return sent;
}

size_t writeAll(int prmFd, const uint8_t* prmFirst, size_t prmFirstSize, const uint8_t* prmSecond, size_t prmSecondSize,
                const Deadline& prmDeadline) {
    iovec parts[2] = {{const_cast<uint8_t*>(prmFirst), prmFirstSize}, {const_cast<uint8_t*>(prmSecond), prmSecondSize}};
    return writeAll(prmFd, parts, prmSecondSize != 0 ? 2 : 1, prmDeadline);
}

void sendSimpleMessage(int prmFd, MsgType prmType, const Deadline& prmDeadline) {
    CdrOutput out;
    beginMessage(out, prmType);
    finishMessage(out);
    writeAll(prmFd, out.data(), out.size(), nullptr, 0, prmDeadline);
}

namespace {

// Connects prmFd (non-blocking meanwhile) within the deadline. 0 done, -1 failed, -2 time-out.
int connectWithin(int prmFd, const sockaddr* prmAddress, socklen_t prmLength, const Deadline& prmDeadline) {
    const int flags = ::fcntl(prmFd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(prmFd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    int rc = ::connect(prmFd, prmAddress, prmLength);
    if (rc != 0 && errno == EINPROGRESS) {
        for (;;) {
            pollfd pfd{prmFd, POLLOUT, 0};
            const int ready = ::poll(&pfd, 1, prmDeadline.pollMs());
            if (ready == 0) return -2;
            if (ready > 0) break;
            if (errno != EINTR) return -1;
        }
        int error = 0;
        socklen_t size = sizeof error;
        rc = ::getsockopt(prmFd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 ? 0 : -1;
    } else if (rc != 0) {
        return -1;
    }
    if (rc != 0 || ::fcntl(prmFd, F_SETFL, flags) != 0) return -1;
    return 0;
}

// Keep-alive probes notice a peer that went away without a word well before the call time-out.
constexpr int kKeepAliveIdleSeconds = 60;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 6;

void tuneClientSocket(int prmFd) {
    const int on = 1;
    ::setsockopt(prmFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(prmFd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(prmFd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
    ::setsockopt(prmFd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds, sizeof kKeepAliveIntervalSeconds);
    ::setsockopt(prmFd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
}

}  // namespace

int connectTo(const std::string& prmHost, uint16_t prmPort, uint32_t prmTimeoutMs, std::string& prmLocalAddress,
              bool& prmTimedOut) {
    prmTimedOut = false;
    const Deadline deadline = Deadline::after(prmTimeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(prmPort);
    if (::getaddrinfo(prmHost.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) return -1;
    int fd = -1;
    for (addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
        fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
        if (fd < 0) continue;
        const int rc = connectWithin(fd, candidate->ai_addr, candidate->ai_addrlen, deadline);
        if (rc == 0) break;
        ::close(fd);
        fd = -1;
        // The time-out is for the whole connect, every address of the host together.
        if (rc == -2) {
            prmTimedOut = true;
            break;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) return -1;
    tuneClientSocket(fd);
    prmLocalAddress = localAddressOf(fd);
    return fd;
}

std::string localAddressOf(int prmFd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(prmFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    return addressText(address);
}

int listenOn(const std::string& prmAddress, uint16_t& prmPort) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (::getaddrinfo(prmAddress.c_str(), "0", &hints, &found) != 0 || found == nullptr) return -1;
    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0 || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 64) != 0) {
        if (fd >= 0) ::close(fd);
        ::freeaddrinfo(found);
        return -1;
    }
    ::freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    prmPort = bound.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port)
                                         : ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
    return fd;
}

// Whether an idle connection was closed by its peer: EOF, reset, or an unsolicited
// CloseConnection / MessageError waiting to be read.
bool peerClosed(int prmFd, bool* prmCloseConnectionOut) {
    if (prmCloseConnectionOut != nullptr) *prmCloseConnectionOut = false;
    uint8_t peek[kGiopHeaderSize];
    const ssize_t n = ::recv(prmFd, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    if (n < 8 || std::memcmp(peek, "GIOP", 4) != 0) return false;
    const bool closeConnection = peek[7] == static_cast<uint8_t>(MsgType::CloseConnection);
    if (prmCloseConnectionOut != nullptr) *prmCloseConnectionOut = closeConnection;
    return closeConnection || peek[7] == static_cast<uint8_t>(MsgType::MessageError);
}

}  // namespace rk::orb
