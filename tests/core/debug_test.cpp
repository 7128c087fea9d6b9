/*
 * Checks the diagnostics: assertion reports, the stack of named scopes, the choice between
 * throwing and asking the developer, and the streams that write to log file and debugger. The
 * platform's message box, assertion hook and debug output are replaced by plain functions, which
 * record their calls in globals and return answers that a test sets beforehand. Developer mode
 * comes from environment variables that are read on reload, so a test sets the variable first,
 * reloads, and only then asserts. Scopes are recorded per thread and need a record on that thread,
 * which is why several tests run their body on a thread of its own.
 */
#include "TCDebug.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TCException.h"
#include "platform/DebugOutput.h"
#include "platform/Thread.h"

namespace {

namespace box = rk::platform::box;

// Has to be called on the thread whose report is checked, because it uses the current thread's
// number, cut to 32 bits.
std::string ThreadTag() {
    return "Stack [TID #" + std::to_string(static_cast<uint32_t>(rk::platform::currentThreadId())) + "] ";
}

// Runs prmBody on a thread of its own that has a scope record.
template <class Body>
void OnRegisteredThread(Body prmBody) {
    // The body is captured by reference, which holds because the thread is joined before this
    // function returns. An exception leaving the body would end the process, so a body has to
    // catch what it expects.
    std::thread thread([&] {
        // Lives on the new thread for as long as the body runs. Without it the scope stack prints
        // as an empty text.
        TCThreadScopeRecord record;
        prmBody();
    });
    thread.join();
}

// The report with its date replaced by "<date>", after checking the date's form.
std::string WithoutDate(const std::string& prmReport) {
    static const std::regex theDate("DATE: \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\n");
    // If the date is missing or malformed this records a failure, and the report is returned
    // unchanged.
    EXPECT_TRUE(std::regex_search(prmReport, theDate)) << prmReport;
    return std::regex_replace(prmReport, theDate, "DATE: <date>\n");
}

// Sets an environment variable for the length of a block, or removes it when the value is null,
// and then restores the former state. Being unset is remembered apart from being empty. It does
// not reload the debug settings, so that remains the caller's step.
class ScopedVariable {
public:
    ScopedVariable(const char* prmName, const char* prmValue) : itsName(prmName) {
        // Copied before the variable changes, since setenv and unsetenv may invalidate this
        // pointer.
        if (const char* old = std::getenv(prmName)) itsOld = old, itsHadOld = true;
        if (prmValue != nullptr) {
            setenv(prmName, prmValue, 1);
        } else {
            unsetenv(prmName);
        }
    }
    ~ScopedVariable() {
        if (itsHadOld) {
            setenv(itsName, itsOld.c_str(), 1);
        } else {
            unsetenv(itsName);
        }
    }

private:
    // The name is not copied, so it has to outlive the object. String literals do.
    const char* itsName;
    std::string itsOld;
    bool itsHadOld = false;
};

std::vector<std::string> theDebugLines;
void CollectDebugLine(const char* prmText) { theDebugLines.emplace_back(prmText); }

struct BoxCall {
    std::string text, caption;
    uint32_t style;
};
std::vector<BoxCall> theBoxCalls;
// Returned for each box, so when one assertion opens two boxes both get the same answer.
int theBoxAnswer = box::kAnswerIgnore;
int RecordBox(const char* prmText, const char* prmCaption, uint32_t prmStyle) {
    theBoxCalls.push_back({prmText, prmCaption, prmStyle});
    return theBoxAnswer;
}
// -1 means that the hook gives no answer, and the assertion then goes on to the message boxes.
int theHookAnswer = -1;
std::string theHookButtons;
int AnswerHook(const char*, const char* prmButtons) {
    theHookButtons = prmButtons;
    return theHookAnswer;
}

// Installs the recording message box and debug sink for one test.
class Diagnostics : public testing::Test {
protected:
    void SetUp() override {
        // The recorders are globals and keep their contents between tests, so they are emptied
        // before they are installed.
        theDebugLines.clear();
        theBoxCalls.clear();
        theBoxAnswer = box::kAnswerIgnore;
        theHookAnswer = -1;
        itsPreviousBox = rk::platform::setMessageBoxFunction(&RecordBox);
        itsPreviousSink = rk::platform::setDebugOutputSink(&CollectDebugLine);
    }
    void TearDown() override {
        rk::platform::setMessageBoxFunction(itsPreviousBox);
        rk::platform::setDebugOutputSink(itsPreviousSink);
        rk::platform::setAssertBoxHook(nullptr);
        // The test body has ended by now and its ScopedVariable objects have restored the
        // environment, so this reload brings back the settings from before the test.
        TCReloadDebugEnvironment();
    }

private:
    rk::platform::MessageBoxFunction itsPreviousBox = nullptr;
    rk::platform::DebugOutputSink itsPreviousSink = nullptr;
};

}  // namespace

