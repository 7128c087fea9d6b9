// Connecting to a server, and the administration of its databases.
#include "APIServer_CORBA.h"

#include <string>

#include "APIEvents.h"
#include "APIResultCodes.h"
#include "CorbaFrame.h"
#include "ServerNotif_i.h"

namespace {

bool IsEmpty(const char* prmTextP) { return prmTextP == nullptr || *prmTextP == '\0'; }

// A bind that could not be made leaves its failure in the calling thread's default
// environment: raising it takes it out, so that it cannot stop the thread's next call.
struct BindFailure {};
void RaiseLeftFailure() { rk::idl::raiseDefault(CORBA::IT_chooseDefaultEnv()); }

}  // namespace

// Binds to the server and checks its interface version before giving out a handle. No exception
// leaves it: success is a non-zero handle, and failure is left in the last connect error. A
// version mismatch does not throw, so it keeps its own error code and the manager reference, while
// every failure that reaches the catch block ends as kInvalidServerName with no reference.
APIServer_CORBA::APIServer_CORBA(const char* prmHostNameP, const char* prmServerNameP)
    : APIServer(prmHostNameP, prmServerNameP), ServerCallFrame(ServerCallLockFor(prmHostNameP, prmServerNameP)) {
    const char* hostP = prmHostNameP != nullptr ? prmHostNameP : "";
    const char* nameP = prmServerNameP != nullptr ? prmServerNameP : "";
    ServerCallLock::Hold hold(*CallLock());
    // The server name goes behind a colon, so "sales" is bound as ":sales", and a host given
    // without a server name is bound as ":" alone.
    const std::string marker = std::string(":") + nameP;
    CORBA::Orbix.setDiagnostics(0);
    try {
        // Either name is enough to choose a bind by marker and host. Only when both are null or
        // empty is the server looked for in this process.
        if (*hostP != '\0' || *nameP != '\0') {
            // With the ping turned off, Orbix can hand back a proxy without having reached the
            // server. The version call below is then the first one to show whether a server
            // answers.
            CORBA::Orbix.pingDuringBind(0);
            itsManager = ObjSrv::DatabaseManager::_bind(marker.c_str(), hostP);
            itsBoundInProcess = false;
        } else {
            // The collocation setting belongs to the whole process, so its earlier state is kept
            // here for the destructor to put back.
            itsSavedCollocation = CORBA::Orbix.collocated() != 0;
            CORBA::Orbix.collocated(1);
            // Set before the bind is tried, so that the destructor restores the collocation
            // setting even when the bind fails.
            itsBoundInProcess = true;
            itsManager = ObjSrv::DatabaseManager::_bind(nullptr, nullptr);
        }
        RaiseLeftFailure();
        // From here on a broken connection shows up as a failed call, instead of Orbix quietly
        // opening a new one.
        CORBA::Orbix.noReconnectOnFailure(1);
        // No server answers under these names (there is no server in this process):
        // reported like any other bind that fails.
        if (itsManager.in() == nullptr) throw BindFailure();
        {
            const double version = itsManager->serverIdlVersion();
            // Has to come before the comparison: a failed call leaves its failure in the
            // environment, and its return value must not be taken for a version number.
            RaiseLeftFailure();
            if (version == kRequiredIdlVersion) {
                handle = NextHandle();  // made; its creator publishes it
                if (handle == 0) throw BindFailure();
            } else {
                SetLastConnectError(APIResult::kIncorrectServerVersion);
            }
        }
    } catch (...) {
        // Replaces whatever was thrown, including a handle that came out as 0, by one connect
        // error, and clears handle and reference together so that no half-made connection remains.
        SetLastConnectError(APIResult::kInvalidServerName);
        handle = 0;
        itsManager = static_cast<ObjSrv::DatabaseManager*>(nullptr);
    }
}

