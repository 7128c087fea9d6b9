#include "APICondition.h"

#include <unordered_set>

#include "APIManager.h"
#include "APIResultCodes.h"
#include "TCCondition.h"
#include "TCDateTime.h"

namespace {

constexpr const char* kDateTimeForm = "%Y/%m/%d %H:%M:%S";

// The setters of a comparison, by operator code (less, less or equal, equal,
// not equal, greater or equal, greater).
template <class Value>
using Setter = TCCondition& (TCCondition::*)(Value);

constexpr Setter<int32_t> kIntegerSetters[] = {&TCCondition::SetLess,         &TCCondition::SetLessEqual,
                                               &TCCondition::SetEqual,        &TCCondition::SetNotEqual,
                                               &TCCondition::SetGreaterEqual, &TCCondition::SetGreater};
constexpr Setter<double> kDoubleSetters[] = {&TCCondition::SetLess,         &TCCondition::SetLessEqual,
                                             &TCCondition::SetEqual,        &TCCondition::SetNotEqual,
                                             &TCCondition::SetGreaterEqual, &TCCondition::SetGreater};
constexpr Setter<const TCDateTime&> kDateSetters[] = {&TCCondition::SetLess,         &TCCondition::SetLessEqual,
                                                      &TCCondition::SetEqual,        &TCCondition::SetNotEqual,
                                                      &TCCondition::SetGreaterEqual, &TCCondition::SetGreater};

}  // namespace

APICondition::APICondition()
    : Registered(NextHandle()), itsNode(new TCCondition), itsOwnNode(new TCCondition) {}

APICondition::~APICondition() = default;

void APICondition::Create(TCPtr<APICondition>& prmConditionOut) {
    prmConditionOut = new APICondition;
    prmConditionOut->InsertSelf();
}

void APICondition::Release() {
    TCPtr<APICondition> keepAlive(this);
    UnregisterSelf();
    for (const TCPtr<APICondition>& operand : itsAndOperands) operand->Release();
    for (const TCPtr<APICondition>& operand : itsOrOperands) operand->Release();
}

const TCCondition& APICondition::Compile() {
    if (itsCompiled) return *itsNode;
    itsCompiled = true;
    *itsNode = *itsOwnNode;
    for (const TCPtr<APICondition>& operand : itsAndOperands) itsNode->AddAnd(operand->Compile());
    for (const TCPtr<APICondition>& operand : itsOrOperands) itsNode->AddOr(operand->Compile());
    return *itsNode;
}

TCString APICondition::GetText() { return Compile().ToString(false); }

TCString APICondition::GetSerialisedText() { return Compile().ToString(true); }

bool APICondition::Reaches(const APICondition* prmTargetP) const {
    std::unordered_set<const APICondition*> visited;
    std::vector<const APICondition*> pending{this};
    while (!pending.empty()) {
        const APICondition* currentP = pending.back();
        pending.pop_back();
        if (currentP == prmTargetP) return true;
        if (!visited.insert(currentP).second) continue;
        for (const TCPtr<APICondition>& operand : currentP->itsAndOperands) pending.push_back(operand.Get());
        for (const TCPtr<APICondition>& operand : currentP->itsOrOperands) pending.push_back(operand.Get());
    }
    return false;
}

bool APICondition::AddOperand(std::vector<TCPtr<APICondition>>& prmList, const TCPtr<APICondition>& prmOther) {
    // The other condition must not reach this one, or this one would become its own operand.
    if (!prmOther || prmOther->Reaches(this)) return false;
    prmList.push_back(prmOther);
    itsCompiled = false;  // the next compilation merges every operand anew
    return true;
}

void APICondition::MakeAND(TCPtr<APICondition>& prmResultOut, const TCPtr<APICondition>& prmOther) {
    prmResultOut.Release();
    if (!prmOther || prmOther->Reaches(this)) return;
    if (itsOrOperands.empty()) {
        if (AddOperand(itsAndOperands, prmOther)) prmResultOut = this;
        return;
    }
    TCPtr<APICondition> combined;
    Create(combined);
    combined->AddOperand(combined->itsAndOperands, TCPtr<APICondition>(this));
    combined->AddOperand(combined->itsAndOperands, prmOther);
    prmResultOut = combined;
}

