// Saving a batch of 10,000 new records of five fields through the exports: the
// records added to a batch, then saved in one request. Needs a running reference
// server (see compare_batch_with_omniorb.sh, which also runs omniORB's client with
// the same requests for comparison).
//
//   RK_BENCH_SERVER=127.0.0.1:<port> corba_batch_save_bench
#include <benchmark/benchmark.h>

#include "BatchBenchRecords.h"
#include "RavikAPI.h"

namespace {

using namespace batch_bench;

void BM_SaveBatchOf10000Records(benchmark::State& prmState) {
    if (ServerAddress().empty()) {
        prmState.SkipWithError("RK_BENCH_SERVER is not set");
        return;
    }
    const RKSERVER_HDL server = RKConnectServer(ServerAddress().c_str(), ServerName().c_str());
    const RKSESSION_HDL session = server != 0 ? RKCreateSession(server, "admin", "secret", "Demo", "") : 0;
    if (session == 0) {
        prmState.SkipWithError("no session on the server");
        if (server != 0) RKDisconnectServer(server);
        return;
    }
    const RKBATCH_HDL batch = RKBatchPrepare(RKGetRootTrn(session), kTable, kFieldNames, kFields);
    const std::vector<std::string> names = RecordNames();
    for (auto _ : prmState) {
        for (int i = 0; i < kRecords; ++i) {
            RecordField values[kFields] = {};
            values[0].valueType = RK_TYPE_STRING;
            values[0].value.stringVal = names[static_cast<size_t>(i)].c_str();
            values[1].valueType = RK_TYPE_INTEGER;
            values[1].value.longVal = StockOf(i);
            values[2].valueType = RK_TYPE_DOUBLE;
            values[2].value.doubleVal = PriceOf(i);
            values[3].valueType = RK_TYPE_ENUM;
            values[3].value.longVal = CategoryOf(i);
            values[4].valueType = RK_TYPE_DURATION;
            values[4].value.longVal = ShelfOf(i);
            RKBatchNewObject(batch, values, kFields, 0);
        }
        int32_t extra = 0;
        if (RKBatchSaveRecords(batch, &extra) != 0) {
            prmState.SkipWithError("the save failed");
            break;
        }
    }
    prmState.SetItemsProcessed(prmState.iterations() * kRecords);
    RKReleaseBatch(batch);
    RKDisconnectServer(server);
}
BENCHMARK(BM_SaveBatchOf10000Records)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
