// Cursors over the server protocol: creation, moves in row mode and over the block
// cache, the count, records handed out, writes, inserts, deletes and comparisons.
#include "APICursor_CORBA.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "APICondition.h"
#include "APICursorProperty.h"
#include "APIDBObject.h"
#include "APIDBObject_CORBA.h"
#include "APIRecords.h"
#include "APIResultCodes.h"
#include "APISession_CORBA.h"
#include "APITransaction_CORBA.h"
#include "CorbaFrame.h"
#include "TCException.h"

namespace {

// A position moved by one, wrapping instead of overflowing.
int32_t Stepped(int32_t prmPosition, int32_t prmStep) {
    // The sum is done on unsigned values, where wrap-around is defined; signed overflow would be
    // undefined behaviour. Position 0 with step -1 gives 0 + 4294967295 = 4294967295, which
    // converts back to -1, and INT32_MAX with step 1 becomes INT32_MIN. Block mode then refuses
    // the negative result in EnsureCurrentCached.
    return static_cast<int32_t>(static_cast<uint32_t>(prmPosition) + static_cast<uint32_t>(prmStep));
}

// Copies the names in order. The sequence is first given one element more than needed and then cut
// back to the real count, so even an empty list grows it past zero once; the extra element is
// never filled and is not part of the result. Each element takes its own copy of the text from
// string_dup.
void FillStrings(ObjSrv::StringSeq& prmOut, const std::vector<TCString>& prmNames) {
    const auto count = static_cast<CORBA::ULong>(prmNames.size());
    prmOut.length(count + 1);
    for (CORBA::ULong i = 0; i < count; ++i) prmOut[i] = CORBA::string_dup(prmNames[i].CStr());
    prmOut.length(count);
}

// Any value other than 0 counts as descending, so 1 and -1 give the same order.
ObjSrv::SortDirection DirectionOf(int32_t prmDirection) {
    return prmDirection != 0 ? ObjSrv::sdDescending : ObjSrv::sdAscending;
}

}  // namespace

// ---- Definitions sent at creation ------------------------------------------------------

bool APICursor_CORBA::FillDefinitionBase(ObjSrv::CursorDefinitionBase& prmBaseOut,
                                         const std::vector<TCString>& prmFieldNames,
                                         const APICursorProperty* prmSortP) {
    // The field names are filled before the sort object is looked at, because they are needed with
    // or without one. Without a sort object the filter and the distinct fields keep their initial
    // state, and that counts as success.
    FillStrings(prmBaseOut.fieldNames, prmFieldNames);
    if (prmSortP == nullptr) return true;
    TCString filter;
    try {
        prmSortP->GetFilterConditionText(filter);
    } catch (const TCException&) {
        // The caller must not send the definition after this result: it holds the field names but
        // no filter, so a cursor made from it would show rows that the application wanted left
        // out.
        return false;  // a filter the wire text cannot carry
    }
    prmBaseOut.filter = filter.CStr();
    FillStrings(prmBaseOut.distinctFields, prmSortP->itsDistinctFieldsV);
    return true;
}

// The order of the elements is the rank of the sort fields, so element i must come from entry i of
// the property object.
void APICursor_CORBA::FillSortFields(ObjSrv::CursorSortFieldSeq& prmOut, const APICursorProperty& prmSort) {
    const auto count = static_cast<CORBA::ULong>(prmSort.itsSortFieldsV.size());
    prmOut.length(count);
    for (CORBA::ULong i = 0; i < count; ++i) {
        prmOut[i].fieldName = prmSort.itsSortFieldsV[i].fieldName.CStr();
        prmOut[i].direction = DirectionOf(prmSort.itsSortFieldsV[i].direction);
    }
}

// ---- Life ---------------------------------------------------------------------------

