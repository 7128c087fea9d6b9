// The two text forms of search conditions: the readable text and the
// '@'-separated serialised text the server evaluates.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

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

bool IsBlank(char prmChar) { return prmChar == ' ' || prmChar == '\t'; }

size_t SkipBlanks(const char* prmText, size_t prmPos, size_t prmLength) {
    while (prmPos < prmLength && IsBlank(prmText[prmPos])) {
        ++prmPos;
    }
    return prmPos;
}

size_t NextBlank(const char* prmText, size_t prmPos, size_t prmLength) {
    while (prmPos < prmLength && !IsBlank(prmText[prmPos])) {
        ++prmPos;
    }
    return prmPos;
}

// True when a parenthesis stands in the text outside double quotes.
bool HasBareParenthesis(const std::string& prmText) {
    bool quoted = false;
    for (char c : prmText) {
        quoted = quoted != (c == '"');
        if (!quoted && (c == '(' || c == ')')) {
            return true;
        }
    }
    return false;
}

// The value item: '@' cannot stand in it unescaped, and a '{' at its end
// would read as the escape of the '@' that ends the item.
void AppendEscapedValue(std::string& prmOut, const TCString& prmValue) {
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

// A node being written or measured, and the index of its next child (AND
// children first, then OR children).
struct WalkFrame {
    const TCCondition* node;
    size_t next;

    // The next child, or null after the last; prmIndex: its index over both lists.
    const TCCondition* NextChild(size_t& prmIndex) {
        const TCCondition::List& andList = node->GetAndList();
        const TCCondition::List& orList = node->GetOrList();
        if (next >= andList.size() + orList.size()) {
            return nullptr;
        }
        prmIndex = next++;
        return prmIndex < andList.size() ? andList[prmIndex].Get() : orList[prmIndex - andList.size()].Get();
    }
};

}  // namespace

TCString TCCondition::ToString(bool prmSerialised) const {
    Shapes shapes = Measure();
    if (shapes.at(this).written > kMaxWrittenNodes) {
        throw TCException(("The condition would be written with more than " + std::to_string(kMaxWrittenNodes) +
                           " nodes (shared conditions are written once for every place they stand in)")
                              .c_str());
    }
    // Built in a std::string: a TCString grows by exactly what each append needs.
    std::string text;
    text.reserve(100);
    if (prmSerialised) {
        AppendSerialised(text, shapes);
    } else {
        AppendReadable(text);
    }
    return TCString(text.c_str());
}

// Visits each distinct node once, children before their parent.
TCCondition::Shapes TCCondition::Measure() const {
    Shapes shapes;
    std::vector<WalkFrame> stack;
    auto enter = [&](const TCCondition* prmNodeP) {
        // A node seen again before it is measured would be its own descendant.
        if (!shapes.emplace(prmNodeP, Shape{0, false, 0, 0}).second) {
            throw TCException("The condition contains itself");
        }
        stack.push_back(WalkFrame{prmNodeP, 0});
    };
    enter(this);
    while (!stack.empty()) {
        WalkFrame& frame = stack.back();
        const TCCondition& node = *frame.node;
        size_t i = 0;
        if (const TCCondition* childP = frame.NextChild(i)) {
            if (shapes.find(childP) == shapes.end()) {
                enter(childP);
            }
            continue;
        }
        Shape shape{1, node.itsOperator == TCOpNone, 0, 0};
        for (const List* list : {&node.itsAndList, &node.itsOrList}) {
            int32_t& count = list == &node.itsAndList ? shape.andCount : shape.orCount;
            for (const auto& child : *list) {
                const Shape& childShape = shapes.at(child.Get());
                shape.written = std::min(shape.written + childShape.written, kMaxWrittenNodes + 1);
                shape.writesNothing = shape.writesNothing && childShape.writesNothing;
                count += childShape.writesNothing ? 0 : 1;
            }
        }
        shapes[&node] = shape;
        stack.pop_back();
    }
    return shapes;
}

void TCCondition::AppendReadable(std::string& prmOut) const {
    std::vector<WalkFrame> stack;
    auto enter = [&](const TCCondition& prmNode) {
        if (!prmNode.IsEmpty()) {
            prmOut += '(';
        }
        if (prmNode.itsOperator != TCOpNone) {
            TCString comparison;
            prmNode.AppendField(comparison);
            prmNode.AppendOperator(comparison);
            prmNode.AppendValue(comparison);
            prmOut += comparison.CStr();
        }
        stack.push_back(WalkFrame{&prmNode, 0});
    };
    enter(*this);
    while (!stack.empty()) {
        WalkFrame& frame = stack.back();
        const TCCondition& node = *frame.node;
        size_t i = 0;
        if (const TCCondition* childP = frame.NextChild(i)) {
            // A separator before every child but a first one that follows no comparison.
            if (node.itsOperator != TCOpNone || i > 0) {
                prmOut += i < node.itsAndList.size() ? " AND " : " OR ";
            }
            enter(*childP);
            continue;
        }
        if (!node.IsEmpty()) {
            prmOut += ')';
        }
        stack.pop_back();
    }
}

