/*
 * Sends diagnostic text to a log file, the console and the debugger, and tracks the named scopes
 * each registered thread is in. A report from TCReportError runs through TCAssertReport, which
 * writes date, message and scope stack to the thread's error stream; the shared buffer behind it
 * hands each character to the enabled channels. The locks, the scope registry and the log file's
 * directory and name sit in one context object that is never deleted. A thread other than the one
 * that built the context needs a TCThreadScopeRecord before its TCExecBlock objects are tracked.
 */
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>

#include "TCDebug.h"
#include "platform/DebugOutput.h"
#include "platform/Thread.h"
#include "platform/ThreadLocal.h"
#include "platform/Time.h"

namespace {

// Process-wide state of the diagnostic system. Built by the first user (at
// load, on the loading thread, whose scope record it registers) and kept for
// the life of the process, since reports may still be written at exit.
struct TCDebugContext {
    std::mutex partsLock;  // dir and name
    std::string dir;
    std::string name;
    TCErrorBufferStream errorBuffer;

    rk::platform::ThreadLocalSlot scopeSlot;  // per thread: TCExecBlock** (its scope record)
    std::mutex registryLock;
    std::vector<std::pair<uint64_t, TCExecBlock**>> registry;

    // Both locks are recursive, so a thread that fails while reporting can report again without
    // blocking itself. TCReportError takes errorReporterLock first, then reportLock, then
    // registryLock while printing the stack; keep that order.
    std::recursive_mutex reportLock;
    std::recursive_mutex errorReporterLock;

    TCExecBlock* loaderInnermostP = nullptr;  // scope record of the thread that set the system up

    // Gives the building thread a scope record inside the context, so it needs no
    // TCThreadScopeRecord.
    TCDebugContext() {
        scopeSlot.set(&loaderInnermostP);
        registry.emplace_back(rk::platform::currentThreadId(), &loaderInnermostP);
    }
};

TCDebugContext& Context() {
    // A local static is built once even when threads race for it, and it also works for callers
    // that run during the start-up of other files.
    static TCDebugContext* const theContext = new TCDebugContext();
    return *theContext;
}

// Sets the system up while the library loads.
const bool theDebugSystemStarted = (Context(), true);

std::string LogFilePath(const std::string& prmFileName) {
    TCDebugContext& context = Context();
    std::lock_guard<std::mutex> hold(context.partsLock);
    // Without a directory the file goes to the current one, not to the root.
    return context.dir.empty() ? prmFileName : context.dir + "/" + prmFileName;
}

// One slot shared by all buffers, so a second save overwrites the first and saves can't be nested.
uint32_t theKeptMode = 0;

}  // namespace

uint32_t TCParseOutputModes(const char* prmValue) {
    uint32_t modes = 0;
    // Letters may come in any order and case, and others are skipped: "L,d" gives kLogFile |
    // kDebugger. Null gives 0.
    for (const char* p = prmValue; p != nullptr && *p != '\0'; ++p) {
        switch (*p) {
            case 'L':
            case 'l': modes |= TCOutput::kLogFile; break;
            case 'C':
            case 'c': modes |= TCOutput::kConsole; break;
            case 'D':
            case 'd': modes |= TCOutput::kDebugger; break;
            default: break;
        }
    }
    return modes;
}

// ---- debugger lines

TCDebugStreamBuf::TCDebugStreamBuf(uint32_t prmSize) : itsSize(prmSize), itsLine(prmSize, '\0') {}

TCDebugStreamBuf::~TCDebugStreamBuf() = default;

void TCDebugStreamBuf::SendLine() {
    // Needs one free place for the terminator, which is why overflow sends the line at itsSize - 1
    // characters. With size 16 a long line goes out in pieces of 15.
    itsLine[itsCount] = '\0';
    rk::platform::debugOutput(itsLine.data());
    itsCount = 0;
}

// No put area is set up here, so single characters arrive through this method. A newline is stored
// before the line is sent, and an eof sends whatever is pending.
TCDebugStreamBuf::int_type TCDebugStreamBuf::overflow(int_type prmCharacter) {
    const bool eof = traits_type::eq_int_type(prmCharacter, traits_type::eof());
    if (!eof) itsLine[itsCount++] = traits_type::to_char_type(prmCharacter);
    if (itsCount >= itsSize - 1 || eof || prmCharacter == '\n') SendLine();
    return traits_type::not_eof(prmCharacter);
}