APICursor_CORBA::APICursor_CORBA(const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP,
                                 const std::vector<TCString>& prmFieldNames, const char* prmIndexNameP,
                                 APIHandle prmSortHdl)
    : APICursor(prmTrn, prmTableNameP, prmFieldNames, prmIndexNameP, prmSortHdl),
      ServerCallFrame(FrameOf(prmTrn.Get())) {
    // The whole definition is put together before the server is called. When the filter cannot be
    // expressed, the constructor returns with no request sent and no handle taken.
    TCPtr<APICursorProperty> sort;
    if (prmSortHdl != 0) sort = APICursorProperty::FindByHandle(prmSortHdl);
    ObjSrv::CursorDefinition definition;
    if (!FillDefinitionBase(definition.base, GetFieldNames(), sort.Get())) return;
    // The order is one of two cases. Explicit sort fields win over the index; otherwise the index
    // name is sent, with the direction of the sort object if one was found and ascending if not.
    if (sort && !sort->itsSortFieldsV.empty()) {
        ObjSrv::CursorSortFieldSeq fields;
        FillSortFields(fields, *sort);
        definition.order.sortFields(fields);
    } else {
        ObjSrv::CursorIndexOrder order;
        order.indexName = GetIndexName().CStr();
        order.direction = DirectionOf(sort ? sort->itsIndexSortDirection : 0);
        definition.order.indexOrder(order);
    }
    // Held outside the framed call so that the session, which supplies the table reference, stays
    // alive until CreateCursor has returned.
    TCPtr<APISession_CORBA> session = GetSession();
    RunFramed([&] {
        ObjSrv::Transaction* trnRef = TransactionRef();
        if (trnRef == nullptr) return;
        ObjSrv::Table* tableRef = session ? session->FindTableRef(GetTableName().CStr()) : nullptr;
        // The record count arrives with the new cursor. A count other than 0 lets GetCount answer
        // later without a request of its own.
        trnRef->CreateCursor(tableRef, definition, itsRecordCount, itsCursorRef.out());
    });
    TakeHandleIfMade();
}

// Wraps a cursor that already exists on the server, so no definition is built and nothing is sent.
// The parent field or index name goes to the base class in the place of the index name.
APICursor_CORBA::APICursor_CORBA(ObjSrv::Cursor* prmAdoptedRef, const TCPtr<APITransaction>& prmTrn,
                                 const char* prmParentFieldOrIndexP, const char* prmTargetTableP,
                                 const std::vector<TCString>& prmFieldNames, APIHandle prmSortHdl)
    : APICursor(prmTrn, prmTargetTableP, prmFieldNames, prmParentFieldOrIndexP, prmSortHdl),
      ServerCallFrame(FrameOf(prmTrn.Get())),
      itsCursorRef(prmAdoptedRef) {
    TakeHandleIfMade();
}

// Both constructors end here. Whether the cursor gets a handle depends only on its server
// reference, so a creation that failed or was never sent leaves it without one.
void APICursor_CORBA::TakeHandleIfMade() {
    if (!itsCursorRef.isNil()) SetHandle(NextHandle());
}

APICursor_CORBA::~APICursor_CORBA() {
    if (IsValid()) {
        try {
            // The server's cursor is destroyed through its transaction, and the reference is
            // dropped in the same frame. If the transaction has no server reference any more, only
            // the local reference goes.
            RunFramed([this] {
                if (ObjSrv::Transaction* trnRef = TransactionRef()) trnRef->DestroyCursor(itsCursorRef.in());
                itsCursorRef = nullptr;
            });
        } catch (const RKEvent&) {
            // Reported on standard error already; a destructor lets nothing escape.
        }
    }
    ClearCache();
    FreeHandedOut();
}

// Null when there is no transaction, when it is not a server-protocol one, or when it holds no
// reference; callers must test for that before use.
ObjSrv::Transaction* APICursor_CORBA::TransactionRef() const {
    auto* trnP = dynamic_cast<APITransaction_CORBA*>(GetTransaction().Get());
    return trnP != nullptr ? trnP->GetRef() : nullptr;
}

// The session is looked up by its handle on each call instead of being kept, so the result is null
// once the handle no longer finds one. Callers hold the returned pointer for as long as they use
// anything obtained from the session.
TCPtr<APISession_CORBA> APICursor_CORBA::GetSession() const {
    TCPtr<APISession_CORBA> found;
    if (const TCPtr<APITransaction>& trn = GetTransaction()) {
        TCPtr<APISession> session = APISession::FindByHandle(trn->GetSessionHandle());
        found = dynamic_cast<APISession_CORBA*>(session.Get());
    }
    return found;
}