TEST(OutputModes, LettersOfTcOutputSelectChannels) {
    // The letters are bits and their case does not matter: L is 1, C is 2 and D is 4. Unknown
    // letters are skipped, so "lCx" gives 1 + 2 = 3, and a repeated letter counts once.
    const std::pair<const char*, uint32_t> cases[] = {
        {nullptr, 0}, {"", 0}, {"lCx", 3}, {"D", 4}, {"ldc", 7}, {"xyz", 0}, {"LL", 1},
    };
    for (const auto& [value, modes] : cases) {
        EXPECT_EQ(TCParseOutputModes(value), modes) << (value != nullptr ? value : "(null)");
    }
}

TEST(AssertReport, ExactText) {
    struct Case {
        const char* user;
        const char* file;
        const char* text;
        int32_t depth;
        bool debugTag;
        std::string expectedStart;  // up to the scopes
    };
    // A depth above 1 puts the depth minus one in front, so 2 gives "(1)" while 1 and 0 give
    // nothing. A missing user, file or text each drops its own part of the report; without a text
    // the whole ERROR line goes.
    const std::vector<Case> cases = {
        {"tester", "unit.cpp", "boom", 2, false, "(1)USER : tester, DATE: <date>\nERROR: boom (File: unit.cpp: 42)\n"},
        {nullptr, "unit.cpp", "boom", 1, false, "DATE: <date>\nERROR: boom (File: unit.cpp: 42)\n"},
        {nullptr, nullptr, "boom", 0, true, "DATE: <date>\nDBGERROR: boom\n"},
        {nullptr, nullptr, nullptr, 3, false, "(2)DATE: <date>\n"},
    };
    for (const Case& c : cases) {
        // Set before the thread starts, so the report made there sees this user, or none.
        ScopedVariable user("LOGNAME", c.user);
        std::string report;
        std::string tag;
        OnRegisteredThread([&] {
            TCExecBlock outer("a");
            TCExecBlock inner("b");
            std::ostringstream text;
            TCAssertReport(text, c.file, 42, c.text, c.depth, c.debugTag);
            report = text.str();
            tag = ThreadTag();
        });
        // Scopes are listed from the innermost outwards, and a blank line closes the report.
        EXPECT_EQ(WithoutDate(report), c.expectedStart + tag + "b < a\n\n");
    }
}

TEST(ExecStack, RegisteredThreadsOnlyAndScopesEndWithTheirBlocks) {
    // Starts with a marker, so an empty result proves that the thread really assigned the printed
    // text.
    std::string unregistered = "unset";
    std::thread plain([&] {
        TCExecBlock ignored("ignored");
        std::ostringstream text;
        TCPrintExecStack(text);
        unregistered = text.str();
    });
    plain.join();
    EXPECT_EQ(unregistered, "");

    std::vector<std::string> seen;
    std::string tag;
    OnRegisteredThread([&] {
        tag = ThreadTag();
        const auto print = [&seen] {
            std::ostringstream text;
            TCPrintExecStack(text);
            seen.push_back(text.str());
        };
        print();
        {
            TCExecBlock outer("outer");
            print();
            {
                TCExecBlock inner("inner");
                print();
            }
            print();
        }
        print();
    });
    // A registered thread without open scopes prints "NO STACK!", which differs from the empty
    // text of an unregistered one. Leaving the inner block removes only its own name.
    EXPECT_EQ(seen, (std::vector<std::string>{tag + "NO STACK!\n", tag + "outer\n", tag + "inner < outer\n",
                                              tag + "outer\n", tag + "NO STACK!\n"}));
}

TEST_F(Diagnostics, ProductionAssertionThrowsWithTheScopesAndRestoresTheDepth) {
    ScopedVariable production("TCDEVENV", nullptr);
    TCReloadDebugEnvironment();
    std::string context;
    std::string text;
    std::string tag;
    const int32_t depthBefore = TCAssertDepth();
    OnRegisteredThread([&] {
        tag = ThreadTag();
        TCExecBlock scope("Loader::Run");
        try {
            // The scope name has to be collected before the throw unwinds this block, because the
            // exception's context is checked for it. If nothing were thrown, both texts would stay
            // empty and the checks below would fail.
            TCAssert("unit.cpp", 7, "\"x != 0\"", false);
        } catch (const TCException& e) {
            text = e.GetText();
            context = e.GetContext().CStr();
        }
    });
    EXPECT_EQ(text, "\"x != 0\"");
    EXPECT_NE(context.find(tag + "Loader::Run\n"), std::string::npos) << context;
    EXPECT_EQ(TCAssertDepth(), depthBefore);
    EXPECT_TRUE(theBoxCalls.empty());
}

