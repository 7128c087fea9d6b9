/*
 * Converts between Time32 seconds, broken-down times and text. Times before 1970 or beyond the
 * range of Time32 are refused, with -1 or false, and the caller's structure is written only on
 * success. Text is formatted in the "C" locale whatever locale the process has set.
 */
#include "platform/Time.h"

#include <locale.h>

#include <limits>

namespace rk::platform {
namespace {

locale_t classicLocale() {
    // Created on first use and kept for the life of the process; the static makes that first
    // creation thread-safe.
    static const locale_t theLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return theLocale;
}

using BreakDownFunction = std::tm* (*)(const time_t*, std::tm*);

bool breakDown(Time32 prmTime, std::tm& prmOut, BreakDownFunction prmConvert) {
    if (prmTime < 0) return false;
    const time_t seconds = prmTime;
    std::tm result{};
    if (prmConvert(&seconds, &result) == nullptr) return false;
    prmOut = result;
    return true;
}

}  // namespace

Time32 currentTime() {
    const time_t now = std::time(nullptr);
    return now < 0 || now > std::numeric_limits<Time32>::max() ? -1 : static_cast<Time32>(now);
}

void refreshTimeZone() { tzset(); }

bool localTime(Time32 prmTime, std::tm& prmOut) { return breakDown(prmTime, prmOut, &localtime_r); }

bool utcTime(Time32 prmTime, std::tm& prmOut) { return breakDown(prmTime, prmOut, &gmtime_r); }

Time32 makeTime(std::tm& prmTime) {
    // mktime normalises its argument, turning 32 January into 1 February, so it works on a copy
    // that reaches the caller only if the result fits.
    std::tm work = prmTime;
    const time_t seconds = std::mktime(&work);
    if (seconds < 0 || seconds > std::numeric_limits<Time32>::max()) return -1;
    prmTime = work;
    return static_cast<Time32>(seconds);
}

std::size_t formatTime(char* prmBuffer, std::size_t prmSize, const char* prmFormat, const std::tm& prmTime) {
    if (prmBuffer == nullptr || prmSize == 0) return 0;
    std::size_t written = 0;
    if (prmFormat != nullptr && classicLocale() != static_cast<locale_t>(nullptr)) {
        written = strftime_l(prmBuffer, prmSize, prmFormat, &prmTime, classicLocale());
    }
    // strftime_l returns 0 if the text does not fit and then leaves the buffer's contents
    // undefined, so the buffer is made an empty string.
    if (written == 0) prmBuffer[0] = '\0';
    return written;
}

}  // namespace rk::platform