// Reports success but sends nothing. PutChar flushes after each character, and sending here would
// break a line into single letters.
int TCDebugStreamBuf::sync() { return 0; }

uint32_t TCDebugStream::ClampSize(uint32_t prmSize) { return std::clamp<uint32_t>(prmSize, 16, 4096); }

// The base is built before the member itsBuffer, so it starts with no buffer. The rdbuf call then
// attaches the finished one and clears the error state left by the null.
TCDebugStream::TCDebugStream(uint32_t prmSize) : std::ostream(nullptr), itsBuffer(ClampSize(prmSize)) {
    rdbuf(&itsBuffer);
}

TCDebugStream::TCDebugStream(std::ostream& prmRedirected, uint32_t prmSize)
    : std::ostream(nullptr), itsBuffer(ClampSize(prmSize)), itsRedirectedP(&prmRedirected) {
    rdbuf(&itsBuffer);
    // Keeps the old buffer for the destructor to put back, so the redirected stream must outlive
    // this object. Nested redirections of one stream have to end in reverse order.
    itsPreviousBufferP = prmRedirected.rdbuf(&itsBuffer);
}

TCDebugStream::~TCDebugStream() {
    // Must happen before itsBuffer is destroyed, or the stream would keep a pointer to a dead
    // buffer.
    if (itsRedirectedP != nullptr) itsRedirectedP->rdbuf(itsPreviousBufferP);
}

// ---- channel buffers

TCBufferStream::TCBufferStream() = default;
TCBufferStream::~TCBufferStream() = default;

bool TCBufferStream::IsEnabled() const {
    std::lock_guard<std::recursive_mutex> hold(itsLock);
    return itsEnabled;
}

uint32_t TCBufferStream::GetMode() const {
    std::lock_guard<std::recursive_mutex> hold(itsLock);
    return itsMode;
}

bool TCBufferStream::IsLogFileOpen() const {
    std::lock_guard<std::recursive_mutex> hold(itsLock);
    return itsLogFile.is_open();
}

void TCBufferStream::SetOutput(uint32_t prmMode, uint32_t prmOpenMode, const char* prmFileName) {
    std::lock_guard<std::recursive_mutex> hold(itsLock);
    if (prmFileName == nullptr || *prmFileName == '\0') return;
    // The same mode with a new file name changes nothing. To move an enabled buffer to another
    // file, pass kKeepMode.
    if (itsEnabled && prmMode == itsMode) return;
    if (prmMode == TCOutput::kKeepMode && !itsEnabled) return;
    const std::string path = LogFilePath(prmFileName);
    if (itsLogFile.is_open()) {
        // The old log ends with a pointer to its successor, unless output is being switched off.
        if (prmMode != 0) itsLogFile << "GOING TO " << path << std::endl;
        itsLogFile.close();
    }
    if (prmMode != TCOutput::kKeepMode) itsMode = prmMode;
    if ((itsMode & TCOutput::kLogFile) != 0) {
        const auto openMode = (prmOpenMode & TCOutput::kAppend) != 0 ? std::ios::out | std::ios::app
                                                                     : std::ios::out | std::ios::trunc;
        // Drops error bits left by the earlier file, which would make later writes fail.
        itsLogFile.clear();
        itsLogFile.open(path, openMode);
        if (!itsLogFile.is_open()) {
            // The host process goes on; the log-file channel stays closed.
            const std::string text = "The file: " + path + " cannot be opened!";
            rk::platform::messageBox(text.c_str(), "Error", rk::platform::box::kOk);
        }
    }
    // Follows the mode, not the file: if the log can't be opened, console and debugger output go
    // on.
    itsEnabled = itsMode != 0;
}

void TCBufferStream::WriteEndl(std::ostream& prmStream) { prmStream << std::endl; }

void TCBufferStream::PutChar(int prmCharacter, std::ostream& prmStream) {
    if (prmCharacter == '\n') {
        WriteEndl(prmStream);
    } else {
        prmStream.put(static_cast<char>(static_cast<unsigned char>(prmCharacter)));
    }
    // Flushing after each character means that text written just before a crash has already left
    // the stream.
    prmStream.flush();
}

