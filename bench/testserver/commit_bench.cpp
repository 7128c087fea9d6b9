// The reference server's database: a transaction that writes one record of a
// table of 100 to 100,000 records and commits, as a sub-transaction into its
// parent and as a root into the database. A commit moves what the transaction
// changed, so its cost should not grow with the table (last / first <= 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Store.h"

namespace {

// The demo database with its "Order" table grown to prmCount records.
struct Orders {
    std::shared_ptr<ts::Database> db = ts::MakeDemoDatabase("Demo");
    std::vector<int32_t> ids;

    explicit Orders(int64_t prmCount) {
        const auto demoOrders = ts::SelectRecords(*db, *db->committed, "Order", nullptr).size();
        ts::SeedOrders(*db, static_cast<int32_t>(prmCount - static_cast<int64_t>(demoOrders)));
        ids = ts::SelectRecords(*db, *db->committed, "Order", nullptr);
    }
};

std::shared_ptr<ts::Transaction> Start(const ts::Database& prmDb, const std::shared_ptr<ts::Transaction>& prmParent) {
    auto trn = std::make_shared<ts::Transaction>();
    trn->parent = prmParent;
    ts::RefreshView(prmDb, *trn);
    return trn;
}

// The least time of the repetitions: the one least disturbed by other work on the machine.
double Least(const std::vector<double>& prmTimes) { return *std::min_element(prmTimes.begin(), prmTimes.end()); }

// Writes one order's quantity and commits; false when the server would refuse it.
bool WriteOneAndCommit(ts::Database& prmDb, ts::Transaction& prmTrn, int32_t prmId, int32_t prmQuantity) {
    if (ts::UpdateRecord(prmDb, prmTrn, prmId, {{"Quantity", ts::Val::Int(ObjSrv::vtInt, prmQuantity)}}) != ts::rc::kOk)
        return false;
    if (!ts::ValidateChanges(prmDb, prmTrn).empty()) return false;
    ts::ApplyChanges(prmDb, prmTrn);
    return true;
}

// Start a sub-transaction of the session's root, write one record, commit it into the root.
void SubTransactionWritesOneRecordAndCommits(benchmark::State& prmState) {
    Orders orders(prmState.range(0));
    const auto root = Start(*orders.db, nullptr);
    size_t next = 0;
    for (auto _ : prmState) {
        const auto sub = Start(*orders.db, root);
        ++next;
        if (!WriteOneAndCommit(*orders.db, *sub, orders.ids[next % orders.ids.size()], static_cast<int32_t>(next))) {
            prmState.SkipWithError("commit refused");
            break;
        }
    }
    prmState.counters["records"] = static_cast<double>(orders.ids.size());
}
BENCHMARK(SubTransactionWritesOneRecordAndCommits)->Arg(100)->Arg(10000)->Arg(100000)->ComputeStatistics("min", Least);

// Start a sub-transaction, insert one order with a number of its own (its table's
// unique index is checked), commit it into the root.
void SubTransactionInsertsOneRecordAndCommits(benchmark::State& prmState) {
    Orders orders(prmState.range(0));
    const auto root = Start(*orders.db, nullptr);
    auto number = static_cast<int32_t>(orders.ids.size());
    for (auto _ : prmState) {
        const auto sub = Start(*orders.db, root);
        int32_t id = 0;
        if (ts::InsertRecord(*orders.db, *sub, "Order", {{"Number", ts::Val::Int(ObjSrv::vtInt, ++number)}}, id) !=
                ts::rc::kOk ||
            !ts::ValidateChanges(*orders.db, *sub).empty()) {
            prmState.SkipWithError("insert refused");
            break;
        }
        ts::ApplyChanges(*orders.db, *sub);
    }
    prmState.counters["records"] = static_cast<double>(orders.ids.size());
}
BENCHMARK(SubTransactionInsertsOneRecordAndCommits)->Arg(100)->Arg(10000)->Arg(100000)->ComputeStatistics("min", Least);

// A root transaction writes one record and commits it into the database.
void RootWritesOneRecordAndCommits(benchmark::State& prmState) {
    Orders orders(prmState.range(0));
    const auto root = Start(*orders.db, nullptr);
    size_t next = 0;
    for (auto _ : prmState) {
        ++next;
        if (!WriteOneAndCommit(*orders.db, *root, orders.ids[next % orders.ids.size()], static_cast<int32_t>(next))) {
            prmState.SkipWithError("commit refused");
            break;
        }
    }
    prmState.counters["records"] = static_cast<double>(orders.ids.size());
}
BENCHMARK(RootWritesOneRecordAndCommits)->Arg(100)->Arg(10000)->Arg(100000)->ComputeStatistics("min", Least);

}  // namespace

BENCHMARK_MAIN();
