// Scanning the orders of the reference server with a cursor in block mode: a
// cursor of five fields opened, every record read, the cursor released. The
// reference server is the one named by CURSOR_BENCH_SERVER (host:port) and
// CURSOR_BENCH_NAME, seeded with the orders to scan (see compare_cursor_scan.sh,
// which sets the same scan against omniORB's own client: cursor_scan_omni_bench).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "RavikAPI.h"

namespace {

const char* theFields[] = {"Number", "Customer", "When", "ProductRef", "Quantity"};

struct Connection {
    RKSERVER_HDL server = 0;
    RKSESSION_HDL session = 0;
    RKTRN_HDL root = 0;
    std::string error;
};

const Connection& Connect() {
    static const Connection connection = [] {
        Connection made;
        const char* hostP = std::getenv("CURSOR_BENCH_SERVER");
        const char* nameP = std::getenv("CURSOR_BENCH_NAME");
        if (hostP == nullptr || nameP == nullptr) {
            made.error = "set CURSOR_BENCH_SERVER and CURSOR_BENCH_NAME (compare_cursor_scan.sh does)";
            return made;
        }
        made.server = RKConnectServer(hostP, nameP);
        if (made.server != 0) made.session = RKCreateSession(made.server, "admin", "secret", "Demo", "");
        if (made.session != 0) made.root = RKGetRootTrn(made.session);
        if (made.root == 0) made.error = "no session on the reference server";
        return made;
    }();
    return connection;
}

// What reading a record costs an application: every value looked at.
int64_t Touch(const RKRecord& prmRecord) {
    int64_t sum = prmRecord.recordId;
    for (int32_t i = 0; i < prmRecord.count; ++i) {
        const RecordField& value = prmRecord.values[i];
        sum += value.valueType == RK_TYPE_STRING ? static_cast<int64_t>(std::strlen(value.value.stringVal))
                                                 : value.value.longVal;
    }
    return sum;
}

void BM_CursorScan(benchmark::State& prmState) {
    const Connection& connection = Connect();
    if (connection.root == 0) {
        prmState.SkipWithError(connection.error.c_str());
        return;
    }
    const int blockSize = static_cast<int>(prmState.range(0));
    int64_t records = 0;
    for (auto _ : prmState) {
        const RKCURSOR_HDL cursor = RKCreateCursor(connection.root, "Order", theFields, 5, "", 0);
        if (cursor == 0) {
            prmState.SkipWithError("no cursor");
            return;
        }
        RKSetFetchBuffer(cursor, blockSize);
        int64_t sum = 0;
        records = 0;
        RKRecord record{};
        if (RKGotoFirst(cursor) == 0 && RKGetCurrentValues(cursor, &record) == 0) {
            do {
                sum += Touch(record);
                ++records;
            } while (RKGetNextRecord(cursor, &record) == 0);
        }
        RKReleaseCursor(cursor);
        benchmark::DoNotOptimize(sum);
    }
    prmState.counters["records"] = static_cast<double>(records);
}

BENCHMARK(BM_CursorScan)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
