#pragma once
// Recursive-descent parser of regular-expression patterns and the syntax tree
// it builds. Syntax errors (and patterns beyond the engine's limits) give no
// tree at all.
#include <cstdint>
#include <memory>

#include "TCRangeSet.h"

class TCRegExSyntaxNode;
using TCRegExSyntaxNodePtr = std::shared_ptr<TCRegExSyntaxNode>;

class TCRegExSyntaxNode {
public:
    enum Type : int32_t { CharSet = 0, Repeat = 1, Sequence = 2, Alternate = 3 };

    virtual ~TCRegExSyntaxNode();

    Type NodeType() const { return itsType; }
    TCRegExSyntaxNodePtr FirstOperand() const { return itsFirst; }
    TCRegExSyntaxNodePtr SecondOperand() const { return itsSecond; }

protected:
    TCRegExSyntaxNode(Type prmType, TCRegExSyntaxNodePtr prmFirst, TCRegExSyntaxNodePtr prmSecond)
        : itsFirst(std::move(prmFirst)), itsSecond(std::move(prmSecond)), itsType(prmType) {}

private:
    TCRegExSyntaxNodePtr itsFirst;
    TCRegExSyntaxNodePtr itsSecond;
    Type itsType;
};

class TCRegExSyntaxNodeCharSet : public TCRegExSyntaxNode, public TCUWCharSet {
public:
    TCRegExSyntaxNodeCharSet() : TCRegExSyntaxNode(CharSet, nullptr, nullptr) {}
};

class TCRegExSyntaxNodeRepeat : public TCRegExSyntaxNode {
public:
    static constexpr uint32_t kUnbounded = 0xFFFFFFFFu;

    TCRegExSyntaxNodeRepeat(uint32_t prmMin, uint32_t prmMax, TCRegExSyntaxNodePtr prmChild)
        : TCRegExSyntaxNode(Repeat, std::move(prmChild), nullptr), min(prmMin), max(prmMax) {}

    uint32_t min;
    uint32_t max;  // kUnbounded: no upper bound
};

class TCRegExSyntaxNodeSequence : public TCRegExSyntaxNode {
public:
    TCRegExSyntaxNodeSequence(TCRegExSyntaxNodePtr prmFirst, TCRegExSyntaxNodePtr prmSecond)
        : TCRegExSyntaxNode(Sequence, std::move(prmFirst), std::move(prmSecond)) {}
};

class TCRegExSyntaxNodeAlternate : public TCRegExSyntaxNode {
public:
    TCRegExSyntaxNodeAlternate(TCRegExSyntaxNodePtr prmFirst, TCRegExSyntaxNodePtr prmSecond)
        : TCRegExSyntaxNode(Alternate, std::move(prmFirst), std::move(prmSecond)) {}
};

// Limits of the engine: a pattern beyond them is treated as one that does
// not compile.
struct TCRegExLimits {
    static constexpr uint32_t kMaxRepeatCount = 1000;
    static constexpr uint32_t kMaxGroupDepth = 200;
    static constexpr uint32_t kMaxNFANodes = 20000;
    static constexpr uint32_t kMaxDFAStates = 10000;
};

class TCRegExParserBase {
public:
    enum Token : int32_t {
        End,
        Char,
        LBracket,
        RBracket,
        LParen,
        RParen,
        LBrace,
        RBrace,
        Bar,
        Dot,
        Plus,
        Star,
        Question,
        Minus,
        Caret,
    };

    TCRegExParserBase() = default;
    TCRegExParserBase(const TCRegExParserBase&) = delete;
    TCRegExParserBase& operator=(const TCRegExParserBase&) = delete;
    virtual ~TCRegExParserBase();

    // The syntax tree of the whole pattern, or null after a syntax error.
    // Parses once; later calls give the same result.
    TCRegExSyntaxNodePtr ParseRegEx();

protected:
    // The next code unit of the pattern, 0 at its end (and for ever after).
    virtual uint16_t NextChar() = 0;

private:
    void NextToken();
    void NextClassToken();
    uint32_t ReadCount(uint32_t prmDefault);
    TCRegExSyntaxNodePtr ParseAlternation();
    TCRegExSyntaxNodePtr ParseSequence();
    TCRegExSyntaxNodePtr ParseRepeat();
    TCRegExSyntaxNodePtr ParseAtom();
    TCRegExSyntaxNodePtr ParseClass();
    void ReadEscape();
    // Tokens read alike inside and outside brackets; false for the others.
    bool ReadSharedToken();

    Token itsToken = End;
    uint16_t itsChar = 0;
    bool itsError = false;
    TCRegExSyntaxNodePtr itsResult;
    bool itsParsed = false;
    uint32_t itsDepth = 0;
};

// Tags naming the pattern's text type: a narrow multibyte C string.
struct TCMbChar;
template <class C>
struct TCStringTraits;

template <class Traits>
class TCRegExParser;

// Reads a narrow NUL-terminated pattern, one multibyte character at a time,
// in the C library's current locale.
template <>
class TCRegExParser<TCStringTraits<TCMbChar>> : public TCRegExParserBase {
public:
    explicit TCRegExParser(const char* prmPattern) : itsCursor(prmPattern ? prmPattern : "") {}

protected:
    uint16_t NextChar() override;

private:
    const char* itsCursor;
    uint16_t itsPendingUnit = 0;  // low surrogate of a character beyond 16 bits
};

using TCRegExMbParser = TCRegExParser<TCStringTraits<TCMbChar>>;