// Only the size changes here: nothing is fetched, and rows already cached stay. With a size below
// 2, FillCache requests no block.
int32_t APICursor_CORBA::SetFetchBuffer(int32_t prmBlockSize) {
    itsBlockSize = prmBlockSize;
    return APIResult::kSuccess;
}

// ---- Moves ----------------------------------------------------------------------------

template <class Call>
int32_t APICursor_CORBA::MoveOnServer(Call&& prmCall, bool& prmReportedOut) {
    // Keeps two kinds of trouble apart: a call that failed sets prmReportedOut, while a status the
    // server returned leaves it false. The moves use this to decide whether the old position is
    // restored.
    int32_t status = 0;
    const CorbaFailure failure = RunFramed([&] {
        if (!itsCursorRef.isNil()) status = prmCall(*itsCursorRef.in());
    });
    prmReportedOut = failure != CorbaFailure::kNone;
    return StatusAfter(failure, status);
}

int32_t APICursor_CORBA::GotoFirst() {
    itsPosition = 0;
    if (IsBlockMode()) return EnsureCurrentCached(nullptr);
    bool reported = false;
    return MoveOnServer([](ObjSrv::Cursor& prmRef) { return prmRef.GoToFirstRecord(); }, reported);
}

int32_t APICursor_CORBA::GotoPrevious() {
    const int32_t old = itsPosition;
    // The position moves before the check because EnsureCurrentCached works on itsPosition. In
    // block mode a step back from 0 gives -1, which is refused with kNegativePosition without a
    // request, and the position returns to 0.
    itsPosition = Stepped(itsPosition, -1);
    bool reported = false;
    const int32_t status = IsBlockMode()
                               ? EnsureCurrentCached(nullptr)
                               : MoveOnServer([](ObjSrv::Cursor& prmRef) { return prmRef.GoToPreviousRecord(); },
                                              reported);
    if (status != 0 && !reported) itsPosition = old;
    return status;
}

int32_t APICursor_CORBA::GotoNext() {
    const int32_t old = itsPosition;
    itsPosition = Stepped(itsPosition, 1);
    bool reported = false;
    int32_t status;
    // In block mode a known count stops the step without a request: with 10 records, a step from 9
    // gives 10, which is not below 10, so the answer is kPastLastRecord and the position goes back
    // to 9. A count of 0 means not known, so the block cache decides. The unsigned comparison also
    // puts a negative position past the end.
    if (!IsBlockMode())
        status = MoveOnServer([](ObjSrv::Cursor& prmRef) { return prmRef.GoToNextRecord(); }, reported);
    else if (itsRecordCount != 0 && static_cast<uint32_t>(itsPosition) >= itsRecordCount)
        status = APIResult::kPastLastRecord;
    else
        status = EnsureCurrentCached(nullptr);
    if (status != 0 && !reported) itsPosition = old;
    return status;
}

int32_t APICursor_CORBA::GotoLast() {
    // The count is written straight into itsPosition and then turned into the last index: 25
    // records give position 24, and an empty cursor stays at 0. Row mode still sends its own move,
    // since the server keeps a current record of its own.
    GetCount(itsPosition);
    if (itsPosition > 0) --itsPosition;
    if (IsBlockMode()) return EnsureCurrentCached(nullptr);
    bool reported = false;
    return MoveOnServer([](ObjSrv::Cursor& prmRef) { return prmRef.GoToLastRecord(); }, reported);
}

int32_t APICursor_CORBA::Goto(int32_t prmPosition) {
    const int32_t old = itsPosition;
    // In block mode a position inside the cached block needs no request, and the server's own
    // cursor does not move. Code that acts on the server's current record must therefore call
    // SyncServerPosition first.
    itsPosition = prmPosition;
    bool reported = false;
    const int32_t status =
        IsBlockMode()
            ? EnsureCurrentCached(nullptr)
            : MoveOnServer([prmPosition](ObjSrv::Cursor& prmRef) { return prmRef.GoToRecordSequence(prmPosition); },
                           reported);
    if (status != 0 && !reported) itsPosition = old;
    return status;
}

