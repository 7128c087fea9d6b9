// Exports of batches: many new records of one table, or many new links between
// records of two tables, collected here and saved in one go.
#include <vector>

#include "APIBatch.h"
#include "APICondition.h"
#include "RKExportFrame.h"
#include "RavikAPI.h"

using namespace rk_exports;

namespace {

// Saves a batch of either kind as its own kind; the second result goes out only
// when the caller asked for it.
int SaveBatch(RKBATCH_HDL prmBatchHdl, int32_t* prmExtraP) {
    TCPtr<APIBatchDBObject> batch = FindObject<APIBatchDBObject>(prmBatchHdl);
    if (!batch) return APIResult::kInvalidHandle;
    int32_t extra = 0;
    const int result = batch->Save(extra);
    if (prmExtraP != nullptr) *prmExtraP = extra;
    return result;
}

}  // namespace

extern "C" {

RKBATCH_HDL RKBatchPrepare(RKTRN_HDL prmTrnHdl, const char* prmTableP, const char* const* prmFieldNamesP,
                           int prmFldCount) {
    LogLine("RKBatchPrepare")
        .Handle("prmTrnHdl", prmTrnHdl)
        .Text("prmTableP", prmTableP)
        .Int("prmFldCount", prmFldCount)
        .Write();
    TCPtr<APIBatchDBObject> batch;
    APIBatchDBObject::Create(batch, ToKey(prmTrnHdl), TextOrEmpty(prmTableP));
    if (!batch) return 0;
    std::vector<TCString> names = KeptNames(prmFieldNamesP, prmFldCount);
    if (names.empty()) {
        // Nothing to save into: the batch goes again; its number stays used.
        batch->Release();
        return 0;
    }
    batch->SetFieldNames(std::move(names));
    return batch->GetHandle();
}

int RKBatchSetProgressCallback(RKBATCH_HDL prmBatchHdl, RKProgressCallback prmCallback) {
    LogLine("RKBatchSetProgressCallback").Handle("prmBatchHdl", prmBatchHdl).Write();
    TCPtr<APIBatchDBObject> batch = FindObject<APIBatchDBObject>(prmBatchHdl);
    return batch ? batch->SetProgressCallback(prmCallback) : APIResult::kInvalidHandle;
}

int RKBatchNewObject(RKBATCH_HDL prmBatchHdl, const RecordField* prmValuesP, int prmFldCount, int prmUpdateIfExists) {
    LogLine("RKBatchNewObject")
        .Handle("prmBatchHdl", prmBatchHdl)
        .Int("prmFldCount", prmFldCount)
        .Int("prmUpdateIfExists", prmUpdateIfExists)
        .Write();
    TCPtr<APIBatchDBObject> batch = FindObject<APIBatchDBObject>(prmBatchHdl);
    // A batch of links has no field names: it refuses every record.
    return batch ? batch->AddRecord(prmValuesP, prmFldCount, prmUpdateIfExists != 0) : APIResult::kInvalidHandle;
}

int RKBatchSaveRecords(RKBATCH_HDL prmBatchHdl, int32_t* prmExtraP) {
    LogLine("RKBatchSaveRecords").Handle("prmBatchHdl", prmBatchHdl).Write();
    return SaveBatch(prmBatchHdl, prmExtraP);
}

RKBATCH_HDL RKBatchPrepareLinks(RKTRN_HDL prmTrnHdl, const char* prmLeftTableP, const char* prmIndexNameP,
                                const char* prmRightTableP, int prmSearchIfExists) {
    LogLine("RKBatchPrepareLinks")
        .Handle("prmTrnHdl", prmTrnHdl)
        .Text("prmLeftTableP", prmLeftTableP)
        .Text("prmIndexNameP", prmIndexNameP)
        .Text("prmRightTableP", prmRightTableP)
        .Int("prmSearchIfExists", prmSearchIfExists)
        .Write();
    TCPtr<APIBatchLink> batch;
    APIBatchLink::Create(batch, ToKey(prmTrnHdl), TextOrEmpty(prmLeftTableP), TextOrEmpty(prmIndexNameP),
                         TextOrEmpty(prmRightTableP), prmSearchIfExists != 0);
    return batch ? batch->GetHandle() : 0;
}

int RKBatchNewLink(RKBATCH_HDL prmBatchHdl, int32_t prmLeft, int32_t prmRight) {
    LogLine("RKBatchNewLink")
        .Handle("prmBatchHdl", prmBatchHdl)
        .Int("prmLeft", prmLeft)
        .Int("prmRight", prmRight)
        .Write();
    // Only a batch of links: a batch of records under the handle is not one.
    TCPtr<APIBatchLink> batch = APIBatchDBObject::FindLinkBatch(ToKey(prmBatchHdl));
    return batch ? batch->AddLink(prmLeft, prmRight) : APIResult::kInvalidHandle;
}

int RKBatchNewLinkWFind(RKBATCH_HDL prmBatchHdl, RKCONDITION_HDL prmLeft, RKCONDITION_HDL prmRight) {
    LogLine("RKBatchNewLinkWFind")
        .Handle("prmBatchHdl", prmBatchHdl)
        .Handle("prmLeft", prmLeft)
        .Handle("prmRight", prmRight)
        .Write();
    TCPtr<APIBatchLink> batch = APIBatchDBObject::FindLinkBatch(ToKey(prmBatchHdl));
    if (!batch) return APIResult::kInvalidHandle;
    TCPtr<APICondition> left = FindObject<APICondition>(prmLeft);
    TCPtr<APICondition> right = FindObject<APICondition>(prmRight);
    if (!left || !right) return APIResult::kInvalidHandle;
    return batch->AddLinkWithFind(left, right);
}

int RKBatchSaveLinks(RKBATCH_HDL prmBatchHdl, int32_t* prmExtraP) {
    LogLine("RKBatchSaveLinks").Handle("prmBatchHdl", prmBatchHdl).Write();
    return SaveBatch(prmBatchHdl, prmExtraP);
}

int RKReleaseBatch(RKBATCH_HDL prmBatchHdl) {
    LogLine("RKReleaseBatch").Handle("prmBatchHdl", prmBatchHdl).Write();
    TCPtr<APIBatchDBObject> batch = FindObject<APIBatchDBObject>(prmBatchHdl);
    if (!batch) return APIResult::kInvalidHandle;
    batch->Release();
    return 0;
}

}  // extern "C"
