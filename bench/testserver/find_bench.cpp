// The reference server's database: finds by the field of a unique index, and a
// unit of work (a sub-transaction that finds an order by its number, writes it
// and commits into its root), with the "Order" table grown from 100 to 100,000
// records. A find reads what its index files under the key, not the table nor
// the database, so its cost should not grow with the orders (last / first <= 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Store.h"

namespace {

constexpr int32_t kDemoOrders = 2;  // the seed's own orders, numbered 1 and 2

// The demo database with its "Order" table grown to prmCount records, and a root
// transaction over it.
struct Orders {
    std::shared_ptr<ts::Database> db = ts::MakeDemoDatabase("Demo");
    std::shared_ptr<ts::Transaction> root = std::make_shared<ts::Transaction>();
    int32_t count;

    explicit Orders(int64_t prmCount) : count(static_cast<int32_t>(prmCount)) {
        ts::SeedOrders(*db, count - kDemoOrders);
        ts::RefreshView(*db, *root);
    }
    // The number of the order that the prmUnit-th step reads: every size reads 100
    // orders in turn, spread over its table.
    int32_t Number(int64_t prmUnit) const { return 1 + static_cast<int32_t>(prmUnit % 100) * (count / 100); }
};

// The IDs that the server's find gives for the condition, as it reads it.
std::vector<int32_t> Find(const ts::Database& prmDb, const ts::Transaction& prmTrn, const char* prmTable,
                          const std::string& prmCondition) {
    const auto cond = ts::ParseCondition(prmCondition);
    return ts::SelectRecords(prmDb, *prmTrn.changes, prmTable, &*cond);
}

double Least(const std::vector<double>& prmTimes) { return *std::min_element(prmTimes.begin(), prmTimes.end()); }

void FindOneProductByName(benchmark::State& prmState) {
    Orders orders(prmState.range(0));
    for (auto _ : prmState) {
        if (Find(*orders.db, *orders.root, "Product", "@@Name@3@1@Teddy@0@").size() != 1) {
            prmState.SkipWithError("no such product");
            break;
        }
    }
    prmState.counters["orders"] = orders.count;
}
BENCHMARK(FindOneProductByName)->Arg(100)->Arg(10000)->Arg(100000)->ComputeStatistics("min", Least);

void FindOneOrderByNumber(benchmark::State& prmState) {
    Orders orders(prmState.range(0));
    int64_t unit = 0;
    for (auto _ : prmState) {
        const std::string number = std::to_string(orders.Number(++unit));
        if (Find(*orders.db, *orders.root, "Order", "@@Number@3@2@" + number + "@0@").size() != 1) {
            prmState.SkipWithError("no such order");
            break;
        }
    }
    prmState.counters["orders"] = orders.count;
}
BENCHMARK(FindOneOrderByNumber)->Arg(100)->Arg(10000)->Arg(100000)->ComputeStatistics("min", Least);

// Start a sub-transaction of the root, find an order by its number, write its
// quantity, commit into the root.
void UnitOfWorkFindsWritesAndCommits(benchmark::State& prmState) {
    Orders orders(prmState.range(0));
    int64_t unit = 0;
    for (auto _ : prmState) {
        auto sub = std::make_shared<ts::Transaction>();
        sub->parent = orders.root;
        ts::RefreshView(*orders.db, *sub);
        const int32_t number = orders.Number(++unit);
        const auto ids = Find(*orders.db, *sub, "Order", "@@Number@3@2@" + std::to_string(number) + "@0@");
        if (ids.size() != 1 ||
            ts::UpdateRecord(*orders.db, *sub, ids.front(), {{"Quantity", ts::Val::Int(ObjSrv::vtInt, number % 17)}}) !=
                ts::rc::kOk ||
            !ts::ValidateChanges(*orders.db, *sub).empty()) {
            prmState.SkipWithError("the unit of work failed");
            break;
        }
        ts::ApplyChanges(*orders.db, *sub);
    }
    prmState.counters["orders"] = orders.count;
}
BENCHMARK(UnitOfWorkFindsWritesAndCommits)->Arg(100)->Arg(10000)->Arg(100000)->ComputeStatistics("min", Least);

}  // namespace

BENCHMARK_MAIN();
