/*
 * Wraps POSIX threads: starting with a chosen stack size, joining, sleeping, and priorities
 * expressed as nice values. Both start methods go through launch(), which hands the body to the
 * new thread in a heap record. itsJoinable ties the calls together: it is set only for a thread
 * that was not detached, blocks a second start with EBUSY, and is cleared by join(), after which
 * the object can start again.
 */
#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <new>

namespace rk::platform {
namespace {

struct StartRecord {
    Thread::Body body;
};

void* runThreadBody(void* prmArgument) {
    // Takes over the record from launch(), so the body and what it captured are destroyed on this
    // thread once the body returns.
    std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(prmArgument));
    record->body();
    return nullptr;
}

// Nice values standing for the priorities, lowest first.
constexpr int kNiceOf[] = {10, 5, 0, -5, -10};

}  // namespace

// Blocks until a joinable thread's body has ended; for a detached or never started one it returns
// at once.
Thread::~Thread() { join(); }

int Thread::start(Body prmBody, std::size_t prmStackSize) {
    if (itsJoinable) return EBUSY;
    return launch(std::move(prmBody), prmStackSize, false);
}

int Thread::startDetached(Body prmBody, std::size_t prmStackSize) {
    if (itsJoinable) return EBUSY;
    return launch(std::move(prmBody), prmStackSize, true);
}

int Thread::launch(Body prmBody, std::size_t prmStackSize, bool prmDetached) {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0) return error;
    // A request that is too small is raised to the minimum, as pthread_attr_setstacksize would
    // refuse it. 0 stays 0 and leaves the system's default size in place.
    const std::size_t stackSize = prmStackSize != 0 && prmStackSize < minimumStackSize() ? minimumStackSize()
                                                                                         : prmStackSize;
    if (stackSize != 0) error = pthread_attr_setstacksize(&attributes, stackSize);
    if (error == 0 && prmDetached) {
        error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    }
    if (error == 0) {
        auto* record = new (std::nothrow) StartRecord{std::move(prmBody)};
        if (record == nullptr) {
            error = ENOMEM;
        } else {
            pthread_t handle{};
            error = pthread_create(&handle, &attributes, &runThreadBody, record);
            if (error != 0) {
                // No thread came into being to take the record over, so it still belongs to this
                // call.
                delete record;
            } else {
                itsHandle = handle;
                itsId = static_cast<uint64_t>(handle);
                itsJoinable = !prmDetached;
                itsStackSize = stackSize;
            }
        }
    }
    pthread_attr_destroy(&attributes);
    return error;
}

bool Thread::join() {
    if (!itsJoinable) return false;
    // Cleared before joining, because a POSIX thread may be joined only once; a second call,
    // including the destructor's, then returns false.
    itsJoinable = false;
    return pthread_join(static_cast<pthread_t>(itsHandle), nullptr) == 0;
}

uint64_t currentThreadId() { return static_cast<uint64_t>(pthread_self()); }

std::size_t currentThreadStackSize() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

std::size_t minimumStackSize() {
    const long minimum = sysconf(_SC_THREAD_STACK_MIN);
    return minimum > 0 ? static_cast<std::size_t>(minimum) : PTHREAD_STACK_MIN;
}

void sleepMilliseconds(uint32_t prmMilliseconds) {
    // 1500 ms, for example, becomes 1 s and 500000000 ns; the nanoseconds stay below one second,
    // as nanosleep requires.
    timespec remaining{static_cast<time_t>(prmMilliseconds / 1000),
                       static_cast<long>(prmMilliseconds % 1000) * 1000000L};
    // A signal ends the sleep early and leaves the rest in remaining, so the next round sleeps
    // only for what is left.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void yieldThread() { sched_yield(); }

bool setCurrentThreadPriority(ThreadPriority prmPriority) {
    // On Linux the nice value belongs to the single thread, so the kernel's thread id is needed
    // here, not the pthread handle.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, kNiceOf[static_cast<int>(prmPriority)]) == 0;
}

ThreadPriority currentThreadPriority() {
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    // Values between the steps of kNiceOf fall to a neighbouring priority: 7 gives BelowNormal and
    // -7 gives AboveNormal.
    if (nice >= 10) return ThreadPriority::Lowest;
    if (nice >= 5) return ThreadPriority::BelowNormal;
    if (nice > -5) return ThreadPriority::Normal;
    if (nice > -10) return ThreadPriority::AboveNormal;
    return ThreadPriority::Highest;
}

}  // namespace rk::platform