// The node's items up to its AND children. Children that serialise to nothing
// are left out and not counted, so that every announced child is there to be read.
void TCCondition::AppendSerialisedHeader(std::string& prmOut, int32_t prmAndCount, int32_t prmOrCount) const {
    if (std::strchr(itsField.CStr(), '@') != nullptr) {
        throw TCException(("The condition field name '" + std::string(itsField.CStr()) +
                           "' contains '@', which the serialised condition text cannot carry")
                              .c_str());
    }
    prmOut += "@@";
    prmOut += itsField.CStr();
    prmOut += '@';
    prmOut += FormatInteger(itsOperator).CStr();
    prmOut += '@';
    prmOut += FormatInteger(itsValueType).CStr();
    prmOut += '@';
    if (itsValueType == TCValueNumber || itsValueType == TCValueDate) {
        prmOut += FormatNumber(itsValueNumber).CStr();
    } else {
        AppendEscapedValue(prmOut, itsValueText);
    }
    int kind = (prmAndCount > 0 ? 1 : 0) + (prmOrCount > 0 ? 2 : 0);
    prmOut += '@';
    prmOut += static_cast<char>('0' + kind);
    prmOut += '@';
    if (prmAndCount > 0) {
        prmOut += FormatInteger(prmAndCount).CStr();
        prmOut += '@';
    }
}

namespace {

// One part of a chain written balanced. In an OR chain: a node's comparison
// with its AND children (whole is false). In an AND chain: a node's comparison
// alone, or a whole node that has OR children.
struct ChainPart {
    const TCCondition* node;
    bool whole;
};

// What the serialised writer does next: write a node (or only its comparison
// with its AND children, as an OR chain's part without its OR children), the
// count of a node's OR children (due after its AND children), or a range of a
// chain's parts.
struct WriteStep {
    enum Kind { kNode, kNodeWithoutOr, kOrCount, kOrChain, kAndChain } kind;
    const TCCondition* node;  // kNode, kNodeWithoutOr
    int32_t count;            // kOrCount
    size_t chain;             // kOrChain, kAndChain: the chain and its range of parts
    size_t first;
    size_t end;
};

}  // namespace

