// Allocation and release of 8..1024-byte blocks: the library's pool against the C heap.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "TCMemoryPool.h"

namespace {

constexpr std::size_t kBatch = 64;

const std::vector<std::size_t>& Sizes() {
    static const std::vector<std::size_t> theSizes = [] {
        std::mt19937 generator(12345);
        std::uniform_int_distribution<std::size_t> size(8, 1024);
        std::vector<std::size_t> sizes(4096);
        for (std::size_t& s : sizes) s = size(generator);
        return sizes;
    }();
    return theSizes;
}

// With prmUse set, the caller fills each block, as any real caller does.
template <class Allocate, class Release>
void RunBatches(benchmark::State& prmState, Allocate prmAllocate, Release prmRelease) {
    const bool use = prmState.range(0) != 0;
    const std::vector<std::size_t>& sizes = Sizes();
    std::size_t next = static_cast<std::size_t>(prmState.thread_index()) * 977;
    void* blocks[kBatch];
    for (auto _ : prmState) {
        for (void*& blockP : blocks) {
            const std::size_t size = sizes[next++ % sizes.size()];
            blockP = prmAllocate(size);
            if (use) std::memset(blockP, 1, size);
            benchmark::DoNotOptimize(blockP);
        }
        for (void* blockP : blocks) prmRelease(blockP);
    }
    prmState.SetItemsProcessed(static_cast<int64_t>(prmState.iterations() * kBatch));
}

void BM_PoolAllocFree(benchmark::State& prmState) {
    TCMemoryPool& pool = TCMemoryPool::Process();
    RunBatches(
        prmState, [&pool](std::size_t size) { return pool.Allocate(size); },
        [&pool](void* blockP) { pool.Release(blockP); });
}

void BM_MallocFree(benchmark::State& prmState) {
    RunBatches(
        prmState, [](std::size_t size) { return std::malloc(size); }, [](void* blockP) { std::free(blockP); });
}

// The pool's blocks are zero-filled; calloc is the C heap's equivalent.
void BM_CallocFree(benchmark::State& prmState) {
    RunBatches(
        prmState, [](std::size_t size) { return std::calloc(1, size); }, [](void* blockP) { std::free(blockP); });
}

}  // namespace

// Argument 0: bare allocation and release; 1: the caller also fills each block.
BENCHMARK(BM_PoolAllocFree)->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_MallocFree)->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_CallocFree)->Arg(0)->Arg(1)->Threads(1)->Threads(4)->UseRealTime();

BENCHMARK_MAIN();
