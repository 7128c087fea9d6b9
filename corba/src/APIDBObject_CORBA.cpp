// Database objects over the server protocol: getting, finding and creating an
// object, its record ID and table, reading and writing its values, destroying it.
#include "APIDBObject_CORBA.h"

#include <cstring>

#include "APICondition.h"
#include "APIRecords.h"
#include "APIResultCodes.h"
#include "APITransaction_CORBA.h"
#include "CorbaFrame.h"
#include "TCException.h"

namespace {

bool IsUsable(const CORBA::Object* prmRef) { return prmRef != nullptr && !prmRef->_isNull(); }

const char* TextOrEmpty(const char* prmTextP) { return prmTextP != nullptr ? prmTextP : ""; }

}  // namespace

// ---- Construction and destruction --------------------------------------------------

APIDBObject_CORBA::APIDBObject_CORBA(const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP)
    : APIDBObject(prmTrn, prmTableNameP), ServerCallFrame(FrameOf(prmTrn.Get())) {
    SetHandle(NextHandle());
}

APIDBObject_CORBA::APIDBObject_CORBA(const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP,
                                     int32_t prmRecordId, bool prmInCursor)
    : APIDBObject(prmTrn, prmTableNameP), ServerCallFrame(FrameOf(prmTrn.Get())), itsRecordID(prmRecordId) {
    if (prmInCursor) {
        if (itsRecordID == -1) return;
        SetHandle(NextHandle());
        return;
    }
    int32_t result = 0;
    RunFramed([&] {
        if (ObjSrv::Transaction* trnRef = TransactionRef())
            result = trnRef->GetTObject(itsRecordID, itsObjectRef.out());
    });
    SetCreateResult(result);
    if (HasServerObject() && result == 0) {
        SetHandle(NextHandle());
    }
}

APIDBObject_CORBA::APIDBObject_CORBA(const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP,
                                     const TCPtr<APICondition>& prmCondition)
    : APIDBObject(prmTrn, prmTableNameP), ServerCallFrame(FrameOf(prmTrn.Get())) {
    int32_t result = 0;
    RunFramed([&] {
        ObjSrv::Transaction* trnRef = TransactionRef();
        if (trnRef == nullptr || !prmCondition) return;
        TCString text;
        try {
            text = prmCondition->GetSerialisedText();
        } catch (const TCException&) {
            return;  // a condition too large to write has no text to send
        }
        result = trnRef->FindTObject(TextOrEmpty(prmTableNameP), text.CStr(), itsObjectRef.out());
    });
    SetCreateResult(result);
    if (HasServerObject() && result == 0) {
        SetHandle(NextHandle());
    }
}

APIDBObject_CORBA::~APIDBObject_CORBA() {
    FreeHandedOutValues();
    for (auto& entry : itsValueTexts) APIFreeText(entry.second);
    itsValueTexts.clear();
    try {
        RunFramed([&] {
            if (itsObjectRef.isNil()) return;
            if (ObjSrv::Transaction* trnRef = TransactionRef()) trnRef->ReleaseObject(itsObjectRef.in());
        });
    } catch (...) {
        // Without a process-wide callback the failure was reported on standard error;
        // a destructor lets nothing escape. The proxy goes with the member in any case.
    }
}

// ---- The server object ----------------------------------------------------------------

ObjSrv::Transaction* APIDBObject_CORBA::TransactionRef() const {
    auto* trnP = dynamic_cast<APITransaction_CORBA*>(GetTransaction().Get());
    return trnP != nullptr ? trnP->GetRef() : nullptr;
}

bool APIDBObject_CORBA::HasServerObject() const { return IsUsable(itsObjectRef.in()); }

void APIDBObject_CORBA::EnsureServerObject(bool prmCreate) {
    if (!itsObjectRef.isNil()) return;
    ServerCallLock::Hold hold(*CallLock());
    ObjSrv::Transaction* trnRef = TransactionRef();
    if (trnRef == nullptr) return;
    if (itsRecordID != -1) {
        SetCreateResult(trnRef->GetTObject(itsRecordID, itsObjectRef.out()));
    } else if (prmCreate) {
        const ObjSrv::StringSeq noNames;
        const ObjSrv::ValueSeq noValues;
        SetCreateResult(
            trnRef->AddNewObject(APIDBObject::GetObjectTable(), noNames, noValues, false, itsObjectRef.out()));
    }
}

