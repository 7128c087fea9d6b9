#pragma once
// Locked reference counting for objects shared between threads (converters,
// collators, locales, compiled regular expressions), the smart pointer that
// holds them, and the separately counted handle TCReferenceCount.
#include <atomic>
#include <cstdint>
#include <utility>

#include "TCMemory.h"

// Thread-safe counter; each change returns the value it produced.
class TCMultiThreadCounter {
public:
    TCMultiThreadCounter() noexcept : itsCount(0) {}
    TCMultiThreadCounter(const TCMultiThreadCounter&) noexcept : itsCount(0) {}
    TCMultiThreadCounter& operator=(const TCMultiThreadCounter&) noexcept { return *this; }

    uint32_t Increment() noexcept { return itsCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Decrement() noexcept { return itsCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    uint32_t Get() const noexcept { return itsCount.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> itsCount;
};

// Interface of objects with a locked count. AddRef returns the new count;
// Release returns it too and deletes the object when it reaches 0.
class TCRefCountI : public TCPoolObject {
public:
    virtual ~TCRefCountI() = default;
    virtual uint32_t AddRef() { return itsCounter.Increment(); }
    virtual uint32_t Release() {
        const uint32_t left = itsCounter.Decrement();
        if (left == 0) delete this;
        return left;
    }
    uint32_t GetRefCount() const noexcept { return itsCounter.Get(); }

private:
    TCMultiThreadCounter itsCounter;
};

// Base with a locked count whose add and drop are not virtual.
template <class Counter>
class TC_RefCount : public TCPoolObject {
public:
    virtual ~TC_RefCount() = default;
    uint32_t AddRef() noexcept { return itsCounter.Increment(); }
    uint32_t Release() noexcept {
        const uint32_t left = itsCounter.Decrement();
        if (left == 0) delete this;
        return left;
    }
    uint32_t GetRefCount() const noexcept { return itsCounter.Get(); }

private:
    Counter itsCounter;
};

// Holds one reference on an object that offers AddRef() and Release(),
// where the Release() that reaches 0 deletes the object.
template <class T>
class TCSmartPtr {
public:
    TCSmartPtr(T* prmP = nullptr) noexcept : p(prmP) {
        if (p != nullptr) p->AddRef();
    }
    TCSmartPtr(const TCSmartPtr& prmOther) noexcept : TCSmartPtr(prmOther.p) {}
    TCSmartPtr(TCSmartPtr&& prmOther) noexcept : p(std::exchange(prmOther.p, nullptr)) {}
    ~TCSmartPtr() {
        if (p != nullptr) p->Release();
    }

    // The new object is referenced before the old one is released: the old
    // object may be what keeps the new one alive.
    TCSmartPtr& operator=(T* prmP) noexcept {
        if (prmP != p) {
            if (prmP != nullptr) prmP->AddRef();
            T* oldP = std::exchange(p, prmP);
            if (oldP != nullptr) oldP->Release();
        }
        return *this;
    }
    TCSmartPtr& operator=(const TCSmartPtr& prmOther) noexcept { return *this = prmOther.p; }
    TCSmartPtr& operator=(TCSmartPtr&& prmOther) noexcept {
        if (this != &prmOther) {
            T* oldP = std::exchange(p, std::exchange(prmOther.p, nullptr));
            if (oldP != nullptr) oldP->Release();
        }
        return *this;
    }

    // Takes a reference without releasing anything; only for a pointer that
    // holds nothing yet.
    void Attach(T* prmP) noexcept {
        p = prmP;
        if (p != nullptr) p->AddRef();
    }

    T* Get() const noexcept { return p; }
    T* operator->() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    explicit operator bool() const noexcept { return p != nullptr; }
    bool IsNull() const noexcept { return p == nullptr; }

    friend bool operator==(const TCSmartPtr& prmA, const TCSmartPtr& prmB) noexcept { return prmA.p == prmB.p; }
    friend bool operator==(const TCSmartPtr& prmA, const T* prmB) noexcept { return prmA.p == prmB; }

private:
    T* p;
};

// A counted handle on an object: the count lives in a separate record shared
// by all copies; the last copy deletes the record and with it the object.
template <class T>
class TCReferenceCount {
public:
    TCReferenceCount() noexcept : itsRecordP(nullptr) {}
    explicit TCReferenceCount(T* prmObjectP) : itsRecordP(nullptr) {
        try {
            itsRecordP = new Record(prmObjectP);
        } catch (...) {
            delete prmObjectP;
            throw;
        }
    }
    TCReferenceCount(const TCReferenceCount& prmOther) noexcept : itsRecordP(prmOther.itsRecordP) {
        if (itsRecordP != nullptr) itsRecordP->count.fetch_add(1, std::memory_order_relaxed);
    }
    TCReferenceCount(TCReferenceCount&& prmOther) noexcept : itsRecordP(std::exchange(prmOther.itsRecordP, nullptr)) {}
    ~TCReferenceCount() { Drop(itsRecordP); }

    TCReferenceCount& operator=(TCReferenceCount prmOther) noexcept {
        std::swap(itsRecordP, prmOther.itsRecordP);
        return *this;
    }

    T* Get() const noexcept { return itsRecordP != nullptr ? itsRecordP->objectP : nullptr; }
    T* operator->() const noexcept { return Get(); }
    T& operator*() const noexcept { return *Get(); }
    explicit operator bool() const noexcept { return Get() != nullptr; }
    uint32_t GetCount() const noexcept {
        return itsRecordP != nullptr ? itsRecordP->count.load(std::memory_order_relaxed) : 0;
    }

private:
    struct Record : TCPoolObject {
        explicit Record(T* prmObjectP) noexcept : count(1), objectP(prmObjectP) {}
        ~Record() { delete objectP; }
        std::atomic<uint32_t> count;
        T* objectP;
    };
    static void Drop(Record* prmRecordP) noexcept {
        if (prmRecordP != nullptr && prmRecordP->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete prmRecordP;
    }

    Record* itsRecordP;
};
