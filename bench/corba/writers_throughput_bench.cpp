// Eight application threads, each with a session of its own on the reference
// server, repeat a unit of work: start a sub-transaction, find an order by its
// number (or take it by its record ID), write its quantity, commit. With 100 to
// 100,000 orders in the table (the server's "seed" command), the units committed
// per second show how the server's throughput follows the size of its data: a
// find reads the whole table, a write and a commit only what they change.
//
//   corba_writers_throughput_bench [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RavikAPI.h"
#include "RecordFields.h"
#include "TestServerProcess.h"

namespace {

constexpr int kWriters = 8;
constexpr int kUnitsPerWriter = 25;
constexpr int32_t kDemoOrders = 2;

// The record ID of the order numbered prmNumber, by a find.
int32_t OrderId(RKTRN_HDL prmTrn, int32_t prmNumber) {
    RecordField number = rk::testing::IntegerField(prmNumber);
    const RKOBJECT_HDL order = RKFindObject(prmTrn, "Order", RKMakeNewCondition("Number", RK_OPR_EQUAL, &number, 0));
    const int32_t id = order != 0 ? RKGetRecordID(order) : -1;
    RKReleaseObject(order);
    return id;
}

// One unit of work on the order numbered prmNumber, found by its number or taken
// by its record ID (prmFirstId + prmNumber: the seed numbers its orders in turn);
// true when it committed.
bool SellOnce(RKTRN_HDL prmRoot, int32_t prmNumber, int32_t prmFirstId) {
    const RKTRN_HDL sub = RKStartTransaction(prmRoot, 0, "unit");
    if (sub == 0) return false;
    RecordField number = rk::testing::IntegerField(prmNumber);
    const RKOBJECT_HDL order = prmFirstId == 0
                                   ? RKFindObject(sub, "Order", RKMakeNewCondition("Number", RK_OPR_EQUAL, &number, 0))
                                   : RKGetObject(sub, prmFirstId + prmNumber);
    const RecordField quantity = rk::testing::IntegerField(prmNumber % 17 + 1);
    const bool written = order != 0 && RKSetValue(order, "Quantity", &quantity) == 0;
    RKReleaseObject(order);
    const bool committed = written && RKCommit(sub, 1, 0, nullptr, 0) == 0;
    RKReleaseTransaction(sub);
    return committed;
}

void EightWritersUnitsOfWork(benchmark::State& prmState, bool prmByFind) {
    const auto orders = static_cast<int32_t>(prmState.range(0));
    rk::testing::TestServerProcess server;
    if (!server.Start() || !server.Control("log off").ok ||
        !server.Control("seed Demo " + std::to_string(orders - kDemoOrders)).ok) {
        prmState.SkipWithError("the reference server did not start or seed");
        return;
    }
    const RKSERVER_HDL serverHdl = RKConnectServer(server.Host().c_str(), server.Name().c_str());
    std::vector<RKSESSION_HDL> sessions;
    for (int k = 0; k < kWriters; ++k) sessions.push_back(RKCreateSession(serverHdl, "admin", "secret", "Demo", ""));
    // The seeded orders are numbered from kDemoOrders + 1 on, and their IDs follow one another.
    const int32_t firstId = prmByFind ? 0 : OrderId(RKGetRootTrn(sessions[0]), kDemoOrders + 1) - (kDemoOrders + 1);
    std::atomic<int> failed{0};
    int32_t round = 0;
    for (auto _ : prmState) {
        std::vector<std::thread> writers;
        for (int k = 0; k < kWriters; ++k)
            writers.emplace_back([&, k, round] {
                const RKTRN_HDL root = RKGetRootTrn(sessions[static_cast<size_t>(k)]);
                // Each writer its own orders: the units do not conflict.
                for (int unit = 0; unit < kUnitsPerWriter; ++unit) {
                    const int32_t seeded = orders - kDemoOrders;
                    const int32_t number = kDemoOrders + 1 + (k + kWriters * (unit + kUnitsPerWriter * round)) % seeded;
                    if (!SellOnce(root, number, firstId)) ++failed;
                }
            });
        for (auto& writer : writers) writer.join();
        ++round;
    }
    if (failed.load() != 0) prmState.SkipWithError("a unit of work failed");
    prmState.SetItemsProcessed(prmState.iterations() * kWriters * kUnitsPerWriter);
    for (const RKSESSION_HDL session : sessions) RKReleaseSession(session);
    RKDisconnectServer(serverHdl);
}
void BM_EightWritersFindWriteCommit(benchmark::State& prmState) { EightWritersUnitsOfWork(prmState, true); }
void BM_EightWritersWriteByIdCommit(benchmark::State& prmState) { EightWritersUnitsOfWork(prmState, false); }
void TableSizes(benchmark::internal::Benchmark* prmBenchmark) {
    prmBenchmark->Arg(100)->Arg(10000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(4);
}
BENCHMARK(BM_EightWritersFindWriteCommit)->Apply(TableSizes);
BENCHMARK(BM_EightWritersWriteByIdCommit)->Apply(TableSizes);

}  // namespace

BENCHMARK_MAIN();
