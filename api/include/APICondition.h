#pragma once
// A search condition as the application builds it through handles: one node
// (a comparison, or a text read into a condition) plus AND and OR operands.
// Compiling merges the compiled operands into the node. Operands form a graph
// without cycles: a combination that would make a condition an operand of
// itself is refused.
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
    // the same way, depth first.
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
    // A registered copy of the whole tree; every condition of the copy has a new handle.
    void Clone(TCPtr<APICondition>& prmCopyOut);

    // Builds the node from a comparison. A foreign key -1 or a date-time 0 rewrites the
    // caller's value to the text "NULL" first. Unknown operators and types leave the node empty.
    void SetComparison(const char* prmFieldNameP, int32_t prmOperator, RecordField* prmValueP, bool prmPattern);
    // Reads the text into the node: 0, or -2 when it cannot be read.
    int32_t SetFromString(const char* prmTextP);

    size_t GetAndOperandCount() const { return itsAndOperands.size(); }
    size_t GetOrOperandCount() const { return itsOrOperands.size(); }
    bool IsCompiled() const { return itsCompiled; }

    // Operator codes of SetComparison.
    enum : int32_t { kLess = 0, kLessEqual = 1, kEqual = 2, kNotEqual = 3, kGreaterEqual = 4, kGreater = 5 };

private:
    // True when prmTargetP is this condition or one of its operands, at any depth.
    bool Reaches(const APICondition* prmTargetP) const;
    bool AddOperand(std::vector<TCPtr<APICondition>>& prmList, const TCPtr<APICondition>& prmOther);

    TCPtr<TCCondition> itsNode;      // compiled node: the own part plus the operands
    TCPtr<TCCondition> itsOwnNode;   // the comparison or the text read, without operands
    std::vector<TCPtr<APICondition>> itsAndOperands;
    std::vector<TCPtr<APICondition>> itsOrOperands;
    bool itsCompiled = false;
};
