/*
 * Tests the call log: its banner, line format, value formats and on/off setting. Text is collected
 * in a stream object and reaches the file as one line at endl. The file name is a process-wide
 * setting, null while logging is off, and ScopedCallLog turns it on for the length of a test. The
 * banner is written once per process, so what a file holds can depend on the tests that ran
 * before.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "APIFakes.h"
#include "APILog.h"

namespace {

void WriteLine(const char* prmTextP) {
    APILogStream stream(APILogFileName());
    stream << "RKTest: "
           << "prmText=" << prmTextP << " prmValue=" << int32_t{-42} << endl;
}

}  // namespace

TEST(CallLog, BannerOnceThenLinesWithTheTimePrefix) {
    // An earlier test in the same process may have used up the banner, and then the five-line
    // count below could not hold.
    if (!APILogStream::BannerPending()) GTEST_SKIP() << "the banner belongs to an earlier test of this process";
    ScopedCallLog log;
    WriteLine("first");
    WriteLine("second");
    const std::vector<std::string> lines = log.Lines();
    // Three banner lines and two written lines. The banner carries no time prefix.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], std::string(48, '*'));
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\*\*\* Start logging on \d{4}/\d\d/\d\d \d\d:\d\d:\d\d)")));
    EXPECT_EQ(lines[2], std::string(48, '*'));
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(\(\d\d:\d\d:\d\d\) RKTest: prmText=first prmValue=-42)")));
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(\(\d\d:\d\d:\d\d\) RKTest: prmText=second prmValue=-42)")));
    EXPECT_FALSE(APILogStream::BannerPending());
}

TEST(CallLog, AnExistingFileIsAppendedToNeverTruncated) {
    ScopedCallLog log;
    {
        std::ofstream file(log.Path());
        file << "earlier run\n";
    }
    WriteLine("later");
    const std::vector<std::string> lines = log.Lines();
    // The banner may stand between the two texts if it was still pending, so the checks fix the
    // first and last line and not the exact count.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "earlier run");
    EXPECT_NE(lines.back().find("prmText=later"), std::string::npos);
}

TEST(CallLog, ANullTextIsWrittenVisiblyAndTheLineGoesOn) {
    ScopedCallLog log;
    WriteLine(nullptr);
    const std::string text = log.Text();
    EXPECT_NE(text.find(std::string("prmText=") + kAPILogNullText + " prmValue=-42\n"), std::string::npos);
}

TEST(CallLog, ValuesAreWrittenByTheirType) {
    ScopedCallLog log;
    {
        APILogStream stream(APILogFileName());
        stream << "h=" << APILogHandle{0x10008} << " z=" << APILogHandle{0} << " d=" << 2.5 << " s=" << int16_t{-3}
               << " u=" << uint32_t{4000000000u} << endl;
    }
    // Handles appear in hex with 0x, except zero, which is a plain 0. The value 4000000000 does
    // not fit a signed 32-bit integer, so it would show a wrong conversion.
    EXPECT_NE(log.Text().find("h=0x10008 z=0 d=2.5 s=-3 u=4000000000\n"), std::string::npos);
}

TEST(CallLog, OneStreamWritesItsLineOnce) {
    ScopedCallLog log;
    {
        APILogStream stream(APILogFileName());
        stream << "only once" << endl;
        stream << endl;  // nothing collected any more: no second copy of the line
    }
    const std::string text = log.Text();
    EXPECT_EQ(text.find("only once"), text.rfind("only once"));
}

TEST(CallLog, AFileThatCannotBeOpenedLosesTheLineSilently) {
    APILogStream stream("/nonexistent-dir/for/sure/log.txt");
    EXPECT_FALSE(stream.IsEnabled());
    stream << "dropped" << endl;  // no report, no crash
}

TEST(CallLog, TheSettingIsOffUntilSetAndCopiesTheName) {
    EXPECT_EQ(APILogFileName(), nullptr);
    std::string name = "/tmp/rk_setting_test";
    SetAPILogFileName(name.c_str());
    // Turns the caller's text into /tmp/Xk_setting_test. A setting that kept the pointer would
    // show the change.
    name[5] = 'X';
    EXPECT_STREQ(APILogFileName(), "/tmp/rk_setting_test");
    // Turns logging off again, because other tests start by requiring a null file name.
    SetAPILogFileName(nullptr);
    EXPECT_EQ(APILogFileName(), nullptr);
}

TEST(CallLog, ForgottenChildrenLinesNeedTheLogOn) {
    ASSERT_EQ(APILogFileName(), nullptr);
    APILogForgottenChildren("***TRN_ForgotToReleaseObjects", 4, "itsAllocatedObjectsV.size()", 1);  // no file
    ScopedCallLog log;
    APILogForgottenChildren("***TRN_ForgotToReleaseObjects", 4, "itsAllocatedObjectsV.size()", 3);
    EXPECT_NE(log.Text().find("***TRN_ForgotToReleaseObjects: GetHandle()=0x4 itsAllocatedObjectsV.size()=3\n"),
              std::string::npos);
}
