// Exports of cursors: opening cursors and child cursors, block fetching, moves,
// the count and position, reading and writing the current record, inserting and
// deleting records, comparing record IDs, and the cursor's transaction and session.
#include <vector>

#include "APICondition.h"
#include "APICursor.h"
#include "APIDBObject.h"
#include "APIManager.h"
#include "APITransaction.h"
#include "RKExportFrame.h"
#include "RavikAPI.h"

using namespace rk_exports;

namespace {

// The field names to give a cursor: the texts of the array in order, empty texts
// (and NULL entries) left out.
std::vector<TCString> FieldList(const char** prmFieldsVP, int64_t prmCount) {
    std::vector<TCString> names;
    // A NULL array gives an empty list whatever the count says.
    if (prmFieldsVP == nullptr) return names;
    // A zero or negative count runs no pass. For example { "A", NULL, "", "B" } with a count of 4
    // gives the two names "A" and "B", so positions in the list can differ from those in the
    // caller's array.
    for (int64_t i = 0; i < prmCount; ++i)
        if (prmFieldsVP[i] != nullptr && prmFieldsVP[i][0] != '\0') names.emplace_back(prmFieldsVP[i]);
    return names;
}

// Copies the caller's array into a vector for the cursor operations. A NULL array becomes an empty
// list even with a positive count, so callers that must refuse that case test for it before they
// call this.
std::vector<RecordFieldEx> FieldCopies(const RecordFieldEx* prmFieldsP, int prmCount) {
    if (prmFieldsP == nullptr || prmCount <= 0) return {};
    return std::vector<RecordFieldEx>(prmFieldsP, prmFieldsP + prmCount);
}

// The status of a cursor operation, or prmUnknown when the handle names no cursor.
template <class Operation>
int CursorStatus(RKCURSOR_HDL prmCursorHdl, Operation&& prmOperation, int prmUnknown = APIResult::kInvalidHandle) {
    // The local pointer holds the cursor for as long as the operation runs, which matters when the
    // operation is the release itself.
    TCPtr<APICursor> cursor = FindObject<APICursor>(prmCursorHdl);
    return cursor ? prmOperation(*cursor) : prmUnknown;
}

// A move: its status, logged after the call with the cursor handle.
template <class Operation>
int LoggedMove(const char* prmNameP, RKCURSOR_HDL prmCursorHdl, Operation&& prmOperation) {
    // The operation runs before the line is built because the line carries its status. An unknown
    // handle is logged too, with kInvalidHandle as retVal.
    const int result = CursorStatus(prmCursorHdl, prmOperation);
    LogLine(prmNameP).Handle("prmCursorHdl", prmCursorHdl).Int("retVal", result).Write();
    return result;
}

}  // namespace

extern "C" {

// Writes two log lines: the parameters before the cursor is opened, and the handle once the
// outcome is known. The result is 0 when the transaction handle names nothing or the new cursor is
// not valid.
RKCURSOR_HDL RKCreateCursor(RKTRN_HDL prmTrnHdl, const char* prmTableP, const char** prmFieldsV, int prmFieldsVCount,
                            const char* prmIdxNameP, RKSORT_HDL prmSortHdl) {
    {
        LogLine line("RKCreateCursor");
        line.Handle("prmTrnHdl", prmTrnHdl);
        // The table and index names are logged as a pair: with a table "T" and a NULL index
        // neither appears. The opening below still receives both, with NULL turned into the empty
        // text.
        if (prmIdxNameP != nullptr && prmTableP != nullptr) line.Text("prmTableP", prmTableP);
        line.Int("prmFieldsVCount", prmFieldsVCount);
        if (prmIdxNameP != nullptr && prmTableP != nullptr) line.Text("prmIdxNameP", prmIdxNameP);
        line.Handle("prmSortHdl", prmSortHdl).Write();
    }
    RKCURSOR_HDL result = 0;
    if (TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl)) {
        // The sort handle is not looked up here but passed on as a registry key, so a value beyond
        // 32 bits arrives as 0.
        TCPtr<APICursor> cursor = APIManager::NewCursor(trn, TextOrEmpty(prmTableP),
                                                        FieldList(prmFieldsV, prmFieldsVCount),
                                                        TextOrEmpty(prmIdxNameP), ToKey(prmSortHdl));
        // An opening can hand back a cursor that is not valid. Its handle is withheld, so the
        // caller sees 0 and not a cursor it cannot use.
        if (cursor && cursor->IsValid()) result = cursor->GetHandle();
    }
    LogLine("RKCreateCursor").Handle("retHdl", result).Write();
    return result;
}

