/*
 * Collects records or links on the client and hands them to the transaction in one call of Save. A
 * batch is created under a transaction's handle and published in the registry, then filled by
 * AddRecord, AddLink or AddLinkWithFind. It stores the handle, not the transaction, and looks the
 * transaction up at Save, so a transaction that has gone by then gives kInvalidHandle. Save
 * empties the batch whatever the result, and the batch can be filled again. The link batch derives
 * from the record batch and shares its registry, so one kind of handle serves both.
 */
#include "APIBatch.h"

#include <algorithm>
#include <cstring>

#include "APICondition.h"
#include "APIManager.h"
#include "APIRecords.h"
#include "APIResultCodes.h"
#include "APITransaction.h"

// ---- Batch of records ---------------------------------------------------------------

APIBatchDBObject::APIBatchDBObject(APIHandle prmTrnHdl, const char* prmTableNameP)
    : Registered(NextHandle()), itsTrnHdl(prmTrnHdl), itsTableName(prmTableNameP) {}

APIBatchDBObject::~APIBatchDBObject() { ClearRecords(); }

void APIBatchDBObject::Create(TCPtr<APIBatchDBObject>& prmBatchOut, APIHandle prmTrnHdl, const char* prmTableNameP) {
    prmBatchOut = new APIBatchDBObject(prmTrnHdl, prmTableNameP);
    Publish(prmBatchOut);
}

// A link batch is found under the same kind of handle, so it is filtered out here: its handle
// gives an empty pointer, just as an unknown one does.
TCPtr<APIBatchDBObject> APIBatchDBObject::FindRecordBatch(APIHandle prmHandle) {
    TCPtr<APIBatchDBObject> batch = FindByHandle(prmHandle);
    if (batch && batch->IsLinkBatch()) batch.Release();
    return batch;
}

// The downcast relies on IsLinkBatch, which is asked before it; a record batch gives an empty
// pointer.
TCPtr<APIBatchLink> APIBatchDBObject::FindLinkBatch(APIHandle prmHandle) {
    TCPtr<APIBatchDBObject> batch = FindByHandle(prmHandle);
    if (!batch || !batch->IsLinkBatch()) return {};
    return TCPtr<APIBatchLink>(static_cast<APIBatchLink*>(batch.Get()));
}

void APIBatchDBObject::Release() {
    // Unregistering may drop the last other reference, so this one keeps the object alive until
    // the method ends.
    TCPtr<APIBatchDBObject> keepAlive(this);
    UnregisterSelf();
}

int32_t APIBatchDBObject::SetProgressCallback(RKProgressCallback prmCallback) {
    itsProgressCallback = prmCallback;
    return 0;
}

// The field names must be set first and prmCount must equal their number: with three names, only a
// record of three values is taken. A refused record leaves the batch as it was.
int32_t APIBatchDBObject::AddRecord(const RecordField* prmValuesP, int32_t prmCount, bool prmUpdateIfExists) {
    if (itsFieldNamesV.empty() || prmCount < 0 || static_cast<size_t>(prmCount) != itsFieldNamesV.size() ||
        prmValuesP == nullptr)
        return APIResult::kUndefinedError;
    std::vector<RecordField> record;
    // A spare record from an earlier round brings its allocated buffer along, so refilling a batch
    // of the same shape needs few allocations.
    if (!itsSpareRecordsV.empty()) {
        record = std::move(itsSpareRecordsV.back());
        itsSpareRecordsV.pop_back();
    }
    record.assign(prmValuesP, prmValuesP + prmCount);
    for (RecordField& value : record) {
        // The copied fields still point at the caller's texts. Replacing those pointers lets the
        // caller free its strings as soon as this call returns.
        if (value.valueType == RK_TYPE_STRING) value.value.stringVal = itsTexts.Copy(value.value.stringVal);
    }
    itsRecordsV.push_back(std::move(record));
    // This list runs parallel to itsRecordsV: entry i belongs to record i, so both must grow and
    // be cleared together.
    itsUpdateIfExistsV.push_back(prmUpdateIfExists ? 1 : 0);
    return 0;
}

void APIBatchDBObject::ClearRecords() {
    // The spare records keep pointers into texts that are freed below; AddRecord overwrites every
    // value before a record is used again.
    for (std::vector<RecordField>& record : itsRecordsV) itsSpareRecordsV.push_back(std::move(record));
    itsRecordsV.clear();
    itsUpdateIfExistsV.clear();
    itsTexts.Clear();
}

namespace {
// Texts are copied into blocks of this size; a longer text gets a block of its own.
constexpr size_t kTextBlockSize = 64 * 1024;
}  // namespace

// Texts are laid end to end in the current block: in a fresh block of 65536 bytes "abc" takes 4
// with its terminator and leaves 65532. A text of 70000 characters gets a block of 70001 and
// leaves nothing free, so the next text opens another block. Earlier copies stay where they are,
// since the list holds pointers to the blocks.
const char* APIBatchDBObject::TextStore::Copy(const char* prmTextP) {
    if (prmTextP == nullptr) return nullptr;
    const size_t size = std::strlen(prmTextP) + 1;
    if (size > itsFree) {
        const size_t blockSize = std::max(size, kTextBlockSize);
        itsBlocks.push_back(std::make_unique<char[]>(blockSize));
        itsNextP = itsBlocks.back().get();
        itsFree = blockSize;
    }
    char* copyP = itsNextP;
    std::memcpy(copyP, prmTextP, size);
    itsNextP += size;
    itsFree -= size;
    return copyP;
}

