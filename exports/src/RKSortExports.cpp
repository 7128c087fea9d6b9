// Exports of sort handles: the order, distinct fields and filter of cursors to come.
#include "APICondition.h"
#include "APICursorProperty.h"
#include "RKExportFrame.h"
#include "RavikAPI.h"

using namespace rk_exports;

extern "C" {

RKSORT_HDL RKGetNewSortHandle(void) {
    TCPtr<APICursorProperty> sort;
    APICursorProperty::Create(sort);
    const RKSORT_HDL result = sort ? sort->GetHandle() : 0;
    LogLine("RKGetNewSortHandle").Handle("retHdl", result).Write();
    return result;
}

int RKSetIndexSortDirection(RKSORT_HDL prmSortHdl, int prmSortDir) {
    LogLine("RKSetIndexSortDirection").Handle("prmSortHdl", prmSortHdl).Int("(int)prmSortDir", prmSortDir).Write();
    TCPtr<APICursorProperty> sort = APICursorProperty::FindByHandle(ToKey(prmSortHdl));
    if (!sort) return -3;
    sort->itsIndexSortDirection = prmSortDir;
    return 0;
}

int RKAddSortField(RKSORT_HDL prmSortHdl, const char* prmFldNameP, int prmSortDir) {
    LogLine("RKAddSortField")
        .Handle("prmSortHdl", prmSortHdl)
        .Text("prmFldNameP", prmFldNameP)
        .Int("(int)prmSortDir", prmSortDir)
        .Write();
    TCPtr<APICursorProperty> sort = APICursorProperty::FindByHandle(ToKey(prmSortHdl));
    if (!sort) return -3;
    sort->AddSortField(TextOrEmpty(prmFldNameP), prmSortDir);
    return 0;
}

int RKSetFilterCondition(RKSORT_HDL prmSortHdl, RKCONDITION_HDL prmCondHdl) {
    LogLine("RKSetFilterCondition").Handle("prmSortHdl", prmSortHdl).Handle("prmCondHdl", prmCondHdl).Write();
    TCPtr<APICursorProperty> sort = APICursorProperty::FindByHandle(ToKey(prmSortHdl));
    TCPtr<APICondition> condition = APICondition::FindByHandle(ToKey(prmCondHdl));
    if (!sort || !condition) return -3;
    sort->SetFilterCondition(condition);
    return 0;
}

void RKReleaseSortHandle(RKSORT_HDL prmExistingHdl) {
    LogLine("RKReleaseSortHandle").Handle("prmExistingHdl", prmExistingHdl).Write();
    TCPtr<APICursorProperty> sort = APICursorProperty::FindByHandle(ToKey(prmExistingHdl));
    if (sort) sort->Release();
}

int RKAddDistinctField(RKSORT_HDL prmSortHdl, const char* prmDistinctFieldNameP) {
    LogLine("RKAddDistinctField")
        .Handle("prmSortHdl", prmSortHdl)
        .Text("prmDistinctFieldNameP", prmDistinctFieldNameP)
        .Write();
    TCPtr<APICursorProperty> sort = APICursorProperty::FindByHandle(ToKey(prmSortHdl));
    if (!sort) return -3;
    sort->itsDistinctFieldsV.emplace_back(TextOrEmpty(prmDistinctFieldNameP));
    return 0;
}

}  // extern "C"
