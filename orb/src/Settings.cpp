/*
 * Reads time-out settings in milliseconds from text or the environment, giving no value for text
 * it cannot accept.
 */
#include "orb/Settings.h"

#include <cstdlib>

namespace rk::orb {

std::optional<uint32_t> parseTimeoutSetting(const char* prmText, bool prmZeroAllowed) {
    if (prmText == nullptr || *prmText == '\0') return std::nullopt;
    uint64_t value = 0;
    for (const char* at = prmText; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(*at - '0');
        // Checked after each digit, so a long row of digits is refused before value can overflow.
        if (value > kLongestTimeoutSettingMs) return std::nullopt;
    }
    if (value == 0 && !prmZeroAllowed) return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::optional<uint32_t> timeoutSettingFromEnvironment(const char* prmName, bool prmZeroAllowed) {
    return parseTimeoutSetting(std::getenv(prmName), prmZeroAllowed);
}

}  // namespace rk::orb
