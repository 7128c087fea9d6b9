// The QA family: the exports for callers that pass and receive only scalars and
// texts. Each wraps one or two RK exports; they write no log line of their own.
#include <cstdio>
#include <cstring>

#include "APIServer.h"
#include "APIService.h"
#include "APISession.h"
#include "APITransaction.h"
#include "QAExportSupport.h"
#include "RKExportFrame.h"
#include "RavikAPI.h"
#include "TCDateTime.h"
#include "TCString.h"

using namespace rk_exports;

namespace {

// The one field of the cursors that the QA exports open.
constexpr const char* kIdFieldName = "id";

// The text of a list export, one per export and calling thread; it lives until
// the thread's next call of the same export.
template <auto Export>
TCString& ThreadResultText() {
    // A thread_local inside a function template exists once per instantiation and thread. As the
    // template argument is the export itself, a text from QAGetTableNames stays valid on its
    // thread while QAGetFields is called, but the next QAGetTableNames there overwrites it.
    thread_local TCString text;
    return text;
}

// Joins prmCount names with single tabs. A tab goes only between a name already
// written and the next entry, so empty entries before the first name add nothing.
template <auto Export, class Entry, class NameOf>
const char* JoinNames(const Entry* prmEntriesP, int32_t prmCount, NameOf prmNameOf) {
    // The names are copied into the thread's text while the caller still holds the object that
    // owns them. The pointer returned below therefore no longer depends on that object.
    TCString& text = ThreadResultText<Export>();
    // The text still holds the result of the thread's previous call, and the loop only appends, so
    // it has to be emptied first.
    text = "";
    // A null array ends the loop before its first step, whatever the count says. A list that could
    // not be fetched thus comes back as an empty text, not as NULL, and callers cannot tell it
    // from an empty list.
    for (int32_t i = 0; prmEntriesP != nullptr && i < prmCount; ++i) {
        // The test looks at the text so far, not at the index. The entries "", "a", "", "b" give
        // "a", two tabs, "b": the leading empty entry vanishes, while the one in the middle keeps
        // its place between two tabs.
        if (!text.IsEmpty()) text += '\t';
        text += prmNameOf(prmEntriesP[i]);
    }
    return text.CStr();
}

// For lists that are already plain texts: the name of an entry is the entry itself. Lists of
// records go to JoinNames directly with a function that picks the name member.
template <auto Export>
const char* JoinTexts(const char* const* prmTextsP, int32_t prmCount) {
    return JoinNames<Export>(prmTextsP, prmCount, [](const char* prmTextP) { return prmTextP; });
}

// What an RK export hands out belongs to its object and ends with the object's
// release, also one on another thread. An export here that reads it after the RK
// export returned first holds the object (FindObject), so that it stays whole until
// the read is done.

// The field's description among the table's fields, found by name ignoring case.
// The caller holds the session.
const FieldInfo* FindFieldInfo(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP) {
    // The count starts at 0, so that the search below has a defined length even if RKGetFields
    // leaves it untouched.
    int32_t count = 0;
    const FieldInfo* fieldsP = RKGetFields(prmSession, prmTableP, &count);
    const int32_t index = qa_exports::FindByName(fieldsP, count, prmFieldNameP);
    // The result points into the session's own field array and is not a copy. It may be read only
    // while the caller's hold on the session lasts. A negative index means that no field has the
    // name.
    return index >= 0 ? &fieldsP[index] : nullptr;
}

// One attribute of a field found by name, prmNotFound when there is none.
template <class Result, class Attribute>
Result FieldAttribute(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP, Result prmNotFound,
                      Attribute prmAttribute) {
    // The hold has to be taken before the field is looked up and lasts until the function returns,
    // so the attribute is read from a whole record. It is not tested: whether there is an answer
    // is decided by the pointer from FindFieldInfo.
    const TCPtr<APISession> held = FindObject<APISession>(prmSession);
    const FieldInfo* fieldP = FindFieldInfo(prmSession, prmTableP, prmFieldNameP);
    // Result is deduced from prmNotFound alone, so the fallback fixes the return type, and what
    // prmAttribute delivers is converted to it. An unknown field and a field that really has the
    // fallback value look the same to the caller.
    return fieldP != nullptr ? prmAttribute(*fieldP) : prmNotFound;
}

// The value is taken by value, so its address stays good for the whole RK call. A text value still
// points at the caller's characters, which must live at least as long as that call.
RKCONDITION_HDL MakeCondition(const char* prmFldNameP, int prmOpr, RecordField prmValue, bool prmIsRegExp = false) {
    return RKMakeNewCondition(prmFldNameP, prmOpr, &prmValue, prmIsRegExp ? 1 : 0);
}

// Integers, date-times, durations and foreign keys all travel in the same 32-bit member; prmType
// alone tells them apart. The number 60 with RK_TYPE_INTEGER and with RK_TYPE_DURATION differs
// only in the tag.
RecordField Int32Value(RKValueType prmType, int32_t prmValue) {
    // The empty braces give the members that are not set here a defined start instead of leftovers
    // from the stack.
    RecordField field{};
    field.valueType = prmType;
    field.value.longVal = prmValue;
    return field;
}

// Only the pointer is stored; the characters are not copied. The record must not outlive the
// caller's text. A null text is passed on as a string value with a null pointer.
RecordField TextValue(const char* prmTextP) {
    RecordField field{};
    field.valueType = RK_TYPE_STRING;
    field.value.stringVal = prmTextP;
    return field;
}

// The tag and the member must be changed together: a reader picks the member by valueType, so a
// double under an integer tag would be read as a word.
RecordField DoubleValue(double prmValue) {
    RecordField field{};
    field.valueType = RK_TYPE_DOUBLE;
    field.value.doubleVal = prmValue;
    return field;
}

// The first 32-bit word of the field's value, whatever its type; prmFailed when it
// cannot be read.
int32_t ValueWord(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, int32_t prmFailed) {
    RecordField value{};
    // Each failure of RKGetValue gives the same prmFailed. A caller that must tell a failed read
    // from a stored value equal to it cannot do so from this result.
    if (RKGetValue(prmObjHdl, prmFldNameP, &value) != APIResult::kSuccess) return prmFailed;
    return value.value.longVal;
}

// The counterpart of ValueWord for writing. Unlike the read, it states a type, and the result of
// RKSetValue goes back to the caller unchanged.
int SetWord(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, RKValueType prmType, int32_t prmValue) {
    const RecordField value = Int32Value(prmType, prmValue);
    return RKSetValue(prmObjHdl, prmFldNameP, &value);
}

// The service's argument description of that name, found ignoring case. The caller
// holds the service.
const SvcArgDesc* FindServiceArgDesc(RKSERVICE_HDLS* prmSvc, const char* prmArgNameP) {
    int32_t count = 0;
    const SvcArgDesc* descriptionsP = RKGetServiceArgsDesc(prmSvc, &count);
    const int32_t index = qa_exports::FindByName(descriptionsP, count, prmArgNameP);
    // As with FindFieldInfo, the pointer leads into an array that the service owns, so the
    // caller's hold must cover each read through it.
    return index >= 0 ? &descriptionsP[index] : nullptr;
}

// The service's return value when it has the type, else NULL. The caller holds the
// service.
const RecordField* ReturnValueOfType(RKSERVICE_HDLS* prmSvc, RKValueType prmType) {
    const RecordField* valueP = RKGetServiceReturnValue(prmSvc);
    // The type must match exactly; nothing is converted. A service that returns RK_TYPE_LONG gives
    // NULL here when RK_TYPE_INTEGER is asked for, although both keep their number in the same
    // member.
    return valueP != nullptr && valueP->valueType == prmType ? valueP : nullptr;
}

// Shared by the getters whose value is one 32-bit word. It takes the hold that ReturnValueOfType
// requires and keeps it until the word has been copied out. A missing value and one of another
// type both give prmDefault.
int32_t ReturnWordOfType(RKSERVICE_HDLS* prmSvc, RKValueType prmType, int32_t prmDefault) {
    const TCPtr<APIService> held = FindObject<APIService>(prmSvc);
    const RecordField* valueP = ReturnValueOfType(prmSvc, prmType);
    return valueP != nullptr ? valueP->value.longVal : prmDefault;
}

// The record at prmIndex of the transaction's error list as last fetched; the
// server is not asked. NULL when there is none.
const RKErrorInfo* CachedError(RKTRN_HDL prmTrn, int32_t prmIndex) {
    // This hold ends when the function returns, while the returned pointer still leads into the
    // transaction's list. That is why the callers take a hold of their own before they call.
    TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrn);
    if (!trn) return nullptr;
    int32_t count = 0;
    const RKErrorInfo* errorsP = trn->GetLastErrors(count, true);
    // Valid positions run from 0 to count - 1: with three errors, 0, 1 and 2 are accepted, while
    // -1 and 3 give NULL. The list may have changed since the caller asked for its count, so the
    // check is made on each call.
    if (errorsP == nullptr || prmIndex < 0 || prmIndex >= count) return nullptr;
    return &errorsP[prmIndex];
}

}  // namespace