TEST_F(Diagnostics, DeveloperModeAsksTheHookFirst) {
    ScopedVariable developer("TCDEVENV", "1");
    TCReloadDebugEnvironment();
    ASSERT_TRUE(TCIsDeveloperMode());
    rk::platform::setAssertBoxHook(&AnswerHook);

    theHookAnswer = box::kAnswerYes;
    // True means that this assertion is to be ignored from now on. The hook answered, so no
    // message box may open.
    EXPECT_TRUE(TCAssert("unit.cpp", 1, "always", false));
    EXPECT_EQ(theHookButtons, "Abort, Debug, Ignore, Always ignore this assertion");
    EXPECT_TRUE(theBoxCalls.empty());

    theHookAnswer = box::kAnswerRetry;  // no debugger attached: carries on
    EXPECT_FALSE(TCAssert("unit.cpp", 2, "debug", false));
    EXPECT_EQ(TCAssertDepth(), 0);
}

TEST_F(Diagnostics, DeveloperModeFallsBackToTheMessageBoxes) {
    ScopedVariable developer("TCDEVENV", "1");
    TCReloadDebugEnvironment();
    rk::platform::setAssertBoxHook(&AnswerHook);
    // The hook is installed but declines, which leads to the same path as having no hook.
    theHookAnswer = -1;
    theBoxAnswer = box::kAnswerIgnore;
    // Ignore in the first box leads to the second one, which asks about ignoring for good. It gets
    // the same Ignore answer, which is not Yes, so the result is false.
    EXPECT_FALSE(TCAssert("unit.cpp", 3, "check", false));
    ASSERT_EQ(theBoxCalls.size(), 2u);
    EXPECT_EQ(theBoxCalls[0].caption, "Abort = abort pgm, Retry = debug pgm, Ignore = continue pgm");
    EXPECT_EQ(theBoxCalls[0].style, 0x12012u);
    EXPECT_EQ(theBoxCalls[1].caption, "Ignore always ?");
    EXPECT_EQ(theBoxCalls[1].style, 0x12014u);
    EXPECT_EQ(theBoxCalls[0].text, theBoxCalls[1].text);
    EXPECT_NE(theBoxCalls[0].text.find("DBGERROR: check (File: unit.cpp: 3)\n"), std::string::npos);

    theBoxCalls.clear();
    rk::platform::setAssertBoxHook(nullptr);
    // Yes in the first box already means ignoring for good, so the second question is not needed.
    theBoxAnswer = box::kAnswerYes;  // no Ignore: only the first box
    EXPECT_TRUE(TCAssert("unit.cpp", 4, "check", false));
    EXPECT_EQ(theBoxCalls.size(), 1u);
}

TEST_F(Diagnostics, DeveloperModeFatalAndAbortEndTheProcess) {
    // In this style the child process runs the test again from its start up to the death
    // statement, so the variables, the reload and the hook are set up there as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopedVariable developer("TCDEVENV", "1");
    ScopedVariable daemon("TDAEMON", "1");
    TCReloadDebugEnvironment();
    rk::platform::setAssertBoxHook(&AnswerHook);
    theHookAnswer = box::kAnswerYes;
    // A fatal assertion ends the process with code 1 even though the hook answers Yes, which would
    // let an ordinary one continue.
    EXPECT_EXIT(TCAssert("unit.cpp", 5, "fatal", true), testing::ExitedWithCode(1), "");
    theHookAnswer = box::kAnswerAbort;
    EXPECT_DEATH(TCAssert("unit.cpp", 6, "abort", false), "");
}

