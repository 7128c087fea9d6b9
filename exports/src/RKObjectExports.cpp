// Exports of single database objects and of links: making, getting and finding
// objects, deleting objects by condition, reading and writing their values,
// releasing and destroying them; creating and removing links between records.
#include <vector>

#include "APICondition.h"
#include "APIDBObject.h"
#include "APITransaction.h"
#include "RKExportFrame.h"
#include "RavikAPI.h"

using namespace rk_exports;

namespace {

// Has static storage, so a pointer to it stays good after the export has returned.
const char kNoText[] = "";

// The object's handle (0 when it has none); the caller's reference goes with it,
// which deletes an object without handle.
RKOBJECT_HDL HandleOf(TCPtr<APIDBObject>& prmObject) {
    // The handle is read first because the release that follows can delete the object.
    const RKOBJECT_HDL handle = prmObject ? prmObject->GetHandle() : 0;
    prmObject.Release();
    return handle;
}

// RKCreateNewLink and RKDestroyLink: the line, then the transaction's operation.
int OneLink(const char* prmExportNameP, int32_t (APITransaction::*prmOperation)(int32_t, const char*, int32_t),
            RKTRN_HDL prmTrnHdl, int32_t prmO1, const char* prmIndexNameP, int32_t prmO2) {
    // Logged before the lookup, so the line appears for an unknown transaction too and carries no
    // result.
    LogLine(prmExportNameP)
        .Handle("prmTrnHdl", prmTrnHdl)
        .Int("prmO1", prmO1)
        .Text("prmIndexNameP", prmIndexNameP)
        .Int("prmO2", prmO2)
        .Write();
    TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl);
    // The member pointer is applied to the raw pointer from Get(), while the local trn keeps the
    // transaction held during the call. A NULL index name arrives as the empty text.
    return trn ? (trn.Get()->*prmOperation)(prmO1, TextOrEmpty(prmIndexNameP), prmO2) : APIResult::kInvalidHandle;
}

}  // namespace

extern "C" {

// ---- Objects ------------------------------------------------------------------------

RKOBJECT_HDL RKGetNewObject(RKTRN_HDL prmTrnHdl, const char* prmTableP) {
    RKOBJECT_HDL result = 0;
    if (TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl)) {
        TCPtr<APIDBObject> object;
        trn->GetNewObject(object, TextOrEmpty(prmTableP));
        // HandleOf also drops the local reference, so from here on the caller reaches the object
        // through its handle. If the transaction supplied no object, the result is 0.
        result = HandleOf(object);
    }
    LogLine("RKGetNewObject")
        .Handle("prmTrnHdl", prmTrnHdl)
        .Text("prmTableP", prmTableP)
        .Handle("retHdl", result)
        .Write();
    return result;
}

// Gets an object by record ID. The 0 result covers an unknown transaction, a record that yielded
// no object and an object without a handle, with nothing to tell them apart.
RKOBJECT_HDL RKGetObject(RKTRN_HDL prmTrnHdl, int32_t prmRecId) {
    RKOBJECT_HDL result = 0;
    if (TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl)) {
        TCPtr<APIDBObject> object;
        trn->GetObject(object, prmRecId);
        result = HandleOf(object);
    }
    LogLine("RKGetObject").Handle("prmTrnHdl", prmTrnHdl).Int("prmRecId", prmRecId).Handle("retHdl", result).Write();
    return result;
}

RKOBJECT_HDL RKFindObject(RKTRN_HDL prmTrnHdl, const char* prmTableP, RKCONDITION_HDL prmSearchCond) {
    RKOBJECT_HDL result = 0;
    if (TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl)) {
        // The search needs a condition: a handle that names none ends in 0 without asking the
        // transaction. RKDestroyAll differs, since there the condition may be left out.
        if (TCPtr<APICondition> condition = FindObject<APICondition>(prmSearchCond)) {
            TCPtr<APIDBObject> object;
            trn->FindObject(object, TextOrEmpty(prmTableP), condition);
            result = HandleOf(object);
        }
    }
    LogLine("RKFindObject")
        .Text("prmTableP", prmTableP)
        .Handle("prmSearchCond", prmSearchCond)
        .Handle("retHdl", result)
        .Write();
    return result;
}

