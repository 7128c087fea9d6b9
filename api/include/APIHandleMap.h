#pragma once
// One map of the handle registry: handle -> counted pointer. Lookups are by far
// the most frequent use, on every thread: a lookup takes only its own thread's
// reader stripe, a lock on a cache line no other thread uses (while there are
// no more threads than stripes), so that lookups on several threads never bounce
// one lock between cores. Changes take every stripe. No object is ever deleted
// while a stripe is held: removals hand the counted pointer back to the caller,
// who drops it afterwards, so a destructor that releases further objects never
// re-enters a map that is being changed.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "APIBase.h"

// Zeroed memory for a table's slots. Large tables ask for huge pages: lookups land
// at random in the table, and with small pages most of them would also miss the TLB.
struct APISlotMemory {
    static void* Allocate(size_t prmBytes) {
        constexpr size_t kHugePage = size_t(2) << 20;
        if (prmBytes < kHugePage) return std::calloc(1, prmBytes);
        const size_t rounded = (prmBytes + kHugePage - 1) & ~(kHugePage - 1);
        void* memoryP = std::aligned_alloc(kHugePage, rounded);
        if (memoryP == nullptr) return nullptr;
        ::madvise(memoryP, rounded, MADV_HUGEPAGE);  // only advice: small pages work too
        std::memset(memoryP, 0, rounded);
        return memoryP;
    }
    static void Free(void* prmMemoryP) { std::free(prmMemoryP); }
};

// A table of handle -> counted pointer with open addressing: one probe sequence
// of adjacent slots, so that a lookup touches few cache lines. A slot holds a
// plain pointer that owns one count of its object. Not locked.
template <class T>
class APIHandleTable {
public:
    using Ptr = TCPtr<T>;

    APIHandleTable() = default;
    APIHandleTable(const APIHandleTable&) = delete;
    APIHandleTable& operator=(const APIHandleTable&) = delete;
    APIHandleTable(APIHandleTable&& prmOther) noexcept { Swap(prmOther); }
    APIHandleTable& operator=(APIHandleTable&& prmOther) noexcept {
        Swap(prmOther);
        return *this;
    }
    ~APIHandleTable() {
        TakeAll([](APIHandle, Ptr&&) {});
    }

    void Swap(APIHandleTable& prmOther) noexcept {
        std::swap(itsSlots, prmOther.itsSlots);
        std::swap(itsMask, prmOther.itsMask);
        std::swap(itsUsed, prmOther.itsUsed);
        std::swap(itsSize, prmOther.itsSize);
    }

    // The object under the handle, or null; the table keeps its count.
    T* Find(APIHandle prmHandle) const {
        if (itsSlots == nullptr) return nullptr;
        for (size_t i = IndexOf(prmHandle);; i = (i + 1) & itsMask) {
            const Slot& slot = itsSlots[i];
            if (slot.key == prmHandle && slot.objectP != nullptr) return slot.objectP;
            if (slot.key == 0) return nullptr;
        }
    }

    bool Insert(APIHandle prmHandle, const Ptr& prmObject) {
        if (Find(prmHandle) != nullptr) return false;
        if ((itsUsed + 1) * 4 > Capacity() * 3) Rehash();
        for (size_t i = IndexOf(prmHandle);; i = (i + 1) & itsMask) {
            Slot& slot = itsSlots[i];
            if (slot.key == 0) {
                ++itsUsed;
            } else if (slot.objectP != nullptr) {
                continue;
            }
            // An empty slot, or one left by a removal.
            slot.key = prmHandle;
            slot.objectP = Ptr(prmObject).Detach();
            ++itsSize;
            return true;
        }
    }

    Ptr Remove(APIHandle prmHandle, const T* prmOnlyP) {
        if (itsSlots == nullptr) return Ptr();
        for (size_t i = IndexOf(prmHandle);; i = (i + 1) & itsMask) {
            Slot& slot = itsSlots[i];
            if (slot.key == 0) return Ptr();
            if (slot.key != prmHandle || slot.objectP == nullptr) continue;
            if (prmOnlyP != nullptr && slot.objectP != prmOnlyP) return Ptr();
            --itsSize;
            // The slot keeps its key as a marker for probing.
            return Ptr::Adopt(std::exchange(slot.objectP, nullptr));
        }
    }