// Works like RKCreateCursor, but the transaction makes the cursor, starting from a parent record
// ID and the parent's field index. The parent ID is not checked here.
RKCURSOR_HDL RKCreateChildCursor(int32_t prmParentRecordID, RKTRN_HDL prmTrnHdl, const char* prmParentFieldIndexP,
                                 const char* prmTargetTableP, const char** prmFieldsV, int32_t prmFieldsVCount,
                                 RKSORT_HDL prmSortHdl) {
    {
        LogLine line("RKCreateChildCursor");
        line.Handle("prmTrnHdl", prmTrnHdl).Int("prmParentRecordID", prmParentRecordID);
        if (prmParentFieldIndexP != nullptr && prmTargetTableP != nullptr)
            line.Text("prmParentFieldIndexP", prmParentFieldIndexP).Text("prmTargetTableP", prmTargetTableP);
        line.Handle("prmSortHdl", prmSortHdl).Write();
    }
    RKCURSOR_HDL result = 0;
    // The transaction pointer lives to the end of this block, so the transaction is held while the
    // child cursor is being opened.
    if (TCPtr<APITransaction> trn = FindObject<APITransaction>(prmTrnHdl)) {
        TCPtr<APICursor> cursor;
        trn->CreateChildCursor(cursor, prmParentRecordID, TextOrEmpty(prmParentFieldIndexP),
                               TextOrEmpty(prmTargetTableP), FieldList(prmFieldsV, prmFieldsVCount), ToKey(prmSortHdl));
        // The same rule as for RKCreateCursor: an empty or invalid cursor leaves the result at 0.
        if (cursor && cursor->IsValid()) result = cursor->GetHandle();
    }
    LogLine("RKCreateChildCursor").Handle("retHdl", result).Write();
    return result;
}

int RKReleaseCursor(RKCURSOR_HDL prmHdl) {
    // Logged before the release, so the line shows the request and not its outcome.
    LogLine("RKReleaseCursor").Handle("prmHdl", prmHdl).Write();
    return CursorStatus(prmHdl, [](APICursor& prmCursor) {
        // CursorStatus still holds its own reference here, so the cursor object outlives this
        // call.
        prmCursor.Release();
        return APIResult::kSuccess;
    });
}

// The size is passed on unchecked. The status says whether the handle named a cursor, not what the
// cursor made of the value.
int RKSetFetchBuffer(RKCURSOR_HDL prmCursorHdl, int prmMemBuf) {
    LogLine("RKSetFetchBuffer").Handle("prmCursorHdl", prmCursorHdl).Int("prmMemBuf", prmMemBuf).Write();
    return CursorStatus(prmCursorHdl, [&](APICursor& prmCursor) {
        prmCursor.SetFetchBuffer(prmMemBuf);
        return APIResult::kSuccess;
    });
}

// The return value is the count itself and leaves no room for a status: an unknown handle gives 0,
// the same as a count of zero.
int32_t RKGetCount(RKCURSOR_HDL prmCursorHdl) {
    int32_t count = 0;
    if (TCPtr<APICursor> cursor = FindObject<APICursor>(prmCursorHdl)) cursor->GetCount(count);
    LogLine("RKGetCount").Handle("prmCursorHdl", prmCursorHdl).Int("retVal", count).Write();
    return count;
}

// The four plain moves differ in the cursor method they call. LoggedMove does the lookup, the
// logging and the status for an unknown handle.
int RKGotoFirst(RKCURSOR_HDL prmCursorHdl) {
    return LoggedMove("RKGotoFirst", prmCursorHdl, [](APICursor& prmCursor) { return prmCursor.GotoFirst(); });
}

int RKGotoPrevious(RKCURSOR_HDL prmCursorHdl) {
    return LoggedMove("RKGotoPrevious", prmCursorHdl, [](APICursor& prmCursor) { return prmCursor.GotoPrevious(); });
}

int RKGotoNext(RKCURSOR_HDL prmCursorHdl) {
    return LoggedMove("RKGotoNext", prmCursorHdl, [](APICursor& prmCursor) { return prmCursor.GotoNext(); });
}

int RKGotoLast(RKCURSOR_HDL prmCursorHdl) {
    return LoggedMove("RKGotoLast", prmCursorHdl, [](APICursor& prmCursor) { return prmCursor.GotoLast(); });
}

