#pragma once
// What every RK* export shares: handle conversion, the lookup of a handle's object
// and the call log line.
#include <cstdint>
#include <optional>
#include <vector>

#include "APIBase.h"
#include "APILog.h"
#include "APIResultCodes.h"
#include "TCString.h"
#include "platform/ApplicationCall.h"

namespace rk_exports {

// The registry key of a handle the caller passed. A value beyond 32 bits names no
// object; it becomes 0, which is never registered, instead of being cut short onto
// another object's key.
inline APIHandle ToKey(uintptr_t prmHandle) { return prmHandle > UINT32_MAX ? 0 : static_cast<APIHandle>(prmHandle); }
inline APIHandle ToKey(const void* prmHandleP) { return ToKey(reinterpret_cast<uintptr_t>(prmHandleP)); }

// The object of a kind under a handle the caller passed; empty when the handle
// names no object of that kind.
template <class Kind, class Handle>
TCPtr<Kind> FindObject(Handle prmHandle) {
    return Kind::FindByHandle(ToKey(prmHandle));
}

// A text parameter as the operations take it: NULL becomes the empty text.
inline const char* TextOrEmpty(const char* prmTextP) { return prmTextP != nullptr ? prmTextP : ""; }

// The first prmCount texts of a caller's array that are not empty (a NULL entry
// counts as empty), in order.
inline std::vector<TCString> KeptNames(const char* const* prmNamesP, int prmCount) {
    std::vector<TCString> names;
    for (int i = 0; prmNamesP != nullptr && i < prmCount; ++i) {
        if (prmNamesP[i] != nullptr && *prmNamesP[i] != '\0') names.emplace_back(prmNamesP[i]);
    }
    return names;
}

inline bool LogIsOn() { return APILogFileName() != nullptr; }

// One call of the application for all the remote requests made under it (otherwise the
// first remote call of an export begins it). An export whose cascade ends several server
// parts one after another (a server's sessions, a session's root transaction, an opening
// that fails) opens it before it looks its handle up: its time-out counts once, from then,
// and once a request of it has timed out, the rest of the cascade is local.
using ApplicationCall = rk::platform::ApplicationCall;

// One line of the call log: "<name>: <log name>=<value> <log name>=<value> ...".
// Nothing is collected when the log is off. Write() ends and delivers the line.
class LogLine {
public:
    explicit LogLine(const char* prmExportNameP) {
        if (const char* fileNameP = APILogFileName()) {
            itsStream.emplace(fileNameP);
            *itsStream << prmExportNameP << ": ";
        }
    }

    LogLine& Handle(const char* prmNameP, uintptr_t prmHandle) {
        if (Begin(prmNameP)) *itsStream << APILogHandle{prmHandle};
        return *this;
    }
    LogLine& Handle(const char* prmNameP, const void* prmHandleP) {
        return Handle(prmNameP, reinterpret_cast<uintptr_t>(prmHandleP));
    }
    LogLine& Int(const char* prmNameP, int64_t prmValue) {
        if (Begin(prmNameP)) *itsStream << prmValue;
        return *this;
    }
    LogLine& Real(const char* prmNameP, double prmValue) {
        if (Begin(prmNameP)) *itsStream << prmValue;
        return *this;
    }
    // A NULL text is written as a marker; the line goes on.
    LogLine& Text(const char* prmNameP, const char* prmTextP) {
        if (Begin(prmNameP)) *itsStream << (prmTextP != nullptr ? prmTextP : kAPILogNullText);
        return *this;
    }
    LogLine& Password(const char* prmNameP) {
        if (Begin(prmNameP)) *itsStream << kAPILogPasswordMask;
        return *this;
    }

    void Write() {
        if (itsStream) itsStream->EndLine();
        itsStream.reset();
    }

private:
    bool Begin(const char* prmNameP) {
        if (!itsStream) return false;
        if (itsHasPair) *itsStream << ' ';
        itsHasPair = true;
        *itsStream << prmNameP << '=';
        return true;
    }

    std::optional<APILogStream> itsStream;
    bool itsHasPair = false;
};

}  // namespace rk_exports
