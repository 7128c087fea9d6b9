/*
 * Checks conversion between 32-bit times and calendar fields, and bounded formatting. The fixture
 * saves TZ, lets each case choose a zone, and restores it afterwards, because the environment is
 * shared by the whole process. Its format helper chains conversion and formatting, so one string
 * comparison covers both.
 */
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>
#include <string>

using namespace rk::platform;

namespace {

// Runs each case under a fixed time zone and puts the process's zone back.
class FixedZone : public testing::Test {
protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        itsHadZone = zone != nullptr;
        // The text is copied because a later setenv may invalidate the pointer from getenv. The
        // flag keeps an unset TZ apart from one set to an empty string.
        if (itsHadZone) itsSavedZone = zone;
    }
    void TearDown() override {
        if (itsHadZone) {
            setenv("TZ", itsSavedZone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        refreshTimeZone();
    }
    static void useZone(const char* prmZone) {
        setenv("TZ", prmZone, 1);
        refreshTimeZone();
    }
    static std::string format(Time32 prmTime, bool prmLocal = true) {
        std::tm broken{};
        // A refused time becomes a marker text, so a case can expect failure in the same way as a
        // date.
        if (!(prmLocal ? localTime(prmTime, broken) : utcTime(prmTime, broken))) return "<none>";
        char text[32];
        formatTime(text, sizeof text, "%Y/%m/%d %H:%M:%S", broken);
        return text;
    }

private:
    bool itsHadZone = false;
    std::string itsSavedZone;
};

}  // namespace

TEST_F(FixedZone, BreaksDownThe32BitRangeOnly) {
    // POSIX zone strings count westward, so CET-1 lies one hour east of UTC and time 0 reads
    // 01:00.
    useZone("CET-1");
    EXPECT_EQ(format(0), "1970/01/01 01:00:00");
    EXPECT_EQ(format(0, false), "1970/01/01 00:00:00");
    EXPECT_EQ(format(-1), "<none>");
    EXPECT_EQ(format(-1, false), "<none>");
    EXPECT_EQ(format(std::numeric_limits<Time32>::max(), false), "2038/01/19 03:14:07");
}

TEST_F(FixedZone, MakeTimeGivesMinusOneOutsideThe32BitRange) {
    useZone("UTC0");
    struct Case {
        int year, month, day, hour, minute, second;
        Time32 expected;
    };
    // One second past the maximum would be 2147483648, which does not fit, so -1 is expected. For
    // the last second of 1969, -1 is also the true count.
    const Case cases[] = {
        {1970, 1, 1, 0, 0, 0, 0},
        {1969, 12, 31, 23, 59, 59, -1},
        {2038, 1, 19, 3, 14, 7, std::numeric_limits<Time32>::max()},
        {2038, 1, 19, 3, 14, 8, -1},
        {2001, 10, 10, 12, 30, 0, 1002717000},
        {2001, 13, 1, 0, 0, 0, 1009843200},  // month 13 normalises to 2002/01
    };
    for (const Case& c : cases) {
        std::tm broken{};
        // std::tm counts years from 1900 and months from 0, so month 13 of 2001 is passed as
        // tm_mon 12, the January after.
        broken.tm_year = c.year - 1900;
        broken.tm_mon = c.month - 1;
        broken.tm_mday = c.day;
        broken.tm_hour = c.hour;
        broken.tm_min = c.minute;
        broken.tm_sec = c.second;
        // A negative value says that it is not known whether daylight saving applies.
        broken.tm_isdst = -1;
        EXPECT_EQ(makeTime(broken), c.expected) << c.year << "/" << c.month << "/" << c.day;
    }
    useZone("CET-1");
    std::tm epochInBerlin{};
    epochInBerlin.tm_year = 70;
    epochInBerlin.tm_mday = 1;
    // 01:00 in a zone one hour east of UTC is midnight UTC, hence time 0.
    epochInBerlin.tm_hour = 1;
    epochInBerlin.tm_isdst = -1;
    EXPECT_EQ(makeTime(epochInBerlin), 0);
}

TEST(FormatTime, IsBoundedAndIgnoresTheHostLocale) {
    std::tm broken{};
    broken.tm_year = 101;
    broken.tm_mon = 1;
    broken.tm_mday = 3;
    broken.tm_wday = 6;
    char text[64];
    EXPECT_EQ(formatTime(text, sizeof text, "%a %b %d", broken), 10u);
    EXPECT_STREQ(text, "Sat Feb 03");

    // The filler shows that a failed call empties the buffer. "2001/02" needs 8 bytes with its
    // terminator and is refused, while "2001" fills the 5 exactly.
    char small[5] = "xxxx";
    EXPECT_EQ(formatTime(small, sizeof small, "%Y/%m", broken), 0u);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(formatTime(small, sizeof small, "%Y", broken), 4u);
    EXPECT_STREQ(small, "2001");
}
