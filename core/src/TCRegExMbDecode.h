#pragma once
// Decoding of narrow multibyte text into 16-bit code units, shared by the
// pattern parser and the multibyte match form.
#include <cstdint>
#include <cstdlib>
#include <cwchar>

namespace rk::core::detail {

// Decodes the character at prmText in the C library's current locale into
// one code unit, or two (a surrogate pair) for a character beyond 16 bits.
// Returns the number of bytes read; 0 at the terminating NUL; -1 for a byte
// sequence the locale rejects. In a single-byte locale a byte the locale
// does not map stands for the code unit of its own value, as in the
// platform's "C" locale.
inline int DecodeMbChar(const char* prmText, std::mbstate_t& prmState, uint16_t (&prmUnits)[2], int& prmCount) {
    if (*prmText == '\0') {
        return 0;
    }
    size_t limit = MB_CUR_MAX;
    wchar_t wide = 0;
    size_t used = std::mbrtowc(&wide, prmText, limit, &prmState);
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
        prmState = std::mbstate_t{};
        if (limit == 1) {
            prmUnits[0] = static_cast<unsigned char>(*prmText);
            prmCount = 1;
            return 1;
        }
        return -1;
    }
    if (used == 0) {
        return 0;
    }
    auto code = static_cast<uint32_t>(wide);
    if (code <= 0xFFFF) {
        prmUnits[0] = static_cast<uint16_t>(code);
        prmCount = 1;
    } else if (code <= 0x10FFFF) {
        code -= 0x10000;
        prmUnits[0] = static_cast<uint16_t>(0xD800 + (code >> 10));
        prmUnits[1] = static_cast<uint16_t>(0xDC00 + (code & 0x3FF));
        prmCount = 2;
    } else {
        return -1;
    }
    return static_cast<int>(used);
}

}  // namespace rk::core::detail
