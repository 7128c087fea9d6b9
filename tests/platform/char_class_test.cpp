/*
 * Compares the library's character functions with those of the C library under the "C" locale,
 * then repeats some of the checks under a Latin-1 host locale, where the two must differ. The same
 * test formats a date to show that month and day names stay English.
 */
#include "platform/CharClass.h"
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <clocale>

#include "GeneratedLocale.h"

using namespace rk::platform;

namespace {

void expectSameAsClassicLocale() {
    // The standard functions accept only EOF, which is -1 here, and the values 0 to 255, so this
    // loop covers their whole domain.
    for (int c = -1; c < 256; ++c) {
        SCOPED_TRACE(c);
        // The standard functions may return any nonzero int for true; != 0 makes the results
        // comparable with bool.
        EXPECT_EQ(isUpper(c), std::isupper(c) != 0);
        EXPECT_EQ(isLower(c), std::islower(c) != 0);
        EXPECT_EQ(isAlpha(c), std::isalpha(c) != 0);
        EXPECT_EQ(isDigit(c), std::isdigit(c) != 0);
        EXPECT_EQ(isXDigit(c), std::isxdigit(c) != 0);
        EXPECT_EQ(isAlnum(c), std::isalnum(c) != 0);
        EXPECT_EQ(isSpace(c), std::isspace(c) != 0);
        EXPECT_EQ(isBlank(c), std::isblank(c) != 0);
        EXPECT_EQ(isPunct(c), std::ispunct(c) != 0);
        EXPECT_EQ(isControl(c), std::iscntrl(c) != 0);
        EXPECT_EQ(isGraph(c), std::isgraph(c) != 0);
        EXPECT_EQ(isPrint(c), std::isprint(c) != 0);
        EXPECT_EQ(toUpper(c), std::toupper(c));
        EXPECT_EQ(toLower(c), std::tolower(c));
    }
}

}  // namespace

TEST(CharClass, MatchesTheClassicLocaleForEveryByte) {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    expectSameAsClassicLocale();
}

TEST(CharClass, IgnoresTheLocaleTheHostSet) {
    rk::testing::GeneratedLocale host("fr_FR", "ISO-8859-1");
    if (!host.UseForProcess(LC_ALL)) GTEST_SKIP() << "localedef could not build a Latin-1 locale";
    // Without a host locale that counts 0xE9 as a letter, the checks below would prove nothing.
    ASSERT_TRUE(std::isalpha(0xE9)) << "the host locale should classify e-acute as a letter";
    EXPECT_FALSE(isAlpha(0xE9));
    EXPECT_FALSE(isPrint(0xE9));
    EXPECT_EQ(toUpper(0xE9), 0xE9);
    EXPECT_EQ(toLower(0xC9), 0xC9);
    // Where char is signed this argument is -23, not 233, and must still come back unchanged.
    EXPECT_EQ(toUpper(static_cast<char>(0xE9)), static_cast<char>(0xE9));
    EXPECT_TRUE(isAlpha('e'));
    EXPECT_EQ(toUpper('e'), 'E');

    std::tm broken{};
    broken.tm_mon = 1;
    char text[32];
    formatTime(text, sizeof text, "%b %A", broken);
    EXPECT_STREQ(text, "Feb Sunday");
}
