#pragma once
// The core library's diagnostic system: the error stream with its channels
// (log file, console, debugger), the per-thread stack of named execution
// scopes that reports print, the report writer and the assertion handler.
#include <cstdint>
#include <fstream>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

class TCString;

// Channel bits of the error stream.
namespace TCOutput {
constexpr uint32_t kLogFile = 1;
constexpr uint32_t kConsole = 2;
constexpr uint32_t kDebugger = 4;
constexpr uint32_t kKeepMode = 0xFFFFFFFFu;  // SetOutput: keep the current mode
constexpr uint32_t kAppend = 8;              // SetOutput open mode: append to the file
}  // namespace TCOutput

// The channel bits that a TCOUTPUT value selects: 'L'/'l' log file,
// 'C'/'c' console, 'D'/'d' debugger; other characters are ignored.
uint32_t TCParseOutputModes(const char* prmValue);

// Collects characters into lines for the debugger channel. A line goes out
// at a line end, at EOF, or when the buffer holds size - 1 characters.
class TCDebugStreamBuf : public std::streambuf {
public:
    explicit TCDebugStreamBuf(uint32_t prmSize);
    ~TCDebugStreamBuf() override;
    uint32_t GetSize() const { return itsSize; }

protected:
    int_type overflow(int_type prmCharacter) override;
    int sync() override;

private:
    void SendLine();

    uint32_t itsCount = 0;
    uint32_t itsSize;
    std::vector<char> itsLine;
};

// An output stream whose lines go to the debugger channel. The redirecting
// form takes over another stream's buffer and gives it back when destroyed.
class TCDebugStream : public std::ostream {
public:
    // Requested sizes are clamped to 16..4096.
    explicit TCDebugStream(uint32_t prmSize = 256);
    TCDebugStream(std::ostream& prmRedirected, uint32_t prmSize = 256);
    ~TCDebugStream() override;

    static uint32_t ClampSize(uint32_t prmSize);
    const TCDebugStreamBuf& GetBuffer() const { return itsBuffer; }

private:
    TCDebugStreamBuf itsBuffer;
    std::ostream* itsRedirectedP = nullptr;
    std::streambuf* itsPreviousBufferP = nullptr;
};

// The buffer behind a diagnostic stream: every character goes to each
// selected channel once the buffer is enabled, and is dropped before.
class TCBufferStream : public std::streambuf {
public:
    TCBufferStream();
    ~TCBufferStream() override;

    // Selects the channels and, with the log-file channel, opens
    // dir + "/" + prmFileName. Nothing happens for a null or empty file
    // name, for an unchanged mode of an enabled buffer, or for kKeepMode
    // while the buffer is not enabled. A file that cannot be opened is
    // reported on standard error and its channel stays closed.
    virtual void SetOutput(uint32_t prmMode, uint32_t prmOpenMode, const char* prmFileName);
    virtual void SetDefaultOutput(const char* prmArgument) = 0;
    virtual void WriteEndl(std::ostream& prmStream);
    virtual void PutChar(int prmCharacter, std::ostream& prmStream);
    // true: remember the current mode; false: go back to the remembered one.
    virtual void KeepMode(bool prmSave);

    bool IsEnabled() const;
    uint32_t GetMode() const;
    bool IsLogFileOpen() const;

protected:
    int_type overflow(int_type prmCharacter) override;
    // Called under the buffer's lock before each character.
    virtual void BeforeCharacter() {}

    bool itsEnabled = false;
    uint32_t itsMode = 0;
    std::ofstream itsLogFile;
    TCDebugStream itsDebugger;
    mutable std::recursive_mutex itsLock;
};

// The error stream's buffer: its mode starts from TCOUTPUT; its default
// output is every channel, with the debug context's log file appended to.
class TCErrorBufferStream : public TCBufferStream {
public:
    TCErrorBufferStream();
    void SetDefaultOutput(const char* prmArgument) override;

protected:
    void BeforeCharacter() override;
};

// The library's error stream (this thread's stream over the one shared
// buffer), reset to its default output. Everything written to it is dropped
// until a log file name has been set with TCSetDebugContext.
std::ostream& TCGetErrorStream();
TCErrorBufferStream& TCGetErrorBuffer();

// Sets the directory and name of the log file (null leaves a part as it is).
void TCSetDebugContext(const char* prmDir, const char* prmName);

// One named execution scope of the calling thread, innermost while it lives.
// A thread without a scope record (see TCThreadScopeRecord) keeps no scopes.
class TCExecBlock {
public:
    explicit TCExecBlock(const char* prmName);
    ~TCExecBlock();
    TCExecBlock(const TCExecBlock&) = delete;
    TCExecBlock& operator=(const TCExecBlock&) = delete;

    const char* GetName() const { return itsName; }
    const TCExecBlock* GetOuter() const { return itsOuterP; }

private:
    const char* itsName;
    TCExecBlock* itsOuterP;
    TCExecBlock** itsRecordP;
};

// Registers the calling thread's scope record for the life of the object.
class TCThreadScopeRecord {
public:
    TCThreadScopeRecord();
    ~TCThreadScopeRecord();
    TCThreadScopeRecord(const TCThreadScopeRecord&) = delete;
    TCThreadScopeRecord& operator=(const TCThreadScopeRecord&) = delete;

private:
    TCExecBlock* itsInnermostP = nullptr;
    bool itsRegistered = false;
};

// Writes the calling thread's scopes: "Stack [TID #<id>] inner < outer".
void TCPrintExecStack(std::ostream& prmStream);

// Writes one report: nesting, user, date, error text with its source, scopes.
void TCAssertReport(std::ostream& prmStream, const char* prmFile, int prmLine, const char* prmText, int32_t prmDepth,
                    bool prmDebugTag);

// Writes a report of a failure in source unit prmFile at prmLine to the error stream.
void TCReportError(const char* prmFile, int prmLine, const char* prmText);

// The assertion handler. Outside developer mode the report is written and a
// TCException with prmText is thrown. In developer mode the assertion box
// (or the message box) chooses; returns true for "always ignore".
bool TCAssert(const char* prmFile, int prmLine, const char* prmText, bool prmFatal);
// Nesting of the assertions in progress.
int32_t TCAssertDepth();

// A report without file, text or tag (user, date, the calling thread's scopes).
void TCExecStackText(TCString& prmOut);
std::string TCExecStackText();

// printf-style formatting into a per-thread buffer, cut to fit.
const char* TCFormatText(const char* prmFormat, ...) __attribute__((format(printf, 1, 2)));

// Whether TCDEVENV is set (read once).
bool TCIsDeveloperMode();
// Reads TCDEVENV and TDAEMON again on their next use.
void TCReloadDebugEnvironment();
