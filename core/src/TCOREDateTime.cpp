/*
 * Converts between second counts, calendar fields, day numbers and text. TCDateTime goes through
 * std::tm and the platform's time functions, while TCDate uses pure integer arithmetic on a day
 * number, which FromDays and ToDays share to count days. Texts returned as const char* live in a
 * small ring of buffers per thread, so callers must copy what they want to keep. Times outside the
 * supported range throw from the arithmetic operators, whereas TCDate clamps and FromDays falls
 * back to 0.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>

#include "TCDateTime.h"
#include "TCDebug.h"
#include "TCException.h"
#include "platform/Time.h"

namespace {

// The calling thread's next rotating text buffer.
char* NextText() {
    // A returned pointer keeps its text until the same thread has asked for kTextCount more
    // buffers. Reading a date from a stream uses up a slot too.
    static thread_local char theTexts[TCDateTime::kTextCount][TCDateTime::kTextSize];
    static thread_local int theNext = 0;
    char* textP = theTexts[theNext];
    theNext = (theNext + 1) % TCDateTime::kTextCount;
    // Cleared first, so a caller that gives up early returns an empty text and not the slot's old
    // content.
    textP[0] = '\0';
    return textP;
}

// Reads one number of a field as sscanf with prmConversion does and moves
// the text on by prmWidth characters, never beyond its end.
bool ReadField(const char*& prmTextP, const char* prmConversion, std::size_t prmWidth, int& prmValue) {
    int value = 0;
    const bool read = std::sscanf(prmTextP, prmConversion, &value) == 1;
    // Moves by the field width, not by the digits read: from "7/12" a two-character field reads 7
    // and also passes the slash, so fields must be zero-padded. The text moves on even when
    // nothing was read, and prmValue then keeps its old value.
    prmTextP += strnlen(prmTextP, prmWidth);
    if (read) prmValue = value;
    return read;
}

void FormatDuration(char* prmTextP, bool prmNegative, int64_t prmDays, int prmHours, int prmMinutes,
                    const char* prmSeconds) {
    char text[128];
    // The day part appears only from one full day on. The seconds arrive as text so that callers
    // can choose between "05" and "05.250".
    if (prmDays > 0) {
        std::snprintf(text, sizeof text, "%s%lld days, %02d:%02d:%s", prmNegative ? "-" : "",
                      static_cast<long long>(prmDays), prmHours, prmMinutes, prmSeconds);
    } else {
        std::snprintf(text, sizeof text, "%s%02d:%02d:%s", prmNegative ? "-" : "", prmHours, prmMinutes, prmSeconds);
    }
    // Cut to the buffer, always terminated.
    const std::size_t length = strnlen(text, TCDateTime::kTextSize - 1);
    std::memcpy(prmTextP, text, length);
    prmTextP[length] = '\0';
}

constexpr int64_t kSecondsPerDay = 86400;

constexpr int64_t DayNumberOf(int prmDay, int prmMonth, int prmYear) {
    int64_t month = prmMonth;
    int64_t year = prmYear;
    // Counts months from March, so the leap day falls at the end of the year, and January and
    // February belong to the year before.
    if (month > 2) {
        month -= 3;
    } else {
        month += 9;
        year -= 1;
    }
    const int64_t century = year / 100;
    const int64_t yearOfCentury = year - 100 * century;
    // 146097 days make 400 years and 1461 make four. (153 * month + 2) / 5 is the number of days
    // before a March-based month: 0 for March, 31 for April, 61 for May.
    return (146097 * century) / 4 + (1461 * yearOfCentury) / 4 + (153 * month + 2) / 5 + prmDay;
}

// The day number of 1899-01-01, day 0 of TCDate.
constexpr int64_t kFirstDayNumber = DayNumberOf(1, 1, 1899);
// Ties the two day counts together: TCDate's 0 is 1899-01-01, while 0.0 in FromDays and ToDays is
// 1899-12-30, which is kOffset = 363 days later.
static_assert(DayNumberOf(30, 12, 1899) - kFirstDayNumber == TCDate::kOffset);

}  // namespace

// ---- TCDateTime

TCDateTime::TCDateTime(const char* prmText, const char* prmFormat)
    : itsSeconds(prmText == nullptr ? 0 : Parse(prmText, prmFormat)) {}

// Walks format and text together and stops when either ends. Fields not reached keep the zeros of
// the std::tm, and null or blank text gives 0 without any conversion.
int32_t TCDateTime::Parse(const char* prmText, const char* prmFormat) {
    if (prmText == nullptr) return 0;
    while (*prmText == ' ') ++prmText;
    if (*prmText == '\0') return 0;
    std::tm broken{};
    // A negative value asks the conversion to work out daylight saving itself. With 0, a summer
    // time would be taken as standard time.
    broken.tm_isdst = -1;
    const char* formatP = prmFormat != nullptr ? prmFormat : "";
    const char* textP = prmText;
    while (*formatP != '\0' && *textP != '\0') {
        if (*formatP != '%') {
            ++formatP;
            // Any character of the text passes for a literal, so "%Y/%m/%d" reads "2024-05-17" as
            // well.
            ++textP;  // unchecked
            continue;
        }
        ++formatP;
        int value = 0;
        switch (*formatP) {
            case 'H': ReadField(textP, "%02d", 2, broken.tm_hour); break;
            case 'M': ReadField(textP, "%02d", 2, broken.tm_min); break;
            case 'S': ReadField(textP, "%02d", 2, broken.tm_sec); break;
            case 'd': ReadField(textP, "%02d", 2, broken.tm_mday); break;
            case 'Y':
                // tm_year counts from 1900 and tm_mon from 0, so 2024 is stored as 124 and May as
                // 4.
                if (ReadField(textP, "%04d", 4, value)) broken.tm_year = value - 1900;
                break;
            case 'm':
                if (ReadField(textP, "%02d", 2, value)) broken.tm_mon = value - 1;
                break;
            case 'y':
                // Two-digit years below 70 belong to the 2000s: 69 is stored as 169 (2069), 70
                // stays 70 (1970).
                if (ReadField(textP, "%02d", 2, value)) broken.tm_year = value < 70 ? value + 100 : value;
                break;
            case '%': ++textP; break;
            // Goes back to the loop test and skips the increment below, which would step past the
            // format's terminator.
            case '\0': continue;  // a lone '%' ends the format
            default: break;       // unknown code: nothing consumed
        }
        ++formatP;
    }
    return rk::platform::makeTime(broken);
}

const char* TCDateTime::Format(const char* prmFormat) const {
    char* textP = NextText();
    std::tm local{};
    // An invalid time, a null format and a failed conversion all give the empty text.
    if (!IsValid() || prmFormat == nullptr || !rk::platform::localTime(itsSeconds, local)) return textP;
    rk::platform::formatTime(textP, kTextSize, prmFormat, local);
    return textP;
}

TCDateTime& TCDateTime::operator+=(int32_t prmSeconds) {
    Shift(prmSeconds);
    return *this;
}

TCDateTime& TCDateTime::operator-=(int32_t prmSeconds) {
    // Widened before the negation, since the negative of the smallest int32_t doesn't fit in 32
    // bits.
    Shift(-static_cast<int64_t>(prmSeconds));
    return *this;
}

// Leaves an invalid time as it is, without an error. Both limits are tested before the change, so
// a throw leaves the old value in place.
void TCDateTime::Shift(int64_t prmSeconds) {
    if (!IsValid()) return;
    // Compares with the room left, in 64 bits: ten seconds before MaxDate a shift of 10 passes and
    // 11 throws.
    if (prmSeconds >= 0 && prmSeconds > static_cast<int64_t>(MaxDate) - itsSeconds) throw TCDateException(MaxDate);
    if (prmSeconds < 0 && -prmSeconds > static_cast<int64_t>(itsSeconds) - MinDate) throw TCDateException(MinDate);
    itsSeconds = static_cast<int32_t>(itsSeconds + prmSeconds);
}

void TCDateTime::SetTime(int prmHour, int prmMinute, int prmSecond) {
    TCExecBlock scope("TCDateTime::SetTime");
    std::tm local{};
    if (!rk::platform::localTime(itsSeconds, local)) return;
    local.tm_hour = prmHour;
    local.tm_min = prmMinute;
    local.tm_sec = prmSecond;
    // The new time of day may lie on the other side of a clock change, so the flag taken from the
    // old time must not be reused.
    local.tm_isdst = -1;
    itsSeconds = rk::platform::makeTime(local);
}

void TCDateTime::FromDays(double prmDays) {
    // Rounding down keeps the fraction non-negative: -1.25 becomes day -2 plus 0.75, which is
    // 18:00.
    const double whole = std::floor(prmDays);
    const double fraction = prmDays - whole;
    int day = 0;
    int month = 0;
    int year = 0;
    const double stored = whole + TCDate::kOffset;
    // Written as a negation so that NaN, which fails both comparisons, also ends here and never
    // reaches the integer cast.
    if (!(stored >= TCDate::kSmallest && stored <= TCDate::kLargest)) {
        itsSeconds = 0;
        return;
    }
    TCDate(static_cast<int32_t>(stored)).GetDate(day, month, year);
    // Rounds to the nearest second. A fraction such as 0.999999 gives 86400, that is hour 24 with
    // 0 minutes, and makeTime receives it in that form.
    const auto secondOfDay = static_cast<int64_t>(fraction * kSecondsPerDay + 0.5);
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = static_cast<int>(secondOfDay / 3600);
    local.tm_min = static_cast<int>(secondOfDay / 60 % 60);
    local.tm_sec = static_cast<int>(secondOfDay % 60);
    local.tm_isdst = -1;
    const int32_t seconds = rk::platform::makeTime(local);
    // makeTime's -1 counts as a failure, so it is stored as 0.
    itsSeconds = seconds == -1 ? 0 : seconds;
}

double TCDateTime::ToDays() const {
    std::tm local{};
    if (!rk::platform::localTime(itsSeconds, local)) return 0.0;
    // Works from local calendar fields, not from seconds / 86400, so 18:00 gives .75 even on a day
    // of 23 or 25 hours. Local midnight of 1970-01-01 gives 25569.0.
    const int64_t days = DayNumberOf(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900) - kFirstDayNumber -
                         TCDate::kOffset;
    const int secondOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return static_cast<double>(days) + static_cast<double>(secondOfDay) / kSecondsPerDay;
}

const char* TCDateTime::DurationToText() const {
    char* textP = NextText();
    const bool negative = itsSeconds < 0;
    // Treats the value as a length of time, not as a date: 93784 seconds give "1 days, 02:03:04".
    // It is widened first so that the smallest value can be negated.
    const int64_t total = negative ? -static_cast<int64_t>(itsSeconds) : itsSeconds;
    char seconds[8];
    std::snprintf(seconds, sizeof seconds, "%02d", static_cast<int>(total % 60));
    FormatDuration(textP, negative, total / kSecondsPerDay, static_cast<int>(total / 3600 % 24),
                   static_cast<int>(total / 60 % 60), seconds);
    return textP;
}

const char* TCDateTime::DurationToText(double prmSeconds) {
    char* textP = NextText();
    if (!std::isfinite(prmSeconds)) return textP;
    const bool negative = prmSeconds < 0;
    const double total = std::fabs(prmSeconds);
    const double days = std::floor(total / kSecondsPerDay);
    // Taking off whole days first keeps the minutes small enough for an int, however long the
    // duration.
    const double rest = total - days * kSecondsPerDay;  // below one day
    const auto wholeMinutes = static_cast<int>(rest / 60);
    char seconds[16];
    // Pads to two digits before the point and three after: 3725.5 leaves 62 whole minutes and 5.5
    // seconds, shown as "01:02:05.500".
    std::snprintf(seconds, sizeof seconds, "%06.3f", rest - wholeMinutes * 60.0);
    // The cap keeps the cast inside int64_t, since converting a larger double is undefined.
    FormatDuration(textP, negative, static_cast<int64_t>(std::fmin(days, 9.0e18)), wholeMinutes / 60, wholeMinutes % 60,
                   seconds);
    return textP;
}

std::ostream& operator<<(std::ostream& prmStream, const TCDateTime& prmDate) {
    return prmStream << prmDate.Format(TCDateTime::kDefaultFormat);
}

std::istream& operator>>(std::istream& prmStream, TCDateTime& prmDate) {
    char* lineP = NextText();
    prmStream.getline(lineP, TCDateTime::kTextSize);
    // getline sets the fail bit when the buffer fills before the line ends. Clearing it leaves the
    // rest of the line to be read next.
    if (prmStream.fail() && !prmStream.eof() && prmStream.gcount() == TCDateTime::kTextSize - 1) {
        prmStream.clear();  // a longer line: the first 29 characters are read
    }
    // An empty line still assigns a date, the 0 that Parse gives for blank text. At the end of the
    // stream with nothing read, prmDate stays unchanged.
    if (prmStream.gcount() > 0 || !prmStream.fail()) {
        prmDate = TCDateTime(lineP, TCDateTime::kDefaultFormat);
    }
    return prmStream;
}

// ---- TCDate

int64_t TCDate::DayNumber(int prmDay, int prmMonth, int prmYear) { return DayNumberOf(prmDay, prmMonth, prmYear); }

TCDate::TCDate(int prmDay, int prmMonth, int prmYear) {
    // The formula doesn't check the day against the month and simply counts on: 31 April gives the
    // same number as 1 May.
    const int64_t value = DayNumberOf(prmDay, prmMonth, prmYear) - kFirstDayNumber;
    itsValue = value < kSmallest ? kSmallest : value > kLargest ? kLargest : static_cast<int32_t>(value);
}

// A failed conversion leaves day 0, 1899-01-01. prmUtc can change the resulting day, since a late
// hour in UTC may already be the next day locally.
TCDate::TCDate(const TCDateTime& prmDateTime, bool prmUtc) : itsValue(0) {
    std::tm broken{};
    const bool converted = prmUtc ? rk::platform::utcTime(prmDateTime.GetSeconds(), broken)
                                  : rk::platform::localTime(prmDateTime.GetSeconds(), broken);
    if (converted) *this = TCDate(broken.tm_mday, broken.tm_mon + 1, broken.tm_year + 1900);
}

void TCDate::GetDate(int& prmDay, int& prmMonth, int& prmYear) const {
    // The reverse of the day number (ACM Algorithm 199).
    int64_t j = static_cast<int64_t>(itsValue) + kFirstDayNumber;
    // The divisions peel off century, year, month and day in turn. For itsValue 0, j is 693537,
    // which gives century 18, year 98, month 10 and day 1: January 1899 after the month is turned
    // back below.
    int64_t year = (4 * j - 1) / 146097;
    j = 4 * j - 1 - 146097 * year;
    int64_t day = j / 4;
    j = (4 * day + 3) / 1461;
    day = 4 * day + 3 - 1461 * j;
    day = (day + 4) / 4;
    int64_t month = (5 * day - 3) / 153;
    day = 5 * day - 3 - 153 * month;
    day = (day + 5) / 5;
    year = 100 * year + j;
    // Months 0 to 9 are March to December. 10 and 11 are January and February, which belong to the
    // next calendar year.
    if (month < 10) {
        month += 3;
    } else {
        month -= 9;
        year += 1;
    }
    prmDay = static_cast<int>(day);
    prmMonth = static_cast<int>(month);
    prmYear = static_cast<int>(year);
}

TCString TCDate::Format(const char* prmFormat) const {
    int day = 0;
    int month = 0;
    int year = 0;
    GetDate(day, month, year);
    TCString text;
    char field[16];
    for (const char* p = prmFormat != nullptr ? prmFormat : ""; *p != '\0'; ++p) {
        // A '%' at the very end has no code after it and is copied as it stands.
        if (*p != '%' || p[1] == '\0') {
            text += *p;
            continue;
        }
        ++p;
        switch (*p) {
            case 'Y': std::snprintf(field, sizeof field, "%04d", year); break;
            case 'm': std::snprintf(field, sizeof field, "%02d", month); break;
            case 'd': std::snprintf(field, sizeof field, "%02d", day); break;
            case 'y': std::snprintf(field, sizeof field, "%02d", year % 100); break;
            case '%': std::snprintf(field, sizeof field, "%%"); break;
            // Unknown codes stay visible, so "%H" comes out as "%H", a date having no time of day.
            default: std::snprintf(field, sizeof field, "%%%c", *p); break;
        }
        text += field;
    }
    return text;
}

// Streams carry the bare day count, not a calendar text, and the reading operator expects the same
// number back.
std::ostream& operator<<(std::ostream& prmStream, const TCDate& prmDate) { return prmStream << prmDate.GetValue(); }

std::istream& operator>>(std::istream& prmStream, TCDate& prmDate) {
    int32_t value = 0;
    // Unreadable input leaves prmDate untouched and the stream in its failed state.
    if (prmStream >> value) prmDate = TCDate(value);
    return prmStream;
}
