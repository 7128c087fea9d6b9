/*
 * Covers the replaceable outputs: a debug sink that receives text, a message box that prints to
 * standard error and derives its answer from the style, and an assert hook. The sink and the hook
 * outlive a test, so each test puts back what it replaced.
 */
#include "platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rk::platform;

namespace {

std::vector<std::string> theDebugLines;
void collectDebugLine(const char* prmText) { theDebugLines.emplace_back(prmText); }

int chooseRetry(const char*, const char*) { return box::kAnswerRetry; }

}  // namespace

TEST(DebugOutput, GoesToTheInstalledSinkOrNowhere) {
    theDebugLines.clear();
    debugOutput("dropped");
    const DebugOutputSink previous = setDebugOutputSink(&collectDebugLine);
    debugOutput("line one\n");
    // The sink builds a std::string from its argument, which must not be null, so this call has to
    // be dropped before it gets there.
    debugOutput(nullptr);
    EXPECT_EQ(setDebugOutputSink(previous), &collectDebugLine);
    debugOutput("dropped again");
    EXPECT_EQ(theDebugLines, std::vector<std::string>{"line one\n"});
}

TEST(MessageBox, WritesToStandardErrorAndAnswersWithoutWaiting) {
    struct Case {
        uint32_t style;
        int answer;
    };
    // The last two styles share 0x12010 and differ only in the final digit, 2 or 4, so that digit
    // decides the answer.
    const Case cases[] = {
        {box::kOk, box::kAnswerOk},
        {0x12012, box::kAnswerIgnore},  // Abort/Retry/Ignore with icon and flags
        {0x12014, box::kAnswerNo},      // Yes/No with icon and flags
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const int answer = messageBox("The text", "Caption", c.style);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: The text\n");
        EXPECT_EQ(answer, c.answer) << "style " << std::hex << c.style;
    }
}

TEST(AssertBoxHook, IsAPlainFunctionThatCanBeInstalledAndRemoved) {
    EXPECT_EQ(assertBoxHook(), nullptr);
    EXPECT_EQ(setAssertBoxHook(&chooseRetry), nullptr);
    ASSERT_EQ(assertBoxHook(), &chooseRetry);
    EXPECT_EQ(assertBoxHook()("report", "buttons"), box::kAnswerRetry);
    // Leaves no hook installed, which the first check of this test needs if it is repeated in the
    // same process.
    EXPECT_EQ(setAssertBoxHook(nullptr), &chooseRetry);
    EXPECT_EQ(assertBoxHook(), nullptr);
}