int32_t APICursor_CORBA::GotoRecordID(int32_t prmRecordId) {
    // A cached record is reached through its position. The value -1 can safely mean "not found",
    // because FillCache never lets a block start below 0.
    const int32_t cached = FindCachedPosition(prmRecordId);
    if (cached != -1) return Goto(cached);
    int32_t status = 0;
    const CorbaFailure failure = RunFramed([&] {
        if (itsCursorRef.isNil()) return;
        CORBA::Long position = itsPosition;
        status = itsCursorRef->GoToRecordID(prmRecordId, position);
        // The position is taken over only on success; a record that was not found leaves the
        // cursor where it was. The cache is not cleared here, since the next read checks whether
        // it covers the new position.
        if (status == 0) itsPosition = position;
    });
    return StatusAfter(failure, status);
}

int32_t APICursor_CORBA::GotoFirstMatch(const TCPtr<APICondition>& prmCondition) {
    if (!prmCondition) return APIResult::kUndefinedError;
    // The text is made before the framed call, so a condition that cannot be serialised costs no
    // request.
    TCString text;
    try {
        text = prmCondition->GetSerialisedText();
    } catch (const TCException&) {
        // The wire text cannot carry this condition: nothing is sent and the
        // condition is not used up.
        return APIResult::kUndefinedError;
    }
    int32_t status = 0;
    const CorbaFailure failure = RunFramed([&] {
        if (itsCursorRef.isNil()) return;
        CORBA::Long position = 0;
        status = itsCursorRef->GoToFirstMatch(text.CStr(), position);
        if (status != 0) return;
        // Goto takes over the position found, and in block mode loads its block. The read after it
        // also replaces the storage of handed-out records, so a record the application got earlier
        // from this cursor is no longer valid after a successful match.
        Goto(position);
        RKRecord unused{};
        GetCurrentValues(unused);
    });
    if (failure != CorbaFailure::kNone) return StatusAfter(failure, status);
    // The condition is used up once the server has answered, even with a status other than 0.
    // After a failed call the return above keeps it for another try.
    prmCondition->Release();
    return status;
}

int32_t APICursor_CORBA::GetCount(int32_t& prmCountOut) {
    int32_t status = 0;
    const CorbaFailure failure = RunFramed([&] {
        // A count of 0 doubles as "not known", which is why writes, inserts and deletes reset it
        // to force a new request. A cursor that really is empty asks the server each time. On a
        // failed call prmCountOut is left untouched.
        if (itsRecordCount == 0 && !itsCursorRef.isNil()) status = itsCursorRef->GetRecordCount(itsRecordCount);
    });
    if (failure != CorbaFailure::kNone) return StatusAfter(failure, status);
    prmCountOut = static_cast<int32_t>(itsRecordCount);
    return status;
}

// ---- Block cache ------------------------------------------------------------------------

int32_t APICursor_CORBA::EnsureCurrentCached(RKRecord* prmRecordP) {
    int32_t status;
    // The order matters: a negative position is refused before the cache or the server is
    // consulted, and a cached one costs no request. With a null record the method only prepares
    // the position.
    if (itsPosition < 0)
        status = APIResult::kNegativePosition;
    else if (IsCurrentCached())
        status = 0;
    else
        status = FillCache();
    if (prmRecordP == nullptr || status != 0) return status;
    // A block that did not cover the position (fewer rows, or a block that starts
    // elsewhere): the server's cursor is put on the position first, so that the
    // server's current record is the one at the position.
    if (!IsCurrentCached()) status = SyncServerPosition();
    return status == 0 ? GetCurrentValues(*prmRecordP) : status;
}

