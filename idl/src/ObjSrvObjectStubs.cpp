// Stubs of ObjSrv::Table, ObjSrv::Cursor, ObjSrv::TObject, ObjSrv::Service and ObjSrv::SignalInstance.
#include "idl/ObjSrv.h"

using rk::idl::callStub;
using rk::idl::handOver;
using rk::idl::ins;
using Kind = rk::idl::StubKind;

namespace ObjSrv {

// A raising operation with a long result and no out-parameter.
#define RK_IDL_STATUS_CALL(OPERATION, ...) \
    CORBA::Long result = 0;                \
    return callStub(this, OPERATION, Kind::Raising, prmEnv, ins(__VA_ARGS__), result) ? result : 0;

// ------------------------------------------------------------------ Table

char* Table::name(CORBA::Environment& prmEnv) {
    // On success the caller receives the string and has to free it; on failure there is nothing to
    // free, because the manager cleans up and null is returned.
    CORBA::String_mgr result;
    return callStub(this, "_get_name", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

Table* Table::inheritedTable(CORBA::Environment& prmEnv) {
    Table_var result;
    // A null return can stem from a failed call, so a loop that climbs from table to table should
    // check prmEnv before it takes null as the end. Each table obtained on the way is a reference
    // of its own to release.
    return callStub(this, "_get_inheritedTable", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

CORBA::Long Table::classID(CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    return callStub(this, "_get_classID", Kind::Getter, prmEnv, ins(), result) ? result : 0;
}

CORBA::Long Table::GetFieldDescriptions(Session* prmSession, FieldDescriptionSeq*& prmFields,
                                        CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<FieldDescriptionSeq> fields;
    // The session is an input although the request is addressed to the table. It goes into ins(),
    // while the field list is taken from the reply.
    if (!callStub(this, "GetFieldDescriptions", Kind::Raising, prmEnv, ins(prmSession), result, fields)) return 0;
    handOver(prmFields, fields);
    return result;
}

CORBA::Boolean Table::IsDescendentOf(const char* prmBaseTable, CORBA::Environment& prmEnv) {
    CORBA::Boolean result = 0;
    // A failed call gives the same 0 as a plain no. Code that acts on the negative answer has to
    // rule out a failure through prmEnv.
    return callStub(this, "IsDescendentOf", Kind::Raising, prmEnv, ins(prmBaseTable), result) ? result : 0;
}

CORBA::Boolean Table::IsFieldNameValid(const char* prmFieldName, CORBA::Environment& prmEnv) {
    CORBA::Boolean result = 0;
    return callStub(this, "IsFieldNameValid", Kind::Raising, prmEnv, ins(prmFieldName), result) ? result : 0;
}

CORBA::Long Table::GetIndexFields(const char* prmIndexName, CORBA::Boolean prmLongFormat, StringSeq*& prmFieldNames,
                                  CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<StringSeq> names;
    // The out-list comes last in the parameter list here, but the rule is the same as elsewhere:
    // inputs in ins(), then result, then the out-values.
    if (!callStub(this, "GetIndexFields", Kind::Raising, prmEnv, ins(prmIndexName, prmLongFormat), result, names))
        return 0;
    handOver(prmFieldNames, names);
    return result;
}

CORBA::Boolean Table::IsIndexUnique(const char* prmIndexName, CORBA::Environment& prmEnv) {
    CORBA::Boolean result = 0;
    return callStub(this, "IsIndexUnique", Kind::Raising, prmEnv, ins(prmIndexName), result) ? result : 0;
}

CORBA::ULong Table::GetActualRecordCount(CORBA::Environment& prmEnv) {
    // The local is unsigned like the return type. Using a Long would turn counts above 2147483647
    // into negative numbers.
    CORBA::ULong result = 0;
    return callStub(this, "GetActualRecordCount", Kind::Raising, prmEnv, ins(), result) ? result : 0;
}

// ------------------------------------------------------------------ Cursor

Transaction* Cursor::parentTransaction(CORBA::Environment& prmEnv) {
    Transaction_var result;
    return callStub(this, "_get_parentTransaction", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

namespace {
// The three record reads share one shape: record, position, count.
CORBA::Long readRecord(Cursor* prmCursor, const char* prmOperation, Record*& prmRecord, CORBA::Long& prmPosition,
                       CORBA::ULong& prmCount, CORBA::Environment& prmEnv) {
    // Being a free function, this helper gets the cursor as an argument instead of using this. Its
    // callers differ only in the operation string, so a change here affects each of those reads at
    // once.
    CORBA::Long result = 0;
    std::unique_ptr<Record> record;
    CORBA::Long position = 0;
    CORBA::ULong count = 0;
    // Record, position and count must stay in this order, since the types alone would not reveal
    // every mix-up. If the call fails, none of the three caller variables is changed.
    if (!callStub(prmCursor, prmOperation, Kind::Raising, prmEnv, ins(), result, record, position, count)) return 0;
    handOver(prmRecord, record);
    // Example: a reply with result 0, position 12 and count 40 returns 0 and sets prmPosition to
    // 12 and prmCount to 40. A failed call also returns 0, but leaves both as they were.
    handOver(prmPosition, position);
    handOver(prmCount, count);
    return result;
}
}  // namespace

CORBA::Long Cursor::GetCurrentRecord(Record*& prmRecord, CORBA::Long& prmPosition, CORBA::ULong& prmCount,
                                     CORBA::Environment& prmEnv) {
    return readRecord(this, "GetCurrentRecord", prmRecord, prmPosition, prmCount, prmEnv);
}

CORBA::Long Cursor::GetCurrentRecordID(CORBA::Long& prmRecordId, CORBA::Environment& prmEnv) {
    // The status and the id are both Long, so callStub would accept them exchanged. The first one
    // is the return value and the second the id.
    CORBA::Long result = 0, recordId = 0;
    if (!callStub(this, "GetCurrentRecordID", Kind::Raising, prmEnv, ins(), result, recordId)) return 0;
    handOver(prmRecordId, recordId);
    return result;
}

CORBA::Long Cursor::GetPreviousRecord(Record*& prmRecord, CORBA::Long& prmPosition, CORBA::ULong& prmCount,
                                      CORBA::Environment& prmEnv) {
    return readRecord(this, "GetPreviousRecord", prmRecord, prmPosition, prmCount, prmEnv);
}

CORBA::Long Cursor::GetNextRecord(Record*& prmRecord, CORBA::Long& prmPosition, CORBA::ULong& prmCount,
                                  CORBA::Environment& prmEnv) {
    return readRecord(this, "GetNextRecord", prmRecord, prmPosition, prmCount, prmEnv);
}

CORBA::Long Cursor::GetNRecords(CORBA::Long prmFirst, CORBA::Long prmCount, RecordSeq*& prmRecords,
                                CORBA::Long& prmFirstPosition, CORBA::Long& prmLastPosition, CORBA::ULong& prmDelivered,
                                CORBA::Environment& prmEnv) {
    // Three of the values in the reply are Long and look alike to the compiler. Their order in the
    // call is therefore the only thing that separates the status from the first and the last
    // position.
    CORBA::Long result = 0, firstPosition = 0, lastPosition = 0;
    CORBA::ULong delivered = 0;
    std::unique_ptr<RecordSeq> records;
    if (!callStub(this, "GetNRecords", Kind::Raising, prmEnv, ins(prmFirst, prmCount), result, records, firstPosition,
                  lastPosition, delivered))
        return 0;
    handOver(prmRecords, records);
    handOver(prmFirstPosition, firstPosition);
    handOver(prmLastPosition, lastPosition);
    // This number comes from the reply and is not a copy of the requested prmCount. Use it, or the
    // length of the list, rather than the number asked for.
    handOver(prmDelivered, delivered);
    return result;
}

CORBA::Long Cursor::GetRecordCount(CORBA::ULong& prmCount, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    CORBA::ULong count = 0;
    // The count arrives as an out-value, not as the return value. Reading the returned long as the
    // number of records would be wrong.
    if (!callStub(this, "GetRecordCount", Kind::Raising, prmEnv, ins(), result, count)) return 0;
    handOver(prmCount, count);
    return result;
}

CORBA::Long Cursor::GetCurrentRecordValues(ValueSeq*& prmValues, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<ValueSeq> values;
    // The values arrive as a plain sequence without field names, so the caller needs the field
    // order from another source, such as GetFieldDescriptions.
    if (!callStub(this, "GetCurrentRecordValues", Kind::Raising, prmEnv, ins(), result, values)) return 0;
    handOver(prmValues, values);
    return result;
}

CORBA::Long Cursor::SetCurrentRecordValues(const StringSeq& prmFieldNames, const ValueSeq& prmValues,
                                           CORBA::Environment& prmEnv){
    // The macro expands to the declaration of result and a return statement that brings its own
    // semicolon, so the closing brace follows directly. It also expects the environment parameter
    // to be called prmEnv.
    RK_IDL_STATUS_CALL("SetCurrentRecordValues", prmFieldNames, prmValues)}

CORBA::Long Cursor::GoToFirstRecord(CORBA::Environment& prmEnv){
    // With no inputs the variable part of the macro is empty and expands to ins(). The next method
    // starts on this same line, so take care to keep the brace in between when editing.
    RK_IDL_STATUS_CALL("GoToFirstRecord")} CORBA::Long Cursor::GoToNextRecord(CORBA::Environment& prmEnv){
    RK_IDL_STATUS_CALL("GoToNextRecord")} CORBA::Long Cursor::GoToPreviousRecord(CORBA::Environment& prmEnv){
    RK_IDL_STATUS_CALL("GoToPreviousRecord")} CORBA::Long Cursor::GoToLastRecord(CORBA::Environment& prmEnv){
    RK_IDL_STATUS_CALL("GoToLastRecord")}

CORBA::Long Cursor::GoToRecordID(CORBA::Long prmRecordId, CORBA::Long& prmPosition, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0, position = 0;
    // The id goes in and the position comes back. prmPosition keeps its old value if the call
    // fails, so it should not be used before prmEnv has been checked.
    if (!callStub(this, "GoToRecordID", Kind::Raising, prmEnv, ins(prmRecordId), result, position)) return 0;
    handOver(prmPosition, position);
    return result;
}

// Here the position is an input, not an out-value as in GoToRecordID, so nothing is handed over
// and the macro is enough.
CORBA::Long Cursor::GoToRecordSequence(CORBA::Long prmPosition, CORBA::Environment& prmEnv){
    RK_IDL_STATUS_CALL("GoToRecordSequence", prmPosition)}

CORBA::Long Cursor::GoToFirstMatch(const char* prmCondition, CORBA::Long& prmPosition, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0, position = 0;
    // The condition is passed on as text without any check on this side. The position is written
    // only after a successful call.
    if (!callStub(this, "GoToFirstMatch", Kind::Raising, prmEnv, ins(prmCondition), result, position)) return 0;
    handOver(prmPosition, position);
    return result;
}

CORBA::Long Cursor::InsertNewRecord(const StringSeq& prmFieldNames, const ValueSeq& prmValues, Table* prmRecordClass,
                                    CORBA::Long& prmRecordId, CORBA::Long& prmPosition, CORBA::ULong& prmCount,
                                    CORBA::Environment& prmEnv) {
    CORBA::Long result = 0, recordId = 0, position = 0;
    CORBA::ULong count = 0;
    // Names and values travel as two separate sequences, and their lengths are not compared here.
    // The caller has to keep them parallel, so that entry 0 of one belongs to entry 0 of the
    // other.
    if (!callStub(this, "InsertNewRecord", Kind::Raising, prmEnv, ins(prmFieldNames, prmValues, prmRecordClass), result,
                  recordId, position, count))
        return 0;
    // The id, position and count are handed over together after success, so the caller never mixes
    // a new id with an old position.
    handOver(prmRecordId, recordId);
    handOver(prmPosition, position);
    handOver(prmCount, count);
    return result;
}

CORBA::Long Cursor::DeleteCurrentRecord(CORBA::Environment& prmEnv){RK_IDL_STATUS_CALL("DeleteCurrentRecord")}

IDCompareResult Cursor::IDCompare(CORBA::Long prmFirstId, CORBA::Long prmSecondId, CORBA::Environment& prmEnv) {
    IDCompareResult result = cmpNone;
    // cmpNone is returned for a failed call and can also be the value delivered by a successful
    // one. The order of the two ids matters to any result that depends on direction.
    return callStub(this, "IDCompare", Kind::Raising, prmEnv, ins(prmFirstId, prmSecondId), result) ? result : cmpNone;
}

// ------------------------------------------------------------------ TObject

Table* TObject::itsDefinition(CORBA::Environment& prmEnv) {
    Table_var result;
    return callStub(this, "_get_itsDefinition", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

char* TObject::itsTableName(CORBA::Environment& prmEnv) {
    CORBA::String_mgr result;
    return callStub(this, "_get_itsTableName", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

CORBA::Long TObject::GetID(CORBA::Long& prmId, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0, id = 0;
    // The id comes back through prmId, while the returned long is the status. Both are Long, so
    // mistaking one for the other goes unnoticed by the compiler.
    if (!callStub(this, "GetID", Kind::Raising, prmEnv, ins(), result, id)) return 0;
    handOver(prmId, id);
    return result;
}

// Only a request is sent; this C++ object is not deleted. The caller still has to release its
// reference afterwards.
CORBA::Long TObject::Destroy(CORBA::Environment& prmEnv){RK_IDL_STATUS_CALL("Destroy")}

CORBA::Long TObject::GetFieldValue(const char* prmFieldName, Value*& prmValue, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    // The value is a single heap object held by the unique_ptr. After the hand-over the caller
    // owns it and has to delete it.
    std::unique_ptr<Value> value;
    if (!callStub(this, "GetFieldValue", Kind::Raising, prmEnv, ins(prmFieldName), result, value)) return 0;
    handOver(prmValue, value);
    return result;
}

CORBA::Long TObject::SetFieldValue(const char* prmFieldName, const Value& prmValue, CORBA::Environment& prmEnv){
    RK_IDL_STATUS_CALL("SetFieldValue", prmFieldName, prmValue)}

CORBA::Long TObject::GetNFieldValues(const StringSeq& prmFieldNames, ValueSeq*& prmValues, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<ValueSeq> values;
    // One call fetches several fields, which saves a round trip for each. A failure leaves the
    // caller's pointer as it was, so no partial list is delivered.
    if (!callStub(this, "GetNFieldValues", Kind::Raising, prmEnv, ins(prmFieldNames), result, values)) return 0;
    handOver(prmValues, values);
    return result;
}

CORBA::Long TObject::SetNFieldValues(const StringSeq& prmFieldNames, const ValueSeq& prmValues,
                                     CORBA::Environment& prmEnv) {
    RK_IDL_STATUS_CALL("SetNFieldValues", prmFieldNames, prmValues)
}

// ------------------------------------------------------------------ Service

char* Service::name(CORBA::Environment& prmEnv) {
    CORBA::String_mgr result;
    return callStub(this, "_get_name", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

namespace {
// The parameter is a CORBA::Object, so the helper serves both Service and SignalInstance. It fixes
// Kind::Getter, so it suits attribute reads only and not Boolean operations such as IsSuspended.
CORBA::Boolean readFlag(CORBA::Object* prmSelf, const char* prmOperation, CORBA::Environment& prmEnv) {
    CORBA::Boolean result = 0;
    return callStub(prmSelf, prmOperation, Kind::Getter, prmEnv, ins(), result) ? result : 0;
}
}  // namespace

CORBA::Boolean Service::isBlocking(CORBA::Environment& prmEnv) { return readFlag(this, "_get_isBlocking", prmEnv); }
CORBA::Boolean Service::hasReturnInfo(CORBA::Environment& prmEnv) {
    return readFlag(this, "_get_hasReturnInfo", prmEnv);
}
CORBA::Boolean Service::isInternal(CORBA::Environment& prmEnv) { return readFlag(this, "_get_isInternal", prmEnv); }
// As with the other flags, a failed read yields 0. Here that reads as not executable, so prmEnv
// has to be checked to tell a refusal from an error.
CORBA::Boolean Service::canExecute(CORBA::Environment& prmEnv) { return readFlag(this, "_get_canExecute", prmEnv); }

CORBA::Long Service::GetArgumentsDescription(ArgumentDescriptionSeq*& prmArguments, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<ArgumentDescriptionSeq> arguments;
    if (!callStub(this, "GetArgumentsDescription", Kind::Raising, prmEnv, ins(), result, arguments)) return 0;
    handOver(prmArguments, arguments);
    return result;
}

CORBA::Long Service::GetReturnDescription(ValueType& prmType, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    // The start value is not an answer: if the call fails it is dropped with the local, and
    // prmType keeps what the caller had in it.
    ValueType type = vtRecId;
    if (!callStub(this, "GetReturnDescription", Kind::Raising, prmEnv, ins(), result, type)) return 0;
    handOver(prmType, type);
    return result;
}

// The returned long is the status of this request. A value produced by the service is fetched
// separately with GetReturnValue.
CORBA::Long Service::Start(const ArgumentValueSeq& prmArguments, CORBA::Environment& prmEnv) {
    RK_IDL_STATUS_CALL("Start", prmArguments)
}

void Service::Kill(CORBA::Environment& prmEnv) {
    rk::idl::NoResult none;
    // The request is oneway, so the service may still be running when this returns. Use GetStatus
    // to find out its state.
    callStub(this, "Kill", Kind::Oneway, prmEnv, ins(), none);
}

// The number is a Short and is the return value, while the text is an out-value. A return of 0 may
// mean no progress or a failed call.
CORBA::Short Service::GetPercentageCompleted(char*& prmText, CORBA::Environment& prmEnv) {
    CORBA::Short result = 0;
    // The manager frees the text if the call fails. After a successful hand-over the caller owns
    // the string and frees it with CORBA::string_free.
    CORBA::String_mgr text;
    if (!callStub(this, "GetPercentageCompleted", Kind::Raising, prmEnv, ins(), result, text)) return 0;
    handOver(prmText, text);
    return result;
}

ServiceStatus Service::GetStatus(CORBA::Environment& prmEnv) {
    ServiceStatus result = ssIdle;
    // A failed call also reads as ssIdle. A polling loop that waits for this value should look at
    // prmEnv before it stops.
    return callStub(this, "GetStatus", Kind::Raising, prmEnv, ins(), result) ? result : ssIdle;
}

LockStatus Service::GetLockStatus(char*& prmText, CORBA::Environment& prmEnv) {
    LockStatus result = lsNone;
    CORBA::String_mgr text;
    // The failure value is lsNone and not a bare 0, to match the enum return type. In that case
    // prmText is left unset, so it must not be read or freed as if it were new.
    if (!callStub(this, "GetLockStatus", Kind::Raising, prmEnv, ins(), result, text)) return lsNone;
    handOver(prmText, text);
    return result;
}

CORBA::Long Service::GetReturnValue(Value*& prmValue, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<Value> value;
    // The value is delivered as an owned pointer and not as the return value, so it can be of
    // whatever type a Value holds. The caller deletes it.
    if (!callStub(this, "GetReturnValue", Kind::Raising, prmEnv, ins(), result, value)) return 0;
    handOver(prmValue, value);
    return result;
}

// ------------------------------------------------------------------ SignalInstance

CORBA::Long SignalInstance::instanceId(CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    return callStub(this, "_get_instanceId", Kind::Getter, prmEnv, ins(), result) ? result : 0;
}

char* SignalInstance::signalName(CORBA::Environment& prmEnv) {
    CORBA::String_mgr result;
    return callStub(this, "_get_signalName", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

CORBA::Long SignalInstance::timeInterval(CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    return callStub(this, "_get_timeInterval", Kind::Getter, prmEnv, ins(), result) ? result : 0;
}

// The getter and the setter share one C++ name and are told apart by their arguments, but they
// send different operations, _get_ and _set_.
void SignalInstance::timeInterval(CORBA::Long prmValue, CORBA::Environment& prmEnv) {
    rk::idl::NoResult none;
    callStub(this, "_set_timeInterval", Kind::Setter, prmEnv, ins(prmValue), none);
}

Transaction* SignalInstance::versionTrn(CORBA::Environment& prmEnv) {
    // The caller receives a counted reference and must release it, and must also be ready for null
    // when the call fails.
    Transaction_var result;
    return callStub(this, "_get_versionTrn", Kind::Getter, prmEnv, ins(), result) ? result._retn() : nullptr;
}

CORBA::Boolean SignalInstance::bSendUserEventOnRaise(CORBA::Environment& prmEnv) {
    // The helper is visible here because its unnamed namespace sits in the same file and above
    // this point. Moving this class to another file would need a copy of it.
    return readFlag(this, "_get_bSendUserEventOnRaise", prmEnv);
}

void SignalInstance::bSendUserEventOnRaise(CORBA::Boolean prmValue, CORBA::Environment& prmEnv) {
    rk::idl::NoResult none;
    callStub(this, "_set_bSendUserEventOnRaise", Kind::Setter, prmEnv, ins(prmValue), none);
}

CORBA::Long SignalInstance::GetStartupArguments(ValueSeq*& prmArguments, CORBA::Environment& prmEnv) {
    CORBA::Long result = 0;
    std::unique_ptr<ValueSeq> arguments;
    if (!callStub(this, "GetStartupArguments", Kind::Raising, prmEnv, ins(), result, arguments)) return 0;
    // The sequence handed over belongs to the caller. Editing it changes nothing on the server;
    // ChangeArguments is the call that sends a list.
    handOver(prmArguments, arguments);
    return result;
}

CORBA::Long SignalInstance::ChangeArguments(const ValueSeq& prmArguments, CORBA::Environment& prmEnv) {
    RK_IDL_STATUS_CALL("ChangeArguments", prmArguments)
}

void SignalInstance::EvaluateNow(CORBA::Environment& prmEnv) {
    rk::idl::NoResult none;
    // No reply is awaited, so a call to IsRaised straight afterwards may still see the state from
    // before the evaluation.
    callStub(this, "EvaluateNow", Kind::Oneway, prmEnv, ins(), none);
}

// Suspend and Resume take no inputs and differ only in their strings. The second definition begins
// at the end of this line, so a change must keep both bodies apart.
CORBA::Long SignalInstance::Suspend(CORBA::Environment& prmEnv){RK_IDL_STATUS_CALL("Suspend")} CORBA::Long
    SignalInstance::Resume(CORBA::Environment& prmEnv){RK_IDL_STATUS_CALL("Resume")}

CORBA::Boolean SignalInstance::IsSuspended(CORBA::Environment& prmEnv) {
    CORBA::Boolean result = 0;
    // This query uses Kind::TwoWay while IsRaised uses Kind::Raising. The two could share a helper
    // only if it took the kind as a parameter.
    return callStub(this, "IsSuspended", Kind::TwoWay, prmEnv, ins(), result) ? result : 0;
}

CORBA::Boolean SignalInstance::IsRaised(CORBA::Environment& prmEnv) {
    CORBA::Boolean result = 0;
    return callStub(this, "IsRaised", Kind::Raising, prmEnv, ins(), result) ? result : 0;
}

// The request concerns the remote instance. The local object stays allocated, and its reference
// still has to be released by the caller.
CORBA::Long SignalInstance::Delete(CORBA::Environment& prmEnv) { RK_IDL_STATUS_CALL("Delete") }

#undef RK_IDL_STATUS_CALL

}  // namespace ObjSrv
