#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <new>
#include <sstream>

#include "TCDebug.h"
#include "TCMemoryPool.h"
#include "TCPoolPoison.h"

namespace {

// Heap blocks keep the alignment by reserving one whole unit in front.
constexpr std::size_t kHeapPrefix = TCMemoryPool::kAlignment;

// Source names and lines under which the pool's failures are reported.
constexpr const char* kPoolUnit = "TCOREMemoryPool";
constexpr int kDamagedHeaderLine = 224;
constexpr int kDamagedHeaderAfterExitLine = 253;
constexpr const char* kMemoryUnit = "TCOREmemory";
constexpr int kHeapFailureLine = 189;
constexpr int kChunkFailureLine = 127;

unsigned char* HeaderOf(void* prmBlockP) { return static_cast<unsigned char*>(prmBlockP) - 2; }

void WriteHeader(void* prmBlockP, uint32_t prmClass) {
    unsigned char* headerP = HeaderOf(prmBlockP);
    headerP[0] = TCMemoryPool::kMarker;
    headerP[1] = static_cast<unsigned char>(prmClass);
}

void*& NextOf(void* prmElementP) { return *static_cast<void**>(prmElementP); }

}  // namespace

// Per-thread stock of free elements of the process-wide pool, so that most
// allocations and releases take no lock. Blocks are cleared before they enter
// the stock; the link word is cleared when one leaves it.
struct TCPoolThreadCache {
    struct Bin {
        void* head;
        uint32_t count;
    };
    TCMemoryPool* pool;
    bool closed;      // the thread is ending: no more caching
    bool registered;  // the flusher below has been armed
    Bin bins[TCMemoryPool::kClassCount];

    // How many free elements of a class a thread may keep: 8 KB worth, 8 to 64.
    static uint32_t LimitOf(uint32_t prmClass) { return kLimits[prmClass]; }
    static constexpr auto kLimits = [] {
        std::array<uint8_t, TCMemoryPool::kClassCount> limits{};
        for (uint32_t c = 0; c < TCMemoryPool::kClassCount; ++c) {
            limits[c] = static_cast<uint8_t>(std::clamp<uint32_t>(8192 / ((c + 1) * TCMemoryPool::kAlignment), 8, 64));
        }
        return limits;
    }();

    void GiveBack(uint32_t prmClass, uint32_t prmCount) {
        Bin& bin = bins[prmClass];
        void* firstP = bin.head;
        void* lastP = firstP;
        for (uint32_t i = 1; i < prmCount; ++i) lastP = NextOf(lastP);
        bin.head = NextOf(lastP);
        bin.count -= prmCount;
        pool->itsFactories[prmClass]->GiveList(firstP, lastP, prmCount);
    }

    void Flush() {
        if (pool == nullptr) return;
        for (uint32_t c = 0; c < TCMemoryPool::kClassCount; ++c) {
            if (bins[c].count != 0) GiveBack(c, bins[c].count);
        }
    }
};

namespace {

// Constant-initialised, so reaching it costs no guard.
thread_local TCPoolThreadCache theThreadCache{};

// The flush at thread end hangs on a thread-specific key rather than on a thread_local object
// with a destructor: such a destructor, first armed while the library is being unloaded (a
// release on the unloading thread), would run at process exit from unmapped code. The key is
// deleted when the pool shuts down, so that no thread calls into an unloaded library.
void FlushEndingThread(void*) {
    theThreadCache.Flush();
    theThreadCache.closed = true;
    // After exit, the last blocks of the pool may come back this way.
    TCMemoryPool* poolP = theThreadCache.pool;
    if (poolP != nullptr && poolP->IsExiting()) poolP->Shutdown();
}

struct FlushKey {
    pthread_key_t key{};
    std::atomic<bool> live{false};
    FlushKey() { live = pthread_key_create(&key, &FlushEndingThread) == 0; }
};
FlushKey theFlushKey;

inline TCPoolThreadCache* CacheFor(TCMemoryPool* prmPool) {
    TCPoolThreadCache& cache = theThreadCache;
    if (cache.closed) return nullptr;
    if (!cache.registered) {
        if (!theFlushKey.live.load(std::memory_order_acquire)) return nullptr;
        cache.registered = true;
        pthread_setspecific(theFlushKey.key, &cache);  // arms the flush at thread end
        cache.pool = prmPool;
    }
    return cache.pool == prmPool ? &cache : nullptr;
}

alignas(TCMemoryPool) unsigned char theProcessPoolStorage[sizeof(TCMemoryPool)];

void ShutdownProcessPool() {
    TCMemoryPool::Process().Shutdown();
    // No thread ending later (nor one after an unload) calls the flush any more.
    if (theFlushKey.live.exchange(false)) pthread_key_delete(theFlushKey.key);
}

}  // namespace

