#pragma once
// TCCondition: one node of a search condition. An optional comparison of a
// field with a typed value, plus children combined by AND and by OR. The
// node prints itself as readable text, serialises itself into the '@'
// separated text the server evaluates, reads both forms back, and can test
// a text against a pattern value.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "TCDateTime.h"
#include "TCLetter.h"
#include "TCRefCount.h"
#include "TCRegEx.h"
#include "TCString.h"

enum TCConditionOperator : int32_t {
    TCOpNone = 0,
    TCOpLess = 1,
    TCOpLessEqual = 2,
    TCOpEqual = 3,
    TCOpNotEqual = 4,
    TCOpGreaterEqual = 5,
    TCOpGreater = 6,
};

enum TCConditionValueType : int32_t {
    TCValueNone = 0,
    TCValueText = 1,
    TCValueNumber = 2,
    TCValueDate = 3,
    TCValuePattern = 4,
};

class TCLocaleString;

class TCCondition : public TCLetter {
public:
    using List = std::vector<TCPtr<TCCondition>>;

    TCCondition();
    explicit TCCondition(const TCString& prmField);
    TCCondition(const TCCondition& prmOther);
    ~TCCondition() override;
    TCCondition& operator=(const TCCondition& prmOther);

    // A new empty node of the same class.
    virtual TCPtr<TCCondition> NewEmpty() const;
    // Reads the serialised text (it begins with "@@") or the readable text
    // into this node; false when the text cannot be read.
    virtual bool FromString(const TCString& prmText);
    // As FromString, but a readable text must be understood whole: false
    // where FromString would skip or drop part of it (a word alone, an
    // unknown operator, a value with unbalanced quotes or a parenthesis
    // outside quotes, a '(' without its ')', a stray ')', empty
    // parentheses, AND / OR without a part on either side, two parts with
    // no AND / OR between them). A text of blanks alone is the empty node.
    // A serialised text is read as FromString reads it.
    bool FromWholeString(const TCString& prmText);
    // Stores the name (also an empty one); true when it is not empty.
    virtual bool SetField(const TCString& prmName);
    // Sets the operator from its readable token ("=", "%", "/=", "!=", ">=",
    // "<=", "<", ">"; "%" and "/=" also set prmIsPattern). Any other token
    // leaves the operator. True when the operator is not TCOpNone.
    virtual bool SetOperator(bool& prmIsPattern, const TCString& prmToken);
    // A text of digits and points becomes a number; any other text, without
    // its enclosing quotes and blanks, a text or (prmIsPattern) a pattern.
    virtual bool SetValue(bool prmIsPattern, const TCString& prmText);
    virtual bool IsValid() const;
    virtual void AppendField(TCString& prmOut) const;
    virtual void AppendOperator(TCString& prmOut) const;
    virtual void AppendValue(TCString& prmOut) const;
    // Copies the comparison, both child lists (sharing the children) and the
    // compiled pattern.
    virtual void Assign(const TCCondition& prmOther);

    // Value setters; each returns IsValid() when prmValidate is set, false
    // otherwise. The value type is left to the caller.
    bool SetNumberValue(int32_t prmValue, bool prmValidate);
    bool SetNumberValue(double prmValue, bool prmValidate);
    bool SetTextValue(const TCString& prmValue, bool prmValidate);
    // A date value: its seconds, and its text in local time.
    bool SetDateValue(const TCDateTime& prmValue, bool prmValidate);

    // Comparisons with a number.
    TCCondition& SetEqual(int32_t prmValue);
    TCCondition& SetNotEqual(int32_t prmValue);
    TCCondition& SetGreaterEqual(int32_t prmValue);
    TCCondition& SetLessEqual(int32_t prmValue);
    TCCondition& SetGreater(int32_t prmValue);
    TCCondition& SetLess(int32_t prmValue);
    TCCondition& SetEqual(double prmValue);
    TCCondition& SetNotEqual(double prmValue);
    TCCondition& SetGreaterEqual(double prmValue);
    TCCondition& SetLessEqual(double prmValue);
    TCCondition& SetGreater(double prmValue);
    TCCondition& SetLess(double prmValue);
    // Comparisons with a date.
    TCCondition& SetEqual(const TCDateTime& prmValue);
    TCCondition& SetNotEqual(const TCDateTime& prmValue);
    TCCondition& SetGreaterEqual(const TCDateTime& prmValue);
    TCCondition& SetLessEqual(const TCDateTime& prmValue);
    TCCondition& SetGreater(const TCDateTime& prmValue);
    TCCondition& SetLess(const TCDateTime& prmValue);
    // Comparisons with a text.
    TCCondition& SetEqual(const char* prmText);
    TCCondition& SetEqual(const TCString& prmText);
    TCCondition& SetNotEqual(const char* prmText);
    TCCondition& SetNotEqual(const TCString& prmText);
    // Pattern comparisons (matches / does not match); the pattern is compiled.
    TCCondition& SetMatch(const char* prmPattern);
    TCCondition& SetMatch(const TCString& prmPattern);
    TCCondition& SetNoMatch(const char* prmPattern);
    TCCondition& SetNoMatch(const TCString& prmPattern);

