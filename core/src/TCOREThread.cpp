/*
 * Runs a main function and then a list of further functions on a platform thread, whose stack size
 * comes from an environment variable and is cached until reloaded. Start launches the thread, but
 * its body waits until the handle is stored and the start is posted, so the functions can already
 * rely on the handle. Exceptions that leave a function are reported in the body and go no further.
 * The destructor joins, so an object that deletes itself needs a second thread to do it.
 */
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "TCDebug.h"
#include "TCException.h"
#include "TCThread.h"

namespace {

constexpr const char* kThreadUnit = "TCOREThread";

// -1 while not read.
std::atomic<long long> theStackSize{-1};

}  // namespace

std::size_t TCThread::StackSizeFromText(const char* prmText) {
    // Leading decimal digits, as atoi reads them; anything else gives 0.
    if (prmText == nullptr) return 0;
    while (*prmText == ' ' || *prmText == '\t') ++prmText;
    std::size_t size = 0;
    for (; *prmText >= '0' && *prmText <= '9'; ++prmText) {
        const std::size_t digit = static_cast<std::size_t>(*prmText - '0');
        // Tested before multiplying, so that the sum cannot wrap. With a 64-bit size_t,
        // 1844674407370955161 may still take a final 5, but a 6 gives the maximum.
        if (size > (std::numeric_limits<std::size_t>::max() - digit) / 10) {
            return std::numeric_limits<std::size_t>::max();
        }
        size = size * 10 + digit;
    }
    return size;
}

std::size_t TCThread::GetStackSize() {
    long long size = theStackSize.load(std::memory_order_acquire);
    if (size < 0) {
        const std::size_t parsed = StackSizeFromText(std::getenv("TC_THREAD_STACKSIZE"));
        // Clamped to the signed range, because a negative value would read as not cached yet.
        size = static_cast<long long>(std::min<std::size_t>(parsed, std::numeric_limits<long long>::max()));
        theStackSize.store(size, std::memory_order_release);
    }
    return static_cast<std::size_t>(size);
}

void TCThread::ReloadStackSize() { theStackSize.store(-1, std::memory_order_release); }

TCThread::TCThread(const TCReferenceCount<TCFunction>& prmMain) : itsMain(prmMain) {}

TCThread::~TCThread() { Join(); }

bool TCThread::Start() {
    const std::size_t stackSize = GetStackSize();
    {
        std::lock_guard<std::mutex> hold(itsStartMutex);
        // Cleared before the thread exists, so that its body cannot pass WaitForStart on a flag
        // left by an earlier start.
        itsStartPosted = false;
    }
    auto handle = std::make_unique<rk::platform::Thread>();
    const int error = handle->start([this] { Body(); }, stackSize);
    if (error != 0) {
        TCReportError(kThreadUnit, __LINE__,
                      TCFormatText("Thread could not be started (stack size %zu): %s", stackSize,
                                   std::strerror(error)));
        return false;
    }
    {
        TCScopedLock hold(itsLock);
        itsHandle = std::move(handle);
    }
    {
        std::lock_guard<std::mutex> hold(itsStartMutex);
        itsStartPosted = true;
    }
    itsStartEvent.notify_all();
    return true;
}

void TCThread::WaitForStart() {
    std::unique_lock<std::mutex> hold(itsStartMutex);
    // The predicate covers both a start posted before this wait begins and a spurious wakeup.
    itsStartEvent.wait(hold, [this] { return itsStartPosted; });
}

void TCThread::Body() {
    TCThreadScopeRecord scopeRecord;
    InstallSignalTranslator();
    WaitForStart();
    try {
        // The try block spans the whole sequence, so an exception from one function skips those
        // after it.
        if (itsMain) itsMain->Invoke();
        for (const TCReferenceCount<TCFunction>& function : itsFunctions) {
            if (function) function->Invoke();
        }
    } catch (const TCException& exception) {
        // Nothing above this frame could catch it: report it and end the thread.
        exception.Print();
    } catch (const std::exception& exception) {
        TCReportError(kThreadUnit, __LINE__, exception.what());
    } catch (...) {
        TCReportError(kThreadUnit, __LINE__, "unknown exception");
    }
    if (itsDeleteWhenDone) {
        // The destructor joins this thread, which a thread cannot do itself.
        rk::platform::Thread deleter;
        if (deleter.startDetached([this] { delete this; }) != 0) {
            TCReportError(kThreadUnit, __LINE__, "Thread object could not be deleted");
        }
    }
}

void TCThread::Join() {
    TCScopedLock hold(itsLock);
    // Without a handle there is nothing to wait for, and the flag keeps a finished thread from
    // being joined twice.
    if (itsHandle == nullptr || itsJoined) return;
    itsHandle->join();
    itsJoined = true;
}

bool TCThread::IsStarted() const {
    TCScopedLock hold(itsLock);
    return itsHandle != nullptr;
}

bool TCThread::IsJoined() const {
    TCScopedLock hold(itsLock);
    return itsJoined;
}

const rk::platform::Thread* TCThread::GetHandle() const {
    TCScopedLock hold(itsLock);
    return itsHandle.get();
}