TEST_F(Diagnostics, LogFileChannelAndMoving) {
    // The process number keeps test processes running at the same time out of each other's
    // directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("rk-debug-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Log file names given later are resolved against this directory.
    TCSetDebugContext(dir.c_str(), nullptr);
    {
        TCErrorBufferStream buffer;
        std::ostream stream(&buffer);
        // Written before any output is chosen, so it must not turn up in either file.
        stream << "dropped\n";
        EXPECT_FALSE(buffer.IsEnabled());
        buffer.SetOutput(TCOutput::kLogFile | TCOutput::kDebugger, 0, "first.log");
        EXPECT_TRUE(buffer.IsEnabled());
        stream << "one\n" << std::flush;
        // Moving to another file leaves a line in the old one that names the new path. The
        // debugger channel is not selected again, so neither that line nor "two" reaches the debug
        // sink.
        buffer.SetOutput(TCOutput::kLogFile, TCOutput::kAppend, "second.log");
        stream << "two\n" << std::flush;
    }
    // Called after the block above has destroyed the buffer, so the files are read when writing
    // has ended.
    const auto read = [&dir](const char* prmName) {
        std::ifstream file(dir / prmName);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    EXPECT_EQ(read("first.log"), "one\nGOING TO " + (dir / "second.log").string() + "\n");
    EXPECT_EQ(read("second.log"), "two\n");
    EXPECT_EQ(theDebugLines, std::vector<std::string>{"one\n"});
    // The context is reset before the directory it points to is removed, so later tests do not
    // write there.
    TCSetDebugContext("", nullptr);
    std::filesystem::remove_all(dir);
}

TEST_F(Diagnostics, UnopenableLogFileIsReportedAndTheProcessGoesOn) {
    TCSetDebugContext("/nonexistent-rk-dir/sub", nullptr);
    TCErrorBufferStream buffer;
    buffer.SetOutput(TCOutput::kLogFile | TCOutput::kDebugger, TCOutput::kAppend, "x.log");
    // One failed opening gives one message box with the full path. The debugger channel was
    // requested in the same call and must keep working without the file.
    ASSERT_EQ(theBoxCalls.size(), 1u);
    EXPECT_EQ(theBoxCalls[0].text, "The file: /nonexistent-rk-dir/sub/x.log cannot be opened!");
    EXPECT_EQ(theBoxCalls[0].caption, "Error");
    EXPECT_FALSE(buffer.IsLogFileOpen());
    std::ostream stream(&buffer);
    stream << "still here\n";
    EXPECT_EQ(theDebugLines, std::vector<std::string>{"still here\n"});
    EXPECT_EQ(theBoxCalls.size(), 1u) << "no second attempt per character";
    TCSetDebugContext("", nullptr);
}

TEST_F(Diagnostics, ErrorStreamDropsEverythingUntilANameIsSet) {
    // Capturing covers the standard output, while the fixture's sink covers the debugger, so both
    // ways out are watched.
    testing::internal::CaptureStdout();
    TCGetErrorStream() << "nothing\n";
    TCReportError("unit", 1, "nothing either");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(theDebugLines.empty());
    EXPECT_FALSE(TCGetErrorBuffer().IsEnabled());
}

TEST_F(Diagnostics, DebugStreamLinesAndSizes) {
    // The requested size is held between 16 and 4096.
    EXPECT_EQ(TCDebugStream(8).GetBuffer().GetSize(), 16u);
    EXPECT_EQ(TCDebugStream(100000).GetBuffer().GetSize(), 4096u);
    {
        TCDebugStream stream(16);
        // A buffer of 16 passes on 15 characters at a time, so 20 of them arrive as 15 and then 5
        // with the newline.
        stream << std::string(20, 'x') << '\n';
    }
    EXPECT_EQ(theDebugLines, (std::vector<std::string>{std::string(15, 'x'), "xxxxx\n"}));

    theDebugLines.clear();
    std::ostringstream target;
    {
        // While this object lives, text written to target goes to the debugger. Its destructor
        // gives target its own buffer back, so "back" lands in the string.
        TCDebugStream redirect(target, 16);
        target << "via debugger\n";
    }
    target << "back";
    EXPECT_EQ(theDebugLines, std::vector<std::string>{"via debugger\n"});
    EXPECT_EQ(target.str(), "back");
}

TEST(FormatText, IsBoundedAndPerThread) {
    const std::string longText(10000, 'y');
    const char* text = TCFormatText("%s-%d", longText.c_str(), 5);
    // The text is cut at 4095 characters, so the "-5" after the 10000 letters is lost.
    EXPECT_EQ(std::string(text), std::string(4095, 'y'));
    std::string other;
    std::thread thread([&] { other = TCFormatText("%d", 99); });
    thread.join();
    EXPECT_EQ(other, "99");
    // The pointer from the first call is read again after the other thread has formatted its text,
    // which shows that the threads do not share a buffer.
    EXPECT_EQ(std::string(text).size(), 4095u) << "another thread's text did not overwrite ours";
}
