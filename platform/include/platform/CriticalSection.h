#pragma once
// Recursive lock with a visible owner and depth, in place of a Win32 critical
// section. Each leave() hands back one level; an inner scope can therefore
// release the level it was given while an outer scope still holds the rest.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace rk::platform {

class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter();
    bool tryEnter();
    // enter() that gives up at prmAt: false, without the lock, when another thread still
    // holds it then.
    bool enterBefore(std::chrono::steady_clock::time_point prmAt);
    void leave();

    bool ownedByCurrentThread() const;
    // Depth of the current thread's hold (0 when another thread or nobody holds it).
    uint32_t depthOfCurrentThread() const;

private:
    mutable std::mutex itsMutex;
    std::condition_variable itsFree;
    std::thread::id itsOwner{};
    uint32_t itsDepth = 0;
};

class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& prmSection) : itsSection(prmSection) { itsSection.enter(); }
    ~ScopedLock() { itsSection.leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection& itsSection;
};

}  // namespace rk::platform
