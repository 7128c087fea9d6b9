#pragma once
// The echo server a benchmark talks to: the one named by ORB_BENCH_SERVER ("host:port"), so that
// two clients can be compared against one running server, or else one started for this run.
#include <cstdlib>
#include <memory>
#include <string>

#include "Loopback.h"
#include "OmniServer.h"

namespace orbtest {

class EchoServerFor {
public:
    EchoServerFor() {
        const char* given = std::getenv("ORB_BENCH_SERVER");
        if (given != nullptr && *given != '\0') {
            itsHost = given;
        } else {
            itsOwn = std::make_unique<OmniServer>(unusedPort());
            itsHost = itsOwn->host();
        }
    }
    // "host:port"
    const std::string& host() const { return itsHost; }

private:
    std::unique_ptr<OmniServer> itsOwn;
    std::string itsHost;
};

// The payloads of the sequence benchmarks.
constexpr size_t kStringCount = 16;
constexpr size_t kStringLength = 63;  // 64 bytes with the NUL: 1 KiB in all
constexpr size_t kLongs64KiB = 64 * 1024 / 4;
constexpr size_t kLongs1MiB = 1024 * 1024 / 4;

}  // namespace orbtest
