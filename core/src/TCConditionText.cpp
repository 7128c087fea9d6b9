// The two text forms of search conditions: the readable text and the
// '@'-separated serialised text the server evaluates.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "TCCondition.h"
#include "TCConditionFormat.h"
#include "TCException.h"
#include "TCTokenizer.h"

using rk::core::detail::FormatInteger;
using rk::core::detail::FormatNumber;
using rk::core::detail::ParseNumber;
using rk::core::detail::ParseWholeInteger;

namespace {

// Nesting deeper than this is refused by both readers.
constexpr uint32_t kMaxReadDepth = 256;
// Tokens of one serialised node: two empty ones, field, operator, value
// type, value, kind.
constexpr size_t kTokensPerNode = 7;

bool IsBlank(char prmChar)
{
    return prmChar == ' ' || prmChar == '\t';
}

size_t SkipBlanks(const char* prmText, size_t prmPos, size_t prmLength)
{
    while (prmPos < prmLength && IsBlank(prmText[prmPos])) {
        ++prmPos;
    }
    return prmPos;
}

size_t NextBlank(const char* prmText, size_t prmPos, size_t prmLength)
{
    while (prmPos < prmLength && !IsBlank(prmText[prmPos])) {
        ++prmPos;
    }
    return prmPos;
}

// The value item: '@' cannot stand in it unescaped, and a '{' at its end
// would read as the escape of the '@' that ends the item.
void AppendEscapedValue(std::string& prmOut, const TCString& prmValue)
{
    const char* text = prmValue.CStr();
    size_t length = prmValue.Length();
    if (length > 0 && text[length - 1] == '{') {
        throw TCException("The condition value ends with '{', which the serialised condition text cannot carry");
    }
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '@') {
            prmOut += '{';
        }
        prmOut += text[i];
    }
}

}  // namespace

TCString TCCondition::ToString(bool prmSerialised) const
{
    // Built in a std::string: a TCString grows by exactly what each append needs.
    std::string text;
    text.reserve(100);
    if (prmSerialised) {
        std::unordered_map<const TCCondition*, bool> known;
        AppendSerialised(text, known);
    } else {
        AppendReadable(text);
    }
    return TCString(text.c_str());
}

void TCCondition::AppendReadable(std::string& prmOut) const
{
    bool empty = IsEmpty();
    if (!empty) {
        prmOut += '(';
    }
    bool hasComparison = itsOperator != TCOpNone;
    if (hasComparison) {
        TCString comparison;
        AppendField(comparison);
        AppendOperator(comparison);
        AppendValue(comparison);
        prmOut += comparison.CStr();
    }
    for (size_t i = 0; i < itsAndList.size(); ++i) {
        if (hasComparison || i > 0) {
            prmOut += " AND ";
        }
        itsAndList[i]->AppendReadable(prmOut);
    }
    for (size_t i = 0; i < itsOrList.size(); ++i) {
        if (hasComparison || !itsAndList.empty() || i > 0) {
            prmOut += " OR ";
        }
        itsOrList[i]->AppendReadable(prmOut);
    }
    if (!empty) {
        prmOut += ')';
    }
}

// Whether a node serialises to nothing: no comparison, and no child that
// serialises to something. Results are kept per node, as subtrees may be shared.
bool TCCondition::WritesNothing(std::unordered_map<const TCCondition*, bool>& prmKnown) const
{
    auto found = prmKnown.find(this);
    if (found != prmKnown.end()) {
        return found->second;
    }
    bool nothing = itsOperator == TCOpNone;
    for (const List* list : {&itsAndList, &itsOrList}) {
        for (size_t i = 0; nothing && i < list->size(); ++i) {
            nothing = (*list)[i]->WritesNothing(prmKnown);
        }
    }
    prmKnown.emplace(this, nothing);
    return nothing;
}