int32_t APIDBObject_CORBA::NoServerObjectStatus() const {
    // The transaction has ended: as its own operations answer then.
    if (TransactionRef() == nullptr) return APIResult::kInvalidHandle;
    // The server's reason for not giving the object, when it gave one.
    return GetCreateResult() != 0 ? GetCreateResult() : APIResult::kUndefinedError;
}

// ---- Table and record ID --------------------------------------------------------------

const char* APIDBObject_CORBA::GetObjectTable() {
    if (*APIDBObject::GetObjectTable() == '\0') {
        RunFramed([&] {
            EnsureServerObject(true);
            if (!HasServerObject()) return;
            CORBA::String_mgr name = itsObjectRef->itsTableName();
            SetTableName(TextOrEmpty(name.in()));
        });
    }
    return APIDBObject::GetObjectTable();
}

int32_t APIDBObject_CORBA::GetRecordID() {
    if (itsRecordID == -1) {
        RunFramed([&] {
            EnsureServerObject(true);
            if (!HasServerObject()) return;
            CORBA::Long id = -1;
            itsObjectRef->GetID(id);  // the result is not looked at: the ID is what counts
            itsRecordID = id;
        });
    }
    return itsRecordID;
}

int32_t APIDBObject_CORBA::DestroyObject() {
    int32_t result = APIResult::kUndefinedError;
    const CorbaFailure failure = RunFramed([&] {
        EnsureServerObject(true);
        result = HasServerObject() ? itsObjectRef->Destroy() : NoServerObjectStatus();
    });
    return StatusAfter(failure, result);
}

// ---- Values ---------------------------------------------------------------------------

void APIDBObject_CORBA::BorrowCursorRecord(const std::vector<TCString>& prmFieldNames,
                                           const ObjSrv::Record& prmRecord) {
    // A copy: the cursor refills its block cache as it moves.
    itsCursorFieldNamesV = prmFieldNames;
    itsBorrowedRecord = std::make_unique<ObjSrv::Record>(prmRecord);
}

int32_t APIDBObject_CORBA::GetCachedValue(const char* prmFieldNameP, RecordField& prmValueOut,
                                          HandedOutStrings& prmTexts) {
    if (!itsBorrowedRecord) return APIResult::kUndefinedError;
    const char* nameP = TextOrEmpty(prmFieldNameP);
    for (size_t i = 0; i < itsCursorFieldNamesV.size(); ++i) {
        if (!itsCursorFieldNamesV[i].Equals(nameP, true)) continue;
        // A record shorter than the cursor's field list has no value for this name.
        if (i >= itsBorrowedRecord->values.length()) return APIResult::kUndefinedError;
        ToAPIValue(&prmValueOut, itsBorrowedRecord->values[static_cast<CORBA::ULong>(i)], prmTexts);
        return 0;
    }
    return APIResult::kUndefinedError;
}

namespace {

// Keeps the text of a value just read as the field's text: the field's earlier
// block is freed, unless it holds the same text, which is then handed out again.
void KeepFieldText(std::map<std::string, char*>& prmTexts, const char* prmFieldNameP, HandedOutStrings& prmNew,
                   RecordField& prmValue) {
    if (prmNew.empty()) return;
    char*& slot = prmTexts[prmFieldNameP];
    char* const freshP = prmNew.back();
    if (slot != nullptr && std::strcmp(slot, freshP) == 0) {
        APIFreeText(freshP);
    } else {
        APIFreeText(slot);
        slot = freshP;
    }
    prmNew.clear();
    prmValue.value.stringVal = slot;
}

}  // namespace

int32_t APIDBObject_CORBA::GetValue(const char* prmFieldNameP, RecordField& prmValueOut) {
    const char* nameP = TextOrEmpty(prmFieldNameP);
    HandedOutStrings texts;
    int32_t result = 0;
    if (GetCachedValue(nameP, prmValueOut, texts) != 0) {
        const CorbaFailure failure = RunFramed([&] {
            EnsureServerObject(true);
            if (!HasServerObject()) {
                result = NoServerObjectStatus();
                return;
            }
            rk::idl::Var<ObjSrv::Value> value;
            result = itsObjectRef->GetFieldValue(nameP, value.out());
            if (!value.isNil()) ToAPIValue(&prmValueOut, *value.in(), texts);
        });
        if (failure != CorbaFailure::kNone) {
            FreeHandedOutStrings(texts);
            return StatusAfter(failure, result);
        }
    }
    KeepFieldText(itsValueTexts, nameP, texts, prmValueOut);
    return result;
}

