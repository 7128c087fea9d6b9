// omniORB's own client against the same omniORB echo server, for comparison with orb_bench.
#include <benchmark/benchmark.h>
#include <omniORB4/CORBA.h>

#include <vector>

#include "Loopback.h"
#include "OmniServer.h"
#include "OrbTest.hh"

using namespace orbtest;

namespace {

struct Fixture {
    Fixture() : server(unusedPort()) {
        int argc = 0;
        orb = CORBA::ORB_init(argc, nullptr);
        const std::string corbaloc = "corbaloc::1.0@" + server.host() + "/EchoKey";
        CORBA::Object_var object = orb->string_to_object(corbaloc.c_str());
        echo = OrbTest::Echo::_narrow(object);
    }
    OmniServer server;
    CORBA::ORB_var orb;
    OrbTest::Echo_var echo;
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_OmniNullCall(benchmark::State& state) {
    OrbTest::Echo_ptr echo = fixture().echo;
    echo->Null();
    for (auto _ : state) echo->Null();
}
BENCHMARK(BM_OmniNullCall);

void BM_OmniSequence1MiB(benchmark::State& state) {
    OrbTest::Echo_ptr echo = fixture().echo;
    OrbTest::LongSeq values;
    values.length(256 * 1024);
    for (CORBA::ULong i = 0; i < values.length(); ++i) values[i] = 7;
    for (auto _ : state) {
        OrbTest::LongSeq_var echoed = echo->EchoLongs(values);
        benchmark::DoNotOptimize(echoed->length());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * 1024 * 1024);
}
BENCHMARK(BM_OmniSequence1MiB);

}  // namespace

BENCHMARK_MAIN();