// Does not use LoggedMove because the log line also carries the requested position, which
// LoggedMove has no place for.
int RKGoto(RKCURSOR_HDL prmCursorHdl, int32_t prmNewPosition) {
    const int result = CursorStatus(prmCursorHdl, [&](APICursor& prmCursor) { return prmCursor.Goto(prmNewPosition); });
    LogLine("RKGoto")
        .Handle("prmCursorHdl", prmCursorHdl)
        .Int("prmNewPosition", prmNewPosition)
        .Int("retVal", result)
        .Write();
    return result;
}

// Moves by record ID where RKGoto moves by position. It too writes its own line, to include the
// ID.
int RKGotoRecordID(RKCURSOR_HDL prmCursorHdl, int32_t prmNewId) {
    const int result = CursorStatus(prmCursorHdl,
                                    [&](APICursor& prmCursor) { return prmCursor.GotoRecordID(prmNewId); });
    LogLine("RKGotoRecordID")
        .Handle("prmCursorHdl", prmCursorHdl)
        .Int("prmNewId", prmNewId)
        .Int("retVal", result)
        .Write();
    return result;
}

int RKGotoFirstMatch(RKCURSOR_HDL prmCursorHdl, RKCONDITION_HDL prmCond) {
    TCPtr<APICursor> cursor = FindObject<APICursor>(prmCursorHdl);
    TCPtr<APICondition> condition = FindObject<APICondition>(prmCond);
    // The condition is judged before the cursor: if both handles are unknown the caller gets
    // kUnknownSearchCondition, and kInvalidHandle appears when the condition is good and the
    // cursor is not.
    int result = APIResult::kUnknownSearchCondition;
    if (condition) result = cursor ? cursor->GotoFirstMatch(condition) : APIResult::kInvalidHandle;
    LogLine("RKGotoFirstMatch")
        .Handle("prmCursorHdl", prmCursorHdl)
        .Handle("prmCond", prmCond)
        .Int("retVal", result)
        .Write();
    return result;
}

int32_t RKGetCurrentRecordPos(RKCURSOR_HDL prmCursorHdl) {
    // The result is a position and not a status, so an unknown handle gives -1 in place of
    // CursorStatus's default code.
    const int32_t result = CursorStatus(
        prmCursorHdl, [](APICursor& prmCursor) { return prmCursor.GetCurrentRecordPos(); }, -1);
    LogLine("RKGetCurrentRecordPos").Handle("prmCursorHdl", prmCursorHdl).Int("retVal", result).Write();
    return result;
}

int32_t RKGetCurrentRecordID(RKCURSOR_HDL prmCurHdl) {
    // Stays -1 when the handle names no cursor. Otherwise the cursor may overwrite it with the
    // current ID, and its own status is not passed on.
    int32_t result = -1;
    if (TCPtr<APICursor> cursor = FindObject<APICursor>(prmCurHdl)) cursor->GetCurrentRecordID(result);
    LogLine("RKGetCurrentRecordID").Handle("prmCurHdl", prmCurHdl).Int("retVal", result).Write();
    return result;
}

int RKGetCurrentValues(RKCURSOR_HDL prmCursorHdl, RKRecord* prmRecordP) {
    LogLine("RKGetCurrentValues").Handle("prmCursorHdl", prmCursorHdl).Write();
    return CursorStatus(prmCursorHdl, [&](APICursor& prmCursor) {
        // The record pointer is tested after the cursor lookup, so an unknown handle is reported
        // as kInvalidHandle even when the record is NULL as well.
        return prmRecordP != nullptr ? prmCursor.GetCurrentValues(*prmRecordP) : APIResult::kUndefinedError;
    });
}

int RKGetNextRecord(RKCURSOR_HDL prmCursorHdl, RKRecord* prmRecordP) {
    return LoggedMove("RKGetNextRecord", prmCursorHdl, [&](APICursor& prmCursor) {
        // A NULL record is refused before the cursor is called, so such a call does not move it.
        return prmRecordP != nullptr ? prmCursor.GetNextRecord(*prmRecordP) : APIResult::kUndefinedError;
    });
}

// The backward counterpart of RKGetNextRecord, with the same NULL check ahead of the cursor call.
int RKGetPreviousRecord(RKCURSOR_HDL prmCursorHdl, RKRecord* prmRecordP) {
    return LoggedMove("RKGetPreviousRecord", prmCursorHdl, [&](APICursor& prmCursor) {
        return prmRecordP != nullptr ? prmCursor.GetPreviousRecord(*prmRecordP) : APIResult::kUndefinedError;
    });
}

