// omniORB's own client against the same omniORB echo server, for comparison with orb_bench
// (same benchmark names and payloads).
#include <benchmark/benchmark.h>
#include <omniORB4/CORBA.h>

#include <vector>

#include "EchoServerFor.h"
#include "OrbTest.hh"

using namespace orbtest;

namespace {

// Times calls to an Echo object through omniORB's client: an empty call, a string sequence and two
// sizes of long sequence. The benchmarks share one Fixture, made on first use. Its member order
// matters: the server is up before the reference is made, and the reference is released before the
// server goes.
struct Fixture {
    Fixture() {
        int argc = 0;
        orb = CORBA::ORB_init(argc, nullptr);
        const std::string corbaloc = "corbaloc::1.0@" + server.host() + "/EchoKey";
        CORBA::Object_var object = orb->string_to_object(corbaloc.c_str());
        echo = OrbTest::Echo::_narrow(object);
    }
    EchoServerFor server;
    CORBA::ORB_var orb;
    OrbTest::Echo_var echo;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_NullCall(benchmark::State& state) {
    OrbTest::Echo_ptr echo = fixture().echo;
    // omniORB connects on the first call, so this one keeps the connection setup out of the
    // timing.
    echo->Null();
    for (auto _ : state) echo->Null();
}
BENCHMARK(BM_NullCall);

void BM_StringSeq1KiB(benchmark::State& state) {
    OrbTest::Echo_ptr echo = fixture().echo;
    const std::string text(kStringLength, 's');
    OrbTest::StringSeq values;
    values.length(kStringCount);
    for (CORBA::ULong i = 0; i < kStringCount; ++i) values[i] = text.c_str();
    for (auto _ : state) {
        // The _var frees the returned sequence at the end of each iteration.
        OrbTest::StringSeq_var echoed = echo->EchoStrings(values);
        benchmark::DoNotOptimize(echoed->length());
    }
}
BENCHMARK(BM_StringSeq1KiB);

void BM_LongSeq(benchmark::State& state, size_t prmCount) {
    OrbTest::Echo_ptr echo = fixture().echo;
    OrbTest::LongSeq values;
    values.length(static_cast<CORBA::ULong>(prmCount));
    for (CORBA::ULong i = 0; i < values.length(); ++i) values[i] = 7;
    for (auto _ : state) {
        OrbTest::LongSeq_var echoed = echo->EchoLongs(values);
        benchmark::DoNotOptimize(echoed->length());
    }
    // Counts request and reply, 4 bytes a long: 16,384 longs make 131,072 bytes per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * prmCount * 4));
}
BENCHMARK_CAPTURE(BM_LongSeq, 64KiB, kLongs64KiB);
BENCHMARK_CAPTURE(BM_LongSeq, 1MiB, kLongs1MiB);

}  // namespace

BENCHMARK_MAIN();
