// Stubs of ObjSrv::DatabaseManager, ObjSrv::Database and ObjSrv::Session.
#include "idl/ObjSrv.h"

using rk::idl::callStub;
using rk::idl::handOver;
using rk::idl::ins;
using Kind = rk::idl::StubKind;

namespace ObjSrv {

// ------------------------------------------------------------------ DatabaseManager

char* DatabaseManager::serverVersion(CORBA::Environment& prmEnv) {
    // The manager owns the string until _retn() gives it up, so after success the caller owns the
    // memory and frees it with CORBA::string_free. Returning the pointer without _retn() would
    // hand out a string that is freed at the closing brace.
    CORBA::String_mgr result;
    return callStub(this, "_get_serverVersion", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

// CORBA sends an attribute read as an operation named _get_ plus the attribute, hence the prefix
// in the string. A failed read returns 0.0, so the number alone does not prove that the call
// succeeded; look at prmEnv first.
CORBA::Double DatabaseManager::serverIdlVersion(CORBA::Environment& prmEnv) {
    CORBA::Double result = 0.0;
    return callStub(this, "_get_serverIdlVersion", Kind::Getter, prmEnv, ins(), result) ? result : 0.0;
}

// The reply comes back on two paths, the long as the return value and the list through
// prmDatabases. The caller's pointer is not passed to callStub, so after a failure it still holds
// whatever it held before the call.
CORBA::Long DatabaseManager::GetAvailableDatabases(DatabaseSeq*& prmDatabases, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    // The unique_ptr owns the list between its arrival and the hand-over, so the early return
    // cannot leak a list that was already filled in.
    std::unique_ptr<DatabaseSeq> databases;
    // A GIOP reply carries the return value ahead of the out-values, and the locals are passed in
    // that same order. Swapping result and databases would break the match with the reply.
    if (!callStub(this, "GetAvailableDatabases", Kind::Raising, prmEnv, ins(), result, databases)) return 0;
    handOver(prmDatabases, databases);
    return result;
}

// The returned long is passed on as received and is not interpreted here. Only the outcome of
// callStub decides whether prmDatabase is set: if the call succeeds with result 7, the reference
// is still handed over and 7 is returned.
CORBA::Long DatabaseManager::SearchDatabaseName(const char* prmName, Database*& prmDatabase,
                                                CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    // The _var holds the object reference and releases it when the function leaves early. A raw
    // pointer would need its own release on that path.
    Database_var database;
    if (!callStub(this, "SearchDatabaseName", Kind::Raising, prmEnv, ins(prmName), result, database)) return 0;
    handOver(prmDatabase, database);
    return result;
}

CORBA::Long DatabaseManager::SaveDatabase(Database* prmDatabase, const char* prmFileName, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    // The conditional operator finishes callStub before it reads result, so the value returned is
    // the one the call stored. On failure the literal 0 is returned, whatever result holds by
    // then.
    return callStub(this, "SaveDatabase", Kind::Raising, prmEnv, ins(prmDatabase, prmFileName), result) ? result : 0;
}

CORBA::Long DatabaseManager::SaveDatabaseAsScript(Database* prmDatabase, const char* prmScriptName,
                                                  CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    // The database goes in as an object reference. Under the CORBA rules for in-parameters the
    // caller keeps its own reference and stays responsible for releasing it.
    return callStub(this, "SaveDatabaseAsScript", Kind::Raising, prmEnv, ins(prmDatabase, prmScriptName), result)
               ? result
               : 0;
}

// The roles are reversed compared with SaveDatabase: only the file name goes into ins(), while the
// database is an out-value and follows result in the argument list.
CORBA::Long DatabaseManager::LoadDatabase(const char* prmFileName, Database*& prmDatabase, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    Database_var database;
    if (!callStub(this, "LoadDatabase", Kind::Raising, prmEnv, ins(prmFileName), result, database)) return 0;
    handOver(prmDatabase, database);
    return result;
}

CORBA::Long DatabaseManager::LoadDatabaseFromScript(const char* prmFileName, const char* prmScriptName,
                                                    Database*& prmDatabase, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    Database_var database;
    // Both inputs are plain strings, so the compiler would accept them in the wrong order. ins()
    // has to keep the order of the parameter list.
    if (!callStub(this, "LoadDatabaseFromScript", Kind::Raising, prmEnv, ins(prmFileName, prmScriptName), result,
                  database))
        return 0;
    handOver(prmDatabase, database);
    return result;
}

CORBA::Long DatabaseManager::CreateEmptyDatabase(const char* prmName, Database*& prmDatabase,
                                                 CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    Database_var database;
    if (!callStub(this, "CreateEmptyDatabase", Kind::Raising, prmEnv, ins(prmName), result, database)) return 0;
    // This line is reached only after a successful call. The new reference then belongs to the
    // caller, who releases it when done.
    handOver(prmDatabase, database);
    return result;
}

// The pointer is passed by value, so the caller's variable is neither cleared nor released here.
// The caller still holds its reference after the call and must give it up separately.
CORBA::Long DatabaseManager::ShutdownDatabase(Database* prmDatabase, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    return callStub(this, "ShutdownDatabase", Kind::Raising, prmEnv, ins(prmDatabase), result) ? result : 0;
}

CORBA::Long DatabaseManager::DestroyDatabase(Database* prmDatabase, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    // Apart from the operation string this call is identical to the one in ShutdownDatabase. The
    // compiler does not check that string, so a mistyped or copied name would show up only at run
    // time.
    return callStub(this, "DestroyDatabase", Kind::Raising, prmEnv, ins(prmDatabase), result) ? result : 0;
}

CORBA::Long DatabaseManager::EnableJournal(Database* prmDatabase, const char* prmJournalPath,
                                           CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    return callStub(this, "EnableJournal", Kind::Raising, prmEnv, ins(prmDatabase, prmJournalPath), result) ? result
                                                                                                            : 0;
}

// The stub keeps no state between calls, so the path given to EnableJournal is not remembered. The
// caller has to supply both the database and the path again.
CORBA::Long DatabaseManager::DisableJournal(Database* prmDatabase, const char* prmJournalPath,
                                            CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    return callStub(this, "DisableJournal", Kind::Raising, prmEnv, ins(prmDatabase, prmJournalPath), result) ? result
                                                                                                             : 0;
}

CORBA::Long DatabaseManager::CreateDatabaseFromRdbms(const char* prmFileName, const char* prmJournalPath,
                                                     const char* prmConnectName, Database*& prmDatabase,
                                                     CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    Database_var database;
    // Three strings of the same type go out in the order file, journal, connect name. Nothing but
    // this order tells them apart, so a new parameter must be inserted at the position it has in
    // the interface.
    if (!callStub(this, "CreateDatabaseFromRdbms", Kind::Raising, prmEnv,
                  ins(prmFileName, prmJournalPath, prmConnectName), result, database))
        return 0;
    handOver(prmDatabase, database);
    return result;
}

// The out-parameter is declared before the input, yet ins() takes inputs only. So prmPublicOnly
// travels in the request, and names is listed behind result as part of the reply.
CORBA::Long DatabaseManager::GetAvailableServices(StringSeq*& prmNames, CORBA::Boolean prmPublicOnly,
                                                  CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<StringSeq> names;
    if (!callStub(this, "GetAvailableServices", Kind::Raising, prmEnv, ins(prmPublicOnly), result, names)) return 0;
    handOver(prmNames, names);
    return result;
}

char* DatabaseManager::FormatMessage(const ErrorMessage& prmMessage, const char* prmLanguageCode,
                                     CORBA::Boolean prmAddUniqueCode, CORBA::Environment& prmEnv) {
    CORBA::String_mgr result;
    // All three inputs have to be in ins(), with the message first. A null return means that the
    // call failed, so check the pointer before printing the text.
    return callStub(this, "FormatMessage", Kind::Raising, prmEnv, ins(prmMessage, prmLanguageCode, prmAddUniqueCode),
                    result)
               ? result._retn()
               : nullptr;
}

char* DatabaseManager::GetValueListText(CORBA::Short prmListId, CORBA::Short prmSequenceNo, const char* prmLanguageCode,
                                        CORBA::Environment& prmEnv) {
    CORBA::String_mgr result;
    // List id and sequence number are both Short, so 3, 7 and 7, 3 compile equally well but ask
    // for different texts. Keep the id first.
    return callStub(this, "GetValueListText", Kind::Raising, prmEnv, ins(prmListId, prmSequenceNo, prmLanguageCode),
                    result)
               ? result._retn()
               : nullptr;
}

// The call uses Kind::TwoWay where its neighbours use Kind::Raising. It still needs a reply,
// because both a long and a type come back, which a CORBA oneway operation could not deliver.
CORBA::Long DatabaseManager::ConvertMTTypeToAPI(CORBA::Short prmNativeType, ValueType& prmType,
                                                CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    // vtRecId only gives the local a defined start value. It does not reach the caller after a
    // failure, because the early return skips the hand-over.
    ValueType type = vtRecId;
    if (!callStub(this, "ConvertMTTypeToAPI", Kind::TwoWay, prmEnv, ins(prmNativeType), result, type)) return 0;
    handOver(prmType, type);
    return result;
}

// ------------------------------------------------------------------ Database

char* Database::name(CORBA::Environment& prmEnv) {
    // The target object and the operation string together select the call. Other interfaces can
    // have a name attribute too and use the same string, since the request goes to the object
    // behind this pointer.
    CORBA::String_mgr result;
    return callStub(this, "_get_name", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

char* Database::metaVersion(CORBA::Environment& prmEnv) {
    CORBA::String_mgr result;
    return callStub(this, "_get_metaVersion", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

CORBA::Long Database::GetOpenTransactions(StringSeq*& prmNames, CORBA::Boolean prmVersionsOnly,
                                          CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<StringSeq> names;
    // A failed call returns 0 and leaves prmNames alone. Callers therefore should not walk the
    // list on the strength of the return value without checking prmEnv.
    if (!callStub(this, "GetOpenTransactions", Kind::Raising, prmEnv, ins(prmVersionsOnly), result, names)) return 0;
    handOver(prmNames, names);
    return result;
}

CORBA::Long Database::CreateSession(const char* prmUserName, const char* prmPassword, const char* prmDbVersion,
                                    const CallbackInfo& prmCallback, const char* prmHostName, Session*& prmSession,
                                    CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    Session_var session;
    // Four of the five inputs are strings, with the callback structure in fourth place. Exchanging
    // user name and password, for example, would compile without a warning.
    if (!callStub(this, "CreateSession", Kind::Raising, prmEnv,
                  ins(prmUserName, prmPassword, prmDbVersion, prmCallback, prmHostName), result, session))
        return 0;
    handOver(prmSession, session);
    return result;
}

// This sends the request for a session such as CreateSession hands out, but it does not release
// prmSession. Ending the session and dropping the local reference remain two separate steps for
// the caller.
CORBA::Long Database::DestroySession(Session* prmSession, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    return callStub(this, "DestroySession", Kind::Raising, prmEnv, ins(prmSession), result) ? result : 0;
}

// ------------------------------------------------------------------ Session

Transaction* Session::rootTransaction(CORBA::Environment& prmEnv) {
    // _retn() passes the reference on without releasing it, so the caller owns it and must call
    // CORBA::release or store it in a Transaction_var. After a failure the result is null.
    Transaction_var result;
    return callStub(this, "_get_rootTransaction", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

Database* Session::parentDatabase(CORBA::Environment& prmEnv) {
    Database_var result;
    return callStub(this, "_get_parentDatabase", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

char* Session::languageCode(CORBA::Environment& prmEnv) {
    CORBA::String_mgr result;
    return callStub(this, "_get_languageCode", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

// This overload writes the attribute that the one above reads; the extra argument selects it. It
// returns nothing, so prmEnv is the only place where a caller can notice a failure.
void Session::languageCode(const char* prmValue, CORBA::Environment& prmEnv) {
    // NoResult fills the result position of callStub for an operation that has no return value.
    rk::idl::NoResult none;
    callStub(this, "_set_languageCode", Kind::Setter, prmEnv, ins(prmValue), none);
}

CORBA::Long Session::FindTransaction(const char* prmName, Transaction*& prmTransaction, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    Transaction_var transaction;
    // As with the other lookups, the long and the reference are independent: the transaction is
    // handed over after any successful call, whatever number came with it.
    if (!callStub(this, "FindTransaction", Kind::Raising, prmEnv, ins(prmName), result, transaction)) return 0;
    handOver(prmTransaction, transaction);
    return result;
}

CORBA::Long Session::GetConnectedUsers(UserInfoSeq*& prmUsers, CORBA::Boolean prmIncludeSelf,
                                       CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<UserInfoSeq> users;
    if (!callStub(this, "GetConnectedUsers", Kind::Raising, prmEnv, ins(prmIncludeSelf), result, users)) return 0;
    handOver(prmUsers, users);
    return result;
}

void Session::ReleaseTransaction(Transaction* prmTransaction, CORBA::Environment& prmEnv) {
    rk::idl::NoResult none;
    // A CORBA oneway request has no reply. Returning from here does not show that the server has
    // handled the request, and the caller's own reference is not released by this stub.
    callStub(this, "ReleaseTransaction", Kind::Oneway, prmEnv, ins(prmTransaction), none);
}

void Session::AssignCallbackInfo(const CallbackInfo& prmCallback, CORBA::Environment& prmEnv) {
    rk::idl::NoResult none;
    // Being oneway, the new callback data may not be in effect yet when this method returns. Code
    // that depends on it cannot use the return as confirmation.
    callStub(this, "AssignCallbackInfo", Kind::Oneway, prmEnv, ins(prmCallback), none);
}

CORBA::Long Session::SubscribeToClassNotification(const char* prmTableName, CORBA::Long prmMask, CORBA::Boolean prmFlag,
                                                  CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    // The order table name, mask, flag must be kept. Long and Boolean are both integer types, so
    // an exchange of the last two would be converted silently if it went through typed parameters.
    return callStub(this, "SubscribeToClassNotification", Kind::Raising, prmEnv, ins(prmTableName, prmMask, prmFlag),
                    result)
               ? result
               : 0;
}

CORBA::Long Session::SubscribeToOperNotification(const char* prmName, CORBA::Long prmMask, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    // Unlike SubscribeToClassNotification this operation takes no flag, so the request holds just
    // two inputs.
    return callStub(this, "SubscribeToOperNotification", Kind::Raising, prmEnv, ins(prmName, prmMask), result) ? result
                                                                                                               : 0;
}

CORBA::Long Session::GetTablesInfo(TableDescriptionSeq*& prmTables, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<TableDescriptionSeq> tables;
    if (!callStub(this, "GetTablesInfo", Kind::Raising, prmEnv, ins(), result, tables)) return 0;
    handOver(prmTables, tables);
    return result;
}

// The list type differs from that of GetTablesInfo, and so does the operation string. Both must be
// changed together, because the local has to match what the named operation returns.
CORBA::Long Session::GetTables(TableSeq*& prmTables, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<TableSeq> tables;
    if (!callStub(this, "GetTables", Kind::Raising, prmEnv, ins(), result, tables)) return 0;
    handOver(prmTables, tables);
    return result;
}

CORBA::Long Session::GetTable(const char* prmName, Table*& prmTable, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    Table_var table;
    if (!callStub(this, "GetTable", Kind::Raising, prmEnv, ins(prmName), result, table)) return 0;
    handOver(prmTable, table);
    return result;
}

CORBA::Long Session::GetTablesHier(StringSeq*& prmNames, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<StringSeq> names;
    if (!callStub(this, "GetTablesHier", Kind::Raising, prmEnv, ins(), result, names)) return 0;
    handOver(prmNames, names);
    return result;
}

// The DatabaseManager operation of the same name also takes a language code. This one must not
// send it, since the request has to match the signature of the session's own operation.
char* Session::FormatMessage(const ErrorMessage& prmMessage, CORBA::Boolean prmAddUniqueCode,
                             CORBA::Environment& prmEnv) {
    CORBA::String_mgr result;
    return callStub(this, "FormatMessage", Kind::Raising, prmEnv, ins(prmMessage, prmAddUniqueCode), result)
               ? result._retn()
               : nullptr;
}

void Session::PostMessage(const char* prmUserName, CORBA::Long prmMessageId, const ValueSeq& prmArguments,
                          CORBA::Environment& prmEnv) {
    rk::idl::NoResult none;
    // The argument list goes out without a reply, so the sender learns neither a result nor
    // whether the message was delivered.
    callStub(this, "PostMessage", Kind::Oneway, prmEnv, ins(prmUserName, prmMessageId, prmArguments), none);
}

CORBA::Long Session::GetServiceAccess(const char* prmServiceName, CORBA::Boolean& prmAccess1,
                                      CORBA::Boolean& prmAccess2, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    // Two separate locals keep the caller's flags untouched until the whole call has succeeded.
    // The caller therefore never sees one flag updated and the other stale because of a failed
    // call.
    CORBA::Boolean access1 = 0, access2 = 0;
    if (!callStub(this, "GetServiceAccess", Kind::TwoWay, prmEnv, ins(prmServiceName), result, access1, access2))
        return 0;
    // The locals arrive in the order access1, access2 and are handed over in pairs. With 1 and 0
    // in the reply, prmAccess1 becomes 1 and prmAccess2 becomes 0.
    handOver(prmAccess1, access1);
    handOver(prmAccess2, access2);
    return result;
}

CORBA::Long Session::GetAvailableSignals(SignalDescriptionSeq*& prmSignals, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<SignalDescriptionSeq> signals;
    if (!callStub(this, "GetAvailableSignals", Kind::Raising, prmEnv, ins(), result, signals)) return 0;
    handOver(prmSignals, signals);
    return result;
}

CORBA::Long Session::GetInstanciatedSignals(SignalInstanceSeq*& prmSignals, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<SignalInstanceSeq> signals;
    // The spelling of the operation is part of the request. Changing it on this side alone would
    // name an operation the server does not know.
    if (!callStub(this, "GetInstanciatedSignals", Kind::Raising, prmEnv, ins(), result, signals)) return 0;
    handOver(prmSignals, signals);
    return result;
}

CORBA::Long Session::InstanciateSignal(const char* prmName, const ValueSeq& prmArguments,
                                       Transaction* prmVersionTransaction, CORBA::Long prmInterval,
                                       SignalInstance*& prmInstance, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    SignalInstance_var instance;
    // The four inputs keep their declared order, with the transaction ahead of the interval. The
    // created instance comes back as a reference, which the _var guards until it is handed over.
    if (!callStub(this, "InstanciateSignal", Kind::Raising, prmEnv,
                  ins(prmName, prmArguments, prmVersionTransaction, prmInterval), result, instance))
        return 0;
    handOver(prmInstance, instance);
    return result;
}

}  // namespace ObjSrv
