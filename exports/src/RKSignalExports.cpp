// Exports of signals: instances of a session's signals on the server, created
// with start arguments, a check interval and a version transaction, and worked
// with through their handles.
#include <vector>

#include "APIEvents.h"
#include "APIManager.h"
#include "APISession.h"
#include "APISignal.h"
#include "APITransaction.h"
#include "RKExportFrame.h"
#include "RavikAPI.h"

using namespace rk_exports;

namespace {

// C callers reach a session's signals through numeric handles: each call looks the handle up
// afresh, runs APISignal methods on the object found and returns the outcome, or a fixed fallback
// when nothing is found. RKInstanciateSignal produces the handles that the other calls take, and
// RKReleaseSignal or RKDeleteSignal ends their use. An RKSIGNAL_HDLS pointer carries the number
// from GetHandle and is not the address of an APISignal. Calls that need only the handle go
// through OnSignal, while those with further values to log write the same steps out.
RKSIGNAL_HDLS* ToSignalHandle(APIHandle prmHandle) {
    return reinterpret_cast<RKSIGNAL_HDLS*>(static_cast<uintptr_t>(prmHandle));
}

// The shape of the exports that log their handle, look the signal up and return
// one result of it.
template <class Result, class Operation>
Result OnSignal(const char* prmExportNameP, RKSIGNAL_HDLS* prmSignal, Result prmUnknown, Operation prmOperation) {
    // Written before the lookup, so a call with an unknown handle leaves a line too.
    LogLine(prmExportNameP).Handle("prmSignal", prmSignal).Write();
    TCPtr<APISignal> signal = FindObject<APISignal>(prmSignal);
    // Result is deduced from prmUnknown alone, so the fallback's type fixes the return type. A
    // bare nullptr would deduce nullptr_t, hence the casts in RKGetSignalName and
    // RKGetSignalArguments.
    return signal ? prmOperation(*signal) : prmUnknown;
}

int Flag(bool prmValue) { return prmValue ? 1 : 0; }

// Gives an empty vector for a null array or a count of zero or less, so a negative count never
// forms a reversed range. With a count of 3 it copies prmArgs[0] to prmArgs[2].
std::vector<SvcArgVal> CopyArguments(const SvcArgVal* prmArgs, int prmArgCnt) {
    std::vector<SvcArgVal> arguments;
    if (prmArgs != nullptr && prmArgCnt > 0) arguments.assign(prmArgs, prmArgs + prmArgCnt);
    return arguments;
}

}  // namespace