int32_t APICursor_CORBA::FillCache() {
    // The direction must be read before ClearCache, which sets the first cached position to 0.
    const bool backwards = itsPosition < itsFirstCachedPosition;
    if (!IsCurrentCached()) ClearCache();
    if (itsBlockSize < 2 || itsCachedCount != 0) return 0;
    // Moving backwards, the block is placed so that the wanted row is its last, and further steps
    // back find their rows cached. With block size 20 and a cache starting at 100, position 99
    // gives start 80 and rows 80 to 99; position 5 gives start 0. Moving forwards, the block
    // starts at the wanted row itself.
    const int32_t start = !backwards ? itsPosition : itsPosition >= itsBlockSize ? itsPosition - itsBlockSize + 1 : 0;
    int32_t status = 0;
    rk::idl::Var<ObjSrv::RecordSeq> block;
    CORBA::Long first = 0;
    CORBA::ULong delivered = 0;
    const CorbaFailure failure = RunFramed([&] {
        if (itsCursorRef.isNil()) return;
        CORBA::Long last = 0;
        status = itsCursorRef->GetNRecords(start, itsBlockSize, block.out(), first, last, delivered);
    });
    if (failure != CorbaFailure::kNone) return StatusAfter(failure, status);
    if (block.isNil()) return status;
    itsFirstCachedPosition = status == 0 ? first : 0;
    // Only rows that arrived are cached, whatever count the server declared, and
    // none whose position a 32-bit position cannot reach (a block said to start
    // before position 0 or to end beyond the last position).
    if (itsFirstCachedPosition < 0) {
        itsFirstCachedPosition = 0;
        return status;
    }
    // If 50 rows are declared but 20 arrived, 20 are used.
    size_t usable = std::min<size_t>(delivered, block->length());
    // Keeps the last cached position within 32 bits: a block starting at INT32_MAX - 4 can use 5
    // rows. The 1 is added after the conversion to size_t, because for a start of 0 the sum would
    // overflow an int32_t.
    usable = std::min<size_t>(usable, static_cast<size_t>(INT32_MAX - itsFirstCachedPosition) + 1);
    // Ownership passes to the cache without copying the rows. The local variable is empty
    // afterwards, so the length had to be read before this.
    itsBlock.reset(block._retn());
    itsCachedCount = usable;
    return status;
}

int32_t APICursor_CORBA::FindCachedPosition(int32_t prmRecordId) const {
    if (!IsBlockMode()) return -1;
    // Only rows counted as usable are searched, so the index always fits and the sum stays within
    // the 32-bit range that FillCache ensured.
    for (size_t i = 0; i < itsCachedCount; ++i)
        if (Cached(i).recordId == prmRecordId) return itsFirstCachedPosition + static_cast<int32_t>(i);
    return -1;
}

// References to cached records end here. Records handed to the application are not affected,
// because RecordToAPI copies their values and texts into separate storage.
void APICursor_CORBA::ClearCache() {
    itsBlock.reset();
    itsCachedCount = 0;
    itsFirstCachedPosition = 0;
}

void APICursor_CORBA::FreeHandedOut() {
    itsHandedOutValues.reset();
    itsHandedOutCapacity = 0;
    // Swapping with an empty vector gives the memory back, which clear() would not do. The values
    // and texts of the last record handed out are invalid from here on.
    std::vector<char>().swap(itsHandedOutTextsV);
}

// ---- Records ------------------------------------------------------------------------------

