/*
 * Exercises the memory pool through private pool objects, the process-wide pool and, in
 * AddressSanitizer builds, death tests that read released memory. The fixture builds a new pool
 * with default switches for a test, so counters, chunk sizes and statistics can be compared with
 * exact numbers. The process-wide pool is shared with other work, so its test compares in-use
 * counts before and after instead. Requests up to 1022 bytes go to a factory for their size class
 * and larger ones to the heap. Compaction and shutdown depend on which blocks are still out, so
 * the order of releases matters there.
 */
#include "TCMemory.h"
#include "TCMemoryPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kSmallestClass = 0;  // 16-byte elements

// Gives true for a size of 0 without reading the pointer.
bool AllZero(const void* prmBlockP, std::size_t prmSize) {
    const auto* byteP = static_cast<const unsigned char*>(prmBlockP);
    for (std::size_t i = 0; i < prmSize; ++i) {
        if (byteP[i] != 0) return false;
    }
    return true;
}

class MemoryPool : public testing::Test {
protected:
    // Default switches are passed in rather than read from the environment, so the fixture's pool
    // is on whatever variables are set.
    TCMemoryPool itsPool{TCMemoryPool::Switches{}};

    // Takes a class index, not a byte size. The factory pointer is dereferenced unchecked, so the
    // class must be one that has a factory, not kHeapClass. The result is a snapshot and must be
    // fetched again after a change.
    TCFactory::Counters CountersOf(uint32_t prmClass) { return itsPool.GetFactory(prmClass)->GetCounters(); }
    // Keeps the blocks in the order they were handed out, which lets a test work out from an index
    // which chunk a block lies in. The caller releases them.
    std::vector<void*> AllocateMany(std::size_t prmSize, std::size_t prmCount) {
        std::vector<void*> blocks;
        for (std::size_t i = 0; i < prmCount; ++i) blocks.push_back(itsPool.Allocate(prmSize));
        return blocks;
    }
};

class ScopedVariable {
public:
    // Keeps the name as a bare pointer, so the string must outlive this object. The last argument
    // of setenv makes it replace a value that is already set.
    ScopedVariable(const char* prmName, const char* prmValue) : itsName(prmName) { setenv(prmName, prmValue, 1); }
    // Removes the variable instead of restoring an earlier value.
    ~ScopedVariable() { unsetenv(itsName); }

private:
    const char* itsName;
};

}  // namespace

TEST_F(MemoryPool, SizeClassesHeadersAndAlignment) {
    struct Case {
        std::size_t size;
        uint32_t expectedClass;
        uint32_t elementSize;  // 0 for the heap
    };
    // An element holds the request plus a two-byte header, rounded up to 16 bytes, and the class
    // is that size divided by 16, less one. For 100 bytes: 102 rounds up to 112, and 112 / 16 - 1
    // = 6. The pairs 14/15, 126/127 and 1022/1023 sit on either side of a step; 1022 + 2 fills the
    // largest element of 1024 exactly.
    const Case cases[] = {
        {1, 0, 16},
        {14, 0, 16},
        {15, 1, 32},
        {100, 6, 112},
        {126, 7, 128},
        {127, 8, 144},
        {1022, 63, 1024},
        {1023, TCMemoryPool::kHeapClass, 0},
        {100000, TCMemoryPool::kHeapClass, 0},
    };
    // A request for no bytes gives null, so there is nothing to release.
    EXPECT_EQ(itsPool.Allocate(0), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(TCMemoryPool::ClassOf(c.size), c.expectedClass);
        TCFactory* factory = itsPool.FindFactory(c.size);
        // Heap sizes have no factory; they are mapped to 0 to fit the table.
        EXPECT_EQ(factory == nullptr ? 0u : factory->GetElementSize(), c.elementSize);

        auto* blockP = static_cast<unsigned char*>(itsPool.Allocate(c.size));
        ASSERT_NE(blockP, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blockP) % 16, 0u);
        // The header sits directly below the block: a mark byte, then the class index. Since the
        // block itself is 16-byte aligned, the header takes the last two bytes before that
        // boundary.
        EXPECT_EQ(blockP[-2], 0xEE);
        EXPECT_EQ(blockP[-1], c.expectedClass);
        EXPECT_TRUE(AllZero(blockP, c.size));
        std::memset(blockP, 0xA5, c.size);  // the whole request is writable
        itsPool.Release(blockP);
    }
}