int RKSetCurrentValues(RKCURSOR_HDL prmCursorHdl, const RecordFieldEx* prmFieldsP, int prmFldCount) {
    LogLine("RKSetCurrentValues").Handle("prmCursorHdl", prmCursorHdl).Int("prmFldCount", prmFldCount).Write();
    return CursorStatus(prmCursorHdl, [&](APICursor& prmCursor) {
        // Must come before FieldCopies, which would turn this case into an empty list. NULL with a
        // count of 2 gives kUndefinedError, while NULL with a count of 0 goes on as an empty list.
        if (prmFieldsP == nullptr && prmFldCount > 0) return APIResult::kUndefinedError;
        return prmCursor.SetCurrentValues(FieldCopies(prmFieldsP, prmFldCount));
    });
}

// Inserts through the cursor and reports the new ID through prmNewIdP, which may be NULL. When the
// handle names no cursor, *prmNewIdP is left untouched.
int RKInsertNewRecord(RKCURSOR_HDL prmCursorHdl, const RecordFieldEx* prmFieldsP, int prmFldCount,
                      const char* theObjType, int32_t* prmNewIdP) {
    int result = APIResult::kInvalidHandle;
    if (TCPtr<APICursor> cursor = FindObject<APICursor>(prmCursorHdl)) {
        // The ID handed back when the fields are refused, since the cursor is then not asked to
        // insert.
        int32_t newId = -1;
        if (prmFieldsP == nullptr && prmFldCount > 0)
            result = APIResult::kUndefinedError;
        else
            result = cursor->InsertNewRecord(newId, FieldCopies(prmFieldsP, prmFldCount), theObjType);
        // Written whenever the cursor was found, whatever the status, so the caller should look at
        // the result before using the ID.
        if (prmNewIdP != nullptr) *prmNewIdP = newId;
    }
    LogLine("RKInsertNewRecord")
        .Handle("prmCursorHdl", prmCursorHdl)
        .Int("prmFldCount", prmFldCount)
        .Text("theObjType", TextOrEmpty(theObjType))
        .Int("retVal", result)
        .Write();
    return result;
}

int RKDeleteCurrentRecord(RKCURSOR_HDL prmCursorHdl) {
    // Not a move, but LoggedMove fits: the line needs just the cursor handle and the status.
    return LoggedMove("RKDeleteCurrentRecord", prmCursorHdl,
                      [](APICursor& prmCursor) { return prmCursor.DeleteCurrentRecord(); });
}

// Returns a handle to the current record as an object, or 0 when the cursor is unknown or supplies
// no object. The local pointer lets go at the end of the block, so the caller works through the
// handle.
RKOBJECT_HDL RKGetCurrentObjectPtr(RKCURSOR_HDL prmCursorHandle) {
    RKOBJECT_HDL result = 0;
    if (TCPtr<APICursor> cursor = FindObject<APICursor>(prmCursorHandle)) {
        TCPtr<APIDBObject> object;
        cursor->GetCurrentObjectPtr(object);
        if (object) result = object->GetHandle();
    }
    LogLine("RKGetCurrentObjectPtr").Handle("prmCursorHandle", prmCursorHandle).Handle("retHdl", result).Write();
    return result;
}

int RKCursorIDCompare(RKCURSOR_HDL prmCurHdl, int32_t prmID1, int32_t prmID2) {
    LogLine("RKCursorIDCompare").Handle("prmCurHdl", prmCurHdl).Int("prmID1", prmID1).Int("prmID2", prmID2).Write();
    // The result is a comparison and not a status, so an unknown cursor yields 0 and not
    // kInvalidHandle. A caller cannot tell that 0 from one the cursor returned.
    return CursorStatus(
        prmCurHdl, [&](APICursor& prmCursor) { return prmCursor.CursorIDCompare(prmID1, prmID2); }, 0);
}

RKTRN_HDL RKGetCursorTransactionHandle(RKCURSOR_HDL prmCursorHdl) {
    TCPtr<APICursor> cursor = FindObject<APICursor>(prmCursorHdl);
    // Gives 0 both for an unknown cursor and for a cursor without a transaction. This lookup
    // writes no log line.
    return cursor && cursor->GetTransaction() ? cursor->GetTransaction()->GetHandle() : 0;
}

RKSESSION_HDL RKGetCursorSessionHandle(RKCURSOR_HDL prmCursorHdl) {
    TCPtr<APICursor> cursor = FindObject<APICursor>(prmCursorHdl);
    // The session is reached through the cursor's transaction, so a cursor without one has no
    // session handle to give either.
    return cursor && cursor->GetTransaction() ? cursor->GetTransaction()->GetSessionHandle() : 0;
}

}  // extern "C"