extern "C" {

RKSIGNAL_HDLS* RKInstanciateSignal(RKSESSION_HDL prmSessE, const char* prmSignalNameP, const SvcArgVal* prmArgs,
                                   int prmArgCnt, int32_t prmCheckInterval, RKTRN_HDL prmVersionH) {
    LogLine("RKInstanciateSignal")
        .Handle("prmSessE", prmSessE)
        .Text("prmSignalNameP", prmSignalNameP)
        .Int("prmArgCnt", prmArgCnt)
        .Int("prmCheckInterval", prmCheckInterval)
        .Handle("prmVersionH", prmVersionH)
        .Write();
    TCPtr<APISession> session = FindObject<APISession>(prmSessE);
    if (!session) return nullptr;
    TCPtr<APITransaction> versionTrn;
    // Zero means no version transaction, and CreateSignal then gets an empty pointer. A non-zero
    // handle must be found, otherwise the signal would be created without the version the caller
    // asked for.
    if (prmVersionH != 0) {
        versionTrn = FindObject<APITransaction>(prmVersionH);
        if (!versionTrn) return nullptr;
    }
    // A null array with a count of 2 is refused here because CopyArguments would turn it into an
    // empty list and the signal would start without its arguments. Null with a count of 0 passes
    // as "no arguments".
    if (prmArgs == nullptr && prmArgCnt > 0) return nullptr;
    TCPtr<APISignal> signal;
    // CreateSignal delivers through its first parameter. Without a manager the pointer stays empty
    // and the caller gets null, as it does after the early returns, which write no retHdl line.
    if (APIManager* managerP = GetAPIManager())
        managerP->CreateSignal(signal, session, TextOrEmpty(prmSignalNameP), CopyArguments(prmArgs, prmArgCnt),
                               prmCheckInterval, versionTrn);
    RKSIGNAL_HDLS* result = signal ? ToSignalHandle(signal->GetHandle()) : nullptr;
    LogLine("RKInstanciateSignal").Handle("retHdl", result).Write();
    return result;
}

int RKReleaseSignal(RKSIGNAL_HDLS* prmSignal) {
    return OnSignal("RKReleaseSignal", prmSignal, APIResult::kInvalidHandle, [](APISignal& prmObject) {
        prmObject.Release();
        return APIResult::kSuccess;
    });
}

int RKDeleteSignal(RKSIGNAL_HDLS* prmSignal) {
    const int result = OnSignal("RKDeleteSignal", prmSignal, APIResult::kInvalidHandle,
                                [](APISignal& prmObject) { return static_cast<int>(prmObject.DeleteSignal()); });
    // Only a successful delete releases the object, so after a failure the release is still up to
    // the caller. This call repeats the lookup and writes its own log line; its result is dropped,
    // so the caller sees the code of DeleteSignal.
    if (result == APIResult::kSuccess) RKReleaseSignal(prmSignal);
    return result;
}

int RKSuspendSignal(RKSIGNAL_HDLS* prmSignal) {
    return OnSignal("RKSuspendSignal", prmSignal, APIResult::kInvalidHandle,
                    [](APISignal& prmObject) { return static_cast<int>(prmObject.SuspendSignal()); });
}

// An unknown handle gives 0, the same answer as a signal that is not suspended.
int RKIsSignalSuspended(RKSIGNAL_HDLS* prmSignal) {
    return OnSignal("RKIsSignalSuspended", prmSignal, 0,
                    [](APISignal& prmObject) { return Flag(prmObject.IsSignalSuspended()); });
}

int RKResumeSignal(RKSIGNAL_HDLS* prmSignal) {
    return OnSignal("RKResumeSignal", prmSignal, APIResult::kInvalidHandle,
                    [](APISignal& prmObject) { return static_cast<int>(prmObject.ResumeSignal()); });
}

void RKEvaluateSignalNow(RKSIGNAL_HDLS* prmSignal) {
    OnSignal("RKEvaluateSignalNow", prmSignal, 0, [](APISignal& prmObject) {
        prmObject.EvaluateSignalNow();
        // OnSignal needs a value to return; this 0 is discarded, and an unknown handle shows only
        // in the log.
        return 0;
    });
}

const char* RKGetSignalName(RKSIGNAL_HDLS* prmSignal) {
    return OnSignal("RKGetSignalName", prmSignal, static_cast<const char*>(nullptr), [](APISignal& prmObject) {
        // The refresh must come before GetName, which would otherwise be read without it. The text
        // is not copied for the caller, who must not free it.
        prmObject.RefreshSignalInfo();
        return prmObject.GetName().CStr();
    });
}

int32_t RKGetSignalID(RKSIGNAL_HDLS* prmSignal) {
    // An unknown handle gives -1 here, whereas RKGetSignalCheckInterval gives 0.
    return OnSignal("RKGetSignalID", prmSignal, int32_t{-1},
                    [](APISignal& prmObject) { return prmObject.GetSignalID(); });
}

int32_t RKGetSignalCheckInterval(RKSIGNAL_HDLS* prmSignal) {
    return OnSignal("RKGetSignalCheckInterval", prmSignal, int32_t{0}, [](APISignal& prmObject) {
        prmObject.RefreshSignalInfo();
        return prmObject.GetCheckInterval();
    });
}

int RKSetSignalCheckInterval(RKSIGNAL_HDLS* prmSignal, int32_t prmNewDuration) {
    LogLine("RKSetSignalCheckInterval").Handle("prmSignal", prmSignal).Int("prmNewDuration", prmNewDuration).Write();
    TCPtr<APISignal> signal = FindObject<APISignal>(prmSignal);
    if (!signal) return APIResult::kInvalidHandle;
    signal->SetSignalCheckInterval(prmNewDuration);
    // Success says that the handle was found and the interval passed on; its range is not checked
    // here.
    return APIResult::kSuccess;
}

RKTRN_HDL RKGetSignalRootTransaction(RKSIGNAL_HDLS* prmSignal) {
    return OnSignal("RKGetSignalRootTransaction", prmSignal, RKTRN_HDL{0},
                    [](APISignal& prmObject) { return static_cast<RKTRN_HDL>(prmObject.GetVersionTrnHandle()); });
}

RecordField* RKGetSignalArguments(RKSIGNAL_HDLS* prmSignal, int32_t* prmCountP) {
    // Cleared before the lookup, so that an unknown handle leaves a count of 0 beside the null
    // result.
    if (prmCountP != nullptr) *prmCountP = 0;
    return OnSignal("RKGetSignalArguments", prmSignal, static_cast<RecordField*>(nullptr), [&](APISignal& prmObject) {
        // GetSignalArguments needs a variable to fill even when the caller passed no prmCountP.
        int32_t count = 0;
        RecordField* argumentsP = prmObject.GetSignalArguments(count);
        if (prmCountP != nullptr) *prmCountP = count;
        return argumentsP;
    });
}

int RKChangeSignalArguments(RKSIGNAL_HDLS* prmSignal, const SvcArgVal* prmArgs, int prmArgCnt) {
    LogLine("RKChangeSignalArguments").Handle("prmSignal", prmSignal).Int("prmArgCnt", prmArgCnt).Write();
    TCPtr<APISignal> signal = FindObject<APISignal>(prmSignal);
    if (!signal) return APIResult::kInvalidHandle;
    // Tested after the handle, so an unknown signal with bad arguments reports kInvalidHandle.
    // Null with a count of 0 goes on and passes an empty list.
    if (prmArgs == nullptr && prmArgCnt > 0) return APIResult::kUndefinedError;
    return signal->ChangeSignalArguments(CopyArguments(prmArgs, prmArgCnt));
}

int RKSetSignalSendEvent(RKSIGNAL_HDLS* prmSignal, int prmNewBoolVal) {
    LogLine("RKSetSignalSendEvent").Handle("prmSignal", prmSignal).Int("prmNewBoolVal", prmNewBoolVal).Write();
    TCPtr<APISignal> signal = FindObject<APISignal>(prmSignal);
    if (!signal) return APIResult::kInvalidHandle;
    // Any non-zero value, -1 included, switches the event on.
    signal->SetSignalSendEvent(prmNewBoolVal != 0);
    return APIResult::kSuccess;
}

int RKDoesSignalSendEvent(RKSIGNAL_HDLS* prmSignal) {
    return OnSignal("RKDoesSignalSendEvent", prmSignal, 0,
                    [](APISignal& prmObject) { return Flag(prmObject.DoesSignalSendEvent()); });
}

int RKIsSignalRaised(RKSIGNAL_HDLS* prmSignal) {
    return OnSignal("RKIsSignalRaised", prmSignal, 0,
                    [](APISignal& prmObject) { return Flag(prmObject.IsSignalRaised()); });
}

// Takes no signal handle, because a failed RKInstanciateSignal returns null and leaves no signal
// to ask.
int32_t RKGetLastSignalInstanciateError(void) { return GetLastSignalInstanciateError(); }

}  // extern "C"
