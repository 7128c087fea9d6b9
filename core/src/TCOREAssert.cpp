/*
 * Handles failed assertions: each one is reported, then either thrown as a TCException or, in
 * developer mode, put to the developer as a question whose answer decides what happens next. One
 * recursive lock serialises the handling, so other threads' assertions wait while a question is
 * open. Two environment switches, cached until they are reloaded, select developer mode and
 * whether a fatal exit waits for a key.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "TCDebug.h"
#include "TCException.h"
#include "TCString.h"
#include "platform/DebugOutput.h"

namespace {

// An environment switch read once, on first need.
class EnvironmentSwitch {
public:
    explicit EnvironmentSwitch(const char* prmName) : itsName(prmName) {}
    bool IsSet() {
        int state = itsState.load(std::memory_order_acquire);
        if (state < 0) {
            state = std::getenv(itsName) != nullptr ? 1 : 0;
            itsState.store(state, std::memory_order_release);
        }
        return state == 1;
    }
    void Forget() { itsState.store(-1, std::memory_order_release); }

private:
    const char* itsName;
    // -1 means not read yet, 0 absent, 1 present; only presence counts, so a variable set to "0"
    // still switches on.
    std::atomic<int> itsState{-1};
};

EnvironmentSwitch theDeveloperMode("TCDEVENV");
EnvironmentSwitch theDaemonMode("TDAEMON");

std::recursive_mutex theAssertLock;
std::atomic<bool> theInAssertion{false};
std::atomic<int32_t> theDepth{0};
std::atomic<bool> theFatalInProgress{false};

constexpr const char* kAssertBoxButtons = "Abort, Debug, Ignore, Always ignore this assertion";
constexpr const char* kChoiceCaption = "Abort = abort pgm, Retry = debug pgm, Ignore = continue pgm";
constexpr const char* kIgnoreAlwaysCaption = "Ignore always ?";
constexpr uint32_t kChoiceStyle = 0x12012;        // Abort/Retry/Ignore, error icon, task-modal, foreground
constexpr uint32_t kIgnoreAlwaysStyle = 0x12014;  // Yes/No, same icon and flags

// Leaves the assertion state as it was on entry, whichever way the handler ends.
class AssertionScope {
public:
    // The lock is taken before the state changes, and the destructor body runs before it is
    // released, so both updates happen under it.
    AssertionScope() : itsHold(theAssertLock) {
        theInAssertion = true;
        ++theDepth;
    }
    ~AssertionScope() {
        theInAssertion = false;
        --theDepth;
    }

private:
    std::lock_guard<std::recursive_mutex> itsHold;
};

int AskDeveloper(const char* prmFile, int prmLine, const char* prmText, bool prmFatal) {
    std::ostringstream report;
    TCAssertReport(report, prmFile, prmLine, prmText, theDepth, !prmFatal);
    const std::string text = report.str();
    int choice = -1;
    if (rk::platform::AssertBoxFunction hook = rk::platform::assertBoxHook()) {
        choice = hook(text.c_str(), kAssertBoxButtons);
    }
    // Reached with -1 when no hook is installed or the hook itself returned -1. Only this path
    // asks the second question, so a hook must return kAnswerYes itself to get "always ignore".
    if (choice == -1) {
        choice = rk::platform::messageBox(text.c_str(), kChoiceCaption, kChoiceStyle);
        if (choice == rk::platform::box::kAnswerIgnore) {
            choice = rk::platform::messageBox(text.c_str(), kIgnoreAlwaysCaption, kIgnoreAlwaysStyle);
        }
    }
    return choice;
}

// Gives the diagnostic system's context and error stream to every exception.
void WriteExecStackText(TCString& prmOut) { TCExecStackText(prmOut); }
std::ostream* ErrorStreamForExceptions() { return &TCGetErrorStream(); }
const bool theExceptionDiagnosticsInstalled = (TCException::SetDiagnostics(&WriteExecStackText,
                                                                           &ErrorStreamForExceptions),
                                               true);

}  // namespace

bool TCIsDeveloperMode() { return theDeveloperMode.IsSet(); }

void TCReloadDebugEnvironment() {
    theDeveloperMode.Forget();
    theDaemonMode.Forget();
}

int32_t TCAssertDepth() { return theDepth.load(); }

void TCExecStackText(TCString& prmOut) { prmOut = TCExecStackText().c_str(); }

bool TCAssert(const char* prmFile, int prmLine, const char* prmText, bool prmFatal) {
    namespace box = rk::platform::box;
    AssertionScope scope;
    TCReportError(prmFile, prmLine, prmText);
    // Applies to fatal assertions too; unwinding runs the scope's destructor, which lowers the
    // depth and frees the lock.
    if (!TCIsDeveloperMode()) throw TCException(prmText);

    // 0 stays when a fatal end has already begun: nobody is asked, and the default case below does
    // not abort a second time.
    int choice = 0;
    if (!theFatalInProgress) choice = AskDeveloper(prmFile, prmLine, prmText, prmFatal);
    switch (choice) {
        case box::kAnswerRetry: rk::platform::debugBreak(); break;
        case box::kAnswerIgnore:
        case box::kAnswerNo:
        case box::kAnswerYes: break;
        default:
            if (!theFatalInProgress.exchange(true)) std::abort();
            break;
    }
    if (prmFatal) {
        // Set before exit, whose handlers may assert again on this thread; exit does not unwind
        // the stack, so the lock stays held.
        theFatalInProgress = true;
        if (!theDaemonMode.IsSet()) {
            std::fputs("\nPress return\n", stderr);
            std::fflush(stderr);
            (void)std::getchar();
        }
        std::exit(1);
    }
    // True tells the caller that "always ignore" was chosen.
    return choice == box::kAnswerYes;
}
