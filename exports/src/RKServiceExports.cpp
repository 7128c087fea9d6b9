// Exports of services: the names a server offers, instances created in a
// transaction, their description, start, progress, status, result and end.
#include <vector>

#include "APIServer.h"
#include "APIService.h"
#include "APISession.h"
#include "APITransaction.h"
#include "RKExportFrame.h"
#include "RavikAPI.h"
#include "TCString.h"

using namespace rk_exports;

namespace {

TCPtr<APIService> FindService(RKSERVICE_HDLS* prmSvc) { return FindObject<APIService>(prmSvc); }

// The shape of the exports that log their handle, look the service up and return
// one result of it.
template <class Result, class Operation>
Result OnService(const char* prmExportNameP, const char* prmLogNameP, RKSERVICE_HDLS* prmSvc, Result prmUnknown,
                 Operation prmOperation) {
    // Logging happens before the lookup, and the export name and parameter name come from the
    // caller because they differ between exports.
    LogLine(prmExportNameP).Handle(prmLogNameP, prmSvc).Write();
    TCPtr<APIService> service = FindService(prmSvc);
    // Result is deduced from prmUnknown only, so the fallback's type decides the return type. The
    // reference in service lasts until the operation is done.
    return service ? prmOperation(*service) : prmUnknown;
}

int Flag(bool prmValue) { return prmValue ? 1 : 0; }

// The texts of the completion and lock status exports, one per thread.
TCString& CompletionText() {
    // Returned pointers point into this object, so they hold only until the same thread fills it
    // again. It is separate from the lock status text so that a caller can keep one text of each
    // kind at the same time.
    thread_local TCString text;
    return text;
}
TCString& LockStatusText() {
    // One text per thread, whatever the service: asking about a second service replaces the text
    // obtained for the first.
    thread_local TCString text;
    return text;
}

}  // namespace

extern "C" {

const char** RKGetAvailableServices(RKSERVER_HDL prmServerHdl, int32_t* prmCountP, int prmSkipPrivate) {
    LogLine("RKGetAvailableServices")
        .Handle("prmServerHdl", prmServerHdl)
        .Int("prmSkipPrivate", prmSkipPrivate)
        .Write();
    // Count and array start as 0 and NULL and are written back in every case. NULL therefore does
    // not single out an unknown server here, unlike in RKGetAvailableDatabases, which swaps a NULL
    // array for an empty one.
    int32_t count = 0;
    const char** namesP = nullptr;
    if (TCPtr<APIServer> server = FindObject<APIServer>(prmServerHdl))
        namesP = server->GetAvailableServices(count, prmSkipPrivate != 0);
    if (prmCountP != nullptr) *prmCountP = count;
    return namesP;
}

int RKCreateServiceInstance(RKTRN_HDL prmTrnHdl, const char* prmSvcNameP, RKSERVICE_HDLS** prmSvcOutP) {
    LogLine("RKCreateServiceInstance").Handle("prmTrnHdl", prmTrnHdl).Text("prmSvcNameP", prmSvcNameP).Write();
    // The output is cleared before anything can fail, so on each error path the caller finds NULL
    // and not an old handle.
    if (prmSvcOutP != nullptr) *prmSvcOutP = nullptr;
    TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl);
    if (!trn) return APIResult::kInvalidHandle;
    TCPtr<APIService> service;
    const int32_t result = trn->CreateServiceInstance(TextOrEmpty(prmSvcNameP), service);
    // The object decides about success, not the code: without a service the transaction's code is
    // returned, and with one the answer is kSuccess.
    if (!service) return result;
    // The handle is an integer carried in a pointer type, widened to pointer size by the uintptr_t
    // step. It is no address and must not be dereferenced; callers only hand it back to these
    // exports.
    if (prmSvcOutP != nullptr) {
        *prmSvcOutP = reinterpret_cast<RKSERVICE_HDLS*>(static_cast<uintptr_t>(service->GetHandle()));
    } else {
        // Nobody could ever name the service: it does not stay.
        service->Release();
    }
    return APIResult::kSuccess;
}