// A node is written as it is, unless a chain of one operator starts at it. Then
// its parts are collected in their order and written as a balanced tree: the
// first part of a range holds the rest, split in two halves, as its children.
// Each node so written means what the part and its two halves joined by the
// chain's operator mean, so the whole means what the chain did. A range of an
// AND chain that starts with a whole node is joined by a node without
// comparison instead (it means the AND of its AND children). A text so written
// is written again unchanged once read back.
void TCCondition::AppendSerialised(std::string& prmOut, const Shapes& prmShapes) const {
    auto written = [&](const TCPtr<TCCondition>& prmNode) { return !prmShapes.at(prmNode.Get()).writesNothing; };
    auto shapeOf = [&](const TCCondition* prmNodeP) -> const Shape& { return prmShapes.at(prmNodeP); };
    if (shapeOf(this).writesNothing) {
        return;
    }
    std::vector<std::vector<ChainPart>> chains;
    std::vector<WriteStep> steps{{WriteStep::kNode, this, 0, 0, 0, 0}};
    // Steps are taken from the back: what is written first is pushed last.
    auto pushChildren = [&](const List& prmList) {
        for (auto child = prmList.rbegin(); child != prmList.rend(); ++child) {
            if (written(*child)) {
                steps.push_back({WriteStep::kNode, child->Get(), 0, 0, 0, 0});
            }
        }
    };
    // Pushes the halves of [prmFirst, prmEnd) that are not empty: min(length, 2) of them.
    auto pushHalves = [&](WriteStep::Kind prmKind, size_t prmChain, size_t prmFirst, size_t prmEnd) {
        size_t middle = prmFirst + (prmEnd - prmFirst + 1) / 2;
        if (middle < prmEnd) {
            steps.push_back({prmKind, nullptr, 0, prmChain, middle, prmEnd});
        }
        if (prmFirst < middle) {
            steps.push_back({prmKind, nullptr, 0, prmChain, prmFirst, middle});
        }
    };
    auto halves = [](size_t prmFirst, size_t prmEnd) {
        return static_cast<int32_t>(std::min<size_t>(prmEnd - prmFirst, 2));
    };
    // A new chain of the parts below prmNode, one operator deep, in the order of the text.
    auto collectChain = [&](const TCCondition& prmNode, bool prmOr) {
        std::vector<ChainPart> parts;
        std::vector<ChainPart> pending{{&prmNode, false}};
        while (!pending.empty()) {
            ChainPart part = pending.back();
            pending.pop_back();
            const TCCondition& node = *part.node;
            if (part.whole) {
                parts.push_back(part);
                continue;
            }
            const List& next = prmOr ? node.itsOrList : node.itsAndList;
            bool ownPart = node.itsOperator != TCOpNone || (prmOr && shapeOf(&node).andCount > 0);
            if (ownPart) {
                parts.push_back({&node, false});
            }
            for (auto child = next.rbegin(); child != next.rend(); ++child) {
                if (written(*child)) {
                    pending.push_back({child->Get(), !prmOr && shapeOf(child->Get()).orCount > 0});
                }
            }
        }
        chains.push_back(std::move(parts));
        return chains.size() - 1;
    };
    const TCCondition joiner;
    while (!steps.empty()) {
        WriteStep step = steps.back();
        steps.pop_back();
        switch (step.kind) {
            case WriteStep::kOrCount:
                prmOut += FormatInteger(step.count).CStr();
                prmOut += '@';
                break;
            case WriteStep::kNode:
            case WriteStep::kNodeWithoutOr: {
                const TCCondition& node = *step.node;
                const int32_t andCount = shapeOf(&node).andCount;
                const int32_t orCount = step.kind == WriteStep::kNode ? shapeOf(&node).orCount : 0;
                bool orChain = orCount > 0 && std::any_of(node.itsOrList.begin(), node.itsOrList.end(),
                                                          [&](const TCPtr<TCCondition>& prmChild) {
                                                              return shapeOf(prmChild.Get()).orCount > 0;
                                                          });
                bool andChain = orCount == 0 && std::any_of(node.itsAndList.begin(), node.itsAndList.end(),
                                                            [&](const TCPtr<TCCondition>& prmChild) {
                                                                const Shape& child = shapeOf(prmChild.Get());
                                                                return child.andCount > 0 && child.orCount == 0;
                                                            });
                // A chain of one part (nodes without comparison around it) stays as it is.
                if (orChain || andChain) {
                    size_t chain = collectChain(node, orChain);
                    if (chains[chain].size() > 1) {
                        steps.push_back({orChain ? WriteStep::kOrChain : WriteStep::kAndChain, nullptr, 0, chain, 0,
                                         chains[chain].size()});
                        break;
                    }
                    chains.pop_back();
                }
                node.AppendSerialisedHeader(prmOut, andCount, orCount);
                if (orCount > 0) {
                    pushChildren(node.itsOrList);
                    steps.push_back({WriteStep::kOrCount, nullptr, orCount, 0, 0, 0});
                }
                pushChildren(node.itsAndList);
                break;
            }
            case WriteStep::kOrChain: {
                const TCCondition& part = *chains[step.chain][step.first].node;
                int32_t orCount = halves(step.first + 1, step.end);
                if (orCount == 0) {
                    // Written as a node of its own: its AND children may be a chain.
                    steps.push_back({WriteStep::kNodeWithoutOr, &part, 0, 0, 0, 0});
                    break;
                }
                part.AppendSerialisedHeader(prmOut, shapeOf(&part).andCount, orCount);
                pushHalves(WriteStep::kOrChain, step.chain, step.first + 1, step.end);
                if (orCount > 0) {
                    steps.push_back({WriteStep::kOrCount, nullptr, orCount, 0, 0, 0});
                }
                pushChildren(part.itsAndList);
                break;
            }
            case WriteStep::kAndChain: {
                const ChainPart part = chains[step.chain][step.first];
                if (part.whole && step.end - step.first == 1) {
                    steps.push_back({WriteStep::kNode, part.node, 0, 0, 0, 0});
                } else if (part.whole) {
                    joiner.AppendSerialisedHeader(prmOut, halves(step.first, step.end), 0);
                    pushHalves(WriteStep::kAndChain, step.chain, step.first, step.end);
                } else {
                    part.node->AppendSerialisedHeader(prmOut, halves(step.first + 1, step.end), 0);
                    pushHalves(WriteStep::kAndChain, step.chain, step.first + 1, step.end);
                }
                break;
            }
        }
    }
}

