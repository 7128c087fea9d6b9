// Exports of search conditions: made from a comparison or a text, combined,
// printed, copied and released. None of them talks to the server.
#include <string>

#include "APICondition.h"
#include "RKExportFrame.h"
#include "RavikAPI.h"
#include "TCException.h"

using namespace rk_exports;

namespace {

using Combine = void (APICondition::*)(TCPtr<APICondition>&, const TCPtr<APICondition>&);

// One body serves AND and OR: the member pointer picks the operation, and the export name goes
// into the log line. The two source handles are looked up but not released here.
RKCONDITION_HDL CombineConditions(const char* prmExportNameP, RKCONDITION_HDL prmLeftCond, RKCONDITION_HDL prmRightCond,
                                  Combine prmCombine) {
    TCPtr<APICondition> left = FindObject<APICondition>(prmLeftCond);
    TCPtr<APICondition> right = FindObject<APICondition>(prmRightCond);
    RKCONDITION_HDL result = 0;
    // A handle that names no condition, or the same condition given on both sides, skips the
    // operation. RKMakeANDConditions(h, h) therefore returns 0.
    if (left && right && left.Get() != right.Get()) {
        // The operation fills this pointer. If it stays empty, the result keeps its 0.
        TCPtr<APICondition> combined;
        ((*left).*prmCombine)(combined, right);
        if (combined) result = combined->GetHandle();
    }
    LogLine(prmExportNameP)
        .Handle("prmLeftCond", prmLeftCond)
        .Handle("prmRightCond", prmRightCond)
        .Handle("retHdl", result)
        .Write();
    return result;
}

}  // namespace

extern "C" {

RKCONDITION_HDL RKMakeNewCondition(const char* prmFldNameP, int prmOpr, RecordField* prmValueP, int bIsRegExpString) {
    TCPtr<APICondition> condition;
    APICondition::Create(condition);
    RKCONDITION_HDL result = 0;
    if (condition) {
        // A NULL field name is passed on as the empty text, and a non-zero flag such as 2 counts
        // as true. The value pointer goes on as given, NULL included.
        condition->SetComparison(TextOrEmpty(prmFldNameP), prmOpr, prmValueP, bIsRegExpString != 0);
        result = condition->GetHandle();
    }
    LogLine("RKMakeNewCondition")
        .Text("prmFldNameP", prmFldNameP)
        .Int("(int)prmOpr", prmOpr)
        .Int("bIsRegExpString", bIsRegExpString)
        .Handle("retHdl", result)
        .Write();
    return result;
}

RKCONDITION_HDL RKMakeANDConditions(RKCONDITION_HDL prmLeftCond, RKCONDITION_HDL prmRightCond) {
    return CombineConditions("RKMakeANDConditions", prmLeftCond, prmRightCond, &APICondition::MakeAND);
}

RKCONDITION_HDL RKMakeORConditions(RKCONDITION_HDL prmLeftCond, RKCONDITION_HDL prmRightCond) {
    return CombineConditions("RKMakeORConditions", prmLeftCond, prmRightCond, &APICondition::MakeOR);
}

const char* RKGetConditionAsString(RKCONDITION_HDL prmCondH) {
    LogLine("RKGetConditionAsString").Handle("prmCondH", prmCondH).Write();
    // The caller keeps the text until its own next call; other threads have their own.
    thread_local std::string text;
    // The buffer outlives the call, so without this an unknown handle would return the text of the
    // thread's previous call.
    text.clear();
    TCPtr<APICondition> condition = FindObject<APICondition>(prmCondH);
    if (condition) {
        try {
            // The readable text dies at the end of this block. Its characters are copied into the
            // thread's buffer, because a pointer into it would dangle after the return.
            TCString readable = condition->GetText();
            text.assign(readable.CStr(), readable.Length());
        } catch (const TCException&) {
            // too large to write: the empty text
        }
    }
    return text.c_str();
}

RKCONDITION_HDL RKMakeNewConditionFromString(const char* prmValidConditionString) {
    TCPtr<APICondition> condition;
    // The condition exists before its text is read, so a failed reading has to release it again
    // and leaves the result at 0.
    APICondition::Create(condition);
    RKCONDITION_HDL result = 0;
    if (condition) {
        // The application's text is read whole: a text partly understood would give a
        // condition wider than the one meant.
        if (condition->SetFromString(prmValidConditionString, true) == APIResult::kSuccess)
            result = condition->GetHandle();
        else
            condition->Release();
    }
    LogLine("RKMakeNewConditionFromString")
        .Text("prmValidConditionString", prmValidConditionString)
        .Handle("retHdl", result)
        .Write();
    return result;
}

// The copy is returned under a handle of its own. The source is not released here, so the caller
// still has that handle to release.
RKCONDITION_HDL RKCloneCondition(RKCONDITION_HDL prmSourceCondH) {
    TCPtr<APICondition> source = FindObject<APICondition>(prmSourceCondH);
    RKCONDITION_HDL result = 0;
    if (source) {
        TCPtr<APICondition> copy;
        source->Clone(copy);
        if (copy) result = copy->GetHandle();
    }
    LogLine("RKCloneCondition").Handle("prmSourceCondH", prmSourceCondH).Handle("retHdl", result).Write();
    return result;
}

void RKReleaseCondition(RKCONDITION_HDL prmCondH) {
    LogLine("RKReleaseCondition").Handle("prmCondH", prmCondH).Write();
    TCPtr<APICondition> condition = FindObject<APICondition>(prmCondH);
    // There is no status to return, so a handle that names no condition is passed over and leaves
    // just its log line.
    if (condition) condition->Release();
}

}  // extern "C"
