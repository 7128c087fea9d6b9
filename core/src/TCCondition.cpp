/*
 * Holds one node of a condition tree: a field, an operator, a typed value, and lists of child
 * nodes joined by AND and OR. A node is filled either from text tokens, where the pattern flag
 * raised by SetOperator is handed on to SetValue, or by the typed setters, which fix operator and
 * value type before storing the value. Pattern text is compiled as soon as it is stored, and
 * Matches runs the compiled form and lets the operator decide the result. The Append methods turn
 * a node back into text. Copied nodes share their children and compiled pattern through counted
 * pointers.
 */
#include "TCCondition.h"

#include <cstring>

#include "TCConditionFormat.h"

using rk::core::detail::FormatDate;
using rk::core::detail::FormatInteger;
using rk::core::detail::FormatNumber;
using rk::core::detail::ParseNumber;

namespace {

// Accepts digits and dots only, so "-5" and "1e3" are not numbers here and SetValue keeps them as
// text.
bool IsNumberText(const TCString& prmText) {
    if (prmText.IsEmpty()) {
        return false;
    }
    for (const char* c = prmText.CStr(); *c != '\0'; ++c) {
        if (!((*c >= '0' && *c <= '9') || *c == '.')) {
            return false;
        }
    }
    return true;
}

// Patterns print as % and /=, the same tokens that SetOperator reads as pattern operators, so the
// written text keeps them apart from plain = and !=.
const char* ReadableOperator(int32_t prmOperator, int32_t prmValueType) {
    bool pattern = prmValueType == TCValuePattern;
    switch (prmOperator) {
        case TCOpLess: return " < ";
        case TCOpLessEqual: return " <= ";
        case TCOpEqual: return pattern ? " % " : " = ";
        case TCOpNotEqual: return pattern ? " /= " : " != ";
        case TCOpGreaterEqual: return " >= ";
        case TCOpGreater: return " > ";
        default: return "";
    }
}

}  // namespace

TCCondition::TCCondition() = default;

TCCondition::TCCondition(const TCString& prmField) : itsField(prmField) {}

// The TCLetter base is default-constructed, so nothing it holds is taken from the other node.
TCCondition::TCCondition(const TCCondition& prmOther) : TCLetter() { TCCondition::Assign(prmOther); }

// Children that only this node holds are taken apart here, one at a time: a
// chain read from a long text would otherwise be destroyed by one nested
// call per node.
TCCondition::~TCCondition() {
    List pending;
    TakeChildren(pending);
    while (!pending.empty()) {
        TCPtr<TCCondition> node = std::move(pending.back());
        pending.pop_back();
        // The entry has already left the list, so a count of 1 means that node is the last holder.
        // For a chain A, B, C, destroying A queues B; B hands C to the queue and dies childless,
        // then C follows, so the depth stays constant. A child with another holder keeps its own
        // children, which that holder still needs.
        if (node && node->GetCount() == 1) {
            node->TakeChildren(pending);
        }
    }
}

void TCCondition::TakeChildren(List& prmOut) {
    for (List* list : {&itsAndList, &itsOrList}) {
        for (TCPtr<TCCondition>& child : *list) {
            prmOut.push_back(std::move(child));
        }
        // The moved-from entries must go too, so that the node's own destructor finds no children
        // left.
        list->clear();
    }
}

TCCondition& TCCondition::operator=(const TCCondition& prmOther) {
    Assign(prmOther);
    return *this;
}

TCPtr<TCCondition> TCCondition::NewEmpty() const { return TCPtr<TCCondition>(new TCCondition()); }

// The name is stored even when empty; the result only reports whether there is one.
bool TCCondition::SetField(const TCString& prmName) {
    itsField = prmName;
    return !itsField.IsEmpty();
}

// The flag is only ever raised, so the caller must set it to false beforehand. "%" gives TCOpEqual
// and "/=" gives TCOpNotEqual, both with the flag raised. An unknown token leaves the earlier
// operator in place, so the result tells whether the node has an operator, not whether this token
// was known.
bool TCCondition::SetOperator(bool& prmIsPattern, const TCString& prmToken) {
    struct Entry {
        const char* token;
        int32_t code;
        bool pattern;
    };
    static const Entry entries[] = {
        {"=", TCOpEqual, false},     {"%", TCOpEqual, true},          {"/=", TCOpNotEqual, true},
        {"!=", TCOpNotEqual, false}, {">=", TCOpGreaterEqual, false}, {"<=", TCOpLessEqual, false},
        {"<", TCOpLess, false},      {">", TCOpGreater, false},
    };
    for (const Entry& entry : entries) {
        if (prmToken.Equals(entry.token)) {
            itsOperator = entry.code;
            if (entry.pattern) {
                prmIsPattern = true;
            }
            break;
        }
    }
    return itsOperator != TCOpNone;
}

