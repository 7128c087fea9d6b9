// Load-time set-up of the exported layer. The library needs no initialisation
// call: the call-log setting is read from the environment once, when the library
// is loaded, and a later change of the environment has no effect.
#include <cstdlib>

#include "APILog.h"

namespace {

// Runs before the ordinary static initialisers, so that every later logged call
// sees the setting.
__attribute__((constructor(101))) void ReadLogFileSetting() {
    const char* valueP = std::getenv("RavikAPI_LogFile");
    SetAPILogFileName(valueP != nullptr && *valueP != '\0' ? valueP : nullptr);
}

}  // namespace

#include <typeinfo>

#include "RavikAPI.h"

// RKEvent leaves exported calls as a C++ exception; its type information is part of
// the library's interface so that callers can catch it by type.
[[maybe_unused]] const std::type_info& kRKEventTypeInfo = typeid(RKEvent);
