/*
 * Builds a syntax tree from a pattern by recursive descent. ParseRegEx reads the first token, then
 * alternation, sequence, repeat and atom each call the next tighter level, and a group calls back
 * to alternation. The levels share one token of lookahead in itsToken and itsChar: each starts on
 * the first token of its part and, on success, leaves the first token after it. A failure sets
 * itsError, which nothing here clears, and ParseRegEx then returns no tree.
 */
#include "TCRegExParser.h"

#include <vector>

#include "TCRegExMbDecode.h"

namespace {

constexpr uint32_t kUnitEnd = 0x10000;  // one past the last code unit

// Adds [lo, hi] to a set; the unit 0xFFFF is never a member.
void AddUnits(TCUWCharSet& prmSet, uint32_t prmLo, uint32_t prmHi, bool prmRemove) {
    // The set receives an exclusive end, so 'a' to 'c' goes in as 0x61 to 0x64. For 0xFFFF the sum
    // is 0x10000, which the cast to unsigned short would turn into 0, hence the cut.
    uint32_t end = prmHi + 1;
    if (end > 0xFFFF) {
        end = 0xFFFF;
    }
    if (prmLo >= end) {
        return;
    }
    if (prmRemove) {
        prmSet.Remove(static_cast<unsigned short>(prmLo), static_cast<unsigned short>(end));
    } else {
        prmSet.Add(static_cast<unsigned short>(prmLo), static_cast<unsigned short>(end), true);
    }
}

}  // namespace

TCRegExSyntaxNode::~TCRegExSyntaxNode() {
    // Long sequences nest deeply to the left; release them without recursion.
    std::vector<TCRegExSyntaxNodePtr> pending;
    auto take = [&pending](TCRegExSyntaxNodePtr& prmPtr) {
        // Only a node with no other owner is queued; a shared one lives on and must keep its
        // children.
        if (prmPtr && prmPtr.use_count() == 1) {
            pending.push_back(std::move(prmPtr));
        }
    };
    take(itsFirst);
    take(itsSecond);
    while (!pending.empty()) {
        TCRegExSyntaxNodePtr node = std::move(pending.back());
        pending.pop_back();
        // The children leave the node before it goes out of scope, so its own destructor finds
        // nothing to queue and the call depth stays constant however long the chain.
        take(node->itsFirst);
        take(node->itsSecond);
    }
}

TCRegExParserBase::~TCRegExParserBase() = default;

TCRegExSyntaxNodePtr TCRegExParserBase::ParseRegEx() {
    if (!itsParsed && !itsError) {
        itsParsed = true;
        NextToken();
        itsResult = ParseAlternation();
        // Whatever stopped the alternation must be the end of the pattern: in a)b the unmatched
        // parenthesis stops it too, and the pattern is rejected.
        if (itsChar != 0 || itsToken != End) {
            itsError = true;
        }
    }
    if (itsError) {
        return nullptr;
    }
    return itsResult;
}

// An escaped unit becomes a Char token whatever it is, so an escaped star is a literal. A
// backslash at the very end stands for itself, which relies on NextChar returning 0 again on the
// following call.
void TCRegExParserBase::ReadEscape() {
    uint16_t next = NextChar();
    itsChar = next != 0 ? next : u'\\';
    itsToken = Char;
}

bool TCRegExParserBase::ReadSharedToken() {
    switch (itsChar) {
        case 0: itsToken = End; return true;
        case u'\\': ReadEscape(); return true;
        case u'[': itsToken = LBracket; return true;
        case u']': itsToken = RBracket; return true;
        default: return false;
    }
}

void TCRegExParserBase::NextToken() {
    itsChar = NextChar();
    if (ReadSharedToken()) {
        return;
    }
    switch (itsChar) {
        case u'(': itsToken = LParen; break;
        case u')': itsToken = RParen; break;
        case u'{': itsToken = LBrace; break;
        case u'}': itsToken = RBrace; break;
        case u'|': itsToken = Bar; break;
        case u'.': itsToken = Dot; break;
        case u'+': itsToken = Plus; break;
        case u'*': itsToken = Star; break;
        case u'?': itsToken = Question; break;
        default: itsToken = Char; break;
    }
}

// Inside brackets + or . is an ordinary member, while minus and caret gain a meaning they lack
// outside.
void TCRegExParserBase::NextClassToken() {
    itsChar = NextChar();
    if (ReadSharedToken()) {
        return;
    }
    switch (itsChar) {
        case u'-': itsToken = Minus; break;
        case u'^': itsToken = Caret; break;
        default: itsToken = Char; break;
    }
}

uint32_t TCRegExParserBase::ReadCount(uint32_t prmDefault) {
    auto isDigit = [this] { return itsToken == Char && itsChar >= u'0' && itsChar <= u'9'; };
    if (!isDigit()) {
        return prmDefault;
    }
    uint32_t count = 0;
    while (isDigit()) {
        uint32_t digit = itsChar - u'0';
        // Compares before multiplying, so count * 10 + digit cannot pass the limit or overflow.
        // After a failure the loop still consumes the remaining digits.
        if (count > (TCRegExLimits::kMaxRepeatCount - digit) / 10) {
            itsError = true;  // beyond the repeat limit: the pattern does not compile
            count = TCRegExLimits::kMaxRepeatCount;
        } else {
            count = count * 10 + digit;
        }
        NextToken();
    }
    return count;
}

TCRegExSyntaxNodePtr TCRegExParserBase::ParseAlternation() {
    TCRegExSyntaxNodePtr result;
    while (true) {
        TCRegExSyntaxNodePtr sequence = ParseSequence();
        if (!result) {
            result = std::move(sequence);
        } else {
            result = std::make_shared<TCRegExSyntaxNodeAlternate>(std::move(result), std::move(sequence));
        }
        if (itsError || itsToken != Bar) {
            return result;
        }
        NextToken();
    }
}

