// libFuzzer target: the regular-expression compiler and matcher. The input up to the first
// newline is the pattern, the rest the text; every match form runs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "TCRegEx.h"
#include "TCRegExParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* prmData, size_t prmSize) {
    const std::string input(reinterpret_cast<const char*>(prmData), prmSize);
    const size_t newline = input.find('\n');
    const std::string pattern = input.substr(0, newline);
    const std::string text = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    TCRegExMbParser parser(pattern.c_str());
    TCSmartPtr<TCRegEx> expression(new TCRegEx(parser.ParseRegEx(), false));
    expression->RegExMatchMb(text.c_str());
    expression->RegExMatchBytes(text.c_str());
    std::vector<unsigned short> wide;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        wide.push_back(
            static_cast<unsigned short>(static_cast<uint8_t>(text[i]) | static_cast<uint8_t>(text[i + 1]) << 8));
    wide.push_back(0);
    expression->RegExMatchWide(wide.data());
    return 0;
}
