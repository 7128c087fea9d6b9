#pragma once
#include <cstdint>
#include <string>

namespace rk::orb {
// Connected TCP socket (Nagle off, keep-alive on) or -1; prmLocalAddress gets the local address
// used. The connect ends after prmTimeoutMs (0: no time-out), with prmTimedOut set.
int connectTo(const std::string& prmHost, uint16_t prmPort, uint32_t prmTimeoutMs, std::string& prmLocalAddress,
              bool& prmTimedOut);
std::string localAddressOf(int prmFd);
// Listening socket on prmAddress with a free port, or -1.
int listenOn(const std::string& prmAddress, uint16_t& prmPort);
// Whether an idle connection was closed by its peer; prmCloseConnectionOut: whether it closed it
// with CloseConnection.
bool peerClosed(int prmFd, bool* prmCloseConnectionOut = nullptr);
}  // namespace rk::orb