void APICondition::MakeOR(TCPtr<APICondition>& prmResultOut, const TCPtr<APICondition>& prmOther) {
    prmResultOut.Release();
    if (!prmOther || prmOther->Reaches(this)) return;
    if (itsAndOperands.empty()) {
        if (AddOperand(itsOrOperands, prmOther)) prmResultOut = this;
        return;
    }
    TCPtr<APICondition> combined;
    Create(combined);
    combined->AddOperand(combined->itsOrOperands, TCPtr<APICondition>(this));
    combined->AddOperand(combined->itsOrOperands, prmOther);
    prmResultOut = combined;
}

void APICondition::Clone(TCPtr<APICondition>& prmCopyOut) {
    TCPtr<APICondition> copy;
    Create(copy);
    *copy->itsOwnNode = *itsOwnNode;
    *copy->itsNode = *itsNode;
    copy->itsCompiled = itsCompiled;
    for (const TCPtr<APICondition>& operand : itsAndOperands) {
        TCPtr<APICondition> operandCopy;
        operand->Clone(operandCopy);
        copy->itsAndOperands.push_back(operandCopy);
    }
    for (const TCPtr<APICondition>& operand : itsOrOperands) {
        TCPtr<APICondition> operandCopy;
        operand->Clone(operandCopy);
        copy->itsOrOperands.push_back(operandCopy);
    }
    prmCopyOut = copy;
}

void APICondition::SetComparison(const char* prmFieldNameP, int32_t prmOperator, RecordField* prmValueP,
                                 bool prmPattern) {
    if (prmValueP == nullptr) return;
    if ((prmValueP->valueType == RK_TYPE_FOREIGN_KEY && prmValueP->value.longVal == -1) ||
        (prmValueP->valueType == RK_TYPE_DATETIME && prmValueP->value.longVal == 0)) {
        prmValueP->valueType = RK_TYPE_STRING;
        prmValueP->value.stringVal = "NULL";
    }
    if (prmOperator < kLess || prmOperator > kGreater) return;

    const size_t setter = static_cast<size_t>(prmOperator);
    TCCondition node{TCString(prmFieldNameP)};
    switch (prmValueP->valueType) {
        case RK_TYPE_RECORD_ID:
        case RK_TYPE_BOOLEAN:
        case RK_TYPE_INTEGER:
        case RK_TYPE_DURATION:
        case RK_TYPE_ULONG:
        case RK_TYPE_LONG:
        case RK_TYPE_ENUM:
        case RK_TYPE_FOREIGN_KEY:
            (node.*kIntegerSetters[setter])(prmValueP->value.longVal);
            break;
        case RK_TYPE_DOUBLE:
        case RK_TYPE_DOUBLE2:
            (node.*kDoubleSetters[setter])(prmValueP->value.doubleVal);
            break;
        case RK_TYPE_DATETIME:
            (node.*kDateSetters[setter])(TCDateTime(prmValueP->value.longVal));
            break;
        case RK_TYPE_STRING: {
            const char* textP = prmValueP->value.stringVal != nullptr ? prmValueP->value.stringVal : "";
            if (prmOperator == kEqual || prmOperator == kNotEqual) {
                if (prmPattern) {
                    prmOperator == kEqual ? node.SetMatch(textP) : node.SetNoMatch(textP);
                } else {
                    prmOperator == kEqual ? node.SetEqual(textP) : node.SetNotEqual(textP);
                }
            } else {
                (node.*kDateSetters[setter])(TCDateTime(textP, kDateTimeForm));
            }
            break;
        }
        default:
            return;  // conditions, NULL, lists and unknown types build nothing
    }
    *itsOwnNode = node;
    itsCompiled = false;
}

int32_t APICondition::SetFromString(const char* prmTextP) {
    if (prmTextP == nullptr) return APIResult::kUndefinedError;
    itsCompiled = false;
    return itsOwnNode->FromString(TCString(prmTextP)) ? APIResult::kSuccess : APIResult::kUndefinedError;
}
