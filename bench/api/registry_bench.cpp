// Handle lookups in one registry map holding 100k live handles, under the map's lock.
// The objects are the size of the library's smaller kinds (cursors, conditions):
// smaller ones would share cache lines, and threads counting references to
// neighbours would then slow each other down in a way the real kinds do not.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "APIHandleMap.h"
#include "platform/HandleKeys.h"

namespace {

class BenchObject : public APIBase {
    [[maybe_unused]] char body[96] = {};
};

constexpr size_t kLiveHandles = 100000;

struct Registry {
    APIHandleMap<BenchObject> map;
    std::vector<APIHandle> handles;

    Registry() {
        handles.reserve(kLiveHandles);
        for (size_t i = 0; i < kLiveHandles; ++i) {
            const APIHandle handle = rk::platform::NextHandle(rk::platform::HandleSeries::Key);
            map.Insert(handle, TCPtr<BenchObject>(new BenchObject));
            handles.push_back(handle);
        }
        std::shuffle(handles.begin(), handles.end(), std::mt19937(7));
    }
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

void BM_HandleLookup(benchmark::State& prmState) {
    Registry& registry = TheRegistry();
    size_t next = static_cast<size_t>(prmState.thread_index()) * 7919;
    for (auto _ : prmState) {
        TCPtr<BenchObject> found = registry.map.Find(registry.handles[next % kLiveHandles]);
        benchmark::DoNotOptimize(found.Get());
        ++next;
    }
    prmState.SetItemsProcessed(prmState.iterations());
}

// Each thread looks up only its own share of the handles, as threads that work
// with their own sessions, cursors and objects do. Every thread looking up every
// handle (above) also moves the objects' counts from core to core.
void BM_HandleLookupOwnHandles(benchmark::State& prmState) {
    Registry& registry = TheRegistry();
    const size_t share = kLiveHandles / static_cast<size_t>(prmState.threads());
    const size_t first = static_cast<size_t>(prmState.thread_index()) * share;
    size_t next = 0;
    for (auto _ : prmState) {
        TCPtr<BenchObject> found = registry.map.Find(registry.handles[first + next]);
        benchmark::DoNotOptimize(found.Get());
        if (++next == share) next = 0;
    }
    prmState.SetItemsProcessed(prmState.iterations());
}

void BM_HandleLookupMiss(benchmark::State& prmState) {
    Registry& registry = TheRegistry();
    APIHandle missing = 3;
    for (auto _ : prmState) {
        TCPtr<BenchObject> found = registry.map.Find(missing);
        benchmark::DoNotOptimize(found.Get());
        missing += 8;
    }
}

}  // namespace

BENCHMARK(BM_HandleLookup)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_HandleLookupOwnHandles)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_HandleLookupMiss)->Threads(1);

BENCHMARK_MAIN();
