#pragma once
// The process-wide event callback, the library's own result texts and the
// process-wide last results.
#include <cstdint>

#include "RavikAPI.h"
#include "TCFunction.h"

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