TEST_F(MemoryPool, ChunksGrowFromTheBaseSizeToSixtyFourKilobytes) {
    // 512 + 1024 + 2048 elements of 16 bytes, then one from a fourth chunk.
    std::vector<void*> blocks = AllocateMany(1, 512 + 1024 + 2048 + 1);
    // A chunk is its elements plus 16 bytes: 512 * 16 + 16 = 8208. The element count doubles until
    // the chunk would pass 65536 bytes; 4096 elements would need 65552, so the fourth chunk holds
    // 4095.
    EXPECT_EQ(itsPool.GetFactory(kSmallestClass)->ChunkSizesText(), "8208 16400 32784 65536");
    const TCFactory::Counters counters = CountersOf(kSmallestClass);
    EXPECT_EQ(counters.total, 512u + 1024 + 2048 + 4095);
    EXPECT_EQ(counters.available, 4095u - 1);
    // The peak equals the number of blocks out now, as none has been released yet.
    EXPECT_EQ(counters.maxUsed, 512u + 1024 + 2048 + 1);
    for (void* blockP : blocks) itsPool.Release(blockP);

    // The same byte sizes with 1024-byte elements: 8 * 1024 + 16 = 8208. The one block beyond 8 +
    // 16 + 32 forces the fourth chunk.
    std::vector<void*> large = AllocateMany(1022, 8 + 16 + 32 + 1);
    EXPECT_EQ(itsPool.GetFactory(63)->ChunkSizesText(), "8208 16400 32784 65536");
    for (void* blockP : large) itsPool.Release(blockP);
}

TEST_F(MemoryPool, ReleasedBlocksAreReusedAndHandedOutZeroFilled) {
    // The first three sizes fall into three different classes and 5000 goes to the heap.
    for (std::size_t size : {1u, 200u, 1022u, 5000u}) {
        SCOPED_TRACE(size);
        void* firstP = itsPool.Allocate(size);
        std::memset(firstP, 0xFF, size);
        itsPool.Release(firstP);
        void* againP = itsPool.Allocate(size);
        // Heap blocks are left out because the C heap does not promise to return the same address;
        // the zero fill below holds for them too.
        if (size <= 1022) {
            EXPECT_EQ(againP, firstP) << "the free list hands back the last release";
        }
        EXPECT_TRUE(AllZero(againP, size));
        itsPool.Release(againP);
    }
    const TCFactory::Counters counters = CountersOf(TCMemoryPool::ClassOf(200));
    EXPECT_EQ(counters.total, counters.available);
    // Two blocks of this class were never out together, so the peak stays at 1 although two
    // allocations were made.
    EXPECT_EQ(counters.maxUsed, 1u);
}

TEST_F(MemoryPool, CompactReleasesWhollyFreeChunksOnly) {
    std::vector<void*> blocks = AllocateMany(1, 512 + 1024 + 2048);
    // The index arithmetic below needs exactly these three chunks, so a different layout ends the
    // test here.
    ASSERT_EQ(CountersOf(kSmallestClass).chunkCount, 3u);
    // The second chunk holds indexes 512 to 1535, and 612 lies inside it.
    void* keptP = blocks[512 + 100];  // lies in the second chunk
    for (void* blockP : blocks) {
        if (blockP != keptP) itsPool.Release(blockP);
    }
    // The first and third chunks are wholly free and go. The second keeps its 1024 elements, of
    // which one is still in use, hence 1023 available.
    itsPool.GetFactory(kSmallestClass)->Compact();
    TCFactory::Counters counters = CountersOf(kSmallestClass);
    EXPECT_EQ(counters.chunkCount, 1u);
    EXPECT_EQ(counters.total, 1024u);
    EXPECT_EQ(counters.available, 1023u);
    EXPECT_EQ(itsPool.GetFactory(kSmallestClass)->ChunkSizesText(), "16400");

    // Every remaining free element is still usable after the free list was rebuilt.
    std::vector<void*> again = AllocateMany(1, 1023);
    // Exactly 1023 requests use up the free list. A lost link would have made the factory add a
    // second chunk.
    EXPECT_EQ(CountersOf(kSmallestClass).chunkCount, 1u);
    for (void* blockP : again) itsPool.Release(blockP);

    itsPool.Compact();
    EXPECT_EQ(CountersOf(kSmallestClass).chunkCount, 1u) << "a chunk in use stays";
    // With its last block back the chunk is wholly free, so the next compaction drops it and the
    // totals fall to zero.
    itsPool.Release(keptP);
    itsPool.Compact();
    counters = CountersOf(kSmallestClass);
    EXPECT_EQ(counters.chunkCount, 0u);
    EXPECT_EQ(counters.total, 0u);
    EXPECT_EQ(counters.available, 0u);
}

