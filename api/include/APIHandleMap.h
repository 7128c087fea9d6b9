#pragma once
// One map of the handle registry: handle -> counted pointer, guarded by a lock
// of its own. No object is ever deleted while the lock is held: removals hand
// the counted pointer back to the caller, who drops it after the lock is gone,
// so a destructor that releases further objects never re-enters a map that is
// being changed.
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "APIBase.h"

template <class T>
class APIHandleMap {
public:
    using Ptr = TCPtr<T>;

    APIHandleMap() = default;
    APIHandleMap(const APIHandleMap&) = delete;
    APIHandleMap& operator=(const APIHandleMap&) = delete;

    // One more counted reference to the object under the handle, or an empty pointer.
    Ptr Find(APIHandle prmHandle) const {
        std::lock_guard<std::mutex> lock(itsMutex);
        auto it = itsEntries.find(prmHandle);
        return it == itsEntries.end() ? Ptr() : it->second;
    }

    bool Contains(APIHandle prmHandle) const {
        std::lock_guard<std::mutex> lock(itsMutex);
        return itsEntries.count(prmHandle) != 0;
    }

    // Files the object; a handle that is already present keeps its first object.
    // Returns true when the object was filed.
    bool Insert(APIHandle prmHandle, const Ptr& prmObject) {
        if (prmHandle == 0 || prmObject.IsNull()) return false;
        std::lock_guard<std::mutex> lock(itsMutex);
        return itsEntries.emplace(prmHandle, prmObject).second;
    }

    // Takes the entry out of the map; the caller's copy is the map's former reference.
    Ptr Remove(APIHandle prmHandle) {
        Ptr removed;
        std::lock_guard<std::mutex> lock(itsMutex);
        auto it = itsEntries.find(prmHandle);
        if (it != itsEntries.end()) {
            removed = std::move(it->second);
            itsEntries.erase(it);
        }
        return removed;
    }

    // Removes the handle only while it still names this very object.
    Ptr RemoveIfSame(APIHandle prmHandle, const T* prmObjectP) {
        Ptr removed;
        std::lock_guard<std::mutex> lock(itsMutex);
        auto it = itsEntries.find(prmHandle);
        if (it != itsEntries.end() && it->second.Get() == prmObjectP) {
            removed = std::move(it->second);
            itsEntries.erase(it);
        }
        return removed;
    }

    // Empties the map and hands every former reference back, in handle order.
    std::vector<Ptr> TakeAll() {
        std::map<APIHandle, Ptr> taken;
        {
            std::lock_guard<std::mutex> lock(itsMutex);
            taken.swap(itsEntries);
        }
        std::vector<Ptr> all;
        all.reserve(taken.size());
        for (auto& entry : taken) all.push_back(std::move(entry.second));
        return all;
    }

    // A copy of the entries, for walks that may call back into the registry.
    std::vector<std::pair<APIHandle, Ptr>> Snapshot() const {
        std::lock_guard<std::mutex> lock(itsMutex);
        return {itsEntries.begin(), itsEntries.end()};
    }

    size_t Size() const {
        std::lock_guard<std::mutex> lock(itsMutex);
        return itsEntries.size();
    }

private:
    mutable std::mutex itsMutex;
    std::map<APIHandle, Ptr> itsEntries;
};
