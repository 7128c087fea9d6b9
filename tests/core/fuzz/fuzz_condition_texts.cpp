// libFuzzer target: both readers of condition texts (the input as it is, and after "@@" as a
// serialised text), then both writers and the pattern test on what was read; the whole
// reading of the input, which reads what it accepts as the lenient reading does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TCCondition.h"
#include "TCException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* prmData, size_t prmSize) {
    // A NUL ends the text, as it would for a caller's C string.
    const std::string text(reinterpret_cast<const char*>(prmData), prmSize);
    for (const char* prefixP : {"", "@@"}) {
        TCCondition condition;
        if (!condition.FromString(TCString((prefixP + text).c_str()))) continue;
        try {
            const TCString readable = condition.ToString(false);
            const TCString serialised = condition.ToString(true);
            TCCondition again;
            again.FromString(serialised);
            again.FromString(readable);
        } catch (const TCException&) {
            // a field or value the serialised text cannot carry
        }
        condition.Matches(text.c_str());
    }
    TCCondition whole;
    if (whole.FromWholeString(TCString(text.c_str()))) {
        TCCondition lenient;
        if (!lenient.FromString(TCString(text.c_str()))) std::abort();
        try {
            if (!whole.ToString(false).Equals(lenient.ToString(false).CStr())) std::abort();
        } catch (const TCException&) {
            // too many nodes to write
        }
    }
    return 0;
}