bool TCCondition::FromString(const TCString& prmText) { return ReadText(prmText, false); }

bool TCCondition::FromWholeString(const TCString& prmText) { return ReadText(prmText, true); }

bool TCCondition::ReadText(const TCString& prmText, bool prmWhole) {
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
    return ReadReadable(text, 0, prmWhole);
}

bool TCCondition::ReadSerialised(const std::vector<char*>& prmTokens, size_t& prmCursor, uint32_t prmDepth) {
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
            int32_t whole = seconds >= 2147483647.0    ? 2147483647
                            : seconds <= -2147483648.0 ? -2147483647 - 1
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
// long flat text needs no deep recursion. prmWhole refuses, rather than
// skips, what does not fit (see FromWholeString).
bool TCCondition::ReadReadable(const char* prmText, uint32_t prmDepth, bool prmWhole) {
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
    const char* const end = prmText + std::strlen(prmText);
    bool result = true;
    // Whether the node being read holds a comparison or a parenthesised part.
    bool hasPart = false;
    while (true) {
        size_t length = static_cast<size_t>(end - text);
        size_t start = SkipBlanks(text, 0, length);
        if (start == length) {
            // Only the whole text may be blank: not an operand of AND / OR, nor the inside of parentheses.
            result = !prmWhole || hasPart || (chain.empty() && prmDepth == 0);
            break;
        }
        size_t pos = length;  // length: no position to continue from
        if (text[start] != '(') {
            size_t wordEnd = NextBlank(text, start, length);
            if (wordEnd == length) {
                result = !prmWhole;  // one word alone
                break;
            }
            std::string word(text + start, wordEnd - start);
            bool isAnd = TCMbStrICmp(word.c_str(), "AND") == 0;
            bool isOr = !isAnd && TCMbStrICmp(word.c_str(), "OR") == 0;
            if (isAnd || isOr) {
                if (prmWhole && !hasPart) {
                    result = false;  // no part before the word
                    break;
                }
                hasPart = false;
                if (isOr) {
                    std::fputs("OR Parsing not implemented!\n", stderr);
                }
                chain.push_back(Link{current->NewEmpty(), isAnd});
                current = chain.back().node.Get();
                text += wordEnd + 1;
                continue;
            }
            if (prmWhole && (hasPart || HasBareParenthesis(word))) {
                result = false;  // a second part, or a field name with a parenthesis
                break;
            }
            result = current->SetField(TCString(word.c_str()));
            if (result) {
                size_t opStart = SkipBlanks(text, wordEnd, length);
                size_t opEnd = NextBlank(text, opStart, length);
                bool isPattern = false;
                if (prmWhole) {
                    current->itsOperator = TCOpNone;  // an unknown operator must not keep an earlier one
                }
                if (current->SetOperator(isPattern, TCString(std::string(text + opStart, opEnd - opStart).c_str()))) {
                    size_t valueStart = SkipBlanks(text, opEnd, length);
                    if (valueStart == length) {
                        result = false;  // an operator without a value
                        break;
                    }
                    // A quoted value runs on over blanks until its quotes pair up.
                    size_t valueEnd = valueStart;
                    size_t quotes = 0;
                    do {
                        size_t wordEnd = NextBlank(text, valueEnd == valueStart ? valueStart : valueEnd + 1, length);
                        quotes += static_cast<size_t>(std::count(text + valueEnd, text + wordEnd, '"'));
                        valueEnd = wordEnd;
                    } while (quotes % 2 == 1 && valueEnd < length);
                    std::string value(text + valueStart, valueEnd - valueStart);
                    if (prmWhole && (quotes % 2 == 1 || HasBareParenthesis(value))) {
                        result = false;
                        break;
                    }
                    current->SetValue(isPattern, TCString(value.c_str()));
                    pos = valueEnd;
                    hasPart = true;
                } else if (prmWhole) {
                    result = false;  // an unknown operator, or none
                    break;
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
            if (prmWhole && (hasPart || close == length)) {
                result = false;  // a second part, or a '(' without its ')'
                break;
            }
            TCPtr<TCCondition> inner = current->NewEmpty();
            result = inner->ReadReadable(std::string(text + start + 1, close - start - 1).c_str(), prmDepth + 1,
                                         prmWhole);
            if (result) {
                current->Assign(*inner);
            }
            pos = close;
            hasPart = true;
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
