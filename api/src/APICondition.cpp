/*
 * Builds filter conditions as a graph: each condition has a comparison of its own plus lists of
 * AND and OR operands, which other conditions may share. MakeAND and MakeOR only link conditions;
 * Compile later merges comparison and operands into one TCCondition, from which the texts are
 * made. itsCompiled tells whether that result can be reused, and a change to a condition's
 * comparison or operands clears it. Combine keeps the graph free of cycles, which Compile needs in
 * order to finish. The walks use explicit stacks, so a deep combination doesn't exhaust the call
 * stack.
 */
#include "APICondition.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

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

// SetComparison uses the operator code as index, so the three tables must keep the order of the
// codes. The element type picks the matching overload of each setter.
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

// itsOwnNode holds the condition's own comparison, itsNode the merged result. Keeping them apart
// lets a compilation start again from the unmerged comparison.
APICondition::APICondition() : Registered(NextHandle()), itsNode(new TCCondition), itsOwnNode(new TCCondition) {}

// Operands that only this condition holds are taken apart here, one at a time:
// a deep combination would otherwise be destroyed by one nested call per level.
APICondition::~APICondition() {
    Operands pending;
    TakeOperands(pending);
    while (!pending.empty()) {
        TCPtr<APICondition> operand = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means that the local pointer is the last holder, so the operand dies at the
        // end of this pass. Its operands are moved to the list first, and its own destructor then
        // finds nothing to take. An operand held elsewhere keeps its operands.
        if (operand->GetCount() == 1) operand->TakeOperands(pending);
    }
}

void APICondition::TakeOperands(Operands& prmOut) {
    for (Operands* listP : {&itsAndOperands, &itsOrOperands}) {
        for (TCPtr<APICondition>& operand : *listP) {
            // Undoes the increment made by Hold. The count is the number of list entries naming
            // this operand, and Reaches relies on it.
            operand->itsHolderCount.fetch_sub(1, std::memory_order_relaxed);
            prmOut.push_back(std::move(operand));
        }
        listP->clear();
    }
}

void APICondition::Hold(Operands& prmList, const TCPtr<APICondition>& prmOperand) {
    prmOperand->itsHolderCount.fetch_add(1, std::memory_order_relaxed);
    prmList.push_back(prmOperand);
    itsCompiled = false;  // the next compilation merges every operand anew
}

void APICondition::Create(TCPtr<APICondition>& prmConditionOut) {
    prmConditionOut = new APICondition;
    Publish(prmConditionOut);
}

// Lists this condition and everything below it, each once even when shared. Operands are pushed in
// reverse, OR before AND, so that they come off the stack in their natural order: with AND
// operands a, b and OR operand c, all leaves, the result is this, a, b, c.
std::vector<APICondition*> APICondition::Distinct() {
    std::unordered_set<const APICondition*> seen{this};
    std::vector<APICondition*> pending{this};
    std::vector<APICondition*> order;
    while (!pending.empty()) {
        APICondition* currentP = pending.back();
        pending.pop_back();
        order.push_back(currentP);
        for (const Operands* listP : {&currentP->itsOrOperands, &currentP->itsAndOperands}) {
            for (auto operand = listP->rbegin(); operand != listP->rend(); ++operand) {
                if (seen.insert(operand->Get()).second) pending.push_back(operand->Get());
            }
        }
    }
    return order;
}

void APICondition::Release() {
    TCPtr<APICondition> keepAlive(this);
    // Unregisters the whole graph below this condition, including operands that other conditions
    // share. The raw pointers stay valid during the loop because keepAlive holds this condition
    // and the operand lists hold the rest.
    for (APICondition* conditionP : Distinct()) conditionP->UnregisterSelf();
}

