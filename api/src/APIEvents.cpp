/*
 * Keeps the state that the whole library shares: the application's event callback with its user
 * data, the last error codes, and a count per thread of library locks held. The callback and its
 * data change and are read together under one lock, while the error codes are separate atomics
 * where the latest writer wins, whatever its thread. The lock count lets debug builds catch code
 * that runs under a library lock where it must not.
 */
#include "APIEvents.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "APIResultCodes.h"
#include "platform/DebugOutput.h"

namespace {

// The callback holder: built at load and never destroyed, so it outlives the
// manager, whose destructor empties it at unload.
struct GlobalEventCallbackHolder {
    std::mutex lock;
    APIEventCallback callback{nullptr};
    intptr_t userData = 0;
};

GlobalEventCallbackHolder& TheGlobalEventCallback() {
    static GlobalEventCallbackHolder* holder = new GlobalEventCallbackHolder;
    return *holder;
}

// Built at load, before any manager can exist.
[[maybe_unused]] GlobalEventCallbackHolder& theGlobalEventCallbackAtLoad = TheGlobalEventCallback();

// Initialised at compile time, so these can be used while other static objects are still being
// built.
constinit std::atomic<int32_t> theLastConnectError{0};
constinit std::atomic<int32_t> theLastSessionError{0};
constinit std::atomic<int32_t> theLastSignalInstanciateError{0};

// How many library locks the thread holds.
thread_local int tLibraryLocks = 0;

}  // namespace

// A count rather than a flag, because locks nest: after two are taken and one is left, the thread
// still holds one. Each call needs its LibraryLockLeft on the same thread.
void LibraryLockTaken() { ++tLibraryLocks; }

void LibraryLockLeft() { --tLibraryLocks; }

bool HoldsLibraryLock() { return tLibraryLocks > 0; }

// Does nothing when NDEBUG is defined; otherwise it names the caller's action and aborts the
// process.
void CheckNoLibraryLockHeld([[maybe_unused]] const char* prmWhatP) {
#ifndef NDEBUG
    if (!HoldsLibraryLock()) return;
    rk::platform::writeStandardError(
        (std::string("Library fault: ") + prmWhatP + " called under a lock of the library\n").c_str());
    std::abort();
#endif
}

void SetGlobalEventCallback(RKEventCallback prmCallback, intptr_t prmUserData) {
    GlobalEventCallbackHolder& holder = TheGlobalEventCallback();
    std::lock_guard<std::mutex> lock(holder.lock);
    holder.callback = APIEventCallback(prmCallback);
    // A null callback removes the registration, and its user data goes with it.
    holder.userData = prmCallback != nullptr ? prmUserData : 0;
}

bool HasGlobalEventCallback() {
    GlobalEventCallbackHolder& holder = TheGlobalEventCallback();
    std::lock_guard<std::mutex> lock(holder.lock);
    return !holder.callback.IsEmpty();
}

bool FireGlobalEvent(RKEvent* prmEventP) {
    APIEventCallback callback{nullptr};
    intptr_t userData;
    {
        GlobalEventCallbackHolder& holder = TheGlobalEventCallback();
        std::lock_guard<std::mutex> lock(holder.lock);
        // Callback and user data are copied under one lock, so an event can't pair a callback with
        // the data of another.
        callback = holder.callback;
        userData = holder.userData;
    }
    // Called outside the lock: the callback may register another callback.
    if (callback.IsEmpty()) return false;
    CallApplication("event callback", [&] { callback.Invoke(prmEventP, userData); });
    return true;
}

const char* GetErrorCodeText(int32_t prmCode) {
    static const char* const kTexts[] = {
        "Successful completition.",
        "Not implemented.",
        "Undefined error.",
        "Invalid handle.",
        "",
        "",
        "",
        "Incorrect server version. The Client library doesn't match the Server's API.",
        "Invalid Host or CORBA server name.",
        "Invalid database name or there is no default database in the server.",
        "Commit already in progress.",
    };
    // The returned pointer refers to storage of the calling thread and holds until that thread's
    // next call.
    thread_local std::string text;
    text.clear();
    // The negated code is the index: -3 gives "Invalid handle.". Codes outside the range give an
    // empty text, and kLowestOwnCode has to stay within the table.
    if (prmCode <= APIResult::kSuccess && prmCode >= APIResult::kLowestOwnCode) text = kTexts[-prmCode];
    return text.c_str();
}

int32_t GetLastConnectError() { return theLastConnectError.load(); }
void SetLastConnectError(int32_t prmResult) { theLastConnectError.store(prmResult); }
int32_t GetLastSessionError() { return theLastSessionError.load(); }
void SetLastSessionError(int32_t prmResult) { theLastSessionError.store(prmResult); }
int32_t GetLastSignalInstanciateError() { return theLastSignalInstanciateError.load(); }
void SetLastSignalInstanciateError(int32_t prmResult) { theLastSignalInstanciateError.store(prmResult); }

bool SetGlobalEventCallbackIfEmpty(RKEventCallback prmCallback, intptr_t prmUserData) {
    GlobalEventCallbackHolder& holder = TheGlobalEventCallback();
    std::lock_guard<std::mutex> lock(holder.lock);
    // Test and assignment share one lock, so of two threads registering at once just one succeeds.
    if (!holder.callback.IsEmpty() || prmCallback == nullptr) return false;
    holder.callback = APIEventCallback(prmCallback);
    holder.userData = prmUserData;
    return true;
}
