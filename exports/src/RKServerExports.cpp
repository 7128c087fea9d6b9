// Exports of servers and databases: connecting, administration, name lists and
// message texts.
#include <string>

#include "APIEvents.h"
#include "APIManager.h"
#include "APIServer.h"
#include "RKExportFrame.h"
#include "RavikAPI.h"

using namespace rk_exports;

namespace {

// The shape shared by the administration exports: log, look up, call, return.
template <class Operation>
int ServerStatus(RKSERVER_HDL prmServer, LogLine& prmLine, Operation prmOperation) {
    // The call is logged before the lookup, so attempts on an unknown server appear in the log
    // too. The exports only fill in the line; Write() belongs here.
    prmLine.Write();
    // The result starts as the invalid handle code and is replaced only when the server is found.
    // The operation then decides the code alone: whatever it returns goes to the caller unchanged.
    int result = APIResult::kInvalidHandle;
    TCPtr<APIServer> server = FindObject<APIServer>(prmServer);
    if (server) result = prmOperation(*server);
    return result;
}

// A known server with no names still answers with an array (of no names): NULL
// means an unknown handle.
const char** NamesOrEmpty(const char** prmNamesP) {
    // The array is static so that the pointer outlives the call, and its single NULL element also
    // ends a walk that looks for a terminator instead of using the count. All callers share this
    // one array, so none may free it or write to it.
    static const char* kNoNames[1] = {nullptr};
    return prmNamesP != nullptr ? prmNamesP : kNoNames;
}

}  // namespace