    template <class Visit>
    void ForEach(Visit prmVisit) const {
        for (size_t i = 0; i < Capacity(); ++i) {
            const Slot& slot = itsSlots[i];
            if (slot.objectP != nullptr) prmVisit(slot.key, slot.objectP);
        }
    }

    // Hands every entry over and leaves the table empty.
    template <class Take>
    void TakeAll(Take prmTake) {
        const size_t capacity = Capacity();
        Slot* slotsP = std::exchange(itsSlots, nullptr);
        itsMask = 0;
        itsUsed = itsSize = 0;
        if (slotsP == nullptr) return;
        for (size_t i = 0; i < capacity; ++i) {
            if (slotsP[i].objectP != nullptr) prmTake(slotsP[i].key, Ptr::Adopt(slotsP[i].objectP));
        }
        APISlotMemory::Free(slotsP);
    }

    size_t Size() const { return itsSize; }

    static uint64_t HashOf(APIHandle prmHandle) { return prmHandle * 0x9E3779B97F4A7C15ull; }

private:
    struct Slot {
        APIHandle key;  // 0: never used
        T* objectP;     // null with a key: removed
    };

    size_t Capacity() const { return itsSlots != nullptr ? itsMask + 1 : 0; }

    // Bits 32 and up of a multiplicative hash.
    size_t IndexOf(APIHandle prmHandle) const { return static_cast<size_t>(HashOf(prmHandle) >> 32) & itsMask; }

    void Rehash() {
        const size_t oldCapacity = Capacity();
        const size_t capacity = std::max<size_t>(16, itsSize * 4 > oldCapacity ? oldCapacity * 2 : oldCapacity);
        Slot* freshP = static_cast<Slot*>(APISlotMemory::Allocate(capacity * sizeof(Slot)));
        if (freshP == nullptr) throw std::bad_alloc();
        Slot* oldP = std::exchange(itsSlots, freshP);
        itsMask = capacity - 1;
        itsUsed = itsSize = 0;
        for (size_t j = 0; j < oldCapacity; ++j) {
            const Slot& slot = oldP[j];
            if (slot.objectP == nullptr) continue;
            size_t i = IndexOf(slot.key);
            while (itsSlots[i].key != 0) i = (i + 1) & itsMask;
            itsSlots[i] = slot;
            ++itsUsed;
            ++itsSize;
        }
        APISlotMemory::Free(oldP);
    }

    Slot* itsSlots = nullptr;
    size_t itsMask = 0;
    size_t itsUsed = 0;  // slots with a key, removed ones included
    size_t itsSize = 0;  // live entries
};

// The reader stripes of a map: a lookup holds the stripe of its thread, a change
// holds all of them. Threads take stripes in turn as they first look up.
class APIReaderStripes {
public:
    static constexpr unsigned kCount = 64;

    void LockShared() { Lock(itsStripes[StripeOfThisThread()]); }
    void UnlockShared() { itsStripes[StripeOfThisThread()].busy.store(false, std::memory_order_release); }
    void LockAll() {
        for (Stripe& stripe : itsStripes) Lock(stripe);
    }
    void UnlockAll() {
        for (Stripe& stripe : itsStripes) stripe.busy.store(false, std::memory_order_release);
    }

private:
    struct alignas(64) Stripe {
        std::atomic<bool> busy{false};
    };

    static unsigned StripeOfThisThread() {
        // A plain thread-local value: nothing to destroy when the thread ends.
        static constinit thread_local unsigned stripe = kCount;
        if (stripe == kCount) {
            static constinit std::atomic<unsigned> next{0};
            stripe = next.fetch_add(1, std::memory_order_relaxed) % kCount;
        }
        return stripe;
    }

    static void Lock(Stripe& prmStripe) {
        unsigned spins = 0;
        while (prmStripe.busy.exchange(true, std::memory_order_acquire)) {
            while (prmStripe.busy.load(std::memory_order_relaxed)) {
                // A holder that lost its processor is waited for without burning ours.
                if (++spins > 64) std::this_thread::yield();
            }
        }
    }

    Stripe itsStripes[kCount];
};