bool TCCondition::SetValue(bool prmIsPattern, const TCString& prmText) {
    // This test sees the raw text, before the quotes are trimmed: 12 becomes a number, while "12"
    // in quotes stays text.
    if (IsNumberText(prmText)) {
        itsValueType = TCValueNumber;
        itsValueNumber = ParseNumber(prmText.CStr());
        return true;
    }
    TCString text(prmText);
    text.TrimLeft("\" \t");
    text.TrimRight("\" \t");
    itsValueText = text;
    itsValueType = TCValueText;
    if (prmIsPattern) {
        itsValueType = TCValuePattern;
        // Compiles from itsValueText, which must therefore be set first.
        CompilePattern();
    }
    return true;
}

bool TCCondition::IsValid() const { return true; }

void TCCondition::AppendField(TCString& prmOut) const { prmOut += itsField; }

void TCCondition::AppendOperator(TCString& prmOut) const { prmOut += ReadableOperator(itsOperator, itsValueType); }

// Numbers and dates are formatted from itsValueNumber, because SetValue leaves itsValueText
// untouched for a number. Text gets back the quotes that SetValue trimmed.
void TCCondition::AppendValue(TCString& prmOut) const {
    switch (itsValueType) {
        case TCValueText:
        case TCValuePattern:
            prmOut += '"';
            prmOut += itsValueText;
            prmOut += '"';
            break;
        case TCValueNumber: prmOut += FormatNumber(itsValueNumber); break;
        case TCValueDate: prmOut += FormatDate(itsValueNumber); break;
        default: break;
    }
}

// The lists are copied as pointers: adding a child to one node does not affect the other, but a
// change inside a shared child shows in both.
void TCCondition::Assign(const TCCondition& prmOther) {
    if (&prmOther == this) {
        return;
    }
    itsOperator = prmOther.itsOperator;
    itsField = prmOther.itsField;
    itsValueText = prmOther.itsValueText;
    itsValueNumber = prmOther.itsValueNumber;
    itsValueType = prmOther.itsValueType;
    itsAndList = prmOther.itsAndList;
    itsOrList = prmOther.itsOrList;
    itsPattern = prmOther.itsPattern;
}

// The value is stored in either case; false is also the result when no validation was asked for.
// The value type is left to the caller, as SetComparison sets it.
bool TCCondition::SetNumberValue(int32_t prmValue, bool prmValidate) {
    itsValueNumber = prmValue;
    itsValueText = FormatInteger(prmValue);
    return prmValidate && IsValid();
}

bool TCCondition::SetNumberValue(double prmValue, bool prmValidate) {
    itsValueNumber = prmValue;
    itsValueText = FormatNumber(prmValue);
    return prmValidate && IsValid();
}

bool TCCondition::SetTextValue(const TCString& prmValue, bool prmValidate) {
    itsValueText = prmValue;
    return prmValidate && IsValid();
}

bool TCCondition::SetDateValue(const TCDateTime& prmValue, bool prmValidate) {
    itsValueNumber = prmValue.GetSeconds();
    itsValueText = FormatDate(itsValueNumber);
    return prmValidate && IsValid();
}

TCCondition& TCCondition::SetComparison(int32_t prmOperator, int32_t prmValueType) {
    itsOperator = prmOperator;
    itsValueType = prmValueType;
    return *this;
}

// Each use defines three overloads. The date one sets TCValueDate, so that AppendValue prints the
// stored seconds as a date and not as a plain number.
#define RK_CONDITION_COMPARISONS(Name, Code)                               \
    TCCondition& TCCondition::Name(int32_t prmValue) {                     \
        SetComparison(Code, TCValueNumber).SetNumberValue(prmValue, true); \
        return *this;                                                      \
    }                                                                      \
    TCCondition& TCCondition::Name(double prmValue) {                      \
        SetComparison(Code, TCValueNumber).SetNumberValue(prmValue, true); \
        return *this;                                                      \
    }                                                                      \
    TCCondition& TCCondition::Name(const TCDateTime& prmValue) {           \
        SetComparison(Code, TCValueDate).SetDateValue(prmValue, true);     \
        return *this;                                                      \
    }