void APICursor_CORBA::RecordToAPI(RKRecord& prmRecordOut, const ObjSrv::Record& prmSource) {
    // The array and the text block of the record handed out before are reused when
    // they are large enough: that record's life ends here either way.
    const CORBA::ULong count = prmSource.values.length();
    // One zeroed entry follows the values, so 3 values take 4 entries and a record without values
    // still gets a real array.
    const size_t entries = static_cast<size_t>(count) + 1;
    if (entries > itsHandedOutCapacity) {
        itsHandedOutValues.reset(new RecordField[entries]());
        itsHandedOutCapacity = entries;
    } else {
        // The entries must be zeroed because ToAPIValue leaves one as it was when the received
        // value has no member. Without this it would show the type and pointer of the previous
        // record.
        std::memset(static_cast<void*>(itsHandedOutValues.get()), 0, entries * sizeof(RecordField));
    }
    // The texts are measured in a first pass because the values will point into the block: growing
    // it while they are being copied would leave earlier pointers dangling. The block at least
    // doubles when it grows: from 100 bytes, a need of 120 gives 200 and a need of 500 gives 500.
    size_t textBytes = 0;
    for (CORBA::ULong i = 0; i < count; ++i) textBytes += HandedOutTextBytes(prmSource.values[i]);
    if (textBytes > itsHandedOutTextsV.size())
        itsHandedOutTextsV.resize(std::max(textBytes, 2 * itsHandedOutTextsV.size()));
    char* textSpaceP = itsHandedOutTextsV.data();
    // Each call moves textSpaceP past the text it copied, so the texts lie one after another in
    // the order of the values.
    for (CORBA::ULong i = 0; i < count; ++i) ToAPIValue(&itsHandedOutValues[i], prmSource.values[i], textSpaceP);
    prmRecordOut.recordId = prmSource.recordId;
    prmRecordOut.count = static_cast<int32_t>(count);
    prmRecordOut.values = itsHandedOutValues.get();
}

int32_t APICursor_CORBA::GetCurrentValues(RKRecord& prmRecordOut) {
    // A cached record is copied out without a request. Otherwise the old handed-out record and the
    // cache are dropped before the server is asked, so the earlier record is gone even if the call
    // fails.
    if (IsCurrentCached()) {
        RecordToAPI(prmRecordOut, CurrentCached());
        return 0;
    }
    FreeHandedOut();
    ClearCache();
    int32_t status = 0;
    rk::idl::Var<ObjSrv::Record> record;
    const CorbaFailure failure = RunFramed([&] {
        if (itsCursorRef.isNil()) return;
        CORBA::ULong ignored = 0;
        status = itsCursorRef->GetCurrentRecord(record.out(), itsPosition, ignored);
    });
    if (failure != CorbaFailure::kNone) return StatusAfter(failure, status);
    if (status == 0 && !record.isNil()) RecordToAPI(prmRecordOut, *record.in());
    return status;
}

int32_t APICursor_CORBA::StepAndRead(RKRecord& prmRecordOut, int32_t prmStep) {
    const int32_t old = itsPosition;
    // As in the plain moves, the position is stepped first and restored when the server refuses.
    // In block mode EnsureCurrentCached does the reading, and when the block fetched does not
    // cover the new position, the status of the server's own move decides whether the step stands.
    itsPosition = Stepped(itsPosition, prmStep);
    if (IsBlockMode()) {
        const int32_t status = EnsureCurrentCached(&prmRecordOut);
        if (status != 0) itsPosition = old;
        return status;
    }
    int32_t status = 0;
    rk::idl::Var<ObjSrv::Record> record;
    const CorbaFailure failure = RunFramed([&] {
        if (itsCursorRef.isNil()) return;
        status = prmStep > 0 ? itsCursorRef->GetNextRecord(record.out(), itsPosition, itsRecordCount)
                             : itsCursorRef->GetPreviousRecord(record.out(), itsPosition, itsRecordCount);
    });
    if (failure != CorbaFailure::kNone) return StatusAfter(failure, status);
    if (status == 0 && !record.isNil()) RecordToAPI(prmRecordOut, *record.in());
    if (status != 0) itsPosition = old;
    return status;
}

int32_t APICursor_CORBA::GetNextRecord(RKRecord& prmRecordOut) { return StepAndRead(prmRecordOut, 1); }

int32_t APICursor_CORBA::GetPreviousRecord(RKRecord& prmRecordOut) { return StepAndRead(prmRecordOut, -1); }

int32_t APICursor_CORBA::GetCurrentRecordIDAndClass(int32_t& prmRecordIdOut, int32_t& prmClassIdOut) {
    // Stays -1 in row mode, where the request returns only the record ID.
    prmClassIdOut = -1;
    if (!IsBlockMode()) {
        int32_t status = 0;
        const CorbaFailure failure = RunFramed([&] {
            if (itsCursorRef.isNil()) return;
            CORBA::Long id = prmRecordIdOut;
            status = itsCursorRef->GetCurrentRecordID(id);
            prmRecordIdOut = id;
        });
        return StatusAfter(failure, status);
    }
    const int32_t status = EnsureCurrentCached(nullptr);
    // A status of 0 does not guarantee a cached row, since a block may not cover the position. The
    // outputs then keep their values, so callers start the record ID at -1 and can tell.
    if (status == 0 && IsCurrentCached()) {
        prmRecordIdOut = CurrentCached().recordId;
        prmClassIdOut = CurrentCached().classId;
    }
    return status;
}