TCRegExSyntaxNodePtr TCRegExParserBase::ParseSequence() {
    TCRegExSyntaxNodePtr result;
    while (true) {
        TCRegExSyntaxNodePtr item = ParseRepeat();
        // ParseRepeat has already flagged the missing item as an error, so an empty pattern, ()
        // and a| do not compile.
        if (!item) {
            return result;
        }
        if (!result) {
            result = std::move(item);
        } else {
            result = std::make_shared<TCRegExSyntaxNodeSequence>(std::move(result), std::move(item));
        }
        if (itsError || itsToken == End || itsToken == Bar || itsToken == RParen) {
            return result;
        }
    }
}

TCRegExSyntaxNodePtr TCRegExParserBase::ParseRepeat() {
    TCRegExSyntaxNodePtr atom = ParseAtom();
    if (!atom) {
        itsError = true;
    }
    if (itsError) {
        return atom;
    }
    uint32_t min = 1;
    uint32_t max = 1;
    // One quantifier at most is taken per atom: in a+* the star would have to start the next item
    // and fails, while (a+)* is accepted.
    switch (itsToken) {
        case Plus:
            NextToken();
            max = TCRegExSyntaxNodeRepeat::kUnbounded;
            break;
        case Star:
            NextToken();
            min = 0;
            max = TCRegExSyntaxNodeRepeat::kUnbounded;
            break;
        case Question:
            NextToken();
            min = 0;
            break;
        case LBrace:
            NextToken();
            // A missing lower count means 1 and a missing upper one means no limit: {3} gives 3 to
            // 3, {3,} gives 3 or more, {,5} gives 1 to 5.
            min = ReadCount(1);
            if (itsToken == RBrace) {
                max = min;
                NextToken();
            } else if (itsToken == Char && itsChar == u',') {
                NextToken();
                max = ReadCount(TCRegExSyntaxNodeRepeat::kUnbounded);
                if (itsToken == RBrace) {
                    NextToken();
                } else {
                    itsError = true;
                }
            } else {
                itsError = true;
            }
            break;
        default: break;
    }
    if (itsError) {
        return atom;
    }
    if (min == 1 && max == 1) {
        return atom;
    }
    if (min > max) {
        itsError = true;
        return atom;
    }
    return std::make_shared<TCRegExSyntaxNodeRepeat>(min, max, std::move(atom));
}

TCRegExSyntaxNodePtr TCRegExParserBase::ParseAtom() {
    switch (itsToken) {
        case Char: {
            auto node = std::make_shared<TCRegExSyntaxNodeCharSet>();
            AddUnits(*node, itsChar, itsChar, false);
            NextToken();
            return node;
        }
        case Dot: {
            auto node = std::make_shared<TCRegExSyntaxNodeCharSet>();
            AddUnits(*node, 0, 0xFFFE, false);
            NextToken();
            return node;
        }
        case LBracket: return ParseClass();
        case LParen: {
            // Bounds the recursion through ParseAlternation. Closed groups no longer count: (a)(b)
            // adds one level at a time, ((a)) adds two. The group gets no node of its own and only
            // shapes the tree.
            if (++itsDepth > TCRegExLimits::kMaxGroupDepth) {
                itsError = true;
                return nullptr;
            }
            NextToken();
            TCRegExSyntaxNodePtr inner = ParseAlternation();
            if (itsToken == RParen) {
                NextToken();
            } else {
                itsError = true;
            }
            --itsDepth;
            return inner;
        }
        default: return nullptr;
    }
}

// A negated class starts with the full set and removes each member. A minus, caret or opening
// bracket where a member should start is an error, so [-a], [a-] and [a^] fail unless that
// character is escaped.
TCRegExSyntaxNodePtr TCRegExParserBase::ParseClass() {
    auto node = std::make_shared<TCRegExSyntaxNodeCharSet>();
    NextClassToken();
    bool negated = false;
    if (itsToken == Caret) {
        NextClassToken();
        negated = true;
        AddUnits(*node, 0, 0xFFFE, false);
    }
    while (true) {
        if (itsToken == Char) {
            uint16_t lo = itsChar;
            NextClassToken();
            if (itsToken == Minus) {
                NextClassToken();
                if (itsToken != Char || itsChar < lo) {
                    itsError = true;
                    return node;
                }
                AddUnits(*node, lo, itsChar, negated);
                NextClassToken();
            } else {
                AddUnits(*node, lo, lo, negated);
            }
        } else if (itsToken == RBracket) {
            // Ordinary syntax resumes after the bracket; read in class mode, the + of [ab]+ would
            // be a literal.
            NextToken();
            return node;
        } else {
            itsError = true;
            return node;
        }
    }
}

uint16_t TCRegExParser<TCStringTraits<TCMbChar>>::NextChar() {
    // Zero can mark "nothing pending" because the held unit is a low surrogate, 0xDC00 to 0xDFFF.
    // U+1F600, for example, is returned as 0xD83D, then 0xDE00.
    if (itsPendingUnit != 0) {
        uint16_t unit = itsPendingUnit;
        itsPendingUnit = 0;
        return unit;
    }
    std::mbstate_t state{};
    uint16_t units[2] = {0, 0};
    int count = 0;
    int used = rk::core::detail::DecodeMbChar(itsCursor, state, units, count);
    // The cursor stays put here, so further calls return 0 again.
    if (used <= 0 || units[0] == 0) {
        return 0;  // the end, or a sequence the locale rejects: the pattern ends here
    }
    itsCursor += used;
    if (count == 2) {
        itsPendingUnit = units[1];
    }
    return units[0];
}
