#pragma once
// The library's size-class memory pool. Small blocks (up to 1022 bytes) come
// from element pools (TCFactory) that carve chunks into equal elements and
// keep a free list; larger blocks come from the C heap. Every block is 16-byte
// aligned, zero-filled when handed out, and carries a two-byte header just in
// front of it (marker 0xEE, class index) so that release needs no size.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>

class TCFactory {
public:
    // prmElementSize is the distance between elements (a multiple of the
    // alignment); each element reserves prmHeaderBytes in front of its user
    // pointer, and each chunk starts with a gap of one alignment unit for the
    // first element's header. With two header bytes, every element of a new
    // chunk is stamped with the marker and prmClassIndex.
    TCFactory(uint32_t prmElementSize, uint32_t prmFirstChunkCount, uint32_t prmHeaderBytes, bool prmGrowing,
              uint32_t prmClassIndex = 0);
    ~TCFactory();
    TCFactory(const TCFactory&) = delete;
    TCFactory& operator=(const TCFactory&) = delete;

    // A zero-filled element, or null when no chunk can be had.
    void* Alloc();
    // Takes back an element of this factory, clearing its user bytes.
    void Free(void* prmElementP);
    // Releases every chunk whose elements are all free.
    void Compact();

    // Moves up to prmCount free elements, linked through their first word,
    // out of the factory (making a chunk when none is free); returns the
    // first (null when no chunk can be had) and stores the number moved.
    // Used by the per-thread caches.
    void* TakeList(uint32_t prmCount, uint32_t& prmTaken);
    // Returns prmCount cleared elements linked through their first word.
    void GiveList(void* prmFirstP, void* prmLastP, uint32_t prmCount);

    struct Counters {
        uint32_t elementSize, total, available, maxUsed, chunkCount, perChunk, maxPerChunk;
    };
    Counters GetCounters() const;
    // Bytes of each chunk, oldest first.
    std::string ChunkSizesText() const;

    uint32_t GetElementSize() const { return itsElementSize; }
    uint32_t GetUserBytes() const { return itsElementSize - itsHeaderBytes; }

private:
    struct Chunk {
        Chunk* next;
        unsigned char* memory;
        std::size_t size;
    };

    void AddChunk();           // under the lock
    void* PopFree();           // under the lock
    void ReleaseAllChunks();   // under the lock
    void CompactSomeChunks();  // under the lock, with at least two chunks

    const uint32_t itsElementSize;
    const uint32_t itsHeaderBytes;
    const uint32_t itsMaxPerChunk;
    const unsigned char itsClassIndex;
    uint32_t itsPerChunk;
    bool itsGrowing;
    uint32_t itsTotal = 0;
    uint32_t itsAvailable = 0;
    uint32_t itsMaxUsed = 0;
    Chunk* itsChunks = nullptr;  // newest first
    void* itsFreeList = nullptr;
    mutable std::mutex itsLock;
};

class TCMemoryPool {
public:
    static constexpr uint32_t kAlignment = 16;
    static constexpr uint32_t kHeaderBytes = 2;
    static constexpr unsigned char kMarker = 0xEE;
    static constexpr uint32_t kLargestClass = 1024;
    static constexpr uint32_t kClassCount = kLargestClass / kAlignment;  // 16, 32, ..., 1024
    static constexpr uint32_t kHeapClass = kClassCount;                  // class byte of heap blocks
    static constexpr uint32_t kChunkBytes = 65536;
    static constexpr uint32_t kBaseChunkBytes = 8192;

    struct Switches {
        bool pool = true;       // TC_NO_MEMPOOL unset
        bool factories = true;  // TC_NO_FACTORY unset
    };
    // The switches as the environment sets them now.
    static Switches ReadSwitches();

    // A pool with the given switches. With either switch off, blocks come
    // straight from the C heap (zero-filled, no header).
    explicit TCMemoryPool(Switches prmSwitches, bool prmThreadCaches = false);
    ~TCMemoryPool();
    TCMemoryPool(const TCMemoryPool&) = delete;
    TCMemoryPool& operator=(const TCMemoryPool&) = delete;

    // The process-wide pool behind the library's allocation functions,
    // set up by the first call (switches read then, once) and taken down
    // at exit once every pooled block has come back. Under AddressSanitizer
    // it is off (blocks straight from the C heap), so that the sanitizer
    // reports every use of a released block.
    static TCMemoryPool& Process();

    // A zero-filled, 16-byte aligned block; null for 0 bytes. Throws
    // std::bad_alloc after the library's report when memory runs out.
    void* Allocate(std::size_t prmSize);
    // Releases a block of this pool; null is ignored. A block whose header
    // is damaged is reported and left alone.
    void Release(void* prmBlockP) noexcept;

    bool IsExiting() const { return itsState.load(std::memory_order_acquire) == State::Exiting; }
    bool IsPooled() const {
        const State state = itsState.load(std::memory_order_acquire);
        return state == State::Pool || state == State::Exiting;
    }
    // The class that serves prmSize bytes (kHeapClass for the heap); only
    // meaningful while the pool is on.
    static uint32_t ClassOf(std::size_t prmSize);
    // The factory of the first class whose element holds prmSize + 2 bytes,
    // or null when there is none or the pool is off.
    TCFactory* FindFactory(std::size_t prmSize);
    TCFactory* GetFactory(uint32_t prmClass) { return IsPooled() ? itsFactories[prmClass] : nullptr; }

    // Compacts every class. Blocks held in the calling thread's cache go back first.
    void Compact();
    // What the pool does at exit: compacts the classes that have nothing in
    // use and takes the pool down when no class has; after that, each release
    // of a pooled block checks again.
    void Shutdown();

    void DumpStatistics(std::ostream& prmStream) const;
    void DumpStatistics() const;  // to standard output

    // Returns the calling thread's cached blocks of this pool to their factories.
    void FlushThreadCache();

    // The out-of-memory report for a request of prmSize bytes (statistics included).
    std::string OutOfMemoryReport(std::size_t prmSize) const;

private:
    enum class State { Plain, Pool, Exiting, Down };

    void* AllocateFromHeap(std::size_t prmSize);
    void ReleasePooled(unsigned char* prmBlockP, uint32_t prmClass);
    bool AnyClassInUse() const;
    void TakeDown();
    [[noreturn]] void OutOfMemory(std::size_t prmSize, int prmLine);

    std::atomic<State> itsState;
    const bool itsThreadCaches;
    TCFactory* itsFactories[kClassCount] = {};
    std::mutex itsShutdownLock;

    friend class TCFactory;
    friend struct TCPoolThreadCache;
};
