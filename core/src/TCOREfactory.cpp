/*
 * Hands out elements of one fixed size, cut from larger chunks, and keeps the free ones in a list
 * whose links lie in the elements themselves. When the list is empty a chunk is added, and chunks
 * may double in element count up to a maximum. Elements move singly through Alloc and Free, or as
 * linked runs through TakeList and GiveList. One mutex guards the list, the chunks and the
 * counters, while Compact and the destructor give chunks back.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "TCMemoryPool.h"
#include "TCPoolPoison.h"

namespace {

// Link word of a free element.
void*& NextOf(void* prmElementP) { return *static_cast<void**>(prmElementP); }

}  // namespace

// itsPerChunk is computed from itsMaxPerChunk, and itsGrowing from both, so the class must declare
// them in that order. An element must be able to hold a pointer and must fit into a chunk at least
// once, since clamp needs an upper bound of 1 or more.
TCFactory::TCFactory(uint32_t prmElementSize, uint32_t prmFirstChunkCount, uint32_t prmHeaderBytes, bool prmGrowing,
                     uint32_t prmClassIndex)
    : itsElementSize(prmElementSize),
      itsHeaderBytes(prmHeaderBytes),
      itsMaxPerChunk((TCMemoryPool::kChunkBytes - (prmHeaderBytes != 0 ? TCMemoryPool::kAlignment : 0)) /
                     prmElementSize),
      itsClassIndex(static_cast<unsigned char>(prmClassIndex)),
      itsPerChunk(std::clamp<uint32_t>(prmFirstChunkCount, 1, itsMaxPerChunk)),
      itsGrowing(prmGrowing && itsPerChunk < itsMaxPerChunk) {}

TCFactory::~TCFactory() {
    std::lock_guard<std::mutex> hold(itsLock);
    ReleaseAllChunks();
}

// The caller holds itsLock. If memory runs out nothing changes, and callers see that by the list
// still being empty.
void TCFactory::AddChunk() {
    // The gap holds the first element's header bytes and keeps the elements aligned; each later
    // header lies in the last bytes of the slot before it.
    const std::size_t gap = itsHeaderBytes != 0 ? TCMemoryPool::kAlignment : 0;
    const uint32_t count = itsPerChunk;
    const std::size_t size = count == itsMaxPerChunk ? TCMemoryPool::kChunkBytes
                                                     : count * std::size_t{itsElementSize} + gap;
    // calloc hands out 16-byte aligned, zero-filled memory.
    auto* memory = static_cast<unsigned char*>(std::calloc(1, size));
    auto* chunk = static_cast<Chunk*>(std::malloc(sizeof(Chunk)));
    if (memory == nullptr || chunk == nullptr) {
        std::free(memory);
        std::free(chunk);
        return;
    }
    *chunk = Chunk{itsChunks, memory, size};
    itsChunks = chunk;
    // Lowest address on top, so that elements are handed out in address order.
    for (uint32_t i = count; i-- > 0;) {
        unsigned char* elementP = memory + gap + std::size_t{i} * itsElementSize;
        if (itsHeaderBytes == 2) {
            elementP[-2] = TCMemoryPool::kMarker;
            elementP[-1] = itsClassIndex;
        }
        NextOf(elementP) = itsFreeList;
        itsFreeList = elementP;
        TCPoolPoisonFree(elementP, GetUserBytes());
    }
    itsTotal += count;
    itsAvailable += count;
    if (itsGrowing) {
        // With a first count of 10 and a maximum of 60, chunks get 10, 20, 40 and then 60
        // elements.
        itsPerChunk = itsPerChunk * 2;
        if (itsPerChunk >= itsMaxPerChunk) {
            itsPerChunk = itsMaxPerChunk;
            itsGrowing = false;
        }
    }
}

void* TCFactory::PopFree() {
    if (itsFreeList == nullptr) AddChunk();
    void* elementP = itsFreeList;
    if (elementP == nullptr) return nullptr;
    itsFreeList = NextOf(elementP);
    // Chunks start zeroed and Free clears the user bytes, so wiping the link makes such an element
    // all zero again.
    NextOf(elementP) = nullptr;
    --itsAvailable;
    itsMaxUsed = std::max(itsMaxUsed, itsTotal - itsAvailable);
    return elementP;
}

void* TCFactory::Alloc() {
    std::lock_guard<std::mutex> hold(itsLock);
    void* elementP = PopFree();
    if (elementP != nullptr) TCPoolUnpoison(elementP, GetUserBytes());
    return elementP;
}

void TCFactory::Free(void* prmElementP) {
    // The element still belongs to the caller here, so clearing and poisoning need no lock. It
    // must not be null.
    std::memset(prmElementP, 0, GetUserBytes());
    TCPoolPoisonFree(prmElementP, GetUserBytes());
    std::lock_guard<std::mutex> hold(itsLock);
    // Written after the poisoning, which therefore has to leave the link word accessible.
    NextOf(prmElementP) = itsFreeList;
    itsFreeList = prmElementP;
    ++itsAvailable;
}

// Detaches up to prmCount elements from the head as a null-terminated list. A chunk is added only
// if the list is empty, so with 3 free and 8 wanted the caller gets 3. Unlike Alloc, this does not
// unpoison the elements.
void* TCFactory::TakeList(uint32_t prmCount, uint32_t& prmTaken) {
    std::lock_guard<std::mutex> hold(itsLock);
    prmTaken = 0;
    if (itsFreeList == nullptr) AddChunk();
    void* firstP = itsFreeList;
    void* lastP = nullptr;
    while (prmTaken < prmCount && itsFreeList != nullptr) {
        lastP = itsFreeList;
        itsFreeList = NextOf(lastP);
        ++prmTaken;
    }
    if (lastP == nullptr) return nullptr;
    NextOf(lastP) = nullptr;
    itsAvailable -= prmTaken;
    itsMaxUsed = std::max(itsMaxUsed, itsTotal - itsAvailable);
    return firstP;
}

// The run is spliced in without being walked: prmLastP must be reachable from prmFirstP and
// prmCount must be exact, because Compact compares the counters to decide whether everything is
// free.
void TCFactory::GiveList(void* prmFirstP, void* prmLastP, uint32_t prmCount) {
    if (prmFirstP == nullptr) return;
    std::lock_guard<std::mutex> hold(itsLock);
    NextOf(prmLastP) = itsFreeList;
    itsFreeList = prmFirstP;
    itsAvailable += prmCount;
}

void TCFactory::ReleaseAllChunks() {
    while (itsChunks != nullptr) {
        Chunk* chunk = itsChunks;
        itsChunks = chunk->next;
        // Poisoning is lifted first, as the allocator may reuse this memory for something else.
        RK_POOL_UNPOISON(chunk->memory, chunk->size);
        std::free(chunk->memory);
        std::free(chunk);
    }
    itsFreeList = nullptr;
    itsTotal = itsAvailable = itsMaxUsed = 0;
}

void TCFactory::Compact() {
    std::lock_guard<std::mutex> hold(itsLock);
    if (itsAvailable == itsTotal) {
        ReleaseAllChunks();
        return;
    }
    // A single chunk that is partly in use cannot be given back, so the search is not worth
    // starting.
    if (itsChunks == nullptr || itsChunks->next == nullptr) return;
    CompactSomeChunks();
}

// Frees the chunks whose elements are all on the free list, and leaves elements in use at their
// addresses. Elements detached by TakeList count as in use.
void TCFactory::CompactSomeChunks() {
    struct ChunkInfo {
        unsigned char* start;
        unsigned char* end;
        uint32_t free;
        uint32_t capacity;
        Chunk* chunk;
    };
    const std::size_t gap = itsHeaderBytes != 0 ? TCMemoryPool::kAlignment : 0;
    std::vector<ChunkInfo> infos;
    try {
        for (Chunk* chunk = itsChunks; chunk != nullptr; chunk = chunk->next) {
            // Gives back the count used by AddChunk, since the unused rest of a full chunk is
            // smaller than one element.
            const auto capacity = static_cast<uint32_t>((chunk->size - gap) / itsElementSize);
            infos.push_back({chunk->memory, chunk->memory + chunk->size, 0, capacity, chunk});
        }
    } catch (const std::bad_alloc&) {
        return;  // no room for the table: nothing is lost by not compacting now
    }
    std::sort(infos.begin(), infos.end(), [](const ChunkInfo& a, const ChunkInfo& b) { return a.start < b.start; });
    const auto chunkOf = [&infos](void* prmElementP) {
        auto* byteP = static_cast<unsigned char*>(prmElementP);
        auto it = std::upper_bound(infos.begin(), infos.end(), byteP,
                                   [](unsigned char* p, const ChunkInfo& info) { return p < info.start; });
        // The search finds the first chunk that starts above the address, so the one before it
        // holds the element. With starts 1000 and 5000, address 4200 stops at 5000 and gives the
        // chunk at 1000.
        return &*(it - 1);
    };
    for (void* elementP = itsFreeList; elementP != nullptr; elementP = NextOf(elementP)) {
        ++chunkOf(elementP)->free;
    }
    // Unlink the elements of chunks that are wholly free, keeping the order of the rest.
    void** linkP = &itsFreeList;
    while (*linkP != nullptr) {
        const ChunkInfo* info = chunkOf(*linkP);
        if (info->free == info->capacity) {
            *linkP = NextOf(*linkP);
        } else {
            linkP = &NextOf(*linkP);
        }
    }
    // Must follow the unlinking above, because the links of free elements lie in the memory
    // released here.
    for (Chunk** chunkP = &itsChunks; *chunkP != nullptr;) {
        Chunk* chunk = *chunkP;
        const ChunkInfo* info = chunkOf(chunk->memory);
        if (info->free == info->capacity) {
            *chunkP = chunk->next;
            itsTotal -= info->capacity;
            itsAvailable -= info->capacity;
            RK_POOL_UNPOISON(chunk->memory, chunk->size);
            std::free(chunk->memory);
            std::free(chunk);
        } else {
            chunkP = &chunk->next;
        }
    }
}

TCFactory::Counters TCFactory::GetCounters() const {
    std::lock_guard<std::mutex> hold(itsLock);
    uint32_t chunkCount = 0;
    for (const Chunk* chunk = itsChunks; chunk != nullptr; chunk = chunk->next) ++chunkCount;
    return {itsElementSize, itsTotal, itsAvailable, itsMaxUsed, chunkCount, itsPerChunk, itsMaxPerChunk};
}

std::string TCFactory::ChunkSizesText() const {
    std::lock_guard<std::mutex> hold(itsLock);
    std::vector<std::size_t> sizes;
    for (const Chunk* chunk = itsChunks; chunk != nullptr; chunk = chunk->next) sizes.push_back(chunk->size);
    std::ostringstream text;
    // New chunks go to the head of the chain, so walking backwards lists the sizes from oldest to
    // newest.
    for (auto it = sizes.rbegin(); it != sizes.rend(); ++it) {
        text << (it == sizes.rbegin() ? "" : " ") << *it;
    }
    return text.str();
}