// Deletes the records of a table that meet an optional condition. A condition handle of 0 means
// that none was given, and the transaction then receives an empty pointer.
int RKDestroyAll(RKTRN_HDL prmTrnHdl, const char* prmTable, RKCONDITION_HDL prmOptSearchCond,
                 uint32_t* prmDeletedCountP) {
    int result = APIResult::kInvalidHandle;
    uint32_t count = 0;
    if (TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl)) {
        TCPtr<APICondition> condition;
        if (prmOptSearchCond != 0) condition = FindObject<APICondition>(prmOptSearchCond);
        // Separates a handle that names nothing from no handle at all. Without this test a stale
        // handle would look like a missing condition, and the deletion would run without the limit
        // the caller asked for.
        if (prmOptSearchCond != 0 && !condition)
            result = APIResult::kUnknownSearchCondition;
        else
            result = trn->DestroyAll(count, TextOrEmpty(prmTable), condition);
    }
    // Written on failure as well, so the caller's variable is set after each call. It is 0 when
    // the transaction or the condition was refused.
    if (prmDeletedCountP != nullptr) *prmDeletedCountP = count;
    LogLine("RKDestroyAll")
        .Handle("prmTrnHdl", prmTrnHdl)
        .Text("prmTable", prmTable)
        .Handle("prmOptSearchCond", prmOptSearchCond)
        .Int("retErr", result)
        .Write();
    return result;
}

int RKReleaseObject(RKOBJECT_HDL prmHdl) {
    LogLine("RKReleaseObject").Handle("prmHdl", prmHdl).Write();
    // The local pointer keeps the object in being until the function returns, even after the
    // release below.
    TCPtr<APIDBObject> object = FindObject<APIDBObject>(prmHdl);
    if (!object) return APIResult::kInvalidHandle;
    object->Release();
    return 0;
}

const char* RKGetObjectTable(RKOBJECT_HDL prmHdl) {
    LogLine("RKGetObjectTable").Handle("prmHdl", prmHdl).Write();
    TCPtr<APIDBObject> object = FindObject<APIDBObject>(prmHdl);
    if (!object) return kNoText;
    const char* tableP = object->GetObjectTable();
    // A missing or empty table name and an unknown handle all end in the same constant, so the
    // caller never receives NULL. Otherwise the pointer is the object's own and is not copied
    // here.
    return tableP != nullptr && *tableP != '\0' ? tableP : kNoText;
}

int32_t RKGetRecordID(RKOBJECT_HDL prmObjHdl) {
    LogLine("RKGetRecordID").Handle("prmObjHdl", prmObjHdl).Write();
    TCPtr<APIDBObject> object = FindObject<APIDBObject>(prmObjHdl);
    // -1 stands for an unknown handle, as the result is an ID and has no room for a status code.
    return object ? object->GetRecordID() : -1;
}

int RKGetValue(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, RecordField* prmValueP) {
    LogLine("RKGetValue").Handle("prmObjHdl", prmObjHdl).Text("prmFldNameP", prmFldNameP).Write();
    TCPtr<APIDBObject> object = FindObject<APIDBObject>(prmObjHdl);
    if (!object) return APIResult::kInvalidHandle;
    // Checked after the handle, so with both wrong the caller gets kInvalidHandle. The value is
    // passed by reference below, so NULL must not get that far.
    if (prmValueP == nullptr) return APIResult::kUndefinedError;
    return object->GetValue(TextOrEmpty(prmFldNameP), *prmValueP);
}

int RKSetValue(RKOBJECT_HDL prmObjHdl, const char* prmFldNameP, const RecordField* prmValueP) {
    LogLine("RKSetValue").Handle("prmObjHdl", prmObjHdl).Text("prmFldNameP", prmFldNameP).Write();
    TCPtr<APIDBObject> object = FindObject<APIDBObject>(prmObjHdl);
    if (!object) return APIResult::kInvalidHandle;
    // The same order of checks as in RKGetValue, and again needed before the pointer is
    // dereferenced.
    if (prmValueP == nullptr) return APIResult::kUndefinedError;
    return object->SetValue(TextOrEmpty(prmFldNameP), *prmValueP);
}

