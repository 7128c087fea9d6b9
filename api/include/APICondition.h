#pragma once
// A search condition as the application builds it through handles: one node
// (a comparison, or a text read into a condition) plus AND and OR operands.
// Compiling merges the compiled operands into the node. Operands form a graph
// without cycles: a combination that would make a condition an operand of
// itself is refused. An operand may be shared; compiling, releasing and
// cloning visit each distinct condition once, and the texts write a shared
// operand once for every place it stands in, up to TCCondition's limit.
#include <atomic>
#include <mutex>
#include <vector>

#include "APIRegistry.h"
#include "RavikAPI.h"
#include "TCString.h"

class TCCondition;

class APICondition : public APIRegistered<APICondition, rk::platform::HandleSeries::Condition> {
public:
    APICondition();
    ~APICondition() override;

    // A new registered condition.
    static void Create(TCPtr<APICondition>& prmConditionOut);

    // Removes this condition's handle, then releases every AND and every OR operand
    // the same way, depth first; a shared operand once.
    void Release();

    // The node with every operand merged in; compiled once until an operand is added.
    const TCCondition& Compile();
    // The readable text (compiles first).
    TCString GetText();
    // The serialised text sent to the server (compiles first).
    TCString GetSerialisedText();

    // AND: extends this condition in place (the result is this condition) unless it
    // has OR operands; then a new condition with both as AND operands. OR mirrors it.
    // The result is empty when the combination would form a cycle.
    void MakeAND(TCPtr<APICondition>& prmResultOut, const TCPtr<APICondition>& prmOther);
    void MakeOR(TCPtr<APICondition>& prmResultOut, const TCPtr<APICondition>& prmOther);
    // A registered copy of the whole graph; every condition of the copy has a new handle,
    // and an operand shared in the source is shared in the copy.
    void Clone(TCPtr<APICondition>& prmCopyOut);

    // Builds the node from a comparison. A foreign key -1 or a date-time 0 rewrites the
    // caller's value to the text "NULL" first. Unknown operators and types leave the node empty.
    void SetComparison(const char* prmFieldNameP, int32_t prmOperator, RecordField* prmValueP, bool prmPattern);
    // Reads the text into the node: 0, or -2 when it cannot be read. prmWholeText:
    // a readable text must be understood whole (TCCondition::FromWholeString).
    int32_t SetFromString(const char* prmTextP, bool prmWholeText);

    size_t GetAndOperandCount() const { return itsAndOperands.size(); }
    size_t GetOrOperandCount() const { return itsOrOperands.size(); }
    bool IsCompiled() const { return itsCompiled; }

    // Operator codes of SetComparison.
    enum : int32_t { kLess = 0, kLessEqual = 1, kEqual = 2, kNotEqual = 3, kGreaterEqual = 4, kGreater = 5 };

private:
    using Operands = std::vector<TCPtr<APICondition>>;

    // True when prmTargetP is this condition or one of its operands, at any depth.
    // A target that is no condition's operand is answered without a walk.
    bool Reaches(const APICondition* prmTargetP) const;
    void Combine(TCPtr<APICondition>& prmResultOut, const TCPtr<APICondition>& prmOther, bool prmAnd);
    // Appends an operand that cannot form a cycle.
    void Hold(Operands& prmList, const TCPtr<APICondition>& prmOperand);
    // Moves both operand lists to the end of prmOut.
    void TakeOperands(Operands& prmOut);
    // This condition and each distinct operand at any depth, once, in the order of a
    // depth-first walk.
    std::vector<APICondition*> Distinct();

    TCPtr<TCCondition> itsNode;     // compiled node: the own part plus the operands
    TCPtr<TCCondition> itsOwnNode;  // the comparison or the text read, without operands
    Operands itsAndOperands;
    Operands itsOrOperands;
    bool itsCompiled = false;
    // How many operand lists hold this condition.
    std::atomic<uint32_t> itsHolderCount{0};
};