// The order matters: the sessions are released while the manager reference and its channel still
// exist, then the channel is closed, then the reference is dropped. The event thread comes last,
// since it can only be idle once the sessions are gone.
APIServer_CORBA::~APIServer_CORBA() {
    try {
        ReleaseAllSessions();
        // The channel is left open while another connection still uses it; closing it here would
        // cut that one off.
        if (itsManager.in() != nullptr && !HasOtherConnection()) itsManager->_closeChannel();
        itsManager = static_cast<ObjSrv::DatabaseManager*>(nullptr);
        if (itsBoundInProcess) CORBA::Orbix.collocated(itsSavedCollocation ? 1 : 0);
        ServerNotif_i::JoinEventThreadIfIdle();
    } catch (...) {
        // Nothing leaves a destructor; the reference is gone with the member in any case.
    }
}

// Returns a counted reference of its own, so the manager proxy stays alive for the length of the
// caller's expression or scope.
ObjSrv::DatabaseManager_var APIServer_CORBA::GetDatabaseManager() const {
    ObjSrv::DatabaseManager_var manager;
    manager = itsManager;
    return manager;
}

// The default is the first entry of the server's list. The output is cleared first, so a failed
// call or an empty list leaves it nil and not at an earlier database.
void APIServer_CORBA::GetDefaultDatabase(ObjSrv::Database_var& prmDatabaseOut) {
    prmDatabaseOut = static_cast<ObjSrv::Database*>(nullptr);
    ObjSrv::DatabaseSeq_var databases;
    if (GetDatabaseManager()->GetAvailableDatabases(databases.out()) == 0 && databases.in() != nullptr &&
        databases->length() > 0)
        prmDatabaseOut = databases[0];
}

// For a null or empty name the default database is looked up, but the code returned is
// kUndefinedError even when one is found. Callers therefore have to test the reference, not the
// result.
int32_t APIServer_CORBA::FindDatabase(const char* prmDBNameP, ObjSrv::Database_var& prmDatabaseOut) {
    if (!IsEmpty(prmDBNameP)) return GetDatabaseManager()->SearchDatabaseName(prmDBNameP, prmDatabaseOut.out());
    GetDefaultDatabase(prmDatabaseOut);
    return APIResult::kUndefinedError;
}

// Looks up the database and runs the operation on it within one framed call. If a database was
// found, the operation's result replaces that of the lookup; if not, the lookup's result stands.
// With an empty name and no databases on the server, that is kUndefinedError.
template <class Operation>
int32_t APIServer_CORBA::OnDatabase(const char* prmDBNameP, Operation prmOperation) {
    int32_t result = APIResult::kUndefinedError;
    const CorbaFailure failure = RunFramed([&] {
        ObjSrv::Database_var database;
        result = FindDatabase(prmDBNameP, database);
        if (database.in() != nullptr) result = prmOperation(*GetDatabaseManager().in(), database.in());
    });
    return StatusAfter(failure, result);
}

// For operations that must not fall back on the default database. Without this check, DestroyDB
// with an empty name would destroy the first database in the server's list.
template <class Operation>
int32_t APIServer_CORBA::OnDatabaseByName(const char* prmDBNameP, Operation prmOperation) {
    if (IsEmpty(prmDBNameP)) return APIResult::kUndefinedError;
    return OnDatabase(prmDBNameP, prmOperation);
}

int32_t APIServer_CORBA::CreateEmptyDB(const char* prmDBNameP) {
    int32_t result = APIResult::kUndefinedError;
    const CorbaFailure failure = RunFramed([&] {
        // The server hands back a reference to the new database. It is not needed here, but the
        // variable must take it so that it is released when the lambda ends.
        ObjSrv::Database_var database;
        result = GetDatabaseManager()->CreateEmptyDatabase(prmDBNameP, database.out());
    });
    return StatusAfter(failure, result);
}

int32_t APIServer_CORBA::DestroyDB(const char* prmDBNameP) {
    return OnDatabaseByName(prmDBNameP, [](ObjSrv::DatabaseManager& prmManager, ObjSrv::Database* prmDatabaseP) {
        return prmManager.DestroyDatabase(prmDatabaseP);
    });
}

int32_t APIServer_CORBA::ShutdownDB(const char* prmDBNameP) {
    return OnDatabaseByName(prmDBNameP, [](ObjSrv::DatabaseManager& prmManager, ObjSrv::Database* prmDatabaseP) {
        return prmManager.ShutdownDatabase(prmDatabaseP);
    });
}

