// Our ORB client against the omniORB echo server: null two-way call and 1 MiB sequence, and a
// raw TCP ping-pong of the same bytes as the null call.
#include <benchmark/benchmark.h>

#include <thread>

#include "FakePeer.h"
#include "OmniServer.h"
#include "OrbTestStubs.h"

using namespace orbtest;

namespace {

struct Fixture {
    Fixture() : server(unusedPort()) {
        OrbTest::registerOrbTest();
        echo = OrbTest::Echo::_bind(":EchoKey", server.host().c_str());
    }
    ~Fixture() { CORBA::release(echo); }
    OmniServer server;
    OrbTest::Echo* echo = nullptr;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_OurNullCall(benchmark::State& state) {
    OrbTest::Echo* echo = fixture().echo;
    echo->Null();
    for (auto _ : state) echo->Null();
}
BENCHMARK(BM_OurNullCall);

void BM_OurSequence1MiB(benchmark::State& state) {
    OrbTest::Echo* echo = fixture().echo;
    const std::vector<CORBA::Long> values(256 * 1024, 7);
    for (auto _ : state) benchmark::DoNotOptimize(echo->EchoLongs(values));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * 1024 * 1024);
}
BENCHMARK(BM_OurSequence1MiB);

// The same request and reply sizes as BM_OurNullCall, over a plain socket to a thread that
// answers each request.
void BM_RawTcpPingPong(benchmark::State& state) {
    const auto request = makeRequest(1, true, "EchoKey", "Null", nullptr);
    const auto reply = makeReply(1, 0, nullptr);
    FakePeer peer([&](int fd, int) {
        std::vector<uint8_t> buffer(request.size());
        while (readExact(fd, buffer.data(), buffer.size())) sendRaw(fd, reply);
    });
    const int fd = connectLoopback(peer.port());
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::vector<uint8_t> buffer(reply.size());
    for (auto _ : state) {
        sendRaw(fd, request);
        readExact(fd, buffer.data(), buffer.size());
    }
    ::close(fd);
}
BENCHMARK(BM_RawTcpPingPong);

}  // namespace

BENCHMARK_MAIN();
