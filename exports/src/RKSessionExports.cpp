// Exports of sessions: opening and releasing, the event callback, table
// subscriptions, the root and named transactions, and messages.
#include <vector>

#include "APIEvents.h"
#include "APIManager.h"
#include "APISession.h"
#include "APITransaction.h"
#include "RKExportFrame.h"
#include "RavikAPI.h"

using namespace rk_exports;

extern "C" {

void RKRegisterEventCallback(RKSESSION_HDL prmSession, RKEventCallback prmCallback, intptr_t prmUserData) {
    LogLine("RKRegisterEventCallback").Handle("prmSession", prmSession).Int("prmUserData", prmUserData).Write();
    // Session 0 selects the global callback, so it has to be handled before the lookup, which is
    // meant for real handles.
    if (prmSession == 0) {
        SetGlobalEventCallback(prmCallback, prmUserData);
        return;
    }
    // For a session that is not found nothing is registered, and since the export returns void the
    // caller gets no sign of it.
    if (TCPtr<APISession> session = FindObject<APISession>(prmSession))
        session->RegisterEventCallback(prmCallback, prmUserData);
}

int RKSubscribeToTableTriggers(RKSESSION_HDL prmSessionHdl, const char* prmTableNameP, int prmNotifMask, int prmFlag) {
    LogLine("RKSubscribeToTableTriggers")
        .Handle("prmSessionHdl", prmSessionHdl)
        .Text("prmTableNameP", prmTableNameP)
        .Int("(int)prmNotifMask", prmNotifMask)
        .Write();
    TCPtr<APISession> session = FindObject<APISession>(prmSessionHdl);
    if (!session) return APIResult::kInvalidHandle;
    // The table name is passed on as received, without TextOrEmpty, so NULL reaches the session as
    // NULL and stays distinct from "".
    return session->SubscribeToTableTriggers(prmTableNameP, prmNotifMask, prmFlag != 0);
}

RKSESSION_HDL RKCreateSession(RKSERVER_HDL prmServer, const char* prmUserNameP, const char* prmPwdP,
                              const char* prmDatabaseNameP, const char* prmDBVersion) {
    // An opening that fails ends the session it made on the server again, in the same time.
    const ApplicationCall call;
    LogLine("RKCreateSession")
        .Handle("prmServer", prmServer)
        .Text("prmUserNameP", prmUserNameP)
        .Password("prmPwdP")
        .Text("prmDatabaseNameP", prmDatabaseNameP)
        .Text("prmDBVersion", prmDBVersion)
        .Write();
    RKSESSION_HDL result = 0;
    // The server handle is passed as a key and not looked up here, so NewSession deals with an
    // unknown server. The database name is the one text passed without TextOrEmpty: a NULL reaches
    // NewSession as NULL.
    TCPtr<APISession> session = APIManager::NewSession(ToKey(prmServer), TextOrEmpty(prmUserNameP),
                                                       TextOrEmpty(prmPwdP), prmDatabaseNameP,
                                                       TextOrEmpty(prmDBVersion));
    if (session) {
        // The second log line is written only when an object came back. Without one the result
        // stays 0, and the log holds just the opening line.
        result = session->GetHandle();
        LogLine("RKCreateSession").Handle("retHdl", result).Write();
    }
    // A session that did not open goes with this reference.
    return result;
}

int RKReleaseSession(RKSESSION_HDL prmSessionHdl) {
    // Declared before the session reference and so destroyed after it: when that reference is the
    // last one, the session still ends within this object's lifetime.
    const ApplicationCall call;
    LogLine("RKReleaseSession").Handle("prmSessionHdl", prmSessionHdl).Write();
    TCPtr<APISession> session = FindObject<APISession>(prmSessionHdl);
    if (!session) return APIResult::kInvalidHandle;
    // The local reference keeps the object in existence through its own Release().
    session->Release();
    return 0;
}

int RKConvertNativeFieldType(RKSESSION_HDL prmSessionHdl, int prmNativeNo) {
    LogLine("RKConvertNativeFieldType").Handle("prmSessionHdl", prmSessionHdl).Int("prmNativeNo", prmNativeNo).Write();
    TCPtr<APISession> session = FindObject<APISession>(prmSessionHdl);
    if (!session) return 0;
    // The number is narrowed to 16 bits, so callers need to stay within -32768 to 32767; 65537,
    // for example, would arrive as 1. A result of 0 also stands for an unknown session.
    return session->ConvertNativeFieldType(static_cast<int16_t>(prmNativeNo));
}

// Needs no handle, so it can be asked after RKCreateSession has returned 0.
int RKGetLastSessionError(void) { return GetLastSessionError(); }

RKTRN_HDL RKGetRootTrn(RKSESSION_HDL prmSessionHdl) {
    TCPtr<APISession> session = FindObject<APISession>(prmSessionHdl);
    // This return comes before the logging, so an unknown session leaves no line. A known session
    // without a root transaction is logged, with handle 0.
    if (!session) return 0;
    TCPtr<APITransaction> root = session->GetRootTrn();
    const RKTRN_HDL result = root ? root->GetHandle() : 0;
    LogLine("RKGetRootTrn").Handle("prmSessionHdl", prmSessionHdl).Handle("retHdl", result).Write();
    return result;
}

RKTRN_HDL RKFindTransaction(RKSESSION_HDL prmSessionHdl, const char* prmTrnNameP) {
    LogLine("RKFindTransaction").Handle("prmSessionHdl", prmSessionHdl).Text("prmTrnNameP", prmTrnNameP).Write();
    RKTRN_HDL result = 0;
    if (TCPtr<APISession> session = FindObject<APISession>(prmSessionHdl)) {
        // Two lookups can fail, the session and the name, and both give 0. The name is passed on
        // unchanged, NULL included.
        if (TCPtr<APITransaction> found = session->FindTransaction(prmTrnNameP)) result = found->GetHandle();
    }
    LogLine("RKFindTransaction").Handle("retHdl", result).Write();
    return result;
}

RKSERVER_HDL RKGetSessionServer(RKSESSION_HDL prmSessionHdl) {
    TCPtr<APISession> session = FindObject<APISession>(prmSessionHdl);
    // The session supplies its server's handle directly; 0 stands for an unknown session.
    return session ? session->GetServerHandle() : 0;
}

const char* RKGetDBVersion(RKSESSION_HDL prmSessionHdl) {
    LogLine("RKGetDBVersion").Handle("prmSessionHdl", prmSessionHdl).Write();
    TCPtr<APISession> session = FindObject<APISession>(prmSessionHdl);
    // NULL stands for an unknown session, so the pointer must be tested before it is read as text.
    return session ? session->GetDBVersion() : nullptr;
}

void RKPostMessageToUser(RKSESSION_HDL prmSessionHdl, int prmMessageId, RecordField* prmArgsP, int prmArgsC,
                         const char* prmUserNameP) {
    // RKPostMessage ends up here as well, so both exports appear in the log under this one name.
    LogLine("RKPostMessage")
        .Handle("prmSessionHdl", prmSessionHdl)
        .Int("prmMessageId", prmMessageId)
        .Int("prmArgsC", prmArgsC)
        .Write();
    TCPtr<APISession> session = FindObject<APISession>(prmSessionHdl);
    if (!session) return;
    std::vector<RecordField> arguments;
    // Arguments are copied only if there is an array and a positive count. With NULL and a count
    // of 3 the message still goes out, without arguments, although the log shows 3; RKStartService
    // refuses that combination.
    if (prmArgsP != nullptr && prmArgsC > 0) arguments.assign(prmArgsP, prmArgsP + prmArgsC);
    session->PostMessage(prmMessageId, arguments, prmUserNameP);
}

void RKPostMessage(RKSESSION_HDL prmSessionHdl, int prmMessageId, RecordField* prmArgsP, int prmArgsC) {
    // A NULL user name is what sets this export apart from RKPostMessageToUser. It does no logging
    // or lookup of its own, which would only repeat what the called export does.
    RKPostMessageToUser(prmSessionHdl, prmMessageId, prmArgsP, prmArgsC, nullptr);
}

}  // extern "C"
