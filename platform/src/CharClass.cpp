/*
 * Answers lookups from a 256-entry table of class bits built at compile time, so no locale is
 * consulted.
 */
#include "platform/CharClass.h"

#include <array>

namespace rk::platform {
namespace {

constexpr std::array<unsigned char, 256> buildTable() {
    using namespace charclass;
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = kControl;
    table[0x7F] = kControl;
    for (int c = '\t'; c <= '\r'; ++c) table[c] |= kSpace;
    table['\t'] |= kBlank;
    table[' '] = kSpace | kBlank;
    // Marks the whole range as punctuation first; the loops below replace it, so '7' ends as
    // kDigit | kHexDigit without kPunct.
    for (int c = '!'; c <= '~'; ++c) table[c] = kPunct;
    for (int c = '0'; c <= '9'; ++c) table[c] = kDigit | kHexDigit;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = kUpper;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = kLower;
    for (int c = 'A'; c <= 'F'; ++c) table[c] |= kHexDigit;
    for (int c = 'a'; c <= 'f'; ++c) table[c] |= kHexDigit;
    return table;
}

constexpr std::array<unsigned char, 256> kClassTable = buildTable();

}  // namespace

unsigned classOf(int prmCharacter) {
    if (prmCharacter == -1) return 0;  // EOF
    // The cast wraps negatives: -23 reads entry 233, which holds 0.
    return kClassTable[static_cast<unsigned char>(prmCharacter)];
}

}  // namespace rk::platform