// Touches only the mode bits. It neither opens nor closes the log file and leaves itsEnabled as it
// is.
void TCBufferStream::KeepMode(bool prmSave) {
    std::lock_guard<std::recursive_mutex> hold(itsLock);
    if (prmSave) {
        theKeptMode = itsMode;
    } else {
        itsMode = theKeptMode;
    }
}

TCBufferStream::int_type TCBufferStream::overflow(int_type prmCharacter) {
    if (traits_type::eq_int_type(prmCharacter, traits_type::eof())) return traits_type::not_eof(prmCharacter);
    std::lock_guard<std::recursive_mutex> hold(itsLock);
    // Runs before the enabled test so that the error buffer can switch itself on with its first
    // character. The hook calls SetOutput, which takes itsLock again, hence the recursive mutex.
    BeforeCharacter();
    // Reports the character as written though it is dropped. An eof result would put the stream in
    // a failed state.
    if (!itsEnabled) return prmCharacter;
    const int character = static_cast<unsigned char>(traits_type::to_char_type(prmCharacter));
    if ((itsMode & TCOutput::kLogFile) != 0 && itsLogFile.is_open()) PutChar(character, itsLogFile);
    if ((itsMode & TCOutput::kConsole) != 0) PutChar(character, std::cout);
    if ((itsMode & TCOutput::kDebugger) != 0) PutChar(character, itsDebugger);
    return prmCharacter;
}

TCErrorBufferStream::TCErrorBufferStream() { itsMode = TCParseOutputModes(std::getenv("TCOUTPUT")); }

void TCErrorBufferStream::SetDefaultOutput(const char*) {
    std::string name;
    {
        TCDebugContext& context = Context();
        std::lock_guard<std::mutex> hold(context.partsLock);
        name = context.name;
    }
    // With no name set, SetOutput returns at once and the buffer stays as it was.
    SetOutput(TCOutput::kLogFile | TCOutput::kConsole | TCOutput::kDebugger, TCOutput::kAppend, name.c_str());
}

void TCErrorBufferStream::BeforeCharacter() {
    // After a failed open this runs again for each character, but the buffer is then enabled in
    // the same mode, so SetOutput returns early and the message box doesn't repeat.
    if (!itsLogFile.is_open()) SetDefaultOutput(nullptr);
}

TCErrorBufferStream& TCGetErrorBuffer() { return Context().errorBuffer; }

std::ostream& TCGetErrorStream() {
    TCErrorBufferStream& buffer = TCGetErrorBuffer();
    buffer.SetDefaultOutput(nullptr);
    // One stream object per thread over the shared, locked buffer.
    static thread_local std::ostream theStream(&buffer);
    // Error bits from earlier use would silence later reports of this thread.
    theStream.clear();
    return theStream;
}

void TCSetDebugContext(const char* prmDir, const char* prmName) {
    TCDebugContext& context = Context();
    std::lock_guard<std::mutex> hold(context.partsLock);
    // Null keeps the current part. A log file that is already open stays where it is.
    if (prmDir != nullptr) context.dir = prmDir;
    if (prmName != nullptr) context.name = prmName;
}

// ---- execution scopes

TCExecBlock::TCExecBlock(const char* prmName)
    : itsName(prmName), itsOuterP(nullptr), itsRecordP(static_cast<TCExecBlock**>(Context().scopeSlot.get())) {
    // On a thread without a record the block does nothing, and its name won't appear in reports.
    if (itsRecordP == nullptr) return;
    // The blocks form a linked list through the objects themselves, innermost first. They must end
    // in reverse order of creation, as local variables do, because the destructor simply puts the
    // outer block back.
    itsOuterP = *itsRecordP;
    *itsRecordP = this;
}

TCExecBlock::~TCExecBlock() {
    if (itsRecordP != nullptr) *itsRecordP = itsOuterP;
}

TCThreadScopeRecord::TCThreadScopeRecord() {
    TCDebugContext& context = Context();
    if (context.scopeSlot.get() != nullptr) return;  // the thread has its record already
    context.scopeSlot.set(&itsInnermostP);
    std::lock_guard<std::mutex> hold(context.registryLock);
    context.registry.emplace_back(rk::platform::currentThreadId(), &itsInnermostP);
    // Marks the record that owns the slot. A second record on the same thread returns earlier, and
    // its destructor then leaves the first one's registration alone.
    itsRegistered = true;
}

