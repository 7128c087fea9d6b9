#pragma once
// Threads with an explicit stack size, sleeping, yielding and priorities, in
// place of the Win32 / threading-toolkit calls.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace rk::platform {

enum class ThreadPriority { Lowest, BelowNormal, Normal, AboveNormal, Highest };

class Thread {
public:
    using Body = std::function<void()>;

    Thread() = default;
    // Joins a thread that was started and not yet joined or detached.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts `prmBody` on a new thread. A stack size of 0 takes the system
    // default; a smaller size than the system minimum is raised to it.
    // Returns 0 on success, otherwise the system's error number; a thread
    // that did not start leaves this object as it was.
    int start(Body prmBody, std::size_t prmStackSize = 0);
    // As start(), but nobody joins the thread: its resources go when it ends.
    int startDetached(Body prmBody, std::size_t prmStackSize = 0);

    // Waits for a started thread to end. Returns false when there is nothing
    // to join (never started, already joined, or detached).
    bool join();

    bool joinable() const { return itsJoinable; }
    // The thread's identifier as currentThreadId() reports it inside it
    // (0 before the thread has started).
    uint64_t id() const { return itsId; }
    // The stack size asked of the system for the last start (0: the default).
    std::size_t stackSize() const { return itsStackSize; }

private:
    int launch(Body prmBody, std::size_t prmStackSize, bool prmDetached);

    unsigned long itsHandle = 0;
    uint64_t itsId = 0;
    std::size_t itsStackSize = 0;
    bool itsJoinable = false;
};

uint64_t currentThreadId();
// The stack size of the calling thread as the system reports it.
std::size_t currentThreadStackSize();
// The smallest stack size the system accepts.
std::size_t minimumStackSize();

void sleepMilliseconds(uint32_t prmMilliseconds);
void yieldThread();

// Priorities of the calling thread. Lowering always works; raising above
// Normal may be refused by the system, in which case false is returned and
// the priority is unchanged.
bool setCurrentThreadPriority(ThreadPriority prmPriority);
ThreadPriority currentThreadPriority();

}  // namespace rk::platform