int32_t APIDBObject_CORBA::SetValue(const char* prmFieldNameP, const RecordField& prmValue) {
    itsBorrowedRecord.reset();
    ObjSrv::Value value;
    // A condition value is used up here, whatever becomes of the call.
    if (!ToIDLValue(value, prmValue.valueType, prmValue.value, nullptr)) return APIResult::kUndefinedError;
    int32_t result = APIResult::kUndefinedError;
    const CorbaFailure failure = RunFramed([&] {
        EnsureServerObject(true);
        result = HasServerObject() ? itsObjectRef->SetFieldValue(TextOrEmpty(prmFieldNameP), value)
                                   : NoServerObjectStatus();
    });
    return StatusAfter(failure, result);
}

void APIDBObject_CORBA::FreeHandedOutValues() {
    FreeHandedOutStrings(itsHandedOutStringsV);
    delete[] itsHandedOutValues;
    itsHandedOutValues = nullptr;
}

int32_t APIDBObject_CORBA::GetValues(RecordField*& prmValuesOut, const std::vector<TCString>& prmFieldNames) {
    const auto count = static_cast<CORBA::ULong>(prmFieldNames.size());
    ObjSrv::StringSeq names(count);
    names.length(count);
    for (CORBA::ULong i = 0; i < count; ++i) names[i] = CORBA::string_dup(prmFieldNames[i].CStr());

    int32_t result = APIResult::kUndefinedError;
    rk::idl::Var<ObjSrv::ValueSeq> received;
    const CorbaFailure failure = RunFramed([&] {
        EnsureServerObject(true);
        if (!HasServerObject()) {
            result = NoServerObjectStatus();
            return;
        }
        result = itsObjectRef->GetNFieldValues(names, received.out());
    });

    // One entry per name asked and a spare one, whatever arrived: the caller reads
    // as many entries as it asked for.
    FreeHandedOutValues();
    itsHandedOutValues = new RecordField[count + 1]();
    const CORBA::ULong arrived = received.isNil() ? 0 : received->length();
    for (CORBA::ULong i = 0; i < arrived && i < count; ++i)
        ToAPIValue(&itsHandedOutValues[i], received[i], itsHandedOutStringsV);
    prmValuesOut = itsHandedOutValues;
    if (failure != CorbaFailure::kNone) return StatusAfter(failure, result);
    // A server that reports success with another number of values than names asked.
    if (result == 0 && arrived != count) return APIResult::kUndefinedError;
    return result;
}

int32_t APIDBObject_CORBA::SetValues(const std::vector<RecordFieldEx>& prmValues) {
    const auto count = static_cast<CORBA::ULong>(prmValues.size());
    ObjSrv::ValueSeq values(count + 1);
    ObjSrv::StringSeq names(count + 1);
    values.length(count);
    names.length(count);
    itsBorrowedRecord.reset();
    // Converted before the call lock is taken. A value that cannot be sent refuses the
    // whole call: nothing is sent and no condition is used up.
    ConditionCollector conditions;
    for (CORBA::ULong i = 0; i < count; ++i) {
        const RecordFieldEx& field = prmValues[i];
        names[i] = CORBA::string_dup(
            std::string(field.fieldName, APIFixedTextLength(field.fieldName, sizeof field.fieldName)).c_str());
        if (!ToIDLValue(values[i], field.valueType, field.value, &conditions)) return APIResult::kUndefinedError;
    }
    int32_t result = APIResult::kUndefinedError;
    const CorbaFailure failure = RunFramed([&] {
        EnsureServerObject(false);
        if (HasServerObject()) {
            result = itsObjectRef->SetNFieldValues(names, values);
        } else if (itsRecordID == -1 && TransactionRef() != nullptr) {
            // A new object: its record is created with these values in one call.
            result = TransactionRef()->AddNewObject(APIDBObject::GetObjectTable(), names, values, false,
                                                    itsObjectRef.out());
        } else {
            // An object of a known record that the server did not give: writing must
            // not create another record in its place.
            result = NoServerObjectStatus();
            return;
        }
        ReleaseCollectedConditions(conditions);
    });
    return StatusAfter(failure, result);
}

size_t APIDBObject_CORBA::GetHandedOutTextCount() const { return itsValueTexts.size() + itsHandedOutStringsV.size(); }
