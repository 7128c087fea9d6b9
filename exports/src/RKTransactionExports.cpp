// Exports of transactions: starting sub-transactions, commit and its progress,
// rollback, description, scripts, errors and warnings, and the transaction's
// own attributes.
#include "APIManager.h"
#include "APIServer.h"
#include "APISession.h"
#include "APITransaction.h"
#include "RKExportFrame.h"
#include "RavikAPI.h"

using namespace rk_exports;

namespace {

// Each call resolves a transaction handle to its APITransaction and forwards the work to it,
// keeping no state here between calls. RKStartTransaction makes a child of an existing
// transaction; RKRollback rolls back and also releases the object, while RKCommit only forwards
// and RKReleaseTransaction is a call of its own. An asynchronous commit is polled with
// RKAsyncCommitIsFinished and then read with RKGetAsyncCommitReturnCode. Records from
// RKGetLastErrors become readable through RKGetErrorText. This empty text stands for "found but
// blank", which keeps null for lookups that failed.
const char kNoText[] = "";

// True when one of the transaction's errors and warnings has a severity that
// prmWanted accepts; refreshes the transaction's exported array as RKGetLastErrors does.
template <class Wanted>
int HasRecord(RKTRN_HDL prmTrnHdl, Wanted prmWanted) {
    int32_t count = 0;
    const RKErrorInfo* recordsP = RKGetLastErrors(prmTrnHdl, &count);
    // A null array ends the loop at once, so RKHasWarnings and RKHasErrors both answer 0 for an
    // unknown handle. The first match ends the search.
    for (int32_t i = 0; recordsP != nullptr && i < count; ++i)
        if (prmWanted(recordsP[i].severity)) return 1;
    return 0;
}

}  // namespace

extern "C" {

RKTRN_HDL RKStartTransaction(RKTRN_HDL prmParentTrn, int32_t prmFlags, const char* prmTrnNameP) {
    LogLine("RKStartTransaction")
        .Handle("prmParentTrn", prmParentTrn)
        .Int("(long)prmFlags", prmFlags)
        .Text("prmTrnNameP", prmTrnNameP)
        .Write();
    // Stays 0 when the parent is unknown, so this call cannot start a transaction without a
    // parent.
    RKTRN_HDL result = 0;
    if (TCPtr<APITransaction> parent = FindObject<APITransaction>(prmParentTrn)) {
        TCPtr<APITransaction> child = APIManager::NewTransaction(parent, static_cast<uint32_t>(prmFlags),
                                                                 TextOrEmpty(prmTrnNameP));
        // A child that exists but is not valid also yields 0, so a non-zero handle names a
        // transaction that was valid when it was made.
        if (child && child->IsValid()) result = child->GetHandle();
    }
    LogLine("RKStartTransaction").Handle("retHdl", result).Write();
    return result;
}

int RKCommit(RKTRN_HDL prmTrn, int prmRestartOnErrors, int prmAsync, RKProgressCallback prmCallback,
             int16_t prmCommitOption) {
    LogLine("RKCommit")
        .Handle("prmTrn", prmTrn)
        .Int("prmRestartOnErrors", prmRestartOnErrors)
        .Int("prmAsync", prmAsync)
        .Write();
    // Holds unless the lookup succeeds and Commit replaces it, so the closing log line shows a
    // failed lookup as well.
    int result = APIResult::kInvalidHandle;
    if (TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrn))
        result = trn->Commit(prmRestartOnErrors != 0, prmAsync != 0, prmCallback, prmCommitOption);
    LogLine("RKCommit").Int("retC", result).Write();
    return result;
}

int RKAsyncCommitIsFinished(RKTRN_HDL prmTrnHdl) {
    LogLine("RKAsyncCommitIsFinished").Handle("prmTrnHdl", prmTrnHdl).Write();
    // An unknown handle counts as finished. A caller that polls until it sees 1 would otherwise
    // loop forever on a handle that is gone; RKGetAsyncCommitReturnCode then tells it
    // kInvalidHandle.
    int result = 1;
    if (TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl))
        result = trn->AsyncCommitIsFinished() ? 1 : 0;
    return result;
}

int RKGetAsyncCommitReturnCode(RKTRN_HDL prmTrnHdl) {
    int result = APIResult::kInvalidHandle;
    if (TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl)) result = trn->GetAsyncCommitReturnCode();
    LogLine("RKGetAsyncCommitReturnCode").Handle("prmTrnHdl", prmTrnHdl).Int("retC", result).Write();
    return result;
}

void RKRollback(RKTRN_HDL prmTrnHdl) {
    LogLine("RKRollback").Handle("prmTrnHdl", prmTrnHdl).Write();
    TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl);
    if (!trn) return;
    trn->Rollback();
    // The release follows the rollback, which still needs the object. It is part of this call, so
    // the caller must not add an RKReleaseTransaction for the same handle.
    trn->Release();
}

int RKSetDescription(RKTRN_HDL prmTrnHdl, const char* prmDescriptionP) {
    LogLine("RKSetDescription").Handle("prmTrnHdl", prmTrnHdl).Text("prmDescriptionP", prmDescriptionP).Write();
    int result = APIResult::kInvalidHandle;
    if (TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl))
        result = trn->SetDescription(TextOrEmpty(prmDescriptionP));
    return result;
}