int RKGetValues(RKOBJECT_HDL prmObjHdl, const char* const* prmFldNamesP, int prmFldCnt, RecordField** prmValuesP) {
    LogLine("RKGetValues").Handle("prmObjHdl", prmObjHdl).Int("prmFldCnt", prmFldCnt).Write();
    TCPtr<APIDBObject> object = FindObject<APIDBObject>(prmObjHdl);
    if (!object) return APIResult::kInvalidHandle;
    RecordField* valuesP = nullptr;
    // KeptNames leaves out NULL and empty names, so { "A", "", "B" } with a count of 3 asks for
    // two values, "A" and "B". A caller that matches values to names by position has to allow for
    // this.
    const int result = object->GetValues(valuesP, KeptNames(prmFldNamesP, prmFldCnt));
    // Handed over whatever the status is, and NULL if GetValues set nothing. With an unknown
    // handle the function has already returned and the caller's pointer is unchanged.
    if (prmValuesP != nullptr) *prmValuesP = valuesP;
    return result;
}

int RKSetValues(RKOBJECT_HDL prmObjHdl, const RecordFieldEx* prmFieldsP, int prmFldCount) {
    LogLine("RKSetValues").Handle("prmObjHdl", prmObjHdl).Int("prmFldCount", prmFldCount).Write();
    TCPtr<APIDBObject> object = FindObject<APIDBObject>(prmObjHdl);
    if (!object) return APIResult::kInvalidHandle;
    // A negative count is refused here, whereas RKSetCurrentValues treats it as an empty list. The
    // vector below needs this check, since its range must not run backwards or start from NULL
    // with a positive length.
    if (prmFldCount < 0 || (prmFldCount > 0 && prmFieldsP == nullptr)) return APIResult::kUndefinedError;
    // NULL with a count of 0 passes the check and forms an empty range, so the object receives an
    // empty list.
    const std::vector<RecordFieldEx> fields(prmFieldsP, prmFieldsP + prmFldCount);
    return object->SetValues(fields);
}

int RKDestroyObject(RKOBJECT_HDL prmObjHdl) {
    int result = APIResult::kInvalidHandle;
    if (TCPtr<APIDBObject> object = FindObject<APIDBObject>(prmObjHdl)) {
        result = object->DestroyObject();
        // The handle is released just when the destruction succeeded; after a failure the caller
        // still holds it and can try again or release it. The nested export logs its own line,
        // which comes before the one for RKDestroyObject.
        if (result == 0) RKReleaseObject(prmObjHdl);
    }
    LogLine("RKDestroyObject").Handle("prmObjHdl", prmObjHdl).Int("retErr", result).Write();
    return result;
}

// ---- Links --------------------------------------------------------------------------

int RKCreateNewLink(RKTRN_HDL prmTrnHdl, int32_t prmO1, const char* prmIndexNameP, int32_t prmO2) {
    // Creating and removing a link take the same arguments, so both exports hand OneLink their
    // name and the transaction method to run.
    return OneLink("RKCreateNewLink", &APITransaction::CreateNewLink, prmTrnHdl, prmO1, prmIndexNameP, prmO2);
}

int RKDestroyLink(RKTRN_HDL prmTrnHdl, int32_t prmO1, const char* prmIndexNameP, int32_t prmO2) {
    return OneLink("RKDestroyLink", &APITransaction::DestroyLink, prmTrnHdl, prmO1, prmIndexNameP, prmO2);
}

// Takes a table and an index name in place of two record IDs, so it does not fit OneLink and
// repeats its order: log line, lookup, operation.
int RKDestroyAllLinks(RKTRN_HDL prmTrnHdl, const char* prmTableNameP, const char* prmIndexNameP) {
    LogLine("RKDestroyAllLinks")
        .Handle("prmTrnHdl", prmTrnHdl)
        .Text("prmTableNameP", prmTableNameP)
        .Text("prmIndexNameP", prmIndexNameP)
        .Write();
    TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl);
    return trn ? trn->DestroyAllLinks(TextOrEmpty(prmTableNameP), TextOrEmpty(prmIndexNameP))
               : APIResult::kInvalidHandle;
}

}  // extern "C"