TEST_F(MemoryPool, StatisticsText) {
    void* blockP = itsPool.Allocate(100);
    std::ostringstream text;
    itsPool.DumpStatistics(text);
    const std::string stats = text.str();
    // A class that has never been used still gets its line, with zeros.
    EXPECT_NE(stats.find("Factory :   16 Bytes: Total Alloc/Avail/maxUsed : "
                         "            0 /             0 /             0 Used/Loss/Total : "
                         "            0 /             0 /             0 Bytes\n"),
              std::string::npos);
    // One block of 100 bytes takes a 112-byte element. The first chunk has 8192 bytes for
    // elements, so 73 fit: 73 * 112 = 8176 in total, 112 used and 72 * 112 = 8064 counted as loss.
    EXPECT_NE(stats.find("Factory :  112 Bytes: Total Alloc/Avail/maxUsed : "
                         "           73 /            72 /             1 Used/Loss/Total : "
                         "          112 /          8064 /          8176 Bytes\n"),
              std::string::npos);
    EXPECT_TRUE(
        stats.ends_with("Total Used/Loss/Allocated :           112 /          8064 /"
                        "          8176 Bytes\n"));
    // One line for each class plus the line of totals.
    EXPECT_EQ(std::count(stats.begin(), stats.end(), '\n'), TCMemoryPool::kClassCount + 1);

    const std::string report = itsPool.OutOfMemoryReport(123456);
    EXPECT_EQ(report.substr(0, report.find("Factory")),
              "Failed to allocate: 123456 bytes.\nUsed : 0 bytes.\nDumping Memory Pool:\n");
    // The report ends with the same dump. The block is still out at this point, so both texts
    // describe the same state.
    EXPECT_EQ(report.substr(report.find("Factory")), stats);
    itsPool.Release(blockP);
}

// The size is so near the top of size_t that adding the header and rounding up to 16 would wrap to
// 0. The request must throw rather than yield a tiny block.
TEST_F(MemoryPool, ImpossibleRequestThrowsBadAlloc) { EXPECT_THROW(itsPool.Allocate(SIZE_MAX - 4), std::bad_alloc); }

TEST_F(MemoryPool, DamagedHeaderIsReportedAndTheBlockLeftAlone) {
    auto* blockP = static_cast<unsigned char*>(itsPool.Allocate(40));
    const uint32_t c = TCMemoryPool::ClassOf(40);
    // Overwrites the mark byte, by which Release recognises a block of the pool.
    blockP[-2] = 0;
    itsPool.Release(blockP);
    EXPECT_EQ(CountersOf(c).available, CountersOf(c).total - 1) << "the block did not return";
    // With the mark restored the same block can be released normally, which shows that the refused
    // release changed nothing else.
    blockP[-2] = 0xEE;
    itsPool.Release(blockP);
    EXPECT_EQ(CountersOf(c).available, CountersOf(c).total);
}