const SvcArgDesc* RKGetServiceArgsDesc(RKSERVICE_HDLS* prmSvc, int32_t* prmCountP) {
    return OnService("RKGetServiceArgsDesc", "prmSvc", prmSvc, static_cast<const SvcArgDesc*>(nullptr),
                     [&](APIService& prmService) {
                         int32_t count = 0;
                         const SvcArgDesc* descriptionsP = prmService.GetServiceArgsDesc(count);
                         // The count is written only when the service is known. For an unknown one
                         // OnService returns NULL without running this lambda, and the caller's
                         // count stays as it was.
                         if (prmCountP != nullptr) *prmCountP = count;
                         return descriptionsP;
                     });
}

int RKStartService(RKSERVICE_HDLS* prmSvc, const SvcArgVal* prmArgs, int prmArgCnt) {
    LogLine("RKStartService").Handle("prmSvc", prmSvc).Int("prmArgCnt", prmArgCnt).Write();
    TCPtr<APIService> service = FindService(prmSvc);
    if (!service) return APIResult::kInvalidHandle;
    // A positive count without an array is refused, since there is nothing to read. NULL with a
    // count of 0 is fine and starts the service without arguments.
    if (prmArgs == nullptr && prmArgCnt > 0) return APIResult::kUndefinedError;
    std::vector<SvcArgVal> arguments;
    // With a count of 3 the elements 0 to 2 are copied. A count of 0 or below leaves the vector
    // empty, even if prmArgs points to something.
    if (prmArgCnt > 0) arguments.assign(prmArgs, prmArgs + prmArgCnt);
    return service->StartService(arguments);
}

int RKReleaseService(RKSERVICE_HDLS* prmSvc) {
    return OnService("RKReleaseService", "prmSvc", prmSvc, APIResult::kInvalidHandle, [](APIService& prmService) {
        // OnService holds its own reference, so the object is still there when Release() returns.
        prmService.Release();
        return APIResult::kSuccess;
    });
}

int32_t RKGetServiceStatus(RKSERVICE_HDLS* prmSvc) {
    // Status values and the invalid handle code share one return value, so callers have to check
    // for that code before they read the result as a status.
    return OnService("RKGetServiceStatus", "prmSvc", prmSvc, APIResult::kInvalidHandle,
                     [](APIService& prmService) { return prmService.GetServiceStatus(); });
}

int16_t RKGetCompletionPercentage(RKSERVICE_HDLS* prmSvc) {
    int16_t percent = 0;
    if (TCPtr<APIService> service = FindService(prmSvc)) {
        // The method delivers a text along with the percentage. A local takes it here, so polling
        // the percentage does not disturb a text this thread got from RKGetLastCompletionText.
        TCString text;
        percent = service->GetCompletionPercentage(text);
    }
    // Logged after the work because the line includes the result. An unknown service shows up as 0
    // percent, the same as a service that reports 0.
    LogLine("RKGetCompletionPercentage").Handle("prmSvc", prmSvc).Int("retPercent", percent).Write();
    return percent;
}

const char* RKGetLastCompletionText(RKSERVICE_HDLS* prmSvc) {
    const char* textP = nullptr;
    if (TCPtr<APIService> service = FindService(prmSvc)) {
        TCString& text = CompletionText();
        // Called for its text only; the percentage is dropped. The text is thus fetched anew each
        // time, not remembered from an earlier call.
        service->GetCompletionPercentage(text);
        textP = text.CStr();
    }
    LogLine("RKGetLastCompletionText").Handle("prmSvc", prmSvc).Text("retTextP", textP).Write();
    return textP;
}

RecordField* RKGetServiceReturnValue(RKSERVICE_HDLS* prmSvc) {
    return OnService("RKGetServiceReturnValue", "prmSvc", prmSvc, static_cast<RecordField*>(nullptr),
                     [](APIService& prmService) { return prmService.GetServiceReturnValue(); });
}

