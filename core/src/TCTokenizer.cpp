/*
 * Cuts text into tokens at configurable separators, in two ways. The splitter works in place: it
 * overwrites separators with NUL and hands out pointers into the caller's buffer, which must
 * outlive them. The tokenizer leaves its input unchanged, collects characters in a scratch buffer
 * and returns strings, stopping at the first line end.
 */
#include "TCTokenizer.h"

#include <cstring>
#include <memory>

namespace {

bool IsOneOf(char prmChar, const TCString& prmSet) {
    return prmChar != '\0' && std::memchr(prmSet.CStr(), prmChar, prmSet.Length()) != nullptr;
}

}  // namespace

TCStringSplitter::TCStringSplitter() : separators(" \t"), keepEmpty(false) {}

void TCStringSplitter::Split(char* prmText, std::vector<char*>& prmOut) const {
    if (prmText == nullptr || *prmText == '\0') {
        return;
    }
    char* tokenStart = nullptr;
    char* cursor = prmText;
    for (; *cursor != '\0'; ++cursor) {
        if (IsOneOf(*cursor, separators)) {
            if (tokenStart != nullptr) {
                prmOut.push_back(tokenStart);
            } else if (keepEmpty) {
                // Points at the separator itself, which becomes an empty string once overwritten
                // below: with a comma separator, a,,b yields a, an empty token and b.
                prmOut.push_back(cursor);
            }
            *cursor = '\0';
            tokenStart = nullptr;
        } else if (tokenStart == nullptr) {
            tokenStart = cursor;
        }
    }
    if (tokenStart != nullptr) {
        prmOut.push_back(tokenStart);
    } else if (keepEmpty) {
        prmOut.push_back(cursor);
    }
}

TCStringTokenizer::TCStringTokenizer() : separators(" \t"), keepEmpty(false), lineEnds("\n"), keepSeparators(false) {}

void TCStringTokenizer::AppendToken(std::vector<TCString>& prmTokens, char* prmBuffer, uint32_t& prmLength) const {
    if (prmLength == 0 && !keepEmpty) {
        return;
    }
    prmBuffer[prmLength] = '\0';
    prmTokens.emplace_back(prmBuffer);
    prmLength = 0;
}

std::vector<TCString> TCStringTokenizer::Tokenize(const TCString& prmText) const {
    std::vector<TCString> tokens;
    // Each input byte adds at most one byte to the token.
    auto buffer = std::make_unique<char[]>(size_t{prmText.Length()} + 1);
    uint32_t length = 0;
    int last = -1;  // the last character appended, -1 for none
    const char* text = prmText.CStr();
    for (uint32_t i = 0; i < prmText.Length() && text[i] != '\0'; ++i) {
        char c = text[i];
        if (IsOneOf(c, lineEnds)) {
            break;
        }
        if (IsOneOf(c, ignored)) {
            continue;
        }
        if (IsOneOf(c, separators)) {
            // last is '{' only while that brace is the final byte in the buffer, so length - 1 is
            // valid. With a comma separator, a{,b becomes the single token a,b.
            if (last == '{') {
                // "{" followed by a separator puts the separator into the token.
                buffer[length - 1] = c;
                last = static_cast<unsigned char>(c);
                continue;
            }
            if (keepSeparators) {
                buffer[length++] = c;
            }
            last = -1;
            AppendToken(tokens, buffer.get(), length);
        } else if (IsOneOf(c, singles)) {
            // Ends the token in progress first, so x(y with a single ( yields x, ( and y.
            AppendToken(tokens, buffer.get(), length);
            buffer[length++] = c;
            last = -1;
            AppendToken(tokens, buffer.get(), length);
        } else {
            buffer[length++] = c;
            last = static_cast<unsigned char>(c);
        }
    }
    // Unlike in Split, an empty token at the end is dropped even with keepEmpty.
    if (length > 0) {
        AppendToken(tokens, buffer.get(), length);
    }
    return tokens;
}