TEST_F(MemoryPool, ShutdownKeepsThePoolUntilTheLastPooledBlockReturns) {
    void* keptP = itsPool.Allocate(300);
    // Gives the class of 20 bytes a chunk with no block in use, so that Shutdown has something to
    // compact.
    itsPool.Release(itsPool.Allocate(20));
    itsPool.Shutdown();
    EXPECT_TRUE(itsPool.IsExiting());
    EXPECT_EQ(CountersOf(TCMemoryPool::ClassOf(20)).chunkCount, 0u) << "unused classes compacted";
    EXPECT_EQ(CountersOf(TCMemoryPool::ClassOf(300)).chunkCount, 1u);

    void* duringExitP = itsPool.Allocate(20);  // still served by the pool
    itsPool.Release(duringExitP);
    EXPECT_TRUE(itsPool.IsPooled());
    // This must come after the block taken during exit was released: the pool goes down when no
    // pooled block is left out.
    itsPool.Release(keptP);
    EXPECT_FALSE(itsPool.IsPooled()) << "the last release took the pool down";

    // After the pool is gone, requests are served from the heap but still carry a header, now with
    // the heap class, so Release can tell them apart.
    auto* heapP = static_cast<unsigned char*>(itsPool.Allocate(20));
    EXPECT_EQ(heapP[-2], 0xEE);
    EXPECT_EQ(heapP[-1], TCMemoryPool::kHeapClass);
    EXPECT_TRUE(AllZero(heapP, 20));
    itsPool.Release(heapP);
}

TEST(MemoryPoolSwitches, EitherVariableTurnsThePoolOff) {
    for (const char* name : {"TC_NO_MEMPOOL", "TC_NO_FACTORY"}) {
        SCOPED_TRACE(name);
        TCMemoryPool::Switches switches;
        {
            ScopedVariable variable(name, "1");
            switches = TCMemoryPool::ReadSwitches();
        }
        // Tests the two flags together, because either one being off is enough to disable pooling.
        EXPECT_FALSE(switches.pool && switches.factories);
        TCMemoryPool pool(switches);
        EXPECT_FALSE(pool.IsPooled());
        EXPECT_EQ(pool.FindFactory(10), nullptr);
        void* blockP = pool.Allocate(10);
        EXPECT_TRUE(AllZero(blockP, 10));
        pool.Release(blockP);  // plain heap block: freed without a header
        std::ostringstream stats;
        pool.DumpStatistics(stats);
        EXPECT_EQ(stats.str(), "");
    }
    // The loop has unset both variables by now, so this reads the defaults even if one was set
    // when the program started.
    const TCMemoryPool::Switches unset = TCMemoryPool::ReadSwitches();
    EXPECT_TRUE(unset.pool && unset.factories);
}