// Children that serialise to nothing are left out and not counted, so that
// every announced child is there to be read.
void TCCondition::AppendSerialised(std::string& prmOut, std::unordered_map<const TCCondition*, bool>& prmKnown) const
{
    if (WritesNothing(prmKnown)) {
        return;
    }
    if (std::strchr(itsField.CStr(), '@') != nullptr) {
        throw TCException(("The condition field name '" + std::string(itsField.CStr()) +
                           "' contains '@', which the serialised condition text cannot carry")
                              .c_str());
    }
    auto written = [&prmKnown](const List& prmList) {
        int32_t count = 0;
        for (const auto& child : prmList) {
            count += child->WritesNothing(prmKnown) ? 0 : 1;
        }
        return count;
    };
    int32_t andCount = written(itsAndList);
    int32_t orCount = written(itsOrList);
    std::string& text = prmOut;
    text += "@@";
    text += itsField.CStr();
    text += '@';
    text += FormatInteger(itsOperator).CStr();
    text += '@';
    text += FormatInteger(itsValueType).CStr();
    text += '@';
    if (itsValueType == TCValueNumber || itsValueType == TCValueDate) {
        text += FormatNumber(itsValueNumber).CStr();
    } else {
        AppendEscapedValue(text, itsValueText);
    }
    int kind = (andCount > 0 ? 1 : 0) + (orCount > 0 ? 2 : 0);
    text += '@';
    text += static_cast<char>('0' + kind);
    text += '@';
    for (auto [list, count] : {std::pair{&itsAndList, andCount}, std::pair{&itsOrList, orCount}}) {
        if (count > 0) {
            prmOut += FormatInteger(count).CStr();
            prmOut += '@';
            for (const auto& child : *list) {
                child->AppendSerialised(prmOut, prmKnown);
            }
        }
    }
}

bool TCCondition::FromString(const TCString& prmText)
{
    const char* text = prmText.CStr();
    if (prmText.Length() >= 2 && text[0] == '@' && text[1] == '@') {
        std::string copy(text, prmText.Length());
        TCStringSplitter splitter;
        splitter.separators = "@";
        splitter.keepEmpty = true;
        std::vector<char*> tokens;
        splitter.Split(copy.data(), tokens);
        size_t cursor = 0;
        return ReadSerialised(tokens, cursor, 0);
    }
    return ReadReadable(text, 0);
}

bool TCCondition::ReadSerialised(const std::vector<char*>& prmTokens, size_t& prmCursor, uint32_t prmDepth)
{
    if (prmCursor >= prmTokens.size()) {
        return prmDepth == 0;  // an announced child that is not there fails
    }
    if (prmDepth > kMaxReadDepth) {
        return false;
    }
    auto next = [&]() -> const char* { return prmCursor < prmTokens.size() ? prmTokens[prmCursor++] : nullptr; };
    auto nextInteger = [&](int32_t& prmValue) {
        const char* token = next();
        return token != nullptr && ParseWholeInteger(token, prmValue);
    };
    if (next() == nullptr || next() == nullptr) {
        return false;
    }
    const char* field = next();
    if (field == nullptr) {
        return false;
    }
    bool result = SetField(TCString(field));
    int32_t op = 0;
    int32_t valueType = 0;
    if (!nextInteger(op) || !nextInteger(valueType)) {
        return false;
    }
    itsOperator = op;
    itsValueType = valueType;
    if (op == TCOpNone && valueType == TCValueNone) {
        result = true;
    }
    if (!result) {
        return false;
    }
    const char* value = next();
    if (value == nullptr) {
        return false;
    }
    switch (valueType) {
    case TCValueNone: break;
    case TCValueNumber: result = SetNumberValue(ParseNumber(value), true); break;
    case TCValueDate: {
        double seconds = ParseNumber(value);
        int32_t whole = seconds >= 2147483647.0 ? 2147483647 : seconds <= -2147483648.0 ? -2147483647 - 1
                                                                                          : static_cast<int32_t>(seconds);
        result = SetDateValue(TCDateTime(whole), true);
        break;
    }
    default: {
        // A value token that ends in '{' was cut at an escaped '@'.
        std::string text = value;
        while (!text.empty() && text.back() == '{' && prmCursor < prmTokens.size()) {
            text.back() = '@';
            text += next();
        }
        result = SetTextValue(TCString(text.c_str()), true);
        if (valueType == TCValuePattern) {
            CompilePattern();
        }
        break;
    }
    }
    int32_t kind = 0;
    if (!nextInteger(kind) || kind < 0 || kind > 3) {
        return false;
    }
    auto readChildren = [&](bool prmAnd) {
        int32_t count = 0;
        if (!nextInteger(count) || count < 0 ||
            static_cast<size_t>(count) > (prmTokens.size() - prmCursor) / kTokensPerNode) {
            return false;
        }
        for (int32_t i = 0; i < count && result; ++i) {
            TCPtr<TCCondition> child = NewEmpty();
            result = child->ReadSerialised(prmTokens, prmCursor, prmDepth + 1);
            if (prmAnd) {
                AddAnd(*child);
            } else {
                AddOr(*child);
            }
        }
        return result;
    };
    if (kind != 0 && result) {
        if (kind != 2 && !readChildren(true)) {
            return false;
        }
        if (kind != 1 && !readChildren(false)) {
            return false;
        }
    }
    return result;
}