int32_t APIServer_CORBA::RestoreDBFromArchive(const char* prmServerFileP) {
    int32_t result = APIResult::kUndefinedError;
    const CorbaFailure failure = RunFramed([&] {
        ObjSrv::Database_var database;
        result = GetDatabaseManager()->LoadDatabase(prmServerFileP, database.out());
    });
    return StatusAfter(failure, result);
}

int32_t APIServer_CORBA::CreateDBFromAsciiFile(const char* prmServerFileP, const char* prmScriptFileP) {
    int32_t result = APIResult::kUndefinedError;
    const CorbaFailure failure = RunFramed([&] {
        ObjSrv::Database_var database;
        result = GetDatabaseManager()->LoadDatabaseFromScript(prmServerFileP, prmScriptFileP, database.out());
    });
    return StatusAfter(failure, result);
}

int32_t APIServer_CORBA::SaveDB(const char* prmDBNameP) {
    return OnDatabase(prmDBNameP, [](ObjSrv::DatabaseManager& prmManager, ObjSrv::Database* prmDatabaseP) {
        return prmManager.SaveDatabase(prmDatabaseP, "");
    });
}

int32_t APIServer_CORBA::SaveDBToAsciiFile(const char* prmDBNameP, const char* prmScriptFileP) {
    return OnDatabase(prmDBNameP, [&](ObjSrv::DatabaseManager& prmManager, ObjSrv::Database* prmDatabaseP) {
        return prmManager.SaveDatabaseAsScript(prmDatabaseP, prmScriptFileP);
    });
}

// Makes the same server call as SaveDB and differs only in the file name: SaveDB passes "" where
// this passes the new file. An empty name here would thus ask for exactly what SaveDB does.
int32_t APIServer_CORBA::CloneDB(const char* prmDBNameP, const char* prmNewServerFileP) {
    return OnDatabase(prmDBNameP, [&](ObjSrv::DatabaseManager& prmManager, ObjSrv::Database* prmDatabaseP) {
        return prmManager.SaveDatabase(prmDatabaseP, prmNewServerFileP);
    });
}

int32_t APIServer_CORBA::CreateDBFromRDBMS(const char* prmJournalPathP, const char* prmConnectNameP,
                                           const char* prmTargetFileP) {
    int32_t result = APIResult::kUndefinedError;
    const CorbaFailure failure = RunFramed([&] {
        ObjSrv::Database_var database;
        // The server takes the target file first, whereas this method takes it last; keep the two
        // orders apart when changing either.
        result = GetDatabaseManager()->CreateDatabaseFromRdbms(prmTargetFileP, prmJournalPathP, prmConnectNameP,
                                                               database.out());
    });
    return StatusAfter(failure, result);
}

int32_t APIServer_CORBA::EnableJournal(const char* prmDBNameP, const char* prmJournalPathP) {
    return OnDatabase(prmDBNameP, [&](ObjSrv::DatabaseManager& prmManager, ObjSrv::Database* prmDatabaseP) {
        return prmManager.EnableJournal(prmDatabaseP, prmJournalPathP);
    });
}

int32_t APIServer_CORBA::DisableJournal(const char* prmDBNameP, const char* prmJournalPathP) {
    // A null journal path goes on the wire as "".
    return OnDatabase(prmDBNameP, [&](ObjSrv::DatabaseManager& prmManager, ObjSrv::Database* prmDatabaseP) {
        return prmManager.DisableJournal(prmDatabaseP, prmJournalPathP);
    });
}

