#pragma once
// Debug output, message boxes and the assertion-box hook, in place of the
// Win32 debugger channel, MessageBoxA and the optional assertion-dialog
// library. Nothing here ends or blocks the process: message boxes are written
// to standard error and answered at once.
#include <cstdint>

namespace rk::platform {

// Receives one line of debug output (without a line end being required).
using DebugOutputSink = void (*)(const char* prmText);
// Sends a text to the debug output sink; without a sink the text is dropped,
// as it is on a system where no debugger listens.
void debugOutput(const char* prmText);
// Installs a sink (null removes it); returns the previous one.
DebugOutputSink setDebugOutputSink(DebugOutputSink prmSink);

// Writes the text to standard error and flushes it: the one way the library
// writes there (message boxes, failure reports of remote calls).
void writeStandardError(const char* prmText);

// Message box styles and answers, with the values of the system they replace.
namespace box {
constexpr uint32_t kOk = 0x0;
constexpr uint32_t kAbortRetryIgnore = 0x2;
constexpr uint32_t kYesNo = 0x4;
constexpr uint32_t kButtonMask = 0xF;
constexpr int kAnswerOk = 1;
constexpr int kAnswerAbort = 3;
constexpr int kAnswerRetry = 4;
constexpr int kAnswerIgnore = 5;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;
}  // namespace box

// Shows a message box: by default writes "<caption>: <text>" and a line end
// to standard error and answers the harmless choice of its buttons (Ignore
// for Abort/Retry/Ignore, No for Yes/No, OK otherwise).
int messageBox(const char* prmText, const char* prmCaption, uint32_t prmStyle);
using MessageBoxFunction = int (*)(const char* prmText, const char* prmCaption, uint32_t prmStyle);
// Replaces the message box (null restores the default); returns the previous replacement.
MessageBoxFunction setMessageBoxFunction(MessageBoxFunction prmFunction);

// The assertion-box hook: takes the report and the button text and returns
// the choice, or -1 to leave the choice to the message box.
using AssertBoxFunction = int (*)(const char* prmReport, const char* prmButtons);
// The installed hook, or null when none is installed.
AssertBoxFunction assertBoxHook();
// Installs a hook (null removes it); returns the previous one.
AssertBoxFunction setAssertBoxHook(AssertBoxFunction prmHook);

// Stops in the debugger when one is attached; does nothing otherwise.
void debugBreak();

}  // namespace rk::platform