// Reads comparisons, parenthesised parts and AND / OR words. An AND or OR
// word reads the rest of the text into a new child; the chain of such
// children is kept in a list and linked to its parents once read, so that a
// long flat text needs no deep recursion.
bool TCCondition::ReadReadable(const char* prmText, uint32_t prmDepth)
{
    if (prmDepth > kMaxReadDepth) {
        return false;
    }
    struct Link {
        TCPtr<TCCondition> node;
        bool isAnd;
    };
    std::vector<Link> chain;
    TCCondition* current = this;
    const char* text = prmText;
    bool result = true;
    while (true) {
        size_t length = std::strlen(text);
        size_t start = SkipBlanks(text, 0, length);
        if (start == length) {
            result = true;
            break;
        }
        size_t pos = length;  // length: no position to continue from
        if (text[start] != '(') {
            size_t wordEnd = NextBlank(text, start, length);
            if (wordEnd == length) {
                result = true;  // one word alone
                break;
            }
            std::string word(text + start, wordEnd - start);
            bool isAnd = TCMbStrICmp(word.c_str(), "AND") == 0;
            bool isOr = !isAnd && TCMbStrICmp(word.c_str(), "OR") == 0;
            if (isAnd || isOr) {
                if (isOr) {
                    std::fputs("OR Parsing not implemented!\n", stderr);
                }
                chain.push_back(Link{current->NewEmpty(), isAnd});
                current = chain.back().node.Get();
                text += wordEnd + 1;
                continue;
            }
            result = current->SetField(TCString(word.c_str()));
            if (result) {
                size_t opStart = SkipBlanks(text, wordEnd, length);
                size_t opEnd = NextBlank(text, opStart, length);
                bool isPattern = false;
                if (current->SetOperator(isPattern, TCString(std::string(text + opStart, opEnd - opStart).c_str()))) {
                    size_t valueStart = SkipBlanks(text, opEnd, length);
                    if (valueStart == length) {
                        result = false;  // an operator without a value
                        break;
                    }
                    size_t valueEnd = NextBlank(text, valueStart, length);
                    auto quotes = [&] {
                        size_t count = 0;
                        for (size_t i = valueStart; i < valueEnd; ++i) {
                            count += text[i] == '"' ? 1 : 0;
                        }
                        return count;
                    };
                    while (quotes() % 2 == 1 && valueEnd < length) {
                        valueEnd = NextBlank(text, valueEnd + 1, length);
                    }
                    current->SetValue(isPattern, TCString(std::string(text + valueStart, valueEnd - valueStart).c_str()));
                    pos = valueEnd;
                }
            }
        } else {
            size_t close = start + 1;
            for (int depth = 1; close < length; ++close) {
                depth += text[close] == '(' ? 1 : text[close] == ')' ? -1 : 0;
                if (depth == 0) {
                    break;
                }
            }
            TCPtr<TCCondition> inner = current->NewEmpty();
            result = inner->ReadReadable(std::string(text + start + 1, close - start - 1).c_str(), prmDepth + 1);
            if (result) {
                current->Assign(*inner);
            }
            pos = close;
        }
        if (!result || pos >= length || pos + 1 >= length) {
            break;
        }
        text += pos + 1;
    }
    // Link the chain of AND / OR children, innermost first (adding copies a node).
    for (size_t i = chain.size(); i > 0; --i) {
        TCCondition& parent = i == 1 ? *this : *chain[i - 2].node;
        if (chain[i - 1].isAnd) {
            parent.AddAnd(*chain[i - 1].node);
        } else {
            parent.AddOr(*chain[i - 1].node);
        }
    }
    return result;
}