TEST(ProcessMemoryPool, ThreadsReturnTheirCachedBlocksWhenTheyEnd) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under AddressSanitizer the process-wide pool takes its blocks from the C heap";
#endif
    TCMemoryPool& pool = TCMemoryPool::Process();
    ASSERT_TRUE(pool.IsPooled());
    const uint32_t c = TCMemoryPool::ClassOf(500);
    // Blocks resting in a thread's cache have left the factory, so they count as in use here until
    // the cache is flushed.
    const auto inUse = [&] {
        const TCFactory::Counters counters = pool.GetFactory(c)->GetCounters();
        return counters.total - counters.available;
    };
    // Blocks that earlier work left in this thread's cache count as in use; they go
    // back first, so that the counts below see only this test's blocks.
    pool.FlushThreadCache();
    const uint32_t before = inUse();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool] {
            std::vector<void*> blocks;
            for (int round = 0; round < 50; ++round) {
                for (int i = 0; i < 40; ++i) {
                    auto* blockP = static_cast<unsigned char*>(pool.Allocate(500));
                    ASSERT_TRUE(AllZero(blockP, 500));
                    // Round 0 writes zeros and later rounds write their number, so from round 2 on
                    // a reused block arrives dirty and the zero check above has something to
                    // catch.
                    std::memset(blockP, round, 500);
                    blocks.push_back(blockP);
                }
                for (void* blockP : blocks) pool.Release(blockP);
                blocks.clear();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The workers never flush, so equality holds only if a thread's end hands its cached blocks
    // back. Joining first ensures that those threads have finished.
    EXPECT_EQ(inUse(), before);

    void* blockP = pool.Allocate(500);
    // Greater rather than exactly one more leaves open how many blocks the cache takes at a time.
    EXPECT_GT(inUse(), before);
    pool.Release(blockP);
    // Release may leave the block in this thread's cache, so the count is back to its start only
    // after the flush.
    pool.FlushThreadCache();
    EXPECT_EQ(inUse(), before);
}

#if defined(__SANITIZE_ADDRESS__)
namespace {

// An object of the library's allocator with a virtual table, as the object model's are.
struct PooledObject : TCPoolObject {
    // The virtual table makes a call to Value read the object itself, so a call on a released
    // object touches freed memory.
    virtual ~PooledObject() = default;
    virtual int Value() const { return 1; }
    char payload[120] = {};
};

}  // namespace

TEST(MemoryPoolUnderAddressSanitizer, UseAfterReleaseIsCaught) {
    // The threadsafe style starts the test program anew for the child process instead of
    // continuing in a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto useAfterRelease = [](bool prmProcessPool) {
        TCMemoryPool local{TCMemoryPool::Switches{}};
        TCMemoryPool& pool = prmProcessPool ? TCMemoryPool::Process() : local;
        // The volatile read below cannot be optimised away, so AddressSanitizer gets to see it.
        auto* blockP = static_cast<volatile unsigned char*>(pool.Allocate(200));
        pool.Release(const_cast<unsigned char*>(blockP));
        return static_cast<int>(blockP[100]);
    };
    // The private pool's chunk stays allocated after the release, so the read is caught only
    // because the memory is poisoned. The process-wide pool really frees the block, hence the
    // other message.
    EXPECT_DEATH(useAfterRelease(false), "use-after-poison");
    EXPECT_DEATH(useAfterRelease(true), "heap-use-after-free");
}

TEST(MemoryPoolUnderAddressSanitizer, TheProcessPoolUsesTheHeapAndKeepsItsPromises) {
    TCMemoryPool& pool = TCMemoryPool::Process();
    EXPECT_FALSE(pool.IsPooled());
    for (std::size_t size : {1, 15, 200, 1022, 5000}) {
        auto* blockP = static_cast<unsigned char*>(TCMemAlloc(size));
        EXPECT_TRUE(AllZero(blockP, size)) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blockP) % TCMemoryPool::kAlignment, 0u) << size;
        // Dirties the block so that the zero check on the next one of this size means something if
        // memory is reused.
        std::memset(blockP, 0xAB, size);
        TCMemFree(blockP);
        auto* againP = static_cast<unsigned char*>(TCMemAlloc(size));
        EXPECT_TRUE(AllZero(againP, size)) << size;
        TCMemFree(againP);
    }
}

// Every use of a released object of the library is reported: its first word (where the
// pool's free list used to keep its link, over the object's virtual table), a byte inside
// it, and a use after a block of the same size has been handed out again.
TEST(MemoryPoolUnderAddressSanitizer, EveryUseOfAReleasedLibraryObjectIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        int (*use)(PooledObject* prmReleasedP);
    };
    const Case cases[] = {
        {"virtual call", [](PooledObject* prmReleasedP) { return prmReleasedP->Value(); }},
        {"first word",
         [](PooledObject* prmReleasedP) {
             return static_cast<int>(*reinterpret_cast<volatile uintptr_t*>(prmReleasedP) != 0);
         }},
        {"payload", [](PooledObject* prmReleasedP) { return static_cast<int>(prmReleasedP->payload[60]); }},
        {"after reuse",
         [](PooledObject* prmReleasedP) {
             // A new object of the same size is made before the stale pointer is read. The report
             // then shows that the old address was not simply handed out again.
             auto* otherP = new PooledObject;
             const int value = static_cast<int>(*reinterpret_cast<volatile uintptr_t*>(prmReleasedP) != 0);
             delete otherP;
             return value;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The object is created and deleted inside the statement, so this happens in the child
        // process and a case starts with fresh memory.
        EXPECT_DEATH(
            {
                auto* objectP = new PooledObject;
                delete objectP;
                c.use(objectP);
            },
            "heap-use-after-free");
    }
}
#endif
