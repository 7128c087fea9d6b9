/*
 * Checks times held as 32-bit seconds since 1970 and dates held as day numbers: formatting,
 * parsing, arithmetic, durations and conversions between them. Local time decides most of the
 * expected values, so the fixture starts each case in UTC and a case switches zones where the
 * offset matters. A zone change takes both the environment variable and a refresh of the
 * platform's zone data, in that order. Formatted texts live in a small ring of buffers per thread,
 * so a returned pointer stays good only until the ring comes round again.
 */
#include "TCDateTime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "TCException.h"
#include "platform/Time.h"

namespace {

// Runs each case under fixed time zones and puts the process's zone back.
class DateTime : public testing::Test {
protected:
    void SetUp() override {
        // The value is copied because the setenv call in UseZone may invalidate the pointer that
        // getenv returned.
        if (const char* zone = std::getenv("TZ")) itsSavedZone = zone, itsHadZone = true;
        UseZone("UTC0");
    }
    void TearDown() override {
        if (itsHadZone) {
            setenv("TZ", itsSavedZone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        rk::platform::refreshTimeZone();
    }
    static void UseZone(const char* prmZone) {
        setenv("TZ", prmZone, 1);
        rk::platform::refreshTimeZone();
    }

private:
    bool itsHadZone = false;
    std::string itsSavedZone;
};

}  // namespace

TEST_F(DateTime, FormatsTheValidRangeOnly) {
    UseZone("CET-1");
    // The sign in a TZ value is reversed: CET-1 lies one hour east of UTC, so second 0 reads
    // 01:00:00.
    EXPECT_STREQ(TCDateTime(0).Format(), "1970/01/01 01:00:00");
    EXPECT_STREQ(TCDateTime(TCDateTime::MaxDate).Format(), "2038/01/18 04:14:07");
    EXPECT_STREQ(TCDateTime(-1).Format(), "");
    // MaxDate lies one day below INT_MAX, so adding 1 cannot overflow and gives a value that is
    // merely out of range.
    EXPECT_STREQ(TCDateTime(TCDateTime::MaxDate + 1).Format(), "");
    EXPECT_STREQ(TCDateTime(0).Format("%d.%m.%y"), "01.01.70");
    // The result would be 19 characters of date and time plus 14 of literal text. An overlong
    // result gives an empty text, not a shortened one.
    EXPECT_STREQ(TCDateTime(0).Format("%Y/%m/%d %H:%M:%S and then some"), "") << "does not fit 30 bytes";
    EXPECT_STREQ(TCDateTime(0).Format(nullptr), "");
}

TEST_F(DateTime, TextRoundTripsAtTheRangeLimits) {
    const char* zones[] = {"UTC0", "CET-1", "JST-9", "EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3"};
    // Second 1000000000 falls in September 2001, when both zones with daylight saving rules are on
    // summer time, so parsing has to find the right offset by itself. In EST5EDT it reads
    // 2001/09/08 21:46:40.
    const int32_t seconds[] = {TCDateTime::MinDate, TCDateTime::MinDate + 1, 86399,
                               1000000000,          TCDateTime::MaxDate - 1, TCDateTime::MaxDate};
    for (const char* zone : zones) {
        UseZone(zone);
        for (int32_t value : seconds) {
            SCOPED_TRACE(std::string(zone) + " " + std::to_string(value));
            const std::string text = TCDateTime(value).Format();
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(TCDateTime(text.c_str(), TCDateTime::kDefaultFormat).GetSeconds(), value);

            std::stringstream stream;
            stream << TCDateTime(value) << "\n";
            TCDateTime read;
            stream >> read;
            EXPECT_EQ(read.GetSeconds(), value);
        }
    }
}

TEST_F(DateTime, ParsingTable) {
    struct Case {
        const char* text;
        const char* format;
        int32_t expected;
    };
    // Expected values are in UTC. A two-digit year 01 means 2001 and 75 means 1975. In "12:3" the
    // minute is 3, so the result lies 27 minutes before 12:30. Where the day is missing it counts
    // as zero, which turns "2001/1" and "2001" into 2000/12/31. Empty, blank and null texts give
    // 0, but unreadable ones give -1. Parsing accepts times up to INT_MAX, a day beyond what
    // Format prints. The unknown code %q consumes no text.
    const Case cases[] = {
        {"  2001/10/10 12:30:00", TCDateTime::kDefaultFormat, 1002717000},
        {"01/02/03", "%y/%m/%d", 981158400},
        {"75/02/03", "%y/%m/%d", 160617600},
        {nullptr, TCDateTime::kDefaultFormat, 0},
        {"", TCDateTime::kDefaultFormat, 0},
        {"    ", TCDateTime::kDefaultFormat, 0},
        {"garbage", TCDateTime::kDefaultFormat, -1},
        // Short texts: reading stops at the end of the text.
        {"2001/10/10 12:3", TCDateTime::kDefaultFormat, 1002715380},
        {"2001/1", TCDateTime::kDefaultFormat, 978220800},
        {"2001", TCDateTime::kDefaultFormat, 978220800},
        {"2001/10/10 12:30:00 trailing", TCDateTime::kDefaultFormat, 1002717000},
        // Outside the 32-bit range.
        {"1969/12/31 23:59:59", TCDateTime::kDefaultFormat, -1},
        {"2038/01/19 03:14:08", TCDateTime::kDefaultFormat, -1},
        {"2038/01/19 03:14:07", TCDateTime::kDefaultFormat, INT_MAX},
        // Literal percent, unknown code and a lone percent sign.
        {"10%01/02/2001", "%H%%%d/%m/%Y", 981021600},
        {"2001/02/03", "%Y/%q%m/%d", 981158400},
        {"2001/02/03", "%Y/%m/%d%", 981158400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        EXPECT_EQ(TCDateTime(c.text, c.format).GetSeconds(), c.expected);
    }
}

TEST_F(DateTime, ArithmeticStaysInTheValidRange) {
    TCDateTime atMax(TCDateTime::MaxDate);
    try {
        // Caught by hand because the limit and the text inside the exception are checked too. The
        // date must keep its old value after the throw.
        atMax += 10;
        ADD_FAILURE() << "no exception";
    } catch (const TCDateException& e) {
        EXPECT_EQ(e.GetLimit(), TCDateTime::MaxDate);
        EXPECT_STREQ(e.GetText(), "2038/01/18 03:14:07");
    }
    EXPECT_EQ(atMax.GetSeconds(), TCDateTime::MaxDate);

    TCDateTime atMin(TCDateTime::MinDate);
    EXPECT_THROW(atMin -= 1, TCDateException);
    // Adding a negative amount is held to the lower limit just as subtracting is.
    EXPECT_THROW(atMin += -1, TCDateException);
    EXPECT_EQ(atMin.GetSeconds(), TCDateTime::MinDate);

    struct Case {
        int32_t start;
        bool add;
        int32_t amount;
        int32_t expected;  // -2: throws
    };
    // INT_MIN has no positive counterpart in 32 bits: 5 + INT_MIN falls below the range and 5 -
    // INT_MIN would be 2147483653, so both throw. A start outside the range is left as it is
    // without a throw, as with -5 and MaxDate + 1. Landing exactly on MaxDate is allowed.
    const Case cases[] = {
        {100, true, -10, 90},
        {100, false, -10, 110},
        {100, false, 10, 90},
        {100, true, 0, 100},
        {5, true, INT_MIN, -2},
        {5, false, INT_MIN, -2},
        {-5, true, 10, -5},
        {-5, false, 10, -5},
        {TCDateTime::MaxDate - 10, true, 10, TCDateTime::MaxDate},
        {TCDateTime::MaxDate + 1, true, 1, TCDateTime::MaxDate + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + (c.add ? " += " : " -= ") + std::to_string(c.amount));
        TCDateTime date(c.start);
        if (c.expected == -2) {
            EXPECT_THROW(c.add ? date += c.amount : date -= c.amount, TCDateException);
            EXPECT_EQ(date.GetSeconds(), c.start);
        } else {
            c.add ? date += c.amount : date -= c.amount;
            EXPECT_EQ(date.GetSeconds(), c.expected);
        }
    }
}

TEST_F(DateTime, DurationTexts) {
    EXPECT_STREQ(TCDateTime(86400 + 2 * 3600 + 3 * 60 + 4).DurationToText(), "1 days, 02:03:04");
    EXPECT_STREQ(TCDateTime(-5).DurationToText(), "-00:00:05");
    EXPECT_STREQ(TCDateTime(0).DurationToText(), "00:00:00");
    // The magnitude 2147483648 does not fit a signed 32-bit value. It is 24855 days and 11648
    // seconds, which is 03:14:08.
    EXPECT_STREQ(TCDateTime(INT_MIN).DurationToText(), "-24855 days, 03:14:08");
    // The overload for doubles adds milliseconds, even though the whole-second one above leaves
    // them out.
    EXPECT_STREQ(TCDateTime::DurationToText(93784.5), "1 days, 02:03:04.500");
    EXPECT_STREQ(TCDateTime::DurationToText(-0.25), "-00:00:00.250");
    EXPECT_EQ(std::string(TCDateTime::DurationToText(1e300)).size(), 29u) << "cut, never overrun";
}

TEST_F(DateTime, TextsRotateThroughThirtyBuffersPerThread) {
    const char* first = TCDateTime(0).Format();
    // The loop makes 29 texts, which together with the first fill all 30 buffers once. The ring
    // may start at any position, so texts made by earlier cases do not matter.
    for (int i = 1; i < TCDateTime::kTextCount; ++i) {
        EXPECT_NE(TCDateTime(i).Format(), first);
    }
    EXPECT_STREQ(first, "1970/01/01 00:00:00") << "still intact after 29 more texts";
    std::thread other([] {
        // A hundred texts would go round a shared ring more than three times and overwrite the
        // first text.
        for (int i = 0; i < 100; ++i) TCDateTime(86400).Format();
    });
    other.join();
    EXPECT_STREQ(first, "1970/01/01 00:00:00") << "another thread has buffers of its own";
    // This compares the pointers, not the characters.
    EXPECT_EQ(TCDateTime(5).Format(), first) << "the 31st text reuses the first buffer";
}

TEST_F(DateTime, SetTimeAndDays) {
    UseZone("CET-1");
    TCDateTime date("2001/10/10 12:30:00", TCDateTime::kDefaultFormat);
    date.SetTime(0, 0, 5);
    EXPECT_STREQ(date.Format(), "2001/10/10 00:00:05");

    UseZone("UTC0");
    // Day 25569 is 1970/01/01 counted from 1899/12/30, and the fraction is the time of day:
    // 36526.75 is 10957 days and 18 hours after it. Day numbers whose time cannot be represented
    // give 0.
    const std::pair<double, int32_t> days[] = {
        {25569.0, 0}, {25569.5, 43200}, {36526.75, 946749600}, {0.0, 0}, {-1e12, 0}, {1e12, 0},
    };
    for (const auto& [value, seconds] : days) {
        SCOPED_TRACE(value);
        TCDateTime fromDays;
        fromDays.FromDays(value);
        EXPECT_EQ(fromDays.GetSeconds(), seconds);
    }
    EXPECT_DOUBLE_EQ(TCDateTime(43200).ToDays(), 25569.5);
    EXPECT_DOUBLE_EQ(TCDateTime(946749600).ToDays(), 36526.75);
    EXPECT_DOUBLE_EQ(TCDateTime(-1).ToDays(), 0.0);
}

TEST_F(DateTime, CalendarDates) {
    struct Case {
        int day, month, year;
        int32_t value;
    };
    // Day 0 is 1899/01/01. The value 424 for 1900/03/01 is 365 + 31 + 28, because 1900 was not a
    // leap year.
    const Case cases[] = {
        {1, 1, 1899, 0},     {30, 12, 1899, 363},  {1, 3, 1900, 424},
        {1, 1, 1970, 25932}, {29, 2, 2000, 36948}, {18, 1, 2038, 50786},
    };
    for (const Case& c : cases) {
        const TCDate date(c.day, c.month, c.year);
        EXPECT_EQ(date.GetValue(), c.value);
        int day = 0, month = 0, year = 0;
        date.GetDate(day, month, year);
        EXPECT_EQ(day, c.day);
        EXPECT_EQ(month, c.month);
        EXPECT_EQ(year, c.year);
    }
    // An unknown code is copied to the output with its percent sign.
    EXPECT_STREQ(TCDate(29, 2, 2000).Format("%Y-%m-%d %y %% %q").CStr(), "2000-02-29 00 % %q");
    EXPECT_EQ(TCDate(TCDateTime(0), true).GetValue(), 25932);
    UseZone("EST5");
    // With false the date is taken in local time: second 0 is 1969/12/31 19:00 in EST5, one day
    // earlier than in UTC.
    EXPECT_EQ(TCDate(TCDateTime(0), false).GetValue(), 25931);
    // An invalid time gives 0, the same value as the real date 1899/01/01.
    EXPECT_EQ(TCDate(TCDateTime(-1), true).GetValue(), 0);

    std::stringstream stream;
    stream << TCDate(36948);
    TCDate read;
    stream >> read;
    EXPECT_EQ(read.GetValue(), 36948);
}