RK_CONDITION_COMPARISONS(SetEqual, TCOpEqual)
RK_CONDITION_COMPARISONS(SetNotEqual, TCOpNotEqual)
RK_CONDITION_COMPARISONS(SetGreaterEqual, TCOpGreaterEqual)
RK_CONDITION_COMPARISONS(SetLessEqual, TCOpLessEqual)
RK_CONDITION_COMPARISONS(SetGreater, TCOpGreater)
RK_CONDITION_COMPARISONS(SetLess, TCOpLess)
#undef RK_CONDITION_COMPARISONS

TCCondition& TCCondition::SetTextComparison(int32_t prmOperator, int32_t prmValueType, const TCString& prmText) {
    SetComparison(prmOperator, prmValueType).SetTextValue(prmText, true);
    if (prmValueType == TCValuePattern) {
        CompilePattern();
    }
    return *this;
}

TCCondition& TCCondition::SetEqual(const char* prmText) {
    return SetTextComparison(TCOpEqual, TCValueText, TCString(prmText));
}

TCCondition& TCCondition::SetEqual(const TCString& prmText) {
    return SetTextComparison(TCOpEqual, TCValueText, prmText);
}

TCCondition& TCCondition::SetNotEqual(const char* prmText) {
    return SetTextComparison(TCOpNotEqual, TCValueText, TCString(prmText));
}

TCCondition& TCCondition::SetNotEqual(const TCString& prmText) {
    return SetTextComparison(TCOpNotEqual, TCValueText, prmText);
}

// A match shares its operator code with equality; only the value type TCValuePattern tells them
// apart.
TCCondition& TCCondition::SetMatch(const char* prmPattern) {
    return SetTextComparison(TCOpEqual, TCValuePattern, TCString(prmPattern));
}

TCCondition& TCCondition::SetMatch(const TCString& prmPattern) {
    return SetTextComparison(TCOpEqual, TCValuePattern, prmPattern);
}

TCCondition& TCCondition::SetNoMatch(const char* prmPattern) {
    return SetTextComparison(TCOpNotEqual, TCValuePattern, TCString(prmPattern));
}

TCCondition& TCCondition::SetNoMatch(const TCString& prmPattern) {
    return SetTextComparison(TCOpNotEqual, TCValuePattern, prmPattern);
}

// The child is a new node, so later changes to the argument's own field or value do not reach it.
// As the copy is made before the list grows, adding a node to itself creates no cycle.
TCCondition& TCCondition::AddAnd(const TCCondition& prmOther) {
    TCPtr<TCCondition> copy = NewEmpty();
    copy->Assign(prmOther);
    itsAndList.push_back(copy);
    return *this;
}

TCCondition& TCCondition::AddOr(const TCCondition& prmOther) {
    TCPtr<TCCondition> copy = NewEmpty();
    copy->Assign(prmOther);
    itsOrList.push_back(copy);
    return *this;
}

void TCCondition::ClearAnd() { itsAndList.clear(); }

void TCCondition::ClearOr() { itsOrList.clear(); }

// Must run again whenever the pattern text changes; SetTextValue alone leaves the old compiled
// pattern in place.
void TCCondition::CompilePattern() {
    TCRegExMbParser parser(itsValueText.CStr());
    itsPattern = new TCRegEx(parser.ParseRegEx(), false);
}

// Null text is matched as an empty string. Without a compiled pattern the outcome counts as
// unmatched, which TCOpNotEqual turns into true.
bool TCCondition::Matches(const char* prmText) const {
    return MatchResult(itsPattern && itsPattern->RegExMatchMb(prmText != nullptr ? prmText : ""));
}

bool TCCondition::Matches(const TCLocaleString& prmText) const {
    return MatchResult(itsPattern && itsPattern->RegExMatch(prmText));
}

// Ordering operators such as TCOpLess have no meaning for a pattern and give false whether or not
// the text matched.
bool TCCondition::MatchResult(bool prmMatched) const {
    bool matched = prmMatched;
    switch (itsOperator) {
        case TCOpEqual: return matched;
        case TCOpNotEqual: return !matched;
        default: return false;
    }
}
