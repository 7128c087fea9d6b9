#pragma once
// One map of the handle registry: handle -> counted pointer. Lookups are by far
// the most frequent use, on every thread: a lookup takes only its own thread's
// reader stripe, a lock on a cache line no other thread uses (while there are
// no more threads than stripes), so that lookups on several threads never bounce
// one lock between cores. Changes take every stripe. No object is ever deleted
// while a stripe is held: removals hand the counted pointer back to the caller,
// who drops it afterwards, so a destructor that releases further objects never
// re-enters a map that is being changed.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "APIBase.h"

// A table of handle -> counted pointer with open addressing: one probe sequence
// of adjacent slots, so that a lookup touches few cache lines. Not locked.
template <class T>
class APIHandleTable {
public:
    using Ptr = TCPtr<T>;

    const Ptr* Find(APIHandle prmHandle) const {
        if (itsSlots.empty()) return nullptr;
        for (size_t i = IndexOf(prmHandle);; i = (i + 1) & itsMask) {
            const Slot& slot = itsSlots[i];
            if (slot.key == 0) return nullptr;
            if (slot.key == prmHandle && slot.object) return &slot.object;
        }
    }

    bool Insert(APIHandle prmHandle, const Ptr& prmObject) {
        if (Find(prmHandle) != nullptr) return false;
        if ((itsUsed + 1) * 4 > itsSlots.size() * 3) Rehash();
        for (size_t i = IndexOf(prmHandle);; i = (i + 1) & itsMask) {
            Slot& slot = itsSlots[i];
            if (slot.key == 0) {
                ++itsUsed;
            } else if (slot.object) {
                continue;
            }
            // An empty slot, or one left by a removal.
            slot.key = prmHandle;
            slot.object = prmObject;
            ++itsSize;
            return true;
        }
    }

    Ptr Remove(APIHandle prmHandle, const T* prmOnlyP) {
        Ptr* foundP = const_cast<Ptr*>(Find(prmHandle));
        if (foundP == nullptr || (prmOnlyP != nullptr && foundP->Get() != prmOnlyP)) return Ptr();
        Ptr removed = std::move(*foundP);  // the slot keeps its key as a marker for probing
        --itsSize;
        return removed;
    }

    template <class Visit>
    void ForEach(Visit prmVisit) const {
        for (const Slot& slot : itsSlots) {
            if (slot.key != 0 && slot.object) prmVisit(slot.key, slot.object);
        }
    }

    // Hands every entry over and leaves the table empty.
    template <class Take>
    void TakeAll(Take prmTake) {
        for (Slot& slot : itsSlots) {
            if (slot.key != 0 && slot.object) prmTake(slot.key, std::move(slot.object));
        }
        itsSlots.clear();
        itsMask = 0;
        itsUsed = itsSize = 0;
    }

    size_t Size() const { return itsSize; }

private:
    struct Slot {
        APIHandle key = 0;  // 0: never used
        Ptr object;         // empty with a key: removed
    };

    // Bits 32 and up of a multiplicative hash.
    size_t IndexOf(APIHandle prmHandle) const { return static_cast<size_t>(HashOf(prmHandle) >> 32) & itsMask; }

    void Rehash() {
        const size_t capacity = std::max<size_t>(16,
                                                 itsSize * 4 > itsSlots.size() ? itsSlots.size() * 2 : itsSlots.size());
        std::vector<Slot> old(capacity);
        old.swap(itsSlots);
        itsMask = capacity - 1;
        itsUsed = itsSize = 0;
        for (Slot& slot : old) {
            if (slot.key == 0 || !slot.object) continue;
            for (size_t i = IndexOf(slot.key);; i = (i + 1) & itsMask) {
                if (itsSlots[i].key == 0) {
                    itsSlots[i].key = slot.key;
                    itsSlots[i].object = std::move(slot.object);
                    ++itsUsed;
                    ++itsSize;
                    break;
                }
            }
        }
    }

public:
    static uint64_t HashOf(APIHandle prmHandle) { return prmHandle * 0x9E3779B97F4A7C15ull; }

private:
    std::vector<Slot> itsSlots;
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
        const Ptr* foundP = itsTable.Find(prmHandle);
        return foundP != nullptr ? *foundP : Ptr();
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
            std::swap(entries, itsTable);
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
                [&copy](APIHandle prmHandle, const Ptr& prmObject) { copy.emplace_back(prmHandle, prmObject); });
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
