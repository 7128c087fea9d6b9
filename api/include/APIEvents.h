#pragma once
// The process-wide event callback, the library's own result texts and the
// process-wide last results.
#include <cstdint>

#include "RavikAPI.h"
#include "TCFunction.h"
#include "platform/ApplicationCall.h"

// The holder of an event callback and the function it calls with the event and the user datum.
using APIEventCallback = TCFunctionVoid2Args<RKEvent*, intptr_t>;

// Replaces the process-wide callback and its datum; a null callback empties it.
void SetGlobalEventCallback(RKEventCallback prmCallback, intptr_t prmUserData);
// True when a process-wide callback is set; it has then been called with the event.
bool FireGlobalEvent(RKEvent* prmEventP);
// True when a process-wide callback is set.
bool HasGlobalEventCallback();

// The library's own text of a result code from -10 to 0, else "". The text lives
// in storage of the calling thread until its next call.
const char* GetErrorCodeText(int32_t prmCode);

// Process-wide last results, 0 at load.
int32_t GetLastConnectError();
void SetLastConnectError(int32_t prmResult);
int32_t GetLastSessionError();
void SetLastSessionError(int32_t prmResult);
int32_t GetLastSignalInstanciateError();
void SetLastSignalInstanciateError(int32_t prmResult);

// Installs the pair as the process-wide callback only when none is set; true when it did.
bool SetGlobalEventCallbackIfEmpty(RKEventCallback prmCallback, intptr_t prmUserData);

// ---- Callbacks run outside the library's locks -------------------------------------
// A lock under which no application callback may run (a server's call lock, the
// serving lock of incoming requests) is counted per thread while it is held: a
// callback there could wait for a call that needs it, or call a server whose call
// lock another such callback holds.
void LibraryLockTaken();
void LibraryLockLeft();
// True while the calling thread holds such a lock.
bool HoldsLibraryLock();

// Refuses a call of the application made under a library lock: in builds with
// assertions (Debug, the sanitizer presets) it ends the process with a report.
void CheckNoLibraryLockHeld(const char* prmWhatP);

// Every call of application code (event and progress callbacks) goes through here.
// What the callback calls in the library are calls of their own, each with its own
// time-out, whatever call of the library the callback runs in.
template <class Call>
void CallApplication(const char* prmWhatP, Call&& prmCall) {
    CheckNoLibraryLockHeld(prmWhatP);
    const rk::platform::ApplicationCall::CallbackLevel level;
    prmCall();
}
