// The reference server: a session that holds 1,000 or 100,000 objects releases
// them one by one through the library. A release finds its object by its ID, so
// its cost per object should not grow with what else is live (last / first <= 1.5).
//
//   testserver_release_bench [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <vector>

#include "RavikAPI.h"
#include "RecordFields.h"
#include "TestServerProcess.h"

namespace {

void ReleaseEveryObjectOfASession(benchmark::State& prmState) {
    const auto count = static_cast<size_t>(prmState.range(0));
    rk::testing::TestServerProcess server;
    if (!server.Start() || !server.Control("log off").ok) {
        prmState.SkipWithError("the reference server did not start");
        return;
    }
    const RKSERVER_HDL serverHdl = RKConnectServer(server.Host().c_str(), server.Name().c_str());
    const RKSESSION_HDL session = RKCreateSession(serverHdl, "admin", "secret", "Demo", "");
    const RKTRN_HDL root = RKGetRootTrn(session);
    RecordField number = rk::testing::IntegerField(1);
    const RKOBJECT_HDL order = RKFindObject(root, "Order", RKMakeNewCondition("Number", RK_OPR_EQUAL, &number, 0));
    const int32_t id = order != 0 ? RKGetRecordID(order) : -1;
    RKReleaseObject(order);
    std::vector<RKOBJECT_HDL> objects(count);
    bool failed = id < 0;
    for (auto _ : prmState) {
        prmState.PauseTiming();
        for (auto& object : objects) failed |= (object = RKGetObject(root, id)) == 0;
        prmState.ResumeTiming();
        for (const RKOBJECT_HDL object : objects) failed |= RKReleaseObject(object) != 0;
    }
    if (failed) prmState.SkipWithError("an object was not got or released");
    prmState.SetItemsProcessed(prmState.iterations() * static_cast<int64_t>(count));
    RKReleaseSession(session);
    RKDisconnectServer(serverHdl);
}
BENCHMARK(ReleaseEveryObjectOfASession)
    ->Arg(1000)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