namespace qa_exports {

// The comparison behind the lookups by name. prmFieldSize is the full size of the name's array,
// not the length of the name: in a field of 4 bytes "abc" with its terminator can match, but four
// letters without one cannot.
bool NameMatches(const char* prmRecordNameP, size_t prmFieldSize, const char* prmWantedP) {
    // A record's name is cut to its field and terminated in it; an unterminated one
    // matches nothing rather than being read past its field.
    if (std::memchr(prmRecordNameP, '\0', prmFieldSize) == nullptr) return false;
    // A null wanted name is treated as an empty one, so it matches just a record whose name is
    // empty. The comparison ignores case, as field and argument names are looked up that way.
    return TCMbStrICmp(prmRecordNameP, prmWantedP != nullptr ? prmWantedP : "") == 0;
}

}  // namespace qa_exports

extern "C" {

// ---- Plain forwards -------------------------------------------------------------

RKSERVER_HDL QAConnectServer(const char* prmHostNameP, const char* prmCorbaServerP) {
    return RKConnectServer(prmHostNameP, prmCorbaServerP);
}
int QADisconnectServer(RKSERVER_HDL prmServerHdl) { return RKDisconnectServer(prmServerHdl); }
int QACreateEmptyDB(RKSERVER_HDL prmServer, const char* prmNewServerNameP) {
    return RKCreateEmptyDB(prmServer, prmNewServerNameP);
}
int QADestroyDB(RKSERVER_HDL prmServer, const char* prmDBNameP) { return RKDestroyDB(prmServer, prmDBNameP); }
int QAShutdownDB(RKSERVER_HDL prmServer, const char* prmDBNameP) { return RKShutdownDB(prmServer, prmDBNameP); }
int QARestoreDBFromArchive(RKSERVER_HDL prmServer, const char* prmServerFileNameP) {
    return RKRestoreDBFromArchive(prmServer, prmServerFileNameP);
}
int QASaveDB(RKSERVER_HDL prmServer, const char* prmDBNameP) { return RKSaveDB(prmServer, prmDBNameP); }
int QACloneDB(RKSERVER_HDL prmServer, const char* prmDBNameP, const char* prmNewServerFileNameP) {
    return RKCloneDB(prmServer, prmDBNameP, prmNewServerFileNameP);
}
const char* QAFormatMessage(RKSERVER_HDL prmServer, int prmRetCode, const char* prmLanguageCodeP,
                            int prmAddUniqueCode) {
    return RKFormatMessage(prmServer, prmRetCode, prmLanguageCodeP, prmAddUniqueCode);
}
int QAGetLastConnectError(void) { return RKGetLastConnectError(); }

RKSESSION_HDL QACreateSession(RKSERVER_HDL prmServer, const char* prmUserNameP, const char* prmPwdP,
                              const char* prmDatabaseNameP, const char* prmDBVersion) {
    return RKCreateSession(prmServer, prmUserNameP, prmPwdP, prmDatabaseNameP, prmDBVersion);
}
RKTRN_HDL QAGetRootTrn(RKSESSION_HDL prmSessionHdl) { return RKGetRootTrn(prmSessionHdl); }
RKTRN_HDL QAFindTransaction(RKSESSION_HDL prmSessionHdl, const char* prmTrnNameP) {
    return RKFindTransaction(prmSessionHdl, prmTrnNameP);
}
RKSERVER_HDL QAGetSessionServer(RKSESSION_HDL prmSessionHdl) { return RKGetSessionServer(prmSessionHdl); }
int QAReleaseSession(RKSESSION_HDL prmSessionHdl) { return RKReleaseSession(prmSessionHdl); }
int QAGetLastSessionError(void) { return RKGetLastSessionError(); }

int QAGetClassVisibility(RKSESSION_HDL prmSession, const char* prmTableP) {
    return RKGetClassVisibility(prmSession, prmTableP);
}
const char* QAGetBaseClass(RKSESSION_HDL prmSession, const char* prmTableP) {
    return RKGetBaseClass(prmSession, prmTableP);
}
int32_t QAGetClassID(RKSESSION_HDL prmSession, const char* prmTableP) { return RKGetClassID(prmSession, prmTableP); }
int QAIsVirtualFieldValid(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP) {
    return RKIsVirtualFieldValid(prmSession, prmTableP, prmFieldNameP);
}
int QAIsDescendentOf(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmBaseClassNameP) {
    return RKIsDescendentOf(prmSession, prmTableP, prmBaseClassNameP);
}

const char* QAExecuteScript(RKTRN_HDL prmTrnHdl, const char* prmScriptP) {
    return RKExecuteScript(prmTrnHdl, prmScriptP);
}
RKTRN_HDL QAStartTransaction(RKTRN_HDL prmParentTrn, int32_t prmFlags, const char* prmTrnNameP) {
    return RKStartTransaction(prmParentTrn, prmFlags, prmTrnNameP);
}
// Nothing is returned, so a caller learns nothing from this call about how the rollback went.
void QARollback(RKTRN_HDL prmTrnHdl) { RKRollback(prmTrnHdl); }
int QASetDescription(RKTRN_HDL prmTrnHdl, const char* prmDescriptionP) {
    return RKSetDescription(prmTrnHdl, prmDescriptionP);
}
const char* QAGetTransactionName(RKTRN_HDL prmTrnHdl) { return RKGetTransactionName(prmTrnHdl); }
int QAReleaseTransaction(RKTRN_HDL prmTrnHdl) { return RKReleaseTransaction(prmTrnHdl); }

const char* QAGetValueListText(RKSERVER_HDL prmServer, int prmVLID, int prmVLSequence, const char* prmLanguageCodeP) {
    return RKGetValueListText(prmServer, prmVLID, prmVLSequence, prmLanguageCodeP);
}

// Start of a small chain: the handle made here is filled through QAAddSortField,
// QASetFilterCondition and QAAddDistinctField, then passed to QACreateCursor or
// QACreateChildCursor. QAReleaseSortHandle gives it back.
RKSORT_HDL QAGetNewSortHandle(void) { return RKGetNewSortHandle(); }
int QASetIndexSortDirection(RKSORT_HDL prmSortHdl, int prmSortDir) {
    return RKSetIndexSortDirection(prmSortHdl, prmSortDir);
}
int QAAddSortField(RKSORT_HDL prmSortHdl, const char* prmFldNameP, int prmSortDir) {
    return RKAddSortField(prmSortHdl, prmFldNameP, prmSortDir);
}
int QASetFilterCondition(RKSORT_HDL prmSortHdl, RKCONDITION_HDL prmCondHdl) {
    return RKSetFilterCondition(prmSortHdl, prmCondHdl);
}
int QAAddDistinctField(RKSORT_HDL prmSortHdl, const char* prmDistinctFieldNameP) {
    return RKAddDistinctField(prmSortHdl, prmDistinctFieldNameP);
}
void QAReleaseSortHandle(RKSORT_HDL prmExistingHdl) { RKReleaseSortHandle(prmExistingHdl); }

// Conditions are passed around as handles. Those made from a text and those made from typed values
// further down can be joined by QAMakeANDConditions and QAMakeORConditions, or set as a filter on
// a sort handle.
RKCONDITION_HDL QAMakeNewConditionFromString(const char* prmValidConditionString) {
    return RKMakeNewConditionFromString(prmValidConditionString);
}
RKCONDITION_HDL QAMakeANDConditions(RKCONDITION_HDL prmLeftCond, RKCONDITION_HDL prmRightCond) {
    return RKMakeANDConditions(prmLeftCond, prmRightCond);
}
RKCONDITION_HDL QAMakeORConditions(RKCONDITION_HDL prmLeftCond, RKCONDITION_HDL prmRightCond) {
    return RKMakeORConditions(prmLeftCond, prmRightCond);
}
const char* QAGetConditionAsString(RKCONDITION_HDL prmCondH) { return RKGetConditionAsString(prmCondH); }

// ---- Transactions ----------------------------------------------------------------

int QACommit(RKTRN_HDL prmTrn, int prmRestartOnErrors) { return RKCommit(prmTrn, prmRestartOnErrors, 0, nullptr, 0); }

// Callers use the count to walk the errors: fetch it first, then ask QAGetLastErrorCode and
// QAGetLastErrorsText for the positions 0 to count - 1. Those two read the list as last fetched,
// so they do not refresh it themselves.
int32_t QAGetLastErrorsCount(RKTRN_HDL prmTrn) {
    // Stays 0 when RKGetLastErrors does not fill it in, so a failed call reads as "no errors".
    int32_t count = 0;
    RKGetLastErrors(prmTrn, &count);
    return count;
}

// Returns NULL when the position holds no error. The text is made from the record in the
// transaction's own list, which is why the record is passed on by pointer.
const char* QAGetLastErrorsText(RKTRN_HDL prmTrn, int32_t prmIndex, const char* prmLanguageCodeP,
                                int prmAddUniqueCode) {
    // Keeps the transaction, and with it the error record, whole from the lookup until
    // RKGetErrorText has finished with it.
    const TCPtr<APITransaction> held = FindObject<APITransaction>(prmTrn);
    const RKErrorInfo* errorP = CachedError(prmTrn, prmIndex);
    return errorP != nullptr ? RKGetErrorText(prmTrn, errorP, prmLanguageCodeP, prmAddUniqueCode) : nullptr;
}

// A position outside the list, or an unknown transaction, gives kUndefinedError instead of 0, so
// that it cannot be taken for a zero code.
int32_t QAGetLastErrorCode(RKTRN_HDL prmTrn, int32_t prmIndex) {
    const TCPtr<APITransaction> held = FindObject<APITransaction>(prmTrn);
    const RKErrorInfo* errorP = CachedError(prmTrn, prmIndex);
    return errorP != nullptr ? errorP->errorCode : APIResult::kUndefinedError;
}

// ---- Lists as one text -----------------------------------------------------------

const char* QAGetAvailableDatabases(RKSERVER_HDL prmServer) {
    // The pattern of the list exports: hold the owner, let the RK export hand out its array, join
    // it into this thread's text. The hold is declared first and so ends last, after the names
    // have been copied.
    const TCPtr<APIServer> held = FindObject<APIServer>(prmServer);
    int32_t count = 0;
    const char** namesP = RKGetAvailableDatabases(prmServer, &count);
    // The export names itself as the template argument, which selects its own text. A new list
    // export must pass its own name here; with another's it would overwrite that export's result.
    return JoinTexts<QAGetAvailableDatabases>(namesP, count);
}

const char* QAGetAvailableTransactions(RKSERVER_HDL prmServer, const char* prmDBNameP, int prmVersionsOnly) {
    const TCPtr<APIServer> held = FindObject<APIServer>(prmServer);
    int32_t count = 0;
    const char** namesP = RKGetAvailableTransactions(prmServer, prmDBNameP, prmVersionsOnly, &count);
    return JoinTexts<QAGetAvailableTransactions>(namesP, count);
}

const char* QAGetTableNames(RKSESSION_HDL prmSession) {
    const TCPtr<APISession> held = FindObject<APISession>(prmSession);
    int32_t count = 0;
    const char** namesP = RKGetTableNames(prmSession, &count);
    return JoinTexts<QAGetTableNames>(namesP, count);
}

// The hold is on the session, not on the table: the session is the object that the handed-out
// names belong to.
const char* QAGetGlobalIndexes(RKSESSION_HDL prmSession, const char* prmTableNameP) {
    const TCPtr<APISession> held = FindObject<APISession>(prmSession);
    int32_t count = 0;
    const char** namesP = RKGetGlobalIndexes(prmSession, prmTableNameP, &count);
    return JoinTexts<QAGetGlobalIndexes>(namesP, count);
}

// bLongFormat goes to RKGetIndexFields as it is; it changes the names that come back, not the way
// they are joined.
const char* QAGetIndexFields(RKSESSION_HDL prmSession, const char* prmTableNameP, const char* prmIndexP,
                             int bLongFormat) {
    const TCPtr<APISession> held = FindObject<APISession>(prmSession);
    int32_t count = 0;
    const char** namesP = RKGetIndexFields(prmSession, prmTableNameP, prmIndexP, bLongFormat, &count);
    return JoinTexts<QAGetIndexFields>(namesP, count);
}

const char* QAGetDescendents(RKSESSION_HDL prmSession, const char* prmTableP) {
    const TCPtr<APISession> held = FindObject<APISession>(prmSession);
    int32_t count = 0;
    const char** namesP = RKGetDescendents(prmSession, prmTableP, &count);
    return JoinTexts<QAGetDescendents>(namesP, count);
}

// The entries are whole FieldInfo records, so this calls JoinNames with a function that picks the
// name. The names written here are the ones that the attribute exports below accept as
// prmFieldNameP.
const char* QAGetFields(RKSESSION_HDL prmSession, const char* prmTableNameP) {
    const TCPtr<APISession> held = FindObject<APISession>(prmSession);
    int32_t count = 0;
    const FieldInfo* fieldsP = RKGetFields(prmSession, prmTableNameP, &count);
    return JoinNames<QAGetFields>(fieldsP, count, [](const FieldInfo& prmField) { return prmField.name; });
}

// ---- Field attributes by name ----------------------------------------------------

RKValueType QAGetFieldType(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP) {
    // The fallback is written as RKValueType{0} so that Result becomes exactly that type; 0 is the
    // answer for a field that was not found.
    return FieldAttribute(prmSession, prmTableP, prmFieldNameP, RKValueType{0},
                          [](const FieldInfo& prmField) { return prmField.valueType; });
}
// An unknown field counts as not required, so 0 does not prove that the field exists.
// QAGetFieldType can be asked first where that matters.
int QAIsFieldRequired(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP) {
    return FieldAttribute(prmSession, prmTableP, prmFieldNameP, 0,
                          [](const FieldInfo& prmField) { return static_cast<int>(prmField.required); });
}
// Here, and in QAGetFieldVersionAccess, the fallback is 1 and not 0: for a field that was not
// found both exports answer 1.
int QAGetFieldRootAccess(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP) {
    return FieldAttribute(prmSession, prmTableP, prmFieldNameP, 1,
                          [](const FieldInfo& prmField) { return static_cast<int>(prmField.rootAccess); });
}
int QAGetFieldVersionAccess(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP) {
    return FieldAttribute(prmSession, prmTableP, prmFieldNameP, 1,
                          [](const FieldInfo& prmField) { return static_cast<int>(prmField.versionAccess); });
}
int QAIsFieldNNLink(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP) {
    return FieldAttribute(prmSession, prmTableP, prmFieldNameP, 0,
                          [](const FieldInfo& prmField) { return static_cast<int>(prmField.nnLink); });
}
const char* QAGetIndexFieldReferencedTable(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP) {
    // The cast is needed: a bare nullptr would make Result std::nullptr_t, and the table name
    // could not be returned as one. The pointer returned leads to the session's own text, so it
    // must not be used after the session is released.
    return FieldAttribute(prmSession, prmTableP, prmFieldNameP, static_cast<const char*>(nullptr),
                          [](const FieldInfo& prmField) -> const char* { return prmField.refTableName; });
}
// 0 is returned when the field is not found. A list ID from here can be passed as prmVLID to
// QAGetValueListText to get the texts of its entries.
int32_t QAGetEnumFieldValueListID(RKSESSION_HDL prmSession, const char* prmTableP, const char* prmFieldNameP) {
    return FieldAttribute(prmSession, prmTableP, prmFieldNameP, int32_t{0},
                          [](const FieldInfo& prmField) { return prmField.valueListId; });
}

// ---- Conditions from typed values ------------------------------------------------

RKCONDITION_HDL QAMakeNewStringCondition(const char* prmFldNameP, int prmOpr, const char* prmValueP) {
    return MakeCondition(prmFldNameP, prmOpr, TextValue(prmValueP));
}
// The pattern travels as an ordinary string value. Only the last argument, passed on as 1, makes
// it a regular expression; without it the same text would be compared as a plain value.
RKCONDITION_HDL QAMakeNewRegExpCondition(const char* prmFldNameP, int prmOpr, const char* prmPatternP) {
    return MakeCondition(prmFldNameP, prmOpr, TextValue(prmPatternP), true);
}
RKCONDITION_HDL QAMakeNewIntCondition(const char* prmFldNameP, int prmOpr, int prmValue) {
    return MakeCondition(prmFldNameP, prmOpr, Int32Value(RK_TYPE_INTEGER, prmValue));
}
RKCONDITION_HDL QAMakeNewDoubleCondition(const char* prmFldNameP, int prmOpr, double prmValue) {
    return MakeCondition(prmFldNameP, prmOpr, DoubleValue(prmValue));
}
// Differs from QAMakeNewIntCondition only in the type tag. The tag has to suit the field, since
// the number itself does not show that it is meant as a point in time.
RKCONDITION_HDL QAMakeNewDateTimeCondition(const char* prmFldNameP, int prmOpr, int32_t prmValue) {
    return MakeCondition(prmFldNameP, prmOpr, Int32Value(RK_TYPE_DATETIME, prmValue));
}
RKCONDITION_HDL QAMakeNewDurationCondition(const char* prmFldNameP, int prmOpr, int32_t prmValue) {
    return MakeCondition(prmFldNameP, prmOpr, Int32Value(RK_TYPE_DURATION, prmValue));
}
RKCONDITION_HDL QAMakeNewRECIDCondition(const char* prmFldNameP, int prmOpr, int32_t prmRecordId) {
    // A record ID is compared as a foreign-key ID, so that -1 means "no record".
    return MakeCondition(prmFldNameP, prmOpr, Int32Value(RK_TYPE_FOREIGN_KEY, prmRecordId));
}

// ---- Objects and links -----------------------------------------------------------

int QACreateNewLink(RKTRN_HDL prmTrnHdl, int32_t prmO1, const char* prmIndexNameP, int32_t prmO2) {
    return RKCreateNewLink(prmTrnHdl, prmO1, prmIndexNameP, prmO2);
}
int QADestroyLink(RKTRN_HDL prmTrnHdl, int32_t prmO1, const char* prmIndexNameP, int32_t prmO2) {
    return RKDestroyLink(prmTrnHdl, prmO1, prmIndexNameP, prmO2);
}
RKOBJECT_HDL QAGetNewObject(RKTRN_HDL prmTrnHdl, const char* prmTableP) { return RKGetNewObject(prmTrnHdl, prmTableP); }
RKOBJECT_HDL QAGetObject(RKTRN_HDL prmTrnHdl, int32_t prmRecId) { return RKGetObject(prmTrnHdl, prmRecId); }
int QAReleaseObject(RKOBJECT_HDL prmHdl) { return RKReleaseObject(prmHdl); }
const char* QAGetObjectTable(RKOBJECT_HDL prmHdl) { return RKGetObjectTable(prmHdl); }
int32_t QAGetRecordID(RKOBJECT_HDL prmObjHdl) { return RKGetRecordID(prmObjHdl); }
int QADestroyObject(RKOBJECT_HDL prmObjHdl) { return RKDestroyObject(prmObjHdl); }

// Takes the condition as text, so the caller never sees the condition's handle and has nothing to
// release but the object that is returned.
RKOBJECT_HDL QAFindObject(RKTRN_HDL prmTrnHdl, const char* prmTableP, const char* prmConditionP) {
    const RKCONDITION_HDL condition = RKMakeNewConditionFromString(prmConditionP);
    // The result is kept in a variable because the condition may be released only after the find
    // has run.
    const RKOBJECT_HDL object = RKFindObject(prmTrnHdl, prmTableP, condition);
    // The condition was made here: one that the find did not use up (an unknown
    // transaction) is released here instead of staying registered.
    RKReleaseCondition(condition);
    return object;
}

int QADestroyAll(RKTRN_HDL prmTrnHdl, const char* prmTableP, const char* prmConditionP) {
    const RKCONDITION_HDL condition = RKMakeNewConditionFromString(prmConditionP);
    // A text that yields no condition stops here with its own error code. The delete is therefore
    // never started with a zero handle in place of a real restriction.
    if (condition == 0) return APIResult::kUnknownSearchCondition;
    // RKDestroyAll reports the number of deleted records through this variable. It is not passed
    // on; the caller gets only the result code.
    uint32_t deleted = 0;
    const int result = RKDestroyAll(prmTrnHdl, prmTableP, condition, &deleted);
    // The condition belongs to this function, so it is released whether the delete succeeded or
    // failed, and the result saved above is what the caller sees.
    RKReleaseCondition(condition);
    return result;
}

// ---- Typed values of an object's field -------------------------------------------

const char* QAGetValueAsString(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP) {
    RecordField value{};
    // NULL means that the read failed or that the type has no text, while an empty string value
    // gives "". Callers must check for NULL before using the text.
    if (RKGetValue(prmObjHdl, prmFldNameP, &value) != APIResult::kSuccess) return nullptr;
    // The text is assigned only in the number and date branches. A call that fails, or that
    // returns a string field, leaves the thread's previous result from this export as it was.
    TCString& text = ThreadResultText<QAGetValueAsString>();
    // Large enough for both formats below: the longest 32-bit number, -2147483648, has 11
    // characters, and a double in %.15g needs at most 22, as in -1.23456789012345e-308.
    char number[32];
    switch (value.valueType) {
        // These types share the 32-bit member and are written as a plain decimal number. A boolean
        // thus appears as its number, and an enum as its stored number; QAGetValueListText is the
        // export for the texts of value lists.
        case RK_TYPE_RECORD_ID:
        case RK_TYPE_BOOLEAN:
        case RK_TYPE_INTEGER:
        case RK_TYPE_DURATION:
        case RK_TYPE_ULONG:
        case RK_TYPE_LONG:
        case RK_TYPE_ENUM:
        case RK_TYPE_FOREIGN_KEY:
            std::snprintf(number, sizeof number, "%d", static_cast<int>(value.value.longVal));
            text = number;
            break;
        case RK_TYPE_DOUBLE:
        case RK_TYPE_DOUBLE2:
            // Fifteen significant digits hide the binary rounding of a double: 0.1 is written as
            // 0.1, where 17 digits would show 0.10000000000000001. The price is that reading the
            // text back need not give the same bits.
            std::snprintf(number, sizeof number, "%.15g", value.value.doubleVal);
            text = number;
            break;
        // The stored word is turned into a date-time and written in the default format, so callers
        // get a readable date and not the number that QAGetValueAsDateTime returns.
        case RK_TYPE_DATETIME: text = TCDateTime(value.value.longVal).Format(TCDateTime::kDefaultFormat); break;
        case RK_TYPE_STRING:
            // The object's own text, valid as RKGetValue says.
            return value.value.stringVal != nullptr ? value.value.stringVal : "";
        default: return nullptr;  // conditions, NULL values, lists and unknown types have no text
    }
    // Reached by numbers and dates only. Their text lives in the thread's buffer and is replaced
    // by the thread's next number or date, whereas a string field's text belongs to the object;
    // the two results have different lifetimes.
    return text.CStr();
}

// This export and the next three read the same word and differ in name and not in code. The
// field's type is not checked, so the caller has to choose the one that suits it. A 0 can be a
// stored zero or a failed read.
int32_t QAGetValueAsInt(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP) {
    return ValueWord(prmObjHdl, prmFldNameP, 0);
}
int32_t QAGetValueAsLong(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP) {
    return ValueWord(prmObjHdl, prmFldNameP, 0);
}
int32_t QAGetValueAsDateTime(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP) {
    return ValueWord(prmObjHdl, prmFldNameP, 0);
}
int32_t QAGetValueAsDuration(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP) {
    return ValueWord(prmObjHdl, prmFldNameP, 0);
}
// Fails with -1 and not 0, because -1 stands for "no record" among the IDs. QAGetValueAsRecId does
// the same.
int32_t QAGetValueAsFkId(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP) {
    return ValueWord(prmObjHdl, prmFldNameP, -1);
}
int32_t QAGetValueAsRecId(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP) {
    return ValueWord(prmObjHdl, prmFldNameP, -1);
}
// Needs its own read because ValueWord returns only 32 bits of the value. The field must hold a
// double, as the type is not checked; a failed read gives 0.0.
double QAGetValueAsDouble(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP) {
    RecordField value{};
    if (RKGetValue(prmObjHdl, prmFldNameP, &value) != APIResult::kSuccess) return 0.0;
    return value.value.doubleVal;
}

// The value record only points at prmValueP, so the text must stay unchanged until RKSetValue
// returns.
int QASetValueAsString(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, const char* prmValueP) {
    const RecordField value = TextValue(prmValueP);
    return RKSetValue(prmObjHdl, prmFldNameP, &value);
}
int QASetValueAsInt(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, int prmValue) {
    return SetWord(prmObjHdl, prmFldNameP, RK_TYPE_INTEGER, prmValue);
}
// Carries the same word as QASetValueAsInt, but tagged RK_TYPE_LONG, so the two are not
// interchangeable for code that looks at the type.
int QASetValueAsLong(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, int32_t prmValue) {
    return SetWord(prmObjHdl, prmFldNameP, RK_TYPE_LONG, prmValue);
}
int QASetValueAsDouble(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, double prmValue) {
    const RecordField value = DoubleValue(prmValue);
    return RKSetValue(prmObjHdl, prmFldNameP, &value);
}
int QASetValueAsFkId(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, int32_t prmValue) {
    return SetWord(prmObjHdl, prmFldNameP, RK_TYPE_FOREIGN_KEY, prmValue);
}
int QASetValueAsDateTime(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, int32_t prmSeconds) {
    return SetWord(prmObjHdl, prmFldNameP, RK_TYPE_DATETIME, prmSeconds);
}
int QASetValueAsDuration(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, int32_t prmValue) {
    return SetWord(prmObjHdl, prmFldNameP, RK_TYPE_DURATION, prmValue);
}

// ---- Services --------------------------------------------------------------------

int QAIsServiceBlockingMode(RKSERVICE_HDLS* prmSvc) { return RKIsServiceBlockingMode(prmSvc); }
int QAIsServiceHasReturns(RKSERVICE_HDLS* prmSvc) { return RKIsServiceHasReturns(prmSvc); }
int32_t QAGetServiceStatus(RKSERVICE_HDLS* prmSvc) { return RKGetServiceStatus(prmSvc); }
int16_t QAGetCompletionPercentage(RKSERVICE_HDLS* prmSvc) { return RKGetCompletionPercentage(prmSvc); }
const char* QAGetLastCompletionText(RKSERVICE_HDLS* prmSvc) { return RKGetLastCompletionText(prmSvc); }
int QAReleaseService(RKSERVICE_HDLS* prmSvc) { return RKReleaseService(prmSvc); }
int QAKillService(RKSERVICE_HDLS* prmSvc) { return RKKillService(prmSvc); }
// Ask this before choosing one of the typed return value getters below: they answer with a
// fallback when the type differs, and that fallback can equal a real value.
int32_t QAGetServiceReturnType(RKSERVICE_HDLS* prmSvc) { return RKGetServiceReturnType(prmSvc); }

RKSERVICE_HDLS* QACreateServiceInstance(RKTRN_HDL prmTrnHdl, const char* prmSvcNameP) {
    // Starts as NULL, and the result code of the call below is dropped. A creation that sets no
    // handle is therefore seen by the caller only as NULL, without a reason.
    RKSERVICE_HDLS* serviceP = nullptr;
    RKCreateServiceInstance(prmTrnHdl, prmSvcNameP, &serviceP);
    return serviceP;
}

const char* QAGetAvailableServiceNames(RKSERVER_HDL prmServer) {
    // The hold is on the server, which owns the array of service names until they have been
    // joined.
    const TCPtr<APIServer> held = FindObject<APIServer>(prmServer);
    int32_t count = 0;
    const char** namesP = RKGetAvailableServices(prmServer, &count, 0);
    return JoinTexts<QAGetAvailableServiceNames>(namesP, count);
}

// Gives only the names of the arguments. Each can then be passed to QAGetServiceArgType and
// QAIsServiceArgMandatory to learn the rest.
const char* QAGetServiceArgsDesc(RKSERVICE_HDLS* prmSvc) {
    const TCPtr<APIService> held = FindObject<APIService>(prmSvc);
    int32_t count = 0;
    const SvcArgDesc* descriptionsP = RKGetServiceArgsDesc(prmSvc, &count);
    return JoinNames<QAGetServiceArgsDesc>(descriptionsP, count,
                                           [](const SvcArgDesc& prmDescription) { return prmDescription.name; });
}

// Returns 0 when the service has no argument of that name. The hold covers both the search and the
// read of the type, as FindServiceArgDesc returns a pointer into the service's array.
RKValueType QAGetServiceArgType(RKSERVICE_HDLS* prmSvc, const char* prmArgNameP) {
    const TCPtr<APIService> held = FindObject<APIService>(prmSvc);
    const SvcArgDesc* descriptionP = FindServiceArgDesc(prmSvc, prmArgNameP);
    return descriptionP != nullptr ? descriptionP->valueType : 0;
}
int QAIsServiceArgMandatory(RKSERVICE_HDLS* prmSvc, const char* prmArgNameP) {
    const TCPtr<APIService> held = FindObject<APIService>(prmSvc);
    const SvcArgDesc* descriptionP = FindServiceArgDesc(prmSvc, prmArgNameP);
    // An unknown argument gives 0, the same answer as an optional one.
    return descriptionP != nullptr ? static_cast<int>(descriptionP->mandatory) : 0;
}

const char* QAGetServiceReturnValueAsString(RKSERVICE_HDLS* prmSvc) {
    const RecordField* valueP = ReturnValueOfType(prmSvc, RK_TYPE_STRING);
    return valueP != nullptr ? valueP->value.stringVal : nullptr;
}
// Answers only for RK_TYPE_INTEGER. If the service returned 5 as RK_TYPE_LONG, this gives 0 and
// QAGetServiceReturnValueAsLong gives 5.
int QAGetServiceReturnValueAsInt(RKSERVICE_HDLS* prmSvc) { return ReturnWordOfType(prmSvc, RK_TYPE_INTEGER, 0); }
int32_t QAGetServiceReturnValueAsLong(RKSERVICE_HDLS* prmSvc) { return ReturnWordOfType(prmSvc, RK_TYPE_LONG, 0); }
double QAGetServiceReturnValueAsDouble(RKSERVICE_HDLS* prmSvc) {
    // ReturnWordOfType delivers only a 32-bit word, so the double is read here under a hold of its
    // own. The value is copied out before the hold ends.
    const TCPtr<APIService> held = FindObject<APIService>(prmSvc);
    const RecordField* valueP = ReturnValueOfType(prmSvc, RK_TYPE_DOUBLE);
    return valueP != nullptr ? valueP->value.doubleVal : 0.0;
}
int32_t QAGetServiceReturnValueAsDateTime(RKSERVICE_HDLS* prmSvc) {
    return ReturnWordOfType(prmSvc, RK_TYPE_DATETIME, 0);
}
int32_t QAGetServiceReturnValueAsDuration(RKSERVICE_HDLS* prmSvc) {
    return ReturnWordOfType(prmSvc, RK_TYPE_DURATION, 0);
}
// Reads the return value directly because ReturnValueOfType accepts a single type, while an ID may
// come as a record ID or as a foreign key.
int32_t QAGetServiceReturnValueAsRECID(RKSERVICE_HDLS* prmSvc) {
    const TCPtr<APIService> held = FindObject<APIService>(prmSvc);
    const RecordField* valueP = RKGetServiceReturnValue(prmSvc);
    // Any other type gives -1, the mark for "no record", so that an ordinary number returned by
    // the service is not taken for an ID.
    if (valueP == nullptr || (valueP->valueType != RK_TYPE_RECORD_ID && valueP->valueType != RK_TYPE_FOREIGN_KEY))
        return -1;
    return valueP->value.longVal;
}

// ---- Cursors ---------------------------------------------------------------------

int QASetFetchBuffer(RKCURSOR_HDL prmCursorHdl, int prmMemBuf) { return RKSetFetchBuffer(prmCursorHdl, prmMemBuf); }
int QAReleaseCursor(RKCURSOR_HDL prmHdl) { return RKReleaseCursor(prmHdl); }
int QAGotoFirst(RKCURSOR_HDL prmCursorHdl) { return RKGotoFirst(prmCursorHdl); }
int QAGotoPrevious(RKCURSOR_HDL prmCursorHdl) { return RKGotoPrevious(prmCursorHdl); }
int QAGotoNext(RKCURSOR_HDL prmCursorHdl) { return RKGotoNext(prmCursorHdl); }
int QAGotoLast(RKCURSOR_HDL prmCursorHdl) { return RKGotoLast(prmCursorHdl); }
int QAGoto(RKCURSOR_HDL prmCursorHdl, int32_t prmNewPosition) { return RKGoto(prmCursorHdl, prmNewPosition); }
int QAGotoRecordID(RKCURSOR_HDL prmCursorHdl, int32_t prmNewId) { return RKGotoRecordID(prmCursorHdl, prmNewId); }
int QAGotoFirstMatch(RKCURSOR_HDL prmCursorHdl, RKCONDITION_HDL prmCond) {
    return RKGotoFirstMatch(prmCursorHdl, prmCond);
}
int32_t QAGetCount(RKCURSOR_HDL prmCursorHdl) { return RKGetCount(prmCursorHdl); }
int32_t QAGetCurrentRecordID(RKCURSOR_HDL prmCurHdl) { return RKGetCurrentRecordID(prmCurHdl); }
int32_t QAGetCurrentRecordPos(RKCURSOR_HDL prmCursorHdl) { return RKGetCurrentRecordPos(prmCursorHdl); }
// The way to a record's other fields, since the cursors made here carry only the ID: the object
// handle returned can be passed to the QAGetValueAs and QASetValueAs exports.
RKOBJECT_HDL QAGetCurrentObjectPtr(RKCURSOR_HDL prmCursorHandle) { return RKGetCurrentObjectPtr(prmCursorHandle); }
int QADeleteCurrentRecord(RKCURSOR_HDL prmCursorHdl) { return RKDeleteCurrentRecord(prmCursorHdl); }

// Callers cannot pass an array of field names, so the cursor is opened on the ID field alone.
// Sorting, filter and distinct fields come in through prmSortHdl.
RKCURSOR_HDL QACreateCursor(RKTRN_HDL prmTrnHdl, const char* prmTableP, const char* prmIdxNameP,
                            RKSORT_HDL prmSortHdl) {
    const char* fieldsP[] = {kIdFieldName};
    // The 1 is the length of fieldsP and must change with it. The array is local, so it is good
    // only until this call returns.
    return RKCreateCursor(prmTrnHdl, prmTableP, fieldsP, 1, prmIdxNameP, prmSortHdl);
}
// Like QACreateCursor, but starting from one parent record: prmParentFieldIndexP and
// prmTargetTableP take the places of the index and the table. The parent's ID comes first, before
// the transaction.
RKCURSOR_HDL QACreateChildCursor(int32_t prmParentRecordID, RKTRN_HDL prmTrnHdl, const char* prmParentFieldIndexP,
                                 const char* prmTargetTableP, RKSORT_HDL prmSortHdl) {
    const char* fieldsP[] = {kIdFieldName};
    return RKCreateChildCursor(prmParentRecordID, prmTrnHdl, prmParentFieldIndexP, prmTargetTableP, fieldsP, 1,
                               prmSortHdl);
}

}  // extern "C"