TCThreadScopeRecord::~TCThreadScopeRecord() {
    if (!itsRegistered) return;
    TCDebugContext& context = Context();
    // The slot is per thread, so a record must be destroyed on the thread that created it.
    context.scopeSlot.set(nullptr);
    std::lock_guard<std::mutex> hold(context.registryLock);
    auto& registry = context.registry;
    // Matches by address and not by thread id, since a system may give the id of a finished thread
    // to a new one.
    registry.erase(std::remove_if(registry.begin(), registry.end(),
                                  [this](const auto& entry) { return entry.second == &itsInnermostP; }),
                   registry.end());
}

void TCPrintExecStack(std::ostream& prmStream) {
    TCDebugContext& context = Context();
    std::lock_guard<std::mutex> hold(context.registryLock);
    if (context.registry.empty()) {
        prmStream << "Stack: NO STACK!" << std::endl;
        return;
    }
    auto* recordP = static_cast<TCExecBlock**>(context.scopeSlot.get());
    // A thread without a record prints nothing, while one with a record but no open scope prints
    // "NO STACK!".
    if (recordP == nullptr) return;
    prmStream << "Stack [TID #" << static_cast<uint32_t>(rk::platform::currentThreadId()) << "] ";
    if (*recordP == nullptr) prmStream << "NO STACK!";
    // Prints from the inside out: scope Load opened within Main appears as "Load < Main".
    for (const TCExecBlock* blockP = *recordP; blockP != nullptr; blockP = blockP->GetOuter()) {
        prmStream << blockP->GetName() << (blockP->GetOuter() != nullptr ? " < " : "");
    }
    prmStream << std::endl;
}

// ---- reports

void TCAssertReport(std::ostream& prmStream, const char* prmFile, int prmLine, const char* prmText, int32_t prmDepth,
                    bool prmDebugTag) {
    // Held to the end so that reports from different threads don't mix their lines.
    std::lock_guard<std::recursive_mutex> hold(Context().reportLock);
    // Only nested reports are marked: depth 3 prints "(2)", depth 1 prints nothing.
    if (prmDepth > 1) prmStream << "(" << prmDepth - 1 << ")";
    if (const char* user = std::getenv("LOGNAME")) prmStream << "USER : " << user << ", ";
    char now[32] = "";
    std::tm local{};
    if (rk::platform::localTime(rk::platform::currentTime(), local)) {
        rk::platform::formatTime(now, sizeof now, "%Y/%m/%d %H:%M:%S", local);
    }
    prmStream << "DATE: " << now << std::endl;
    if (prmDebugTag) prmStream << "DBG";
    // Without text the error line and its file position are left out, but date and stack still
    // appear. TCExecStackText relies on this.
    if (prmText != nullptr) {
        prmStream << "ERROR: " << prmText;
        if (prmFile != nullptr) prmStream << " (File: " << prmFile << ": " << prmLine << ")";
        prmStream << std::endl;
    }
    TCPrintExecStack(prmStream);
    prmStream << std::endl;
}

void TCReportError(const char* prmFile, int prmLine, const char* prmText) {
    // Taken before TCGetErrorStream runs, so opening the log file on first use falls under this
    // lock too.
    std::lock_guard<std::recursive_mutex> hold(Context().errorReporterLock);
    TCAssertReport(TCGetErrorStream(), prmFile, prmLine, prmText, TCAssertDepth(), false);
}

std::string TCExecStackText() {
    std::ostringstream text;
    TCAssertReport(text, nullptr, 0, nullptr, 0, false);
    return text.str();
}

const char* TCFormatText(const char* prmFormat, ...) {
    // One buffer per thread, overwritten by the next call, so two results can't be used in one
    // expression. Text beyond 4095 characters is cut off.
    static thread_local char theText[4096];
    va_list arguments;
    va_start(arguments, prmFormat);
    const int written = std::vsnprintf(theText, sizeof theText, prmFormat, arguments);
    va_end(arguments);
    // A negative result means the formatting failed, and what the buffer then holds can't be
    // relied on.
    if (written < 0) theText[0] = '\0';
    return theText;
}