extern "C" {

RKSERVER_HDL RKConnectServer(const char* prmHostNameP, const char* prmCorbaServerP) {
    LogLine("RKConnectServer").Text("prmHostNameP", prmHostNameP).Text("prmCorbaServerP", prmCorbaServerP).Write();
    // 0 is the handle value for "no connection" and stays in place when no server object was made.
    RKSERVER_HDL result = 0;
    TCPtr<APIServer> server = APIManager::NewServer(TextOrEmpty(prmHostNameP), TextOrEmpty(prmCorbaServerP));
    if (server) {
        result = server->GetHandle();
        // A server object can exist without a handle. The caller could never name it to disconnect
        // it, so it is released here at once.
        if (result == 0) server->Release();
    }
    // The second line records the outcome and is written for failures too, then with handle 0.
    // Together the two lines bracket the time the connecting took.
    LogLine("RKConnectServer").Handle("svrHdl", result).Write();
    return result;
}

int RKDisconnectServer(RKSERVER_HDL prmServerHdl) {
    // Declared first, this object is destroyed last. It therefore spans the whole disconnect,
    // including the moment ServerStatus drops its own reference to the server.
    const ApplicationCall call;
    LogLine line("RKDisconnectServer");
    line.Handle("prmServerHdl", prmServerHdl);
    return ServerStatus(prmServerHdl, line, [](APIServer& prmServer) {
        // ServerStatus still holds a reference during this call, so prmServer remains a valid
        // object until the lambda has returned its 0.
        prmServer.Release();
        return 0;
    });
}

// It takes no handle, so it can be asked after RKConnectServer has returned 0 and there is no
// server to name.
int RKGetLastConnectError(void) { return GetLastConnectError(); }

const char** RKGetAvailableDatabases(RKSERVER_HDL prmServer, int32_t* prmCountP) {
    LogLine("RKGetAvailableDatabases").Handle("prmServer", prmServer).Write();
    TCPtr<APIServer> server = FindObject<APIServer>(prmServer);
    // An unknown server returns before the count is touched, so the caller's variable keeps its
    // old value. Test the pointer before using the count.
    if (!server) return nullptr;
    int32_t count = 0;
    const char** namesP = server->GetAvailableDatabases(count);
    if (prmCountP != nullptr) *prmCountP = count;
    // For a known server without names the caller gets a non-NULL array whose first element is
    // NULL. Returning namesP directly would make that case look like an unknown handle.
    return NamesOrEmpty(namesP);
}

int RKCreateEmptyDB(RKSERVER_HDL prmServer, const char* prmNewServerNameP) {
    LogLine line("RKCreateEmptyDB");
    line.Handle("prmServer", prmServer).Text("prmNewServerNameP", prmNewServerNameP);
    // The lambda captures by reference, which holds because ServerStatus runs it before this
    // function and its parameters end. The administration exports below rely on the same thing.
    return ServerStatus(prmServer, line,
                        [&](APIServer& prmObject) { return prmObject.CreateEmptyDB(TextOrEmpty(prmNewServerNameP)); });
}

int RKShutdownDB(RKSERVER_HDL prmServer, const char* prmDBNameP) {
    LogLine line("RKShutdownDB");
    line.Handle("prmServer", prmServer).Text("prmDBNameP", prmDBNameP);
    // The server's own code is returned as it is; the export adds only the invalid handle code for
    // an unknown server.
    return ServerStatus(prmServer, line,
                        [&](APIServer& prmObject) { return prmObject.ShutdownDB(TextOrEmpty(prmDBNameP)); });
}

int RKDestroyDB(RKSERVER_HDL prmServer, const char* prmDBNameP) {
    LogLine line("RKDestroyDB");
    line.Handle("prmServer", prmServer).Text("prmDBNameP", prmDBNameP);
    // No confirmation or check on the name is made at this level: the request goes straight to the
    // server object.
    return ServerStatus(prmServer, line,
                        [&](APIServer& prmObject) { return prmObject.DestroyDB(TextOrEmpty(prmDBNameP)); });
}

int RKRestoreDBFromArchive(RKSERVER_HDL prmServer, const char* prmServerFileNameP) {
    LogLine line("RKRestoreDBFromArchive");
    line.Handle("prmServer", prmServer).Text("prmServerFileNameP", prmServerFileNameP);
    return ServerStatus(prmServer, line, [&](APIServer& prmObject) {
        return prmObject.RestoreDBFromArchive(TextOrEmpty(prmServerFileNameP));
    });
}

int RKSaveDB(RKSERVER_HDL prmServer, const char* prmDBNameP) {
    LogLine line("RKSaveDB");
    line.Handle("prmServer", prmServer).Text("prmDBNameP", prmDBNameP);
    return ServerStatus(prmServer, line,
                        [&](APIServer& prmObject) { return prmObject.SaveDB(TextOrEmpty(prmDBNameP)); });
}

int RKCloneDB(RKSERVER_HDL prmServer, const char* prmDBNameP, const char* prmNewServerFileNameP) {
    LogLine line("RKCloneDB");
    line.Handle("prmServer", prmServer)
        .Text("prmDBNameP", prmDBNameP)
        .Text("prmNewServerFileNameP", prmNewServerFileNameP);
    return ServerStatus(prmServer, line, [&](APIServer& prmObject) {
        // The order of the two names matters, since both are plain texts and the compiler would
        // accept them swapped: the existing database comes first, the new file second.
        return prmObject.CloneDB(TextOrEmpty(prmDBNameP), TextOrEmpty(prmNewServerFileNameP));
    });
}

int RKSaveDBToAsciiFile(RKSERVER_HDL prmServer, const char* prmDBNameP, const char* prmScriptFileNameP) {
    LogLine line("RKSaveDBToAsciiFile");
    line.Handle("prmServer", prmServer).Text("prmDBNameP", prmDBNameP).Text("prmScriptFileNameP", prmScriptFileNameP);
    return ServerStatus(prmServer, line, [&](APIServer& prmObject) {
        // The database name comes first and the script file second. In RKCreateDBFromAsciiFile the
        // script is again the second name, but the first is a server file.
        return prmObject.SaveDBToAsciiFile(TextOrEmpty(prmDBNameP), TextOrEmpty(prmScriptFileNameP));
    });
}

int RKCreateDBFromAsciiFile(RKSERVER_HDL prmServer, const char* prmServerFileNameP, const char* prmScriptFileNameP) {
    LogLine line("RKCreateDBFromAsciiFile");
    line.Handle("prmServer", prmServer)
        .Text("prmServerFileNameP", prmServerFileNameP)
        .Text("prmScriptFileNameP", prmScriptFileNameP);
    return ServerStatus(prmServer, line, [&](APIServer& prmObject) {
        return prmObject.CreateDBFromAsciiFile(TextOrEmpty(prmServerFileNameP), TextOrEmpty(prmScriptFileNameP));
    });
}

int RKCreateDBFromRDBMS(RKSERVER_HDL prmServer, const char* prmJournalPathP, const char* prmConnectNameP,
                        const char* prmTargetServerFileNameP) {
    LogLine line("RKCreateDBFromRDBMS");
    line.Handle("prmServer", prmServer)
        .Text("prmJournalPathP", prmJournalPathP)
        .Text("prmConnectNameP", prmConnectNameP)
        .Text("prmTargetServerFileNameP", prmTargetServerFileNameP);
    return ServerStatus(prmServer, line, [&](APIServer& prmObject) {
        // Three texts of the same type are passed by position alone, so the order here has to
        // match the method's parameters: journal path, connect name, target file.
        return prmObject.CreateDBFromRDBMS(TextOrEmpty(prmJournalPathP), TextOrEmpty(prmConnectNameP),
                                           TextOrEmpty(prmTargetServerFileNameP));
    });
}

int RKEnableJournal(RKSERVER_HDL prmServer, const char* prmDBNameP, const char* prmJournalPathP) {
    LogLine line("RKEnableJournal");
    line.Handle("prmServer", prmServer).Text("prmDBNameP", prmDBNameP).Text("prmJournalPathP", prmJournalPathP);
    return ServerStatus(prmServer, line, [&](APIServer& prmObject) {
        // Both texts go through TextOrEmpty here, whereas RKDisableJournal treats its journal path
        // differently.
        return prmObject.EnableJournal(TextOrEmpty(prmDBNameP), TextOrEmpty(prmJournalPathP));
    });
}

int RKDisableJournal(RKSERVER_HDL prmServer, const char* prmDBNameP, const char* prmJournalPathP) {
    LogLine line("RKDisableJournal");
    line.Handle("prmServer", prmServer).Text("prmDBNameP", prmDBNameP).Text("prmJournalPathP", prmJournalPathP);
    return ServerStatus(prmServer, line, [&](APIServer& prmObject) {
        // A NULL journal path is passed on as such; the binding sends it as "".
        return prmObject.DisableJournal(TextOrEmpty(prmDBNameP), prmJournalPathP);
    });
}

const char** RKGetAvailableTransactions(RKSERVER_HDL prmServer, const char* prmDBNameP, int prmVersionsOnly,
                                        int32_t* prmCountP) {
    LogLine("RKGetAvailableTransactions")
        .Handle("prmServer", prmServer)
        .Text("prmDBNameP", prmDBNameP)
        .Int("prmVersionsOnly", prmVersionsOnly)
        .Write();
    TCPtr<APIServer> server = FindObject<APIServer>(prmServer);
    // As in RKGetAvailableDatabases, an unknown server gives NULL and leaves the caller's count
    // alone, while a known server without names gives an empty array.
    if (!server) return nullptr;
    int32_t count = 0;
    // Any value of prmVersionsOnly other than 0 counts as true.
    const char** namesP = server->GetAvailableTransactions(count, TextOrEmpty(prmDBNameP), prmVersionsOnly != 0);
    if (prmCountP != nullptr) *prmCountP = count;
    return NamesOrEmpty(namesP);
}

const char* RKFormatMessage(RKSERVER_HDL prmServer, int prmRetCode, const char* prmLanguageCodeP,
                            int prmAddUniqueCode) {
    LogLine("RKFormatMessage")
        .Handle("prmServer", prmServer)
        .Int("prmRetCode", prmRetCode)
        .Text("prmLanguageCodeP", prmLanguageCodeP)
        .Int("prmAddUniqueCode", prmAddUniqueCode)
        .Write();
    // The caller keeps the text until its own next call; other threads have their own.
    thread_local std::string text;
    // An unknown server is no failure here: the text then comes from GetErrorCodeText, which needs
    // only the code. The language and the unique code flag have no effect on that path.
    const char* sourceP;
    TCPtr<APIServer> server = FindObject<APIServer>(prmServer);
    if (server)
        sourceP = server->FormatMessage(prmRetCode, nullptr, 0, nullptr, TextOrEmpty(prmLanguageCodeP),
                                        prmAddUniqueCode != 0);
    else
        sourceP = GetErrorCodeText(prmRetCode);
    // The text is copied because the server reference ends with this call and the source might go
    // with it. A NULL source becomes "", so callers always get a readable string. The copy also
    // overwrites the text that an earlier call on this thread handed out.
    text.assign(sourceP != nullptr ? sourceP : "");
    return text.c_str();
}

}  // extern "C"
