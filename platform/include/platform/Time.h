#pragma once
// Local time and strftime with the 32-bit time_t of the platform the library
// was made for: times are signed 32-bit seconds since 1970-01-01 00:00 UTC,
// times before 1970 cannot be broken down, and a broken-down time whose
// seconds do not fit (before 1970 or after 2038-01-19 03:14:07 UTC) makes -1.
// Text is formatted as the "C" locale does, whatever locale the host set.
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace rk::platform {

using Time32 = int32_t;

// The current time.
Time32 currentTime();

// Re-reads the time zone (TZ) of the process.
void refreshTimeZone();

// Breaks `prmTime` down in the local time zone / in UTC. False, with `prmOut`
// untouched, when the time is negative or cannot be converted.
bool localTime(Time32 prmTime, std::tm& prmOut);
bool utcTime(Time32 prmTime, std::tm& prmOut);

// Converts a local broken-down time (normalising its fields as mktime does)
// into seconds; -1 when the result is not representable in 32 bits or lies
// before 1970.
Time32 makeTime(std::tm& prmTime);

// strftime into `prmBuffer` of `prmSize` bytes in the "C" locale. Returns the
// number of characters written; when the text does not fit, the buffer holds
// "" and 0 is returned.
std::size_t formatTime(char* prmBuffer, std::size_t prmSize, const char* prmFormat, const std::tm& prmTime);

}  // namespace rk::platform