    // Appends a copy of prmOther to the AND (OR) children; returns this node.
    TCCondition& AddAnd(const TCCondition& prmOther);
    TCCondition& AddOr(const TCCondition& prmOther);
    void ClearAnd();
    void ClearOr();

    // The readable text, or the serialised text for the server. Serialising
    // throws TCException for what the format cannot carry: a field name
    // holding '@', or a text value ending in '{' (the escape of '@').
    // Children may be shared, and a shared child is written once for every
    // place it stands in: both forms throw TCException, before writing
    // anything, for a condition that would write more than kMaxWrittenNodes
    // nodes.
    // The serialised text keeps the meaning, not always the shape: a chain of
    // one operator (an OR child that has OR children itself, an AND child
    // that has AND children and no OR children, as "a OR b OR c" reads) is
    // written as a balanced tree of its parts, in their order, so that it
    // nests as deep as the logarithm of its length (AND and OR are
    // associative). A node without such a chain below it is written as it is.
    TCString ToString(bool prmSerialised) const;
    static constexpr uint64_t kMaxWrittenNodes = 1u << 20;

    // Compiles the value text as a pattern (multibyte text of the current C
    // locale); a pattern that does not compile matches nothing.
    void CompilePattern();
    // With TCOpEqual: the compiled pattern matches the whole text; with
    // TCOpNotEqual: it does not; any other operator gives false. A null text
    // is the empty text. The locale-string form matches wide strings by their
    // 16-bit units and narrow ones by their bytes.
    bool Matches(const char* prmText) const;
    bool Matches(const TCLocaleString& prmText) const;

    const TCString& GetField() const { return itsField; }
    int32_t GetOperator() const { return itsOperator; }
    int32_t GetValueType() const { return itsValueType; }
    const TCString& GetValueText() const { return itsValueText; }
    double GetValueNumber() const { return itsValueNumber; }
    const List& GetAndList() const { return itsAndList; }
    const List& GetOrList() const { return itsOrList; }
    const TCSmartPtr<TCRegEx>& GetPattern() const { return itsPattern; }
    // True for a node that prints and serialises as nothing: no comparison
    // and no children.
    bool IsEmpty() const { return itsOperator == TCOpNone && itsAndList.empty() && itsOrList.empty(); }

private:
    TCCondition& SetComparison(int32_t prmOperator, int32_t prmValueType);
    // The result of a pattern test from whether the pattern matched.
    bool MatchResult(bool prmMatched) const;
    TCCondition& SetTextComparison(int32_t prmOperator, int32_t prmValueType, const TCString& prmText);
    // What the writers need to know of each distinct node.
    struct Shape {
        uint64_t written;    // nodes written for it, at most kMaxWrittenNodes + 1
        bool writesNothing;  // no comparison, no child that serialises to something
        int32_t andCount;    // AND children that serialise to something
        int32_t orCount;     // OR children that serialise to something
    };
    using Shapes = std::unordered_map<const TCCondition*, Shape>;
    Shapes Measure() const;
    // The writers walk the tree with their own stack: a chain may be as deep
    // as the text that was read is long.
    void AppendReadable(std::string& prmOut) const;
    void AppendSerialised(std::string& prmOut, const Shapes& prmShapes) const;
    // The node's comparison and the counts of the children written after it.
    void AppendSerialisedHeader(std::string& prmOut, int32_t prmAndCount, int32_t prmOrCount) const;
    // Moves both child lists to the end of prmOut.
    void TakeChildren(List& prmOut);
    bool ReadSerialised(const std::vector<char*>& prmTokens, size_t& prmCursor, uint32_t prmDepth);
    bool ReadText(const TCString& prmText, bool prmWhole);
    bool ReadReadable(const char* prmText, uint32_t prmDepth, bool prmWhole);

    TCString itsField;
    int32_t itsOperator = TCOpNone;
    int32_t itsValueType = TCValueNone;
    TCString itsValueText;
    double itsValueNumber = 0.0;
    List itsAndList;
    List itsOrList;
    TCSmartPtr<TCRegEx> itsPattern;
};