int32_t APICursor_CORBA::GetCurrentRecordID(int32_t& prmRecordIdOut) {
    int32_t classId = -1;
    return GetCurrentRecordIDAndClass(prmRecordIdOut, classId);
}

void APICursor_CORBA::GetCurrentObjectPtr(TCPtr<APIDBObject>& prmObjectOut) {
    int32_t recordId = -1;
    int32_t classId = -1;
    // The status is not needed: the record ID stays -1 unless a cached record was found.
    if (IsBlockMode()) GetCurrentRecordIDAndClass(recordId, classId);
    if (recordId == -1) {
        // Row mode, or no cached record: the object the transaction fetches.
        APICursor::GetCurrentObjectPtr(prmObjectOut);
        return;
    }
    // An object of the cached record, made without a request; it answers reads of
    // the cursor's fields from its own copy of the record.
    TCString tableName;
    if (classId != -1) {
        if (TCPtr<APISession_CORBA> session = GetSession()) tableName = session->GetClassName(classId);
    }
    TCPtr<APIDBObject_CORBA> object = new APIDBObject_CORBA(GetTransaction(), tableName.CStr(), recordId, true);
    // The values are matched to the cursor's field names by position, so both must come from this
    // same cursor. This has to happen before the object is published, after which others can find
    // it by its handle.
    if (IsCurrentCached()) object->BorrowCursorRecord(GetFieldNames(), CurrentCached());
    // The output is set only when publishing succeeds; otherwise it is left as it was and the new
    // object goes with its local pointer.
    if (APIDBObject::Publish(object)) prmObjectOut = object.Get();
}

// ---- Writes ---------------------------------------------------------------------------------

void APICursor_CORBA::BuildRecordValues(ObjSrv::StringSeq& prmNamesOut, ObjSrv::ValueSeq& prmValuesOut,
                                        const std::vector<RecordFieldEx>& prmFields) {
    const auto count = static_cast<CORBA::ULong>(prmFields.size());
    // Names and values are parallel lists: element i of both describes field i. A value that
    // cannot be sent therefore keeps its place instead of being skipped.
    prmNamesOut.length(count);
    prmValuesOut.length(count);
    ConditionCollector conditions;
    for (CORBA::ULong i = 0; i < count; ++i) {
        const RecordFieldEx& field = prmFields[i];
        const size_t nameLength = APIFixedTextLength(field.fieldName, sizeof field.fieldName);
        // The name sits in a fixed-size array and is measured within those bounds; the std::string
        // supplies the terminator that string_dup needs.
        prmNamesOut[i] = CORBA::string_dup(std::string(field.fieldName, nameLength).c_str());
        // A value that cannot be sent keeps the element's initial value.
        ToIDLValue(prmValuesOut[i], field.valueType, field.value, &conditions);
    }
    // Releasing waits until all fields are converted, so a condition used by two fields is still
    // there for the second. It happens before the remote call, so the conditions are used up even
    // if that call fails.
    ReleaseCollectedConditions(conditions);
}

int32_t APICursor_CORBA::SyncServerPosition() {
    // A block size of 1 switches block mode off for one call, so that Goto sends the move to the
    // server instead of answering from the cache. The cached rows themselves are not touched.
    const int32_t blockSize = itsBlockSize;
    itsBlockSize = 1;
    const int32_t status = Goto(itsPosition);
    itsBlockSize = blockSize;
    return status;
}