const char* RKGetLockStatusInfo(RKSERVICE_HDLS* prmSvcH, int32_t* prmLockStatusP) {
    LogLine("RKGetLockStatusInfo").Handle("prmSvcH", prmSvcH).Write();
    TCPtr<APIService> service = FindService(prmSvcH);
    TCString& text = LockStatusText();
    // Clearing comes first so that an unknown service cannot show the text of an earlier call. It
    // also changes what a pointer from that earlier call on this thread reads.
    text = "";
    if (!service) {
        // Without a status pointer, NULL is the only way to report an unknown service. With one,
        // the caller gets status 0 and an empty text instead.
        if (prmLockStatusP == nullptr) return nullptr;
        *prmLockStatusP = 0;
        return text.CStr();
    }
    const int32_t status = service->GetLockStatusInfo(text);
    if (prmLockStatusP != nullptr) *prmLockStatusP = status;
    return text.CStr();
}

int RKKillService(RKSERVICE_HDLS* prmSvc) {
    // The service's own code is returned. Release() is not called here, in contrast to
    // RKReleaseService.
    return OnService("RKKillService", "prmSvc", prmSvc, APIResult::kInvalidHandle,
                     [](APIService& prmService) { return prmService.KillService(); });
}

int32_t RKGetServiceReturnType(RKSERVICE_HDLS* prmSvc) {
    int32_t type = 0;
    // An unknown service leaves the type at 0, and the log line below is written either way.
    if (TCPtr<APIService> service = FindService(prmSvc)) type = service->GetServiceReturnType();
    LogLine("RKGetServiceReturnType").Handle("prmSvc", prmSvc).Int("(long)retVal", type).Write();
    return type;
}

int RKIsServiceBlockingMode(RKSERVICE_HDLS* prmSvc) {
    // The yes/no exports from here to RKCanExecuteService answer 0 for an unknown service, the
    // same as for "no".
    return OnService("RKIsServiceBlockingMode", "prmSvc", prmSvc, 0,
                     [](APIService& prmService) { return Flag(prmService.IsServiceBlockingMode()); });
}

int RKIsServiceHasReturns(RKSERVICE_HDLS* prmSvc) {
    return OnService("RKIsServiceHasReturns", "prmSvc", prmSvc, 0,
                     [](APIService& prmService) { return Flag(prmService.IsServiceHasReturns()); });
}

int RKIsServicePrivate(RKSERVICE_HDLS* prmSvc) {
    return OnService("RKIsServicePrivate", "prmSvc", prmSvc, 0,
                     [](APIService& prmService) { return Flag(prmService.IsServicePrivate()); });
}

int RKCanExecuteService(RKSERVICE_HDLS* prmSvc) {
    return OnService("RKCanExecuteService", "prmSvc", prmSvc, 0,
                     [](APIService& prmService) { return Flag(prmService.CanExecuteService()); });
}

int RKGetServiceAccess(RKSESSION_HDL prmSession, const char* prmSvcNameP, int* prmFirstP, int* prmSecondP) {
    LogLine("RKGetServiceAccess").Handle("prmSession", prmSession).Text("prmSvcNameP", prmSvcNameP).Write();
    TCPtr<APISession> session = FindObject<APISession>(prmSession);
    if (!session) return APIResult::kInvalidHandle;
    // The two integers go in and come out: the caller's values are the starting point, or 0 where
    // a pointer is NULL. A method that leaves them unchanged thus gives the caller its own values
    // back.
    int32_t first = prmFirstP != nullptr ? *prmFirstP : 0;
    int32_t second = prmSecondP != nullptr ? *prmSecondP : 0;
    const int32_t result = session->GetServiceAccess(TextOrEmpty(prmSvcNameP), first, second);
    // Written back whatever the result code says. Only an unknown session, which returned earlier,
    // leaves the caller's variables out of it altogether.
    if (prmFirstP != nullptr) *prmFirstP = first;
    if (prmSecondP != nullptr) *prmSecondP = second;
    return result;
}

}  // extern "C"