// Operands first, each distinct one once; a compiled operand is taken as it is.
const TCCondition& APICondition::Compile() {
    // Each entry is a condition and the index of its next operand to visit; a condition is merged
    // once its index has passed its last operand.
    std::vector<std::pair<APICondition*, size_t>> stack;
    if (!itsCompiled) stack.emplace_back(this, 0);
    while (!stack.empty()) {
        APICondition& condition = *stack.back().first;
        size_t& next = stack.back().second;
        size_t andCount = condition.itsAndOperands.size();
        // The index runs through the AND operands and on into the OR operands: with two ANDs and
        // one OR, index 2 is the first OR.
        if (next < andCount + condition.itsOrOperands.size()) {
            APICondition* operandP = next < andCount ? condition.itsAndOperands[next].Get()
                                                     : condition.itsOrOperands[next - andCount].Get();
            // Must come before emplace_back, which may reallocate the stack and leave this
            // reference dangling.
            ++next;
            if (!operandP->itsCompiled) stack.emplace_back(operandP, 0);
            continue;
        }
        *condition.itsNode = *condition.itsOwnNode;
        // itsNode has just been reset to the own comparison, so operands merged by an earlier
        // compilation aren't added twice. ANDs are merged before ORs, which is why Combine doesn't
        // mix the two in one condition.
        for (const TCPtr<APICondition>& operand : condition.itsAndOperands)
            condition.itsNode->AddAnd(*operand->itsNode);
        for (const TCPtr<APICondition>& operand : condition.itsOrOperands) condition.itsNode->AddOr(*operand->itsNode);
        condition.itsCompiled = true;
        stack.pop_back();
    }
    return *itsNode;
}

TCString APICondition::GetText() { return Compile().ToString(false); }

TCString APICondition::GetSerialisedText() { return Compile().ToString(true); }

bool APICondition::Reaches(const APICondition* prmTargetP) const {
    if (prmTargetP == this) return true;
    // A condition that no list holds can't be reached from another one, which spares the walk in
    // the common case.
    if (prmTargetP->itsHolderCount.load(std::memory_order_relaxed) == 0) return false;
    std::unordered_set<const APICondition*> visited;
    std::vector<const APICondition*> pending{this};
    while (!pending.empty()) {
        const APICondition* currentP = pending.back();
        pending.pop_back();
        if (currentP == prmTargetP) return true;
        // A shared operand may be pushed several times but is expanded once.
        if (!visited.insert(currentP).second) continue;
        for (const TCPtr<APICondition>& operand : currentP->itsAndOperands) pending.push_back(operand.Get());
        for (const TCPtr<APICondition>& operand : currentP->itsOrOperands) pending.push_back(operand.Get());
    }
    return false;
}

// Returns this condition, extended in place, or a new one, depending on the operands already
// there. The result is empty when the other condition is missing or would close a cycle.
void APICondition::Combine(TCPtr<APICondition>& prmResultOut, const TCPtr<APICondition>& prmOther, bool prmAnd) {
    prmResultOut.Release();
    // The other condition must not reach this one, or this one would become its own operand.
    if (!prmOther || prmOther->Reaches(this)) return;
    Operands& sameKind = prmAnd ? itsAndOperands : itsOrOperands;
    const Operands& otherKind = prmAnd ? itsOrOperands : itsAndOperands;
    // a AND b AND c stays in one condition: a with the operands b and c. Adding OR d to that makes
    // a new condition with the OR operands a and d, because ANDs and ORs in one condition would
    // lose the order in which they were combined.
    if (otherKind.empty()) {
        Hold(sameKind, prmOther);
        prmResultOut = this;
        return;
    }
    // A new condition: nothing reaches it yet.
    TCPtr<APICondition> combined;
    Create(combined);
    Operands& combinedList = prmAnd ? combined->itsAndOperands : combined->itsOrOperands;
    combined->Hold(combinedList, TCPtr<APICondition>(this));
    combined->Hold(combinedList, prmOther);
    prmResultOut = combined;
}

void APICondition::MakeAND(TCPtr<APICondition>& prmResultOut, const TCPtr<APICondition>& prmOther) {
    Combine(prmResultOut, prmOther, true);
}

void APICondition::MakeOR(TCPtr<APICondition>& prmResultOut, const TCPtr<APICondition>& prmOther) {
    Combine(prmResultOut, prmOther, false);
}