void APIBatchDBObject::TextStore::Clear() {
    itsBlocks.clear();
    itsNextP = nullptr;
    itsFree = 0;
}

int32_t APIBatchDBObject::Save(int32_t& prmExtraOut) {
    int32_t result = APIResult::kInvalidHandle;
    if (TCPtr<APITransaction> trn = APITransaction::FindByHandle(itsTrnHdl)) {
        result = trn->SaveBatchObjects(itsTableName.CStr(), itsFieldNamesV, itsRecordsV, itsUpdateIfExistsV,
                                       itsProgressCallback, prmExtraOut);
    }
    // Runs after a failure too, so a caller that wants to try again has to add the records again;
    // the field names stay.
    ClearRecords();
    return result;
}

// ---- Batch of links -----------------------------------------------------------------

APIBatchLink::APIBatchLink(APIHandle prmTrnHdl, const char* prmLeftTableP, const char* prmIndexNameP,
                           const char* prmRightTableP, bool prmSearchIfExists)
    : APIBatchDBObject(prmTrnHdl, prmLeftTableP),
      itsRightTableName(prmRightTableP),
      itsIndexName(prmIndexNameP),
      itsSearchIfExists(prmSearchIfExists) {}

APIBatchLink::~APIBatchLink() = default;

void APIBatchLink::Create(TCPtr<APIBatchLink>& prmBatchOut, APIHandle prmTrnHdl, const char* prmLeftTableP,
                          const char* prmIndexNameP, const char* prmRightTableP, bool prmSearchIfExists) {
    prmBatchOut = new APIBatchLink(prmTrnHdl, prmLeftTableP, prmIndexNameP, prmRightTableP, prmSearchIfExists);
    Publish(prmBatchOut);
}

// The last add call decides which kind of link Save sends. After AddLink(5, 7) and then
// AddLinkWithFind(a, b), the pair a, b is sent and 5, 7 is dropped.
int32_t APIBatchLink::AddLink(int32_t prmLeftId, int32_t prmRightId) {
    itsByCondition = false;
    // An identifier of -1 marks an end given by condition, so it can't be accepted as a record.
    if (prmLeftId == -1 || prmRightId == -1) return APIResult::kInvalidRecordId;
    itsLeftEndsV.push_back({prmLeftId, {}});
    itsRightEndsV.push_back({prmRightId, {}});
    return 0;
}

int32_t APIBatchLink::AddLinkWithFind(const TCPtr<APICondition>& prmLeft, const TCPtr<APICondition>& prmRight) {
    itsByCondition = true;
    itsLeftEndsV.push_back({-1, prmLeft});
    itsRightEndsV.push_back({-1, prmRight});
    return 0;
}

int32_t APIBatchLink::Save(int32_t& prmExtraOut) {
    int32_t result = APIResult::kInvalidHandle;
    TCPtr<APITransaction> trn = APITransaction::FindByHandle(GetTransactionHandle());
    if (itsByCondition) {
        // Links given by identifiers carry no condition: they are left out, never sent.
        std::vector<TCPtr<APICondition>> left;
        std::vector<TCPtr<APICondition>> right;
        for (size_t i = 0; i < itsLeftEndsV.size(); ++i) {
            if (itsLeftEndsV[i].condition && itsRightEndsV[i].condition) {
                left.push_back(itsLeftEndsV[i].condition);
                right.push_back(itsRightEndsV[i].condition);
            }
        }
        if (trn) {
            result = trn->SaveBatchLinks(prmExtraOut, GetTableName().CStr(), itsIndexName.CStr(),
                                         itsRightTableName.CStr(), left, right, itsSearchIfExists,
                                         GetProgressCallback());
        }
        // The batch uses up its conditions: they are released once the call is over, also when the
        // transaction was gone or a pair was left out for lacking one side.
        for (size_t i = 0; i < itsLeftEndsV.size(); ++i) {
            if (itsLeftEndsV[i].condition) itsLeftEndsV[i].condition->Release();
            if (itsRightEndsV[i].condition) itsRightEndsV[i].condition->Release();
        }
    } else {
        // Links given by conditions carry no identifiers: they are left out and their
        // conditions stay registered.
        std::vector<int32_t> left;
        std::vector<int32_t> right;
        for (size_t i = 0; i < itsLeftEndsV.size(); ++i) {
            if (itsLeftEndsV[i].recordId != -1 && itsRightEndsV[i].recordId != -1) {
                left.push_back(itsLeftEndsV[i].recordId);
                right.push_back(itsRightEndsV[i].recordId);
            }
        }
        // The 0 fills a parameter that the transaction's declaration calls unused.
        if (trn)
            result = trn->CreateNewLinksWithIds(prmExtraOut, GetTableName().CStr(), itsIndexName.CStr(), 0, left,
                                                right);
    }
    itsLeftEndsV.clear();
    itsRightEndsV.clear();
    return result;
}
