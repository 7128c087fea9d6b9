// Exports of sort handles: the order, distinct fields and filter of cursors to come.
#include "APICondition.h"
#include "APICursorProperty.h"
#include "RKExportFrame.h"
#include "RavikAPI.h"

using namespace rk_exports;

extern "C" {

// A sort handle stands for one APICursorProperty that callers fill step by step: create it, set
// the index direction, add sort and distinct fields or a filter condition, and release it at the
// end. Each call finds the object again by its handle, so settings from earlier calls stay on it.
// The setters answer kInvalidHandle when the lookup fails.
RKSORT_HDL RKGetNewSortHandle(void) {
    TCPtr<APICursorProperty> sort;
    APICursorProperty::Create(sort);
    // If Create leaves the pointer empty, the caller gets 0 instead of a handle.
    const RKSORT_HDL result = sort ? sort->GetHandle() : 0;
    LogLine("RKGetNewSortHandle").Handle("retHdl", result).Write();
    return result;
}

int RKSetIndexSortDirection(RKSORT_HDL prmSortHdl, int prmSortDir) {
    LogLine("RKSetIndexSortDirection").Handle("prmSortHdl", prmSortHdl).Int("(int)prmSortDir", prmSortDir).Write();
    TCPtr<APICursorProperty> sort = FindObject<APICursorProperty>(prmSortHdl);
    if (!sort) return APIResult::kInvalidHandle;
    // Stored as given, without a range check, and replaces the direction set before.
    sort->itsIndexSortDirection = prmSortDir;
    return APIResult::kSuccess;
}

int RKAddSortField(RKSORT_HDL prmSortHdl, const char* prmFldNameP, int prmSortDir) {
    LogLine("RKAddSortField")
        .Handle("prmSortHdl", prmSortHdl)
        .Text("prmFldNameP", prmFldNameP)
        .Int("(int)prmSortDir", prmSortDir)
        .Write();
    TCPtr<APICursorProperty> sort = FindObject<APICursorProperty>(prmSortHdl);
    if (!sort) return APIResult::kInvalidHandle;
    sort->AddSortField(TextOrEmpty(prmFldNameP), prmSortDir);
    return APIResult::kSuccess;
}

int RKSetFilterCondition(RKSORT_HDL prmSortHdl, RKCONDITION_HDL prmCondHdl) {
    LogLine("RKSetFilterCondition").Handle("prmSortHdl", prmSortHdl).Handle("prmCondHdl", prmCondHdl).Write();
    TCPtr<APICursorProperty> sort = FindObject<APICursorProperty>(prmSortHdl);
    TCPtr<APICondition> condition = FindObject<APICondition>(prmCondHdl);
    // Both lookups must succeed before anything changes, so an unknown condition leaves the
    // current filter in place.
    if (!sort || !condition) return APIResult::kInvalidHandle;
    sort->SetFilterCondition(condition);
    return APIResult::kSuccess;
}

void RKReleaseSortHandle(RKSORT_HDL prmExistingHdl) {
    LogLine("RKReleaseSortHandle").Handle("prmExistingHdl", prmExistingHdl).Write();
    TCPtr<APICursorProperty> sort = FindObject<APICursorProperty>(prmExistingHdl);
    // An unknown handle is only logged, as there is no return code to carry the failure.
    if (sort) sort->Release();
}

int RKAddDistinctField(RKSORT_HDL prmSortHdl, const char* prmDistinctFieldNameP) {
    LogLine("RKAddDistinctField")
        .Handle("prmSortHdl", prmSortHdl)
        .Text("prmDistinctFieldNameP", prmDistinctFieldNameP)
        .Write();
    TCPtr<APICursorProperty> sort = FindObject<APICursorProperty>(prmSortHdl);
    if (!sort) return APIResult::kInvalidHandle;
    // Names are appended in call order and not compared, so adding the same name twice gives two
    // entries.
    sort->itsDistinctFieldsV.emplace_back(TextOrEmpty(prmDistinctFieldNameP));
    return APIResult::kSuccess;
}

}  // extern "C"