// A text known locally wins, and the server is asked only when there is none. The returned pointer
// is into a buffer for each thread, shared by all server objects, so it holds only until the same
// thread's next call. If the server call fails, the text is still empty and "" is returned.
const char* APIServer_CORBA::FormatMessage(int32_t prmCode, const char** prmArgsP, int32_t prmArgCount,
                                           const char* prmTextP, const char* prmLanguageP, bool prmAddUniqueCode) {
    thread_local std::string text;
    text = GetErrorCodeText(prmCode);
    if (!text.empty()) return text.c_str();
    ObjSrv::ErrorMessage message;
    message.code = prmCode;
    if (prmArgCount > 0 && prmArgsP != nullptr) {
        message.arguments.length(static_cast<CORBA::ULong>(prmArgCount));
        // A null argument is sent as "" so that later arguments keep their positions: {"A", null,
        // "C"} goes out as "A", "", "C".
        for (int32_t i = 0; i < prmArgCount; ++i)
            message.arguments[static_cast<CORBA::ULong>(i)] = static_cast<const char*>(prmArgsP[i] ? prmArgsP[i] : "");
    }
    if (prmTextP != nullptr) message.text = prmTextP;
    RunFramed([&] {
        CORBA::String_mgr reply;
        reply = GetDatabaseManager()->FormatMessage(message, prmLanguageP, prmAddUniqueCode ? 1 : 0);
        // Copied, because the reply's own text is freed when the lambda ends.
        text = reply.in() != nullptr ? reply.in() : "";
    });
    return text.c_str();
}

// Asks the base class first and the server only when that gives an empty text, then caches the
// server's answer for later calls. The reference is to a buffer for each thread, which that
// thread's next call overwrites, so callers have to copy a text they want to keep.
const TCString& APIServer_CORBA::GetValueListText(int32_t prmListId, int32_t prmSequence, const char* prmLanguageP) {
    thread_local TCString text;
    text = APIServer::GetValueListText(prmListId, prmSequence, prmLanguageP);
    if (!text.IsEmpty()) return text;
    RunFramed([&] {
        CORBA::String_mgr reply;
        reply = GetDatabaseManager()->GetValueListText(static_cast<CORBA::Short>(prmListId),
                                                       static_cast<CORBA::Short>(prmSequence), prmLanguageP);
        text = reply.in();
        CacheValueListText(prmListId, prmSequence, prmLanguageP, text.CStr());
    });
    return text;
}

// Appends to the list without clearing it. Each name is a call to the server of its own, so three
// databases take four calls, and a failure part way leaves the names gathered so far.
void APIServer_CORBA::LoadDatabaseNames(std::vector<TCString>& prmNamesOut) {
    RunFramed([&] {
        ObjSrv::DatabaseSeq_var databases;
        if (itsManager->GetAvailableDatabases(databases.out()) != 0 || databases.in() == nullptr) return;
        for (CORBA::ULong i = 0; i < databases->length(); ++i) {
            ObjSrv::Database_var database;
            database = databases[i];
            if (database.in() == nullptr) continue;
            CORBA::String_mgr name;
            name = database->name();
            prmNamesOut.emplace_back(name.in());
        }
    });
}

void APIServer_CORBA::LoadServiceNames(std::vector<TCString>& prmAllOut, std::vector<TCString>& prmPublicOut) {
    RunFramed([&] {
        // Two requests, first for all services and then for the public ones. An error code from
        // the first does not stop the second, but an exception ends both.
        for (const bool publicOnly : {false, true}) {
            rk::idl::Var<ObjSrv::StringSeq> names;
            std::vector<TCString>& list = publicOnly ? prmPublicOut : prmAllOut;
            if (itsManager->GetAvailableServices(names.out(), publicOnly ? 1 : 0) == 0 && names.in() != nullptr)
                for (CORBA::ULong i = 0; i < names->length(); ++i)
                    list.emplace_back(static_cast<const char*>(names[i]));
        }
    });
}

void APIServer_CORBA::LoadTransactionNames(std::vector<TCString>& prmNamesOut, const char* prmDBNameP,
                                           bool prmVersionsOnly) {
    const CorbaFailure failure = RunFramed([&] {
        ObjSrv::Database_var database;
        // The result is left aside because it is kUndefinedError for an empty name even when the
        // default database was found; the reference decides.
        FindDatabase(prmDBNameP, database);
        if (database.in() == nullptr) return;
        rk::idl::Var<ObjSrv::StringSeq> names;
        database->GetOpenTransactions(names.out(), prmVersionsOnly ? 1 : 0);
        if (names.in() != nullptr)
            for (CORBA::ULong i = 0; i < names->length(); ++i)
                prmNamesOut.emplace_back(static_cast<const char*>(names[i]));
    });
    // A partly filled list is not handed out. This also removes any entries the caller had in the
    // vector before the call.
    if (failure != CorbaFailure::kNone) prmNamesOut.clear();
}
