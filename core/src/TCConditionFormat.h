#pragma once
// Number and date texts of search conditions, independent of the host's
// LC_NUMERIC and of any locale the host process set.
#include <charconv>
#include <cstdint>
#include <cstring>

#include "TCDateTime.h"
#include "TCString.h"

namespace rk::core::detail {

// printf("%.15g") in the "C" locale.
inline TCString FormatNumber(double prmValue) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text - 1, prmValue, std::chars_format::general, 15);
    *result.ptr = '\0';
    return TCString(text);
}

inline TCString FormatInteger(int32_t prmValue) {
    char text[16];
    auto result = std::to_chars(text, text + sizeof text - 1, prmValue);
    *result.ptr = '\0';
    return TCString(text);
}

// "%Y/%m/%d %H:%M:%S" of the seconds in local time; "" outside the range of
// valid dates.
inline TCString FormatDate(double prmSeconds) {
    if (!(prmSeconds >= TCDateTime::MinDate && prmSeconds <= TCDateTime::MaxDate)) {
        return TCString("");
    }
    return TCString(TCDateTime(static_cast<int32_t>(prmSeconds)).Format());
}

// The number at the start of the text, as atof reads it in the "C" locale
// (leading blanks skipped, 0 when there is none).
inline double ParseNumber(const char* prmText) {
    while (*prmText == ' ' || (*prmText >= '\t' && *prmText <= '\r')) {
        ++prmText;
    }
    if (*prmText == '+') {
        ++prmText;
    }
    double value = 0.0;
    auto result = std::from_chars(prmText, prmText + std::strlen(prmText), value, std::chars_format::general);
    return result.ec == std::errc() ? value : 0.0;
}

// A whole token of decimal digits with an optional '-', within 32 bits.
inline bool ParseWholeInteger(const char* prmText, int32_t& prmValue) {
    const char* end = prmText + std::strlen(prmText);
    if (prmText == end) {
        return false;
    }
    auto result = std::from_chars(prmText, end, prmValue);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace rk::core::detail
