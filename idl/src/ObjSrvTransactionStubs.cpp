// Stubs of ObjSrv::Transaction.
#include "idl/ObjSrv.h"

using rk::idl::callStub;
using rk::idl::handOver;
using rk::idl::ins;
using Kind = rk::idl::StubKind;

namespace ObjSrv {

// An attribute read goes out as an operation named "_get_" plus the attribute, as GIOP names it.
// The _var owns the reference from the reply until _retn() passes it to the caller, who then has
// to release it; a failed call gives nullptr.
Session* Transaction::parentSession(CORBA::Environment& prmEnv) {
    Session_var result;
    return callStub(this, "_get_parentSession", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

// A failed call gives 0, the same value as a transaction whose flags are 0, so the return value
// alone does not show a failure.
CORBA::ULong Transaction::trnflags(CORBA::Environment& prmEnv) {
    CORBA::ULong result = 0;
    return callStub(this, "_get_trnflags", Kind::Getter, prmEnv, ins(), result) ? result : 0;
}

// _retn() detaches the text from its manager, so the manager's destructor does not free it. The
// caller takes it over and frees it as a CORBA string.
char* Transaction::name(CORBA::Environment& prmEnv) {
    CORBA::String_mgr result;
    return callStub(this, "_get_name", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

// The reply is received into locals, and prmTransaction is assigned after callStub has reported
// success. On failure the function returns 0 and prmTransaction keeps what the caller had in it,
// so it must not be taken for a new transaction.
CORBA::Long Transaction::StartTransaction(const char* prmName, CORBA::ULong prmFlags, Transaction*& prmTransaction,
                                          CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    // Owns the new reference until handOver; on the early return its destructor releases anything
    // it holds.
    Transaction_var transaction;
    // ins() takes the in arguments in parameter order. The holders for the reply follow: the
    // return value first, then the out parameters, which is the order GIOP gives a reply.
    if (!callStub(this, "StartTransaction", Kind::Raising, prmEnv, ins(prmName, prmFlags), result, transaction))
        return 0;
    handOver(prmTransaction, transaction);
    return result;
}

// A refused commit is still a completed call. If the server answers 1038, callStub returns true,
// prmErrors is handed over and 1038 is returned; if the call itself fails, the result is 0 and
// prmErrors stays untouched.
CORBA::Long Transaction::Commit(CORBA::Boolean prmRestartOnErrors, ErrorMessageSeq*& prmErrors,
                                CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    // Frees a received sequence if the function leaves before handOver.
    std::unique_ptr<ErrorMessageSeq> errors;
    if (!callStub(this, "Commit", Kind::Raising, prmEnv, ins(prmRestartOnErrors), result, errors)) return 0;
    handOver(prmErrors, errors);
    return result;
}

// Returns the server's result, or 0 when the call failed. A 0 is therefore no proof on its own
// that the rollback took place.
CORBA::Long Transaction::Rollback(CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    return callStub(this, "Rollback", Kind::Raising, prmEnv, ins(), result) ? result : 0;
}

CORBA::Long Transaction::SetDescription(const char* prmDescription, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    return callStub(this, "SetDescription", Kind::Raising, prmEnv, ins(prmDescription), result) ? result : 0;
}

// The caller owns the returned text. nullptr stands for a failed call, so it has to be tested
// before the text is used.
char* Transaction::ExecuteScript(const char* prmScript, CORBA::Environment& prmEnv) {
    CORBA::String_mgr result;
    return callStub(this, "ExecuteScript", Kind::Raising, prmEnv, ins(prmScript), result) ? result._retn() : nullptr;
}

// Sends the commit as a oneway request, which has no reply: neither a result nor errors can come
// back here. ASYNCIsCommitFinished and ASYNCGetCurrentProgress ask for the outcome and the
// progress, and prmProgress goes along as an object reference.
void Transaction::ASYNCCommit(CORBA::Boolean prmRestartOnErrors, CORBA::Short prmOption, Notif::Progress* prmProgress,
                              CORBA::Environment& prmEnv) {
    rk::idl::NoResult none;
    // The return value of callStub is dropped because the function is void; prmEnv is the one
    // channel left to the caller.
    callStub(this, "ASYNCCommit", Kind::Oneway, prmEnv, ins(prmRestartOnErrors, prmOption, prmProgress), none);
}

// Waits for a reply, unlike ASYNCCommit. A failed call returns 0 and leaves prmMessage alone, so a
// 0 may be a progress value or a failure.
CORBA::Short Transaction::ASYNCGetCurrentProgress(char*& prmMessage, CORBA::Environment& prmEnv) {
    CORBA::Short result = 0;
    CORBA::String_mgr message;
    if (!callStub(this, "ASYNCGetCurrentProgress", Kind::TwoWay, prmEnv, ins(), result, message)) return 0;
    handOver(prmMessage, message);
    return result;
}

// A failed call answers 0, just like a commit that is still running. A loop that polls until the
// answer is 1 must also look at prmEnv, or it may go on for ever once the server is gone.
CORBA::Boolean Transaction::ASYNCIsCommitFinished(ErrorMessageSeq*& prmErrors, CORBA::Environment& prmEnv) {
    CORBA::Boolean result = 0;
    std::unique_ptr<ErrorMessageSeq> errors;
    if (!callStub(this, "ASYNCIsCommitFinished", Kind::TwoWay, prmEnv, ins(), result, errors)) return 0;
    // Runs for every completed call, also when the answer is 0, so prmErrors is handed over before
    // the commit has finished too.
    handOver(prmErrors, errors);
    return result;
}

// The return value and the sequence are separate results: 0 can come from the server or from a
// failed call, and in the second case prmErrors is not written.
CORBA::Long Transaction::GetErrors(ErrorMessageSeq*& prmErrors, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<ErrorMessageSeq> errors;
    if (!callStub(this, "GetErrors", Kind::Raising, prmEnv, ins(), result, errors)) return 0;
    handOver(prmErrors, errors);
    return result;
}

// Both out parameters are assigned after the whole call has succeeded, so the caller never sees a
// new count beside an old cursor.
CORBA::Long Transaction::CreateCursor(Table* prmTable, const CursorDefinition& prmDefinition, CORBA::ULong& prmCount,
                                      Cursor*& prmCursor, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    CORBA::ULong count = 0;
    Cursor_var cursor;
    // count stands before cursor because prmCount precedes prmCursor in the signature; the holders
    // must keep that order.
    if (!callStub(this, "CreateCursor", Kind::Raising, prmEnv, ins(prmTable, prmDefinition), result, count, cursor))
        return 0;
    handOver(prmCount, count);
    handOver(prmCursor, cursor);
    return result;
}

// Works as CreateCursor does, but starts from a record ID and a link name in place of a table.
CORBA::Long Transaction::CreateChildCursor(CORBA::Long prmParentId, const char* prmLinkName,
                                           const ChildCursorDefinition& prmDefinition, CORBA::ULong& prmCount,
                                           Cursor*& prmCursor, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    CORBA::ULong count = 0;
    Cursor_var cursor;
    if (!callStub(this, "CreateChildCursor", Kind::Raising, prmEnv, ins(prmParentId, prmLinkName, prmDefinition),
                  result, count, cursor))
        return 0;
    handOver(prmCount, count);
    handOver(prmCursor, cursor);
    return result;
}

// A oneway request: the caller does not learn whether the cursor was destroyed. Nothing here
// releases prmCursor, so the caller's own reference remains the caller's to release.
void Transaction::DestroyCursor(Cursor* prmCursor, CORBA::Environment& prmEnv) {
    rk::idl::NoResult none;
    callStub(this, "DestroyCursor", Kind::Oneway, prmEnv, ins(prmCursor), none);
}

// Names and values travel as two separate sequences, and their lengths are not compared here; the
// caller has to keep them in step.
CORBA::Long Transaction::AddNewObject(const char* prmTableName, const StringSeq& prmFieldNames,
                                      const ValueSeq& prmValues, CORBA::Boolean prmFlag, TObject*& prmObject,
                                      CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    TObject_var object;
    if (!callStub(this, "AddNewObject", Kind::Raising, prmEnv, ins(prmTableName, prmFieldNames, prmValues, prmFlag),
                  result, object))
        return 0;
    handOver(prmObject, object);
    return result;
}

CORBA::Long Transaction::GetTObject(CORBA::Long prmRecordId, TObject*& prmObject, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    TObject_var object;
    if (!callStub(this, "GetTObject", Kind::Raising, prmEnv, ins(prmRecordId), result, object)) return 0;
    handOver(prmObject, object);
    return result;
}

// The return value and the object are independent results, so a completed call does not by itself
// mean that prmObject holds an object.
CORBA::Long Transaction::FindTObject(const char* prmTableName, const char* prmCondition, TObject*& prmObject,
                                     CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    TObject_var object;
    if (!callStub(this, "FindTObject", Kind::Raising, prmEnv, ins(prmTableName, prmCondition), result, object))
        return 0;
    handOver(prmObject, object);
    return result;
}

// prmCount is written on success alone. A caller that reads it regardless of the outcome must set
// it to 0 beforehand.
CORBA::Long Transaction::DeleteAllObjects(const char* prmTableName, const char* prmCondition, CORBA::ULong& prmCount,
                                          CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    CORBA::ULong count = 0;
    if (!callStub(this, "DeleteAllObjects", Kind::Raising, prmEnv, ins(prmTableName, prmCondition), result, count))
        return 0;
    handOver(prmCount, count);
    return result;
}

CORBA::Long Transaction::ReleaseObject(TObject* prmObject, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    return callStub(this, "ReleaseObject", Kind::Raising, prmEnv, ins(prmObject), result) ? result : 0;
}

// Both IDs are CORBA::Long, so exchanging left and right compiles without a warning and sends the
// link the other way round. DestroyLink takes them in the same order.
CORBA::Long Transaction::CreateNewLink(CORBA::Long prmLeftId, const char* prmLinkName, CORBA::Long prmRightId,
                                       CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    return callStub(this, "CreateNewLink", Kind::Raising, prmEnv, ins(prmLeftId, prmLinkName, prmRightId), result)
               ? result
               : 0;
}

// Each side is given as table, then condition. AddNewLinks orders its left side the other way, and
// with five const char* parameters the compiler does not notice a mix-up.
CORBA::Long Transaction::CreateNewLinkWithFind(const char* prmLeftTable, const char* prmLeftCondition,
                                               const char* prmLinkName, const char* prmRightTable,
                                               const char* prmRightCondition, CORBA::Boolean prmSearchIfExists,
                                               CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    return callStub(this, "CreateNewLinkWithFind", Kind::Raising, prmEnv,
                    ins(prmLeftTable, prmLeftCondition, prmLinkName, prmRightTable, prmRightCondition,
                        prmSearchIfExists),
                    result)
               ? result
               : 0;
}

CORBA::Long Transaction::DestroyLink(CORBA::Long prmLeftId, const char* prmLinkName, CORBA::Long prmRightId,
                                     CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    return callStub(this, "DestroyLink", Kind::Raising, prmEnv, ins(prmLeftId, prmLinkName, prmRightId), result)
               ? result
               : 0;
}

CORBA::Long Transaction::DestroyAllLinks(Table* prmTable, const char* prmLinkName, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    return callStub(this, "DestroyAllLinks", Kind::Raising, prmEnv, ins(prmTable, prmLinkName), result) ? result : 0;
}

// prmUpdateIfExists is a sequence of flags, not a single one. The second result is signed here,
// whereas AddNewLinks has an unsigned one.
CORBA::Long Transaction::AddNewObjects(const char* prmTableName, const StringSeq& prmFieldNames,
                                       const ValueSeqSeq& prmRows, const BooleanSeq& prmUpdateIfExists,
                                       CORBA::Long& prmExtra, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    CORBA::Long extra = 0;
    if (!callStub(this, "AddNewObjects", Kind::Raising, prmEnv,
                  ins(prmTableName, prmFieldNames, prmRows, prmUpdateIfExists), result, extra))
        return 0;
    handOver(prmExtra, extra);
    return result;
}

// The oneway form of AddNewObjects: the same in arguments plus prmProgress, but no status and no
// second result.
void Transaction::AddNewObjectsEx(const char* prmTableName, const StringSeq& prmFieldNames, const ValueSeqSeq& prmRows,
                                  const BooleanSeq& prmUpdateIfExists, Notif::Progress* prmProgress,
                                  CORBA::Environment& prmEnv) {
    rk::idl::NoResult none;
    callStub(this, "AddNewObjectsEx", Kind::Oneway, prmEnv,
             ins(prmTableName, prmFieldNames, prmRows, prmUpdateIfExists, prmProgress), none);
}

// The arguments run conditions, table, link name, table, conditions, so the left side starts with
// its conditions and the right side with its table. ins() must repeat exactly this order.
CORBA::Long Transaction::AddNewLinks(const StringSeq& prmLeftConditions, const char* prmLeftTable,
                                     const char* prmLinkName, const char* prmRightTable,
                                     const StringSeq& prmRightConditions, CORBA::Boolean prmSearchIfExists,
                                     CORBA::ULong& prmExtra, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    CORBA::ULong extra = 0;
    if (!callStub(this, "AddNewLinks", Kind::Raising, prmEnv,
                  ins(prmLeftConditions, prmLeftTable, prmLinkName, prmRightTable, prmRightConditions,
                      prmSearchIfExists),
                  result, extra))
        return 0;
    handOver(prmExtra, extra);
    return result;
}

// Takes the in arguments of AddNewLinks in the same order, with prmProgress last, and returns
// nothing because the request is oneway.
void Transaction::AddNewLinksEx(const StringSeq& prmLeftConditions, const char* prmLeftTable, const char* prmLinkName,
                                const char* prmRightTable, const StringSeq& prmRightConditions,
                                CORBA::Boolean prmSearchIfExists, Notif::Progress* prmProgress,
                                CORBA::Environment& prmEnv) {
    rk::idl::NoResult none;
    callStub(this, "AddNewLinksEx", Kind::Oneway, prmEnv,
             ins(prmLeftConditions, prmLeftTable, prmLinkName, prmRightTable, prmRightConditions, prmSearchIfExists,
                 prmProgress),
             none);
}

// On success the caller receives the service reference along with the server's result; the
// reference is released by the caller, while DestroyService asks the server to end the instance.
CORBA::Long Transaction::CreateServiceInstance(const char* prmServiceName, Service*& prmService,
                                               CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    Service_var service;
    if (!callStub(this, "CreateServiceInstance", Kind::Raising, prmEnv, ins(prmServiceName), result, service)) return 0;
    handOver(prmService, service);
    return result;
}

void Transaction::DestroyService(Service* prmService, CORBA::Environment& prmEnv) {
    rk::idl::NoResult none;
    callStub(this, "DestroyService", Kind::Oneway, prmEnv, ins(prmService), none);
}

}  // namespace ObjSrv
