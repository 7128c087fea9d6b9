/*
 * Routes debug text, message boxes and assert boxes through process-wide function pointers that
 * can be swapped at run time. The setters exchange a pointer atomically and return the previous
 * one, so a caller can put it back. With no replacement set, a message box becomes a line on
 * standard error with a fixed answer, while debug text is dropped.
 */
#include "platform/DebugOutput.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <csignal>

namespace rk::platform {
namespace {

std::atomic<DebugOutputSink> theDebugSink{nullptr};
std::atomic<MessageBoxFunction> theMessageBox{nullptr};
std::atomic<AssertBoxFunction> theAssertBox{nullptr};

int defaultMessageBox(const char* prmText, const char* prmCaption, uint32_t prmStyle) {
    std::string line = prmCaption != nullptr ? prmCaption : "";
    line += ": ";
    line += prmText != nullptr ? prmText : "";
    line += '\n';
    writeStandardError(line.c_str());
    // Nobody presses a button here, so the button set alone decides the answer.
    switch (prmStyle & box::kButtonMask) {
        case box::kAbortRetryIgnore: return box::kAnswerIgnore;
        case box::kYesNo: return box::kAnswerNo;
        default: return box::kAnswerOk;
    }
}

bool debuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) {
            // Linux gives the tracing process here, or 0 if there is none. The label is 10
            // characters long, and strtol skips the white space after it.
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
        }
    }
    return false;
}

}  // namespace

void debugOutput(const char* prmText) {
    // Loaded once, so the pointer tested is the one called even if another thread exchanges the
    // sink in between.
    const DebugOutputSink sink = theDebugSink.load();
    if (sink != nullptr && prmText != nullptr) sink(prmText);
}

DebugOutputSink setDebugOutputSink(DebugOutputSink prmSink) { return theDebugSink.exchange(prmSink); }

void writeStandardError(const char* prmText) {
    if (prmText == nullptr) return;
    std::fputs(prmText, stderr);
    std::fflush(stderr);
}

int messageBox(const char* prmText, const char* prmCaption, uint32_t prmStyle) {
    const MessageBoxFunction replacement = theMessageBox.load();
    return replacement != nullptr ? replacement(prmText, prmCaption, prmStyle)
                                  : defaultMessageBox(prmText, prmCaption, prmStyle);
}

MessageBoxFunction setMessageBoxFunction(MessageBoxFunction prmFunction) { return theMessageBox.exchange(prmFunction); }

AssertBoxFunction assertBoxHook() { return theAssertBox.load(); }

AssertBoxFunction setAssertBoxHook(AssertBoxFunction prmHook) { return theAssertBox.exchange(prmHook); }

void debugBreak() {
    // With no debugger to catch it, SIGTRAP would by default end the process.
    if (debuggerAttached()) std::raise(SIGTRAP);
}

}  // namespace rk::platform
