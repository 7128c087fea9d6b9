#pragma once
// TCThread runs a main function, then any further functions, on a thread of
// its own. It is started once and joined (also by its destructor). The
// thread registers its scope record with the diagnostic system before it runs
// anything.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "TCCriticalSection.h"
#include "TCFunction.h"
#include "TCMemory.h"
#include "TCRefCount.h"
#include "platform/Thread.h"

class TCThread : public TCPoolObject {
public:
    explicit TCThread(const TCReferenceCount<TCFunction>& prmMain);
    virtual ~TCThread();
    TCThread(const TCThread&) = delete;
    TCThread& operator=(const TCThread&) = delete;

    // Starts the thread with the stack size of TC_THREAD_STACKSIZE. A thread
    // that cannot be started is reported on the error stream, false is
    // returned, and the object stays not started (Join returns at once).
    bool Start();
    // Waits until a started thread has ended; does not ask it to stop.
    void Join();

    bool IsStarted() const;
    bool IsJoined() const;
    // The platform thread, null until started.
    const rk::platform::Thread* GetHandle() const;

    // With the flag set, the thread deletes this object once its functions have run.
    void SetDeleteWhenDone(bool prmDelete) { itsDeleteWhenDone = prmDelete; }
    // Further functions, run in order after the main one.
    std::vector<TCReferenceCount<TCFunction>>& GetFunctions() { return itsFunctions; }

    // The stack size for new threads: TC_THREAD_STACKSIZE read once (0, the
    // system default, when unset or not a number).
    static std::size_t GetStackSize();
    // Reads TC_THREAD_STACKSIZE again at the next start.
    static void ReloadStackSize();
    static std::size_t StackSizeFromText(const char* prmText);

private:
    void Body();
    void WaitForStart();

    bool itsDeleteWhenDone = false;
    bool itsJoined = false;
    std::vector<TCReferenceCount<TCFunction>> itsFunctions;
    TCReferenceCount<TCFunction> itsMain;
    std::unique_ptr<rk::platform::Thread> itsHandle;
    std::mutex itsStartMutex;
    std::condition_variable itsStartEvent;
    bool itsStartPosted = false;
    mutable TCCriticalSection itsLock;
};
