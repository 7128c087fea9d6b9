// Our ORB client against the omniORB echo server: null two-way call, a 1 KiB string sequence,
// 64 KiB and 1 MiB long sequences, and a raw TCP ping-pong of the same bytes as the null call.
// compare_with_omniorb.sh runs it alternately with orb_omni_bench (same benchmark names).
#include <benchmark/benchmark.h>

#include <thread>

#include "EchoServerFor.h"
#include "FakePeer.h"
#include "OrbTestStubs.h"

using namespace orbtest;

namespace {

struct Fixture {
    Fixture() {
        OrbTest::registerOrbTest();
        echo = OrbTest::Echo::_bind(":EchoKey", server.host().c_str());
    }
    ~Fixture() { CORBA::release(echo); }
    EchoServerFor server;
    OrbTest::Echo* echo = nullptr;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_NullCall(benchmark::State& state) {
    OrbTest::Echo* echo = fixture().echo;
    echo->Null();
    for (auto _ : state) echo->Null();
}
BENCHMARK(BM_NullCall);

void BM_StringSeq1KiB(benchmark::State& state) {
    OrbTest::Echo* echo = fixture().echo;
    const std::string text(kStringLength, 's');
    _IDL_SEQUENCE_string values(kStringCount);
    values.length(kStringCount);
    for (CORBA::ULong i = 0; i < kStringCount; ++i) values[i] = text.c_str();
    for (auto _ : state) {
        _IDL_SEQUENCE_string* echoed = echo->EchoStrings(values);
        benchmark::DoNotOptimize(echoed);
        delete echoed;
    }
}
BENCHMARK(BM_StringSeq1KiB);

void BM_LongSeq(benchmark::State& state, size_t prmCount) {
    OrbTest::Echo* echo = fixture().echo;
    const std::vector<CORBA::Long> values(prmCount, 7);
    for (auto _ : state) benchmark::DoNotOptimize(echo->EchoLongs(values));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * prmCount * 4));
}
BENCHMARK_CAPTURE(BM_LongSeq, 64KiB, kLongs64KiB);
BENCHMARK_CAPTURE(BM_LongSeq, 1MiB, kLongs1MiB);

// The same request and reply sizes as BM_NullCall, over a plain socket to a thread that
// answers each request.
void BM_RawTcpNullCall(benchmark::State& state) {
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
BENCHMARK(BM_RawTcpNullCall);

}  // namespace

BENCHMARK_MAIN();
