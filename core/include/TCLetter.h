#pragma once
// Intrusive reference counting: a TCLetter carries its own count, and TCPtr
// holds one count on the letter it points at. The last TCPtr to let go
// deletes the letter through its virtual destructor.
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "TCMemory.h"

class TCLetter : public TCPoolObject {
public:
    TCLetter() noexcept : itsCount(0) {}
    // A copy is a new object: it starts unowned, whatever the source's count.
    TCLetter(const TCLetter&) noexcept : itsCount(0) {}
    TCLetter& operator=(const TCLetter&) noexcept { return *this; }
    virtual ~TCLetter() = default;

    // Number of TCPtr that hold this letter.
    uint32_t GetCount() const noexcept { return itsCount.load(std::memory_order_relaxed); }

private:
    template <class T>
    friend class TC_Ptr;

    void AddCount() noexcept { itsCount.fetch_add(1, std::memory_order_relaxed); }
    // Adds one count unless the count already reached 0 (the letter is being deleted).
    bool AddCountIfHeld() noexcept {
        uint32_t count = itsCount.load(std::memory_order_relaxed);
        while (count != 0) {
            if (itsCount.compare_exchange_weak(count, count + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        }
        return false;
    }
    // Returns true when this drop took the count to 0.
    bool DropCount() noexcept { return itsCount.fetch_sub(1, std::memory_order_acq_rel) == 1; }

    std::atomic<uint32_t> itsCount;
};

template <class T>
class TC_Ptr {
public:
    TC_Ptr() noexcept : p(nullptr) {}
    TC_Ptr(T* prmP) noexcept : p(prmP) { Hold(p); }
    TC_Ptr(const TC_Ptr& prmOther) noexcept : p(prmOther.p) { Hold(p); }
    TC_Ptr(TC_Ptr&& prmOther) noexcept : p(std::exchange(prmOther.p, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    TC_Ptr(const TC_Ptr<U>& prmOther) noexcept : p(prmOther.Get()) {
        Hold(p);
    }
    virtual ~TC_Ptr() { Release(); }

    // The new letter is held before the old one is let go: the old letter may
    // be the only owner of the new one (or of the pointer being copied).
    TC_Ptr& operator=(const TC_Ptr& prmOther) noexcept { return Assign(prmOther.p); }
    TC_Ptr& operator=(T* prmP) noexcept { return Assign(prmP); }
    TC_Ptr& operator=(TC_Ptr&& prmOther) noexcept {
        if (this != &prmOther) {
            T* oldP = p;
            p = std::exchange(prmOther.p, nullptr);
            Drop(oldP);
        }
        return *this;
    }

    T* Get() const noexcept { return p; }
    T* operator->() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    explicit operator bool() const noexcept { return p != nullptr; }
    bool IsNull() const noexcept { return p == nullptr; }

    // Lets go of the letter; the pointer becomes null.
    void Release() noexcept { Drop(std::exchange(p, nullptr)); }

    // Gives the pointer up without dropping its count: the caller now owns that
    // count and hands it back through TCPtr::Adopt.
    T* Detach() noexcept { return std::exchange(p, nullptr); }

    // A pointer to a letter that some other pointer may be letting go at this moment:
    // it holds the letter when its count had not reached 0 yet, and is null otherwise.
    // The caller makes sure that the letter's memory is still there during the call.
    static TC_Ptr IfStillHeld(T* prmP) noexcept {
        TC_Ptr result;
        if (prmP != nullptr && static_cast<TCLetter*>(prmP)->AddCountIfHeld()) result.p = prmP;
        return result;
    }

    friend bool operator==(const TC_Ptr& prmA, const TC_Ptr& prmB) noexcept { return prmA.p == prmB.p; }
    friend bool operator==(const TC_Ptr& prmA, const T* prmB) noexcept { return prmA.p == prmB; }

protected:
    struct AdoptCount {};
    TC_Ptr(T* prmP, AdoptCount) noexcept : p(prmP) {}

private:
    static void Hold(T* prmP) noexcept {
        if (prmP != nullptr) static_cast<TCLetter*>(prmP)->AddCount();
    }
    static void Drop(T* prmP) noexcept {
        if (prmP != nullptr && static_cast<TCLetter*>(prmP)->DropCount()) delete static_cast<TCLetter*>(prmP);
    }
    TC_Ptr& Assign(T* prmNewP) noexcept {
        if (prmNewP != p) {
            Hold(prmNewP);
            T* oldP = std::exchange(p, prmNewP);
            Drop(oldP);
        }
        return *this;
    }

    T* p;
};

template <class T>
class TCPtr : public TC_Ptr<T> {
public:
    using TC_Ptr<T>::TC_Ptr;
    TCPtr() noexcept = default;
    TCPtr(const TCPtr&) noexcept = default;
    TCPtr(TCPtr&&) noexcept = default;
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    TCPtr(const TC_Ptr<U>& prmOther) noexcept : TC_Ptr<T>(prmOther.Get()) {}
    ~TCPtr() override = default;

    TCPtr& operator=(const TCPtr& prmOther) noexcept {
        TC_Ptr<T>::operator=(prmOther);
        return *this;
    }
    TCPtr& operator=(TCPtr&& prmOther) noexcept {
        TC_Ptr<T>::operator=(std::move(prmOther));
        return *this;
    }
    TCPtr& operator=(T* prmP) noexcept {
        TC_Ptr<T>::operator=(prmP);
        return *this;
    }

    // Takes over a count that an earlier Detach gave up.
    static TCPtr Adopt(T* prmP) noexcept { return TCPtr(prmP, typename TC_Ptr<T>::AdoptCount{}); }
};
