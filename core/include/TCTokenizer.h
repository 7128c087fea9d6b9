#pragma once
// Two text splitters: TCStringSplitter cuts a writable C string in place at
// separator bytes; TCStringTokenizer copies configurable tokens into strings.
#include <vector>

#include "TCString.h"

class TCStringSplitter {
public:
    TCStringSplitter();

    // Appends to prmOut a pointer to each token of prmText, in text order.
    // Every separator byte of prmText is overwritten with NUL. With keepEmpty,
    // a non-empty text with k separators gives k + 1 tokens; an empty text
    // gives none.
    void Split(char* prmText, std::vector<char*>& prmOut) const;

    TCString separators;  // bytes that end a token; " \t" at first
    bool keepEmpty;       // empty tokens are kept; false at first
};

class TCStringTokenizer {
public:
    TCStringTokenizer();

    // The tokens of prmText in text order.
    std::vector<TCString> Tokenize(const TCString& prmText) const;

    // Flushes the token collected in prmBuffer (prmLength bytes) into
    // prmTokens: an empty token only when keepEmpty is set.
    void AppendToken(std::vector<TCString>& prmTokens, char* prmBuffer, uint32_t& prmLength) const;

    TCString separators;  // end a token; " \t" at first
    bool keepEmpty;       // a separator ending an empty token yields it; false at first
    TCString ignored;     // dropped wherever they appear; empty at first
    TCString lineEnds;    // the first one ends the tokenizing; "\n" at first
    TCString singles;     // always a token of their own; empty at first
    bool keepSeparators;  // a separator is also appended to the token it ends; false at first
};