int32_t APICursor_CORBA::SetCurrentValues(const std::vector<RecordFieldEx>& prmValues) {
    // The ID must be read first: in block mode it comes from the cache, which is cleared below.
    int32_t recordId = -1;
    GetCurrentRecordID(recordId);
    if (IsBlockMode()) {
        ClearCache();
        itsRecordCount = 0;
        // Cached moves leave the server's current record behind, and SetCurrentRecordValues writes
        // to that record. Without this step the values could land in another row.
        SyncServerPosition();
    }
    ObjSrv::StringSeq names;
    ObjSrv::ValueSeq values;
    BuildRecordValues(names, values, prmValues);
    int32_t status = 0;
    const CorbaFailure failure = RunFramed([&] {
        if (itsCursorRef.isNil()) return;
        status = itsCursorRef->SetCurrentRecordValues(names, values);
        if (status != 0) return;
        // Back to the record written: by its ID, else its position, else the first.
        if (GotoRecordID(recordId) != 0 && Goto(itsPosition) != 0) GotoFirst();
    });
    return StatusAfter(failure, status);
}

int32_t APICursor_CORBA::InsertNewRecord(int32_t& prmNewIdOut, const std::vector<RecordFieldEx>& prmValues,
                                         const char* prmObjectTypeP) {
    ObjSrv::StringSeq names;
    ObjSrv::ValueSeq values;
    BuildRecordValues(names, values, prmValues);
    // Declared out here so that the session outlives the insert call that uses its table
    // reference. Without an object type the class reference stays null.
    TCPtr<APISession_CORBA> session;
    ObjSrv::Table* classRef = nullptr;
    if (prmObjectTypeP != nullptr && *prmObjectTypeP != '\0') {
        session = GetSession();
        if (session) classRef = session->FindTableRef(prmObjectTypeP);
    }
    prmNewIdOut = -1;
    // A new row can shift the positions of others and changes the count, so both are dropped
    // before the call.
    ClearCache();
    itsRecordCount = 0;
    int32_t result = 0;
    const CorbaFailure failure = RunFramed([&] {
        if (itsCursorRef.isNil()) return;
        CORBA::Long newId = -1;
        CORBA::Long ignoredPosition = 0;
        CORBA::ULong ignoredCount = 0;
        result = itsCursorRef->InsertNewRecord(names, values, classRef, newId, ignoredPosition, ignoredCount);
        prmNewIdOut = newId;
        if (result != 0) return;
        // The cache is empty at this point, so the search for the new ID goes to the server. If
        // the record cannot be reached, it has been inserted all the same: prmNewIdOut keeps its
        // ID, the cursor goes to the first record, and the result tells the caller that the
        // current record is not the new one.
        if (newId == -1 || GotoRecordID(newId) != 0) {
            result = APIResult::kInsertedRecordNotReached;
            GotoFirst();
        }
    });
    return StatusAfter(failure, result);
}

int32_t APICursor_CORBA::DeleteCurrentRecord() {
    // The server deletes its own current record, so in block mode it must first be moved to the
    // cursor's position. The cache and the count are dropped because later rows move up.
    if (IsBlockMode()) SyncServerPosition();
    ClearCache();
    itsRecordCount = 0;
    bool reported = false;
    return MoveOnServer([](ObjSrv::Cursor& prmRef) { return prmRef.DeleteCurrentRecord(); }, reported);
}

int32_t APICursor_CORBA::CursorIDCompare(int32_t prmFirstId, int32_t prmSecondId) {
    if (prmFirstId == prmSecondId) return ObjSrv::cmpSame;
    const int32_t first = FindCachedPosition(prmFirstId);
    const int32_t second = FindCachedPosition(prmSecondId);
    // Two cached records are compared by position without a request; if either is missing from the
    // block, only the server knows their order.
    if (first != -1 && second != -1)
        return first < second ? ObjSrv::cmpBefore : first > second ? ObjSrv::cmpAfter : ObjSrv::cmpSame;
    int32_t result = 0;
    const CorbaFailure failure = RunFramed([&] {
        if (!itsCursorRef.isNil()) result = static_cast<int32_t>(itsCursorRef->IDCompare(prmFirstId, prmSecondId));
    });
    return failure != CorbaFailure::kNone ? 0 : result;
}