const char* RKExecuteScript(RKTRN_HDL prmTrnHdl, const char* prmScriptP) {
    // The script text is left out of the log; only the handle is written.
    LogLine("RKExecuteScript").Handle("prmTrnHdl", prmTrnHdl).Write();
    TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl);
    return trn ? trn->ExecuteScriptText(TextOrEmpty(prmScriptP)) : nullptr;
}

RKErrorInfo* RKGetLastErrors(RKTRN_HDL prmTrnHdl, int32_t* prmCountP) {
    LogLine("RKGetLastErrors").Handle("prmTrnHdl", prmTrnHdl).Write();
    int32_t count = 0;
    RKErrorInfo* resultP = nullptr;
    if (TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl)) resultP = trn->GetLastErrors(count, false);
    // Written for an unknown handle too, giving 0 beside the null result. Callers that do not want
    // the count may pass null.
    if (prmCountP != nullptr) *prmCountP = count;
    return resultP;
}

const char* RKGetErrorText(RKTRN_HDL prmTrnHdl, const RKErrorInfo* prmErrorToGetTextP, const char* prmLanguageCodeP,
                           int prmAddUniqueCode) {
    // The line is built in steps because errorCode can be read only from a non-null record; a null
    // one is logged as a null text and refused afterwards.
    LogLine line("RKGetErrorText");
    line.Handle("prmTrnHdl", prmTrnHdl);
    if (prmErrorToGetTextP != nullptr)
        line.Int("prmErrorToGetTextP->errorCode", prmErrorToGetTextP->errorCode);
    else
        line.Text("prmErrorToGetTextP->errorCode", nullptr);
    line.Text("prmLanguageCodeP", prmLanguageCodeP).Int("prmAddUniqueCode", prmAddUniqueCode).Write();
    if (prmErrorToGetTextP == nullptr) return nullptr;
    TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl);
    if (!trn) return nullptr;
    // Messages are formatted by the server object, which is reached from the transaction through
    // its session. If any link is not found, the result is null.
    TCPtr<APISession> session = FindObject<APISession>(trn->GetSessionHandle());
    if (!session) return nullptr;
    TCPtr<APIServer> server = FindObject<APIServer>(session->GetServerHandle());
    if (!server) return nullptr;
    const RKErrorInfo& record = *prmErrorToGetTextP;
    // The count is used only with an array behind it: null args with argCount 3 gives 0, args with
    // -1 gives 0, and args with 2 gives 2.
    const int32_t argCount = record.args != nullptr && record.argCount > 0 ? record.argCount : 0;
    const char* textP = server->FormatMessage(record.errorCode, record.args, argCount, TextOrEmpty(record.text),
                                              TextOrEmpty(prmLanguageCodeP), prmAddUniqueCode != 0);
    // A null from FormatMessage becomes empty text, so null tells the caller that the record or
    // one of the lookups was missing.
    return textP != nullptr ? textP : kNoText;
}

int RKHasWarnings(RKTRN_HDL prmTrnHdl) {
    LogLine("RKHasWarnings").Handle("prmTrnHdl", prmTrnHdl).Write();
    // Severity 0 marks a warning and any other value an error, so records with severities 0 and 3
    // make both this call and RKHasErrors return 1.
    return HasRecord(prmTrnHdl, [](int16_t prmSeverity) { return prmSeverity == 0; });
}

int RKHasErrors(RKTRN_HDL prmTrnHdl) {
    LogLine("RKHasErrors").Handle("prmTrnHdl", prmTrnHdl).Write();
    return HasRecord(prmTrnHdl, [](int16_t prmSeverity) { return prmSeverity != 0; });
}

int32_t RKGetFlags(RKTRN_HDL prmTrnHdl) {
    int32_t result = 0;
    if (TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl))
        result = static_cast<int32_t>(trn->GetFlags());
    LogLine("RKGetFlags").Handle("prmTrnHdl", prmTrnHdl).Int("(long)retF", result).Write();
    return result;
}

const char* RKGetTransactionName(RKTRN_HDL prmTrnHdl) {
    LogLine("RKGetTransactionName").Handle("prmTrnHdl", prmTrnHdl).Write();
    TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl);
    if (!trn) return nullptr;
    // The name lives as long as the transaction object, which the registry keeps.
    const TCString& name = trn->GetName();
    return name.IsEmpty() ? kNoText : name.CStr();
}

RKSESSION_HDL RKGetTransactionSession(RKTRN_HDL prmTrnHdl) {
    TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl);
    if (!trn) return 0;
    TCPtr<APISession> session = trn->GetSession();
    // A transaction without a session gives 0, just as an unknown transaction does.
    return session ? session->GetHandle() : 0;
}

int RKReleaseTransaction(RKTRN_HDL prmTrnHdl) {
    // Being a named object, it lives until the function returns and so spans the lookup and the
    // release; an unnamed temporary would end on this line.
    const ApplicationCall call;
    LogLine("RKReleaseTransaction").Handle("prmTrnHdl", prmTrnHdl).Write();
    TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl);
    if (!trn) return APIResult::kInvalidHandle;
    trn->Release();
    return APIResult::kSuccess;
}

int RKGetStartTransactionError(RKTRN_HDL prmTrnHdl) {
    TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl);
    // The start result is kept by the transaction object, so it can be read only while the handle
    // is still found.
    return trn ? trn->GetStartResult() : APIResult::kInvalidHandle;
}

}  // extern "C"
