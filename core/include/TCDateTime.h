#pragma once
// Points in time (whole seconds since 1970-01-01 00:00 UTC, signed 32-bit)
// read from and written to text in the local time zone; calendar dates
// counted in days; texts for durations.
//
// Every text produced here lives in one of 30 rotating buffers of the calling
// thread and stays valid until that thread has produced 30 further texts.
#include <cstdint>
#include <iosfwd>

#include "TCString.h"

class TCDateTime {
public:
    static constexpr int32_t MinDate = 0;           // 1970-01-01 00:00:00 UTC
    static constexpr int32_t MaxDate = 2147397247;  // 2038-01-18 03:14:07 UTC
    static constexpr const char* kDefaultFormat = "%Y/%m/%d %H:%M:%S";
    static constexpr int kTextCount = 30;
    static constexpr int kTextSize = 30;

    TCDateTime(int32_t prmSeconds = 0) : itsSeconds(prmSeconds) {}
    // Reads a local time from prmText in prmFormat (see Parse); null gives 0.
    TCDateTime(const char* prmText, const char* prmFormat);

    int32_t GetSeconds() const { return itsSeconds; }
    bool IsValid() const { return itsSeconds >= MinDate && itsSeconds <= MaxDate; }

    // strftime of the local time; "" outside the valid range or when the
    // text would not fit the 30-byte buffer.
    const char* Format(const char* prmFormat = kDefaultFormat) const;

    // Add or subtract seconds within the valid range; crossing a limit
    // throws TCDateException with that limit and leaves the date as it was.
    // A negative amount goes the other way; an invalid date stays unchanged.
    TCDateTime& operator+=(int32_t prmSeconds);
    TCDateTime& operator-=(int32_t prmSeconds);

    // Replaces the local time of day.
    void SetTime(int prmHour, int prmMinute, int prmSecond);

    // Days since 1899-12-30 with the time of day as fraction, in local time.
    void FromDays(double prmDays);
    double ToDays() const;

    // The seconds as a duration: "[-][<d> days, ]hh:mm:ss".
    const char* DurationToText() const;
    // The same for a floating number of seconds; the seconds keep their fraction.
    static const char* DurationToText(double prmSeconds);

    // The parser behind the text constructor: fields %Y %m %d %H %M %S %y %%
    // are read at fixed widths; other format characters skip one text
    // character. Returns -1 when the broken-down time cannot be represented.
    static int32_t Parse(const char* prmText, const char* prmFormat);

private:
    void Shift(int64_t prmSeconds);

    int32_t itsSeconds;
};

// Writes Format() in the default form.
std::ostream& operator<<(std::ostream& prmStream, const TCDateTime& prmDate);
// Reads at most 29 characters up to the line end and parses them in the default form.
std::istream& operator>>(std::istream& prmStream, TCDateTime& prmDate);

// A calendar date: days counted from 1899-01-01 (day 0).
class TCDate {
public:
    static constexpr int32_t kSmallest = 0;
    static constexpr int32_t kLargest = 2147483647;
    static constexpr int32_t kOffset = 363;  // the stored value of 1899-12-30

    explicit TCDate(int32_t prmValue = 0) : itsValue(prmValue) {}
    TCDate(int prmDay, int prmMonth, int prmYear);
    // The calendar date of the seconds in UTC (prmUtc) or local time; 0 when
    // the time cannot be broken down.
    TCDate(const TCDateTime& prmDateTime, bool prmUtc);

    int32_t GetValue() const { return itsValue; }
    void GetDate(int& prmDay, int& prmMonth, int& prmYear) const;

    // %Y (four digits), %m, %d, %y (two digits) and %%; other characters copied.
    TCString Format(const char* prmFormat) const;

    // The day number of ACM Algorithm 199 without its constant.
    static int64_t DayNumber(int prmDay, int prmMonth, int prmYear);

private:
    int32_t itsValue;
};

std::ostream& operator<<(std::ostream& prmStream, const TCDate& prmDate);
std::istream& operator>>(std::istream& prmStream, TCDate& prmDate);