// Copies are made in the order of a depth-first walk, then linked as the sources are.
void APICondition::Clone(TCPtr<APICondition>& prmCopyOut) {
    // Every copy must exist before linking starts, since a condition's operands come later in the
    // list. The map also keeps sharing intact: an operand held twice in the source becomes one
    // copy held twice.
    std::vector<APICondition*> sources = Distinct();
    std::unordered_map<const APICondition*, TCPtr<APICondition>> copies;
    for (APICondition* sourceP : sources) {
        TCPtr<APICondition>& copy = copies[sourceP];
        Create(copy);
        *copy->itsOwnNode = *sourceP->itsOwnNode;
        *copy->itsNode = *sourceP->itsNode;
    }
    for (APICondition* sourceP : sources) {
        APICondition& copy = *copies[sourceP];
        for (const TCPtr<APICondition>& operand : sourceP->itsAndOperands)
            copy.Hold(copy.itsAndOperands, copies[operand.Get()]);
        for (const TCPtr<APICondition>& operand : sourceP->itsOrOperands)
            copy.Hold(copy.itsOrOperands, copies[operand.Get()]);
        // Set last because Hold clears the flag; the merged node copied above then serves without
        // another compilation.
        copy.itsCompiled = sourceP->itsCompiled;
    }
    prmCopyOut = copies[this];
}

void APICondition::SetComparison(const char* prmFieldNameP, int32_t prmOperator, RecordField* prmValueP,
                                 bool prmPattern) {
    if (prmValueP == nullptr) return;
    // A foreign key of -1 and a date of 0 stand for no value and are compared as the text NULL.
    // The caller's own field is rewritten, even if the operator is refused below.
    if ((prmValueP->valueType == RK_TYPE_FOREIGN_KEY && prmValueP->value.longVal == -1) ||
        (prmValueP->valueType == RK_TYPE_DATETIME && prmValueP->value.longVal == 0)) {
        prmValueP->valueType = RK_TYPE_STRING;
        prmValueP->value.stringVal = "NULL";
    }
    // Also keeps the index into the setter tables within bounds.
    if (prmOperator < kLess || prmOperator > kGreater) return;

    const size_t setter = static_cast<size_t>(prmOperator);
    // Built aside, so a value type that builds nothing leaves the condition unchanged.
    TCCondition node{TCString(prmFieldNameP)};
    switch (prmValueP->valueType) {
        case RK_TYPE_RECORD_ID:
        case RK_TYPE_BOOLEAN:
        case RK_TYPE_INTEGER:
        case RK_TYPE_DURATION:
        case RK_TYPE_ULONG:
        case RK_TYPE_LONG:
        case RK_TYPE_ENUM:
        case RK_TYPE_FOREIGN_KEY: (node.*kIntegerSetters[setter])(prmValueP->value.longVal); break;
        case RK_TYPE_DOUBLE:
        case RK_TYPE_DOUBLE2: (node.*kDoubleSetters[setter])(prmValueP->value.doubleVal); break;
        case RK_TYPE_DATETIME: (node.*kDateSetters[setter])(TCDateTime(prmValueP->value.longVal)); break;
        case RK_TYPE_STRING: {
            const char* textP = prmValueP->value.stringVal != nullptr ? prmValueP->value.stringVal : "";
            // Text can be compared as such, or as a pattern, just for equality. For the ordering
            // operators it is read as a date in the form of kDateTimeForm.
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
        default: return;  // conditions, NULL, lists and unknown types build nothing
    }
    *itsOwnNode = node;
    itsCompiled = false;
}

int32_t APICondition::SetFromString(const char* prmTextP, bool prmWholeText) {
    if (prmTextP == nullptr) return APIResult::kUndefinedError;
    // Cleared before reading, so that even a failed read leads to a new compilation. The operands
    // stay linked.
    itsCompiled = false;
    const TCString text(prmTextP);
    const bool read = prmWholeText ? itsOwnNode->FromWholeString(text) : itsOwnNode->FromString(text);
    return read ? APIResult::kSuccess : APIResult::kUndefinedError;
}
