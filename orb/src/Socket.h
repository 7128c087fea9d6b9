#pragma once
#include <cstdint>
#include <string>

namespace rk::orb {
// Connected TCP socket (Nagle off) or -1; prmLocalAddress gets the local address used.
int connectTo(const std::string& prmHost, uint16_t prmPort, std::string& prmLocalAddress);
std::string localAddressOf(int prmFd);
// Listening socket on prmAddress with a free port, or -1.
int listenOn(const std::string& prmAddress, uint16_t& prmPort);
bool peerClosed(int prmFd);
}  // namespace rk::orb