// Holds this thread's stripe (to read) or every stripe (to change) for one scope.
class APIStripeScope {
public:
    enum Mode { kRead, kChange };
    APIStripeScope(APIReaderStripes& prmStripes, Mode prmMode) : itsStripes(prmStripes), itsMode(prmMode) {
        if (itsMode == kRead)
            itsStripes.LockShared();
        else
            itsStripes.LockAll();
    }
    ~APIStripeScope() {
        if (itsMode == kRead)
            itsStripes.UnlockShared();
        else
            itsStripes.UnlockAll();
    }
    APIStripeScope(const APIStripeScope&) = delete;
    APIStripeScope& operator=(const APIStripeScope&) = delete;

private:
    APIReaderStripes& itsStripes;
    const Mode itsMode;
};

template <class T>
class APIHandleMap {
public:
    using Ptr = TCPtr<T>;

    APIHandleMap() = default;
    APIHandleMap(const APIHandleMap&) = delete;
    APIHandleMap& operator=(const APIHandleMap&) = delete;

    // One more counted reference to the object under the handle, or an empty pointer.
    Ptr Find(APIHandle prmHandle) const {
        APIStripeScope reading(itsStripes, APIStripeScope::kRead);
        return Ptr(itsTable.Find(prmHandle));
    }

    bool Contains(APIHandle prmHandle) const {
        APIStripeScope reading(itsStripes, APIStripeScope::kRead);
        return itsTable.Find(prmHandle) != nullptr;
    }

    // Files the object; a handle that is already present keeps its first object.
    // Returns true when the object was filed.
    bool Insert(APIHandle prmHandle, const Ptr& prmObject) {
        if (prmHandle == 0 || prmObject.IsNull()) return false;
        APIStripeScope changing(itsStripes, APIStripeScope::kChange);
        return itsTable.Insert(prmHandle, prmObject);
    }

    // Takes the entry out of the map; the caller's copy is the map's former reference.
    Ptr Remove(APIHandle prmHandle) { return RemoveEntry(prmHandle, nullptr); }

    // Removes the handle only while it still names this very object.
    Ptr RemoveIfSame(APIHandle prmHandle, const T* prmObjectP) {
        return prmObjectP != nullptr ? RemoveEntry(prmHandle, prmObjectP) : Ptr();
    }

    // Empties the map and hands every former reference back, in handle order.
    std::vector<Ptr> TakeAll() {
        Table entries;
        {
            APIStripeScope changing(itsStripes, APIStripeScope::kChange);
            entries.Swap(itsTable);
        }
        std::vector<std::pair<APIHandle, Ptr>> taken;
        entries.TakeAll(
            [&taken](APIHandle prmHandle, Ptr&& prmObject) { taken.emplace_back(prmHandle, std::move(prmObject)); });
        std::sort(taken.begin(), taken.end(),
                  [](const auto& prmA, const auto& prmB) { return prmA.first < prmB.first; });
        std::vector<Ptr> all;
        all.reserve(taken.size());
        for (auto& entry : taken) all.push_back(std::move(entry.second));
        return all;
    }

    // A copy of the entries in handle order, for walks that may call back into the registry.
    std::vector<std::pair<APIHandle, Ptr>> Snapshot() const {
        std::vector<std::pair<APIHandle, Ptr>> copy;
        {
            APIStripeScope reading(itsStripes, APIStripeScope::kRead);
            itsTable.ForEach(
                [&copy](APIHandle prmHandle, T* prmObjectP) { copy.emplace_back(prmHandle, Ptr(prmObjectP)); });
        }
        std::sort(copy.begin(), copy.end(), [](const auto& prmA, const auto& prmB) { return prmA.first < prmB.first; });
        return copy;
    }

    size_t Size() const {
        APIStripeScope reading(itsStripes, APIStripeScope::kRead);
        return itsTable.Size();
    }

private:
    using Table = APIHandleTable<T>;

    Ptr RemoveEntry(APIHandle prmHandle, const T* prmOnlyP) {
        APIStripeScope changing(itsStripes, APIStripeScope::kChange);
        return itsTable.Remove(prmHandle, prmOnlyP);
    }

    mutable APIReaderStripes itsStripes;
    Table itsTable;
};