TCMemoryPool::Switches TCMemoryPool::ReadSwitches() {
    Switches switches;
    switches.pool = std::getenv("TC_NO_MEMPOOL") == nullptr;
    switches.factories = std::getenv("TC_NO_FACTORY") == nullptr;
    return switches;
}

TCMemoryPool::TCMemoryPool(Switches prmSwitches, bool prmThreadCaches)
    : itsState(prmSwitches.pool && prmSwitches.factories ? State::Pool : State::Plain),
      itsThreadCaches(prmThreadCaches) {
    if (itsState.load() != State::Pool) return;
    for (uint32_t c = 0; c < kClassCount; ++c) {
        const uint32_t elementSize = (c + 1) * kAlignment;
        itsFactories[c] = new TCFactory(elementSize, kBaseChunkBytes / elementSize, kHeaderBytes, true, c);
    }
}

TCMemoryPool::~TCMemoryPool() {
    for (TCFactory*& factory : itsFactories) {
        delete factory;
        factory = nullptr;
    }
}

TCMemoryPool& TCMemoryPool::Process() {
    // Built once and never destroyed: blocks may still come back after exit.
    static TCMemoryPool* const thePool = [] {
        Switches switches = ReadSwitches();
        if (kProcessPoolUsesHeap) switches.pool = false;
        auto* poolP = new (theProcessPoolStorage) TCMemoryPool(switches, true);
        if (poolP->IsPooled()) {
            // Destroyed at exit, or when the library is unloaded (an atexit handler
            // would not be tied to the library under every run time).
            static struct ShutdownAtExit {
                ~ShutdownAtExit() { ShutdownProcessPool(); }
            } theShutdown;
        }
        return poolP;
    }();
    return *thePool;
}

uint32_t TCMemoryPool::ClassOf(std::size_t prmSize) {
    if (prmSize > kLargestClass - kHeaderBytes) return kHeapClass;
    const std::size_t needed = prmSize + kHeaderBytes;
    return static_cast<uint32_t>((needed + kAlignment - 1) / kAlignment - 1);
}

TCFactory* TCMemoryPool::FindFactory(std::size_t prmSize) {
    const uint32_t c = ClassOf(prmSize);
    return c == kHeapClass ? nullptr : GetFactory(c);
}

void* TCMemoryPool::Allocate(std::size_t prmSize) {
    if (prmSize == 0) return nullptr;
    const State state = itsState.load(std::memory_order_acquire);
    if (state == State::Plain) {
        void* blockP = std::calloc(1, prmSize);
        if (blockP == nullptr) OutOfMemory(prmSize, kHeapFailureLine);
        return blockP;
    }
    const uint32_t c = ClassOf(prmSize);
    if (state == State::Down || c == kHeapClass) return AllocateFromHeap(prmSize);

    void* blockP = nullptr;
    TCPoolThreadCache* cache = itsThreadCaches && state == State::Pool ? CacheFor(this) : nullptr;
    if (cache != nullptr) {
        TCPoolThreadCache::Bin& bin = cache->bins[c];
        if (bin.head == nullptr) {
            uint32_t taken = 0;
            bin.head = itsFactories[c]->TakeList(TCPoolThreadCache::LimitOf(c) / 2, taken);
            bin.count = taken;
        }
        blockP = bin.head;
        if (blockP != nullptr) {
            bin.head = NextOf(blockP);
            --bin.count;
            TCPoolUnpoison(blockP, (c + 1) * kAlignment - kHeaderBytes);
            NextOf(blockP) = nullptr;
        }
    } else {
        blockP = itsFactories[c]->Alloc();
    }
    if (blockP == nullptr) OutOfMemory(prmSize, kChunkFailureLine);
    return blockP;  // the header was stamped when the chunk was made
}

void* TCMemoryPool::AllocateFromHeap(std::size_t prmSize) {
    if (prmSize > SIZE_MAX - kHeapPrefix) OutOfMemory(prmSize, kHeapFailureLine);
    auto* startP = static_cast<unsigned char*>(std::calloc(1, prmSize + kHeapPrefix));
    if (startP == nullptr) OutOfMemory(prmSize, kHeapFailureLine);
    void* blockP = startP + kHeapPrefix;
    WriteHeader(blockP, kHeapClass);
    return blockP;
}

void TCMemoryPool::Release(void* prmBlockP) noexcept {
    if (prmBlockP == nullptr) return;
    const State state = itsState.load(std::memory_order_acquire);
    if (state == State::Plain) {
        std::free(prmBlockP);
        return;
    }
    const unsigned char* headerP = HeaderOf(prmBlockP);
    const uint32_t c = headerP[1];
    if (headerP[0] != kMarker || c > kHeapClass || (state == State::Down && c != kHeapClass)) {
        TCReportError(kPoolUnit, state == State::Down ? kDamagedHeaderAfterExitLine : kDamagedHeaderLine,
                      "\"(unsigned char)*idP == ByteValue\"");
        return;  // a block we cannot trust is left alone rather than freed wrongly
    }
    if (c == kHeapClass) {
        std::free(static_cast<unsigned char*>(prmBlockP) - kHeapPrefix);
    } else {
        ReleasePooled(static_cast<unsigned char*>(prmBlockP), c);
    }
    if (state == State::Exiting) Shutdown();
}

