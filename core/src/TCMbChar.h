#pragma once
// Character stepping and "C"-locale case mapping shared by the string units.
#include <cstdint>
#include <cstdlib>

#include "platform/CharClass.h"

namespace tc_detail {

inline bool IsMultibyteLocale() noexcept { return MB_CUR_MAX > 1; }

// Case mapping of the "C" locale, whatever locale the host process set.
inline unsigned char CToUpper(unsigned char prmByte) noexcept {
    return static_cast<unsigned char>(rk::platform::toUpper(prmByte));
}
inline unsigned char CToLower(unsigned char prmByte) noexcept {
    return static_cast<unsigned char>(rk::platform::toLower(prmByte));
}

// Length of the character at the start of a zero-terminated text (1 at the
// terminator, so callers test for it before stepping).
uint32_t CStrCharLength(const char* prmTextP) noexcept;

}  // namespace tc_detail