void TCMemoryPool::ReleasePooled(unsigned char* prmBlockP, uint32_t prmClass) {
    TCPoolThreadCache* cache = itsThreadCaches && itsState.load(std::memory_order_relaxed) == State::Pool
                                   ? CacheFor(this)
                                   : nullptr;
    if (cache == nullptr) {
        itsFactories[prmClass]->Free(prmBlockP);
        return;
    }
    const uint32_t userBytes = (prmClass + 1) * kAlignment - kHeaderBytes;
    std::memset(prmBlockP, 0, userBytes);
    TCPoolPoisonFree(prmBlockP, userBytes);
    TCPoolThreadCache::Bin& bin = cache->bins[prmClass];
    NextOf(prmBlockP) = bin.head;
    bin.head = prmBlockP;
    if (++bin.count >= TCPoolThreadCache::LimitOf(prmClass)) {
        cache->GiveBack(prmClass, bin.count / 2);
    }
}

void TCMemoryPool::FlushThreadCache() {
    if (!itsThreadCaches) return;
    // Only a stock this thread already has: flushing arms nothing.
    TCPoolThreadCache& cache = theThreadCache;
    if (cache.registered && !cache.closed && cache.pool == this) cache.Flush();
}

void TCMemoryPool::Compact() {
    if (!IsPooled()) return;
    FlushThreadCache();
    for (TCFactory* factory : itsFactories) factory->Compact();
}

bool TCMemoryPool::AnyClassInUse() const {
    for (const TCFactory* factory : itsFactories) {
        const TCFactory::Counters counters = factory->GetCounters();
        if (counters.total != counters.available) return true;
    }
    return false;
}

void TCMemoryPool::Shutdown() {
    std::lock_guard<std::mutex> hold(itsShutdownLock);
    if (!IsPooled()) return;
    itsState.store(State::Exiting, std::memory_order_release);
    FlushThreadCache();
    bool inUse = false;
    for (TCFactory* factory : itsFactories) {
        const TCFactory::Counters counters = factory->GetCounters();
        if (counters.total == counters.available) {
            factory->Compact();
        } else {
            inUse = true;
        }
    }
    if (!inUse) TakeDown();
}

void TCMemoryPool::TakeDown() {
    itsState.store(State::Down, std::memory_order_release);
    for (TCFactory*& factory : itsFactories) {
        delete factory;
        factory = nullptr;
    }
}

void TCMemoryPool::DumpStatistics(std::ostream& prmStream) const {
    if (!IsPooled()) return;
    uint64_t usedSum = 0;
    uint64_t lossSum = 0;
    for (const TCFactory* factory : itsFactories) {
        const TCFactory::Counters counters = factory->GetCounters();
        const uint64_t used = uint64_t{counters.total - counters.available} * counters.elementSize;
        const uint64_t loss = uint64_t{counters.available} * counters.elementSize;
        usedSum += used;
        lossSum += loss;
        prmStream << "Factory : " << std::setw(4) << counters.elementSize << " Bytes: "
                  << "Total Alloc/Avail/maxUsed : " << std::setw(13) << counters.total << " / " << std::setw(13)
                  << counters.available << " / " << std::setw(13) << counters.maxUsed
                  << " Used/Loss/Total : " << std::setw(13) << used << " / " << std::setw(13) << loss << " / "
                  << std::setw(13) << used + loss << " Bytes" << std::endl;
    }
    prmStream << "Total Used/Loss/Allocated : " << std::setw(13) << usedSum << " / " << std::setw(13) << lossSum
              << " / " << std::setw(13) << usedSum + lossSum << " Bytes" << std::endl;
}

void TCMemoryPool::DumpStatistics() const { DumpStatistics(std::cout); }

std::string TCMemoryPool::OutOfMemoryReport(std::size_t prmSize) const {
    std::ostringstream report;
    // This platform has no probe of the process's memory use since load.
    report << "Failed to allocate: " << prmSize << " bytes." << std::endl
           << "Used : " << 0 << " bytes." << std::endl
           << "Dumping Memory Pool:" << std::endl;
    DumpStatistics(report);
    return report.str();
}

void TCMemoryPool::OutOfMemory(std::size_t prmSize, int prmLine) {
    TCGetErrorStream() << OutOfMemoryReport(prmSize) << std::flush;
    TCReportError(kMemoryUnit, prmLine, "Out of memory!");
    throw std::bad_alloc();
}
