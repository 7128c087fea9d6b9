#pragma once
// The API call log: one line per logged event, appended to the file named by
// the process-wide log setting. Every line is "(" HH:MM:SS ") " followed by
// the pieces streamed into an APILogStream; the first stream of a process that
// is made with a file name writes a three-line banner first.
#include <cstdint>
#include <string>

#include "APIBase.h"

class TCString;

// The process-wide log setting: the file name of the call log, or null when the
// log is off. Constant-initialised, never destroyed: it may be read at any time,
// also while other process-wide objects are being torn down.
const char* APILogFileName();
// Sets the log file name (a copy is kept; null switches the log off). Called once
// at load by the reader of the environment; tests call it too.
void SetAPILogFileName(const char* prmFileNameP);

// Text written in place of a password: the same whatever the password.
inline constexpr const char* kAPILogPasswordMask = "********";
// Text written for a null text parameter.
inline constexpr const char* kAPILogNullText = "(null)";

// A handle written in the stream's pointer form.
struct APILogHandle {
    uintptr_t value;
};

class APILogStream {
public:
    // Opens the file for appending (never truncating) when a name is given.
    explicit APILogStream(const char* prmFileNameP, bool prmTimeStamps = true);
    ~APILogStream();
    APILogStream(const APILogStream&) = delete;
    APILogStream& operator=(const APILogStream&) = delete;

    // True when the file is open; a stream that is not enabled collects nothing.
    bool IsEnabled() const { return itsFd >= 0; }

    APILogStream& operator<<(const char* prmTextP);
    APILogStream& operator<<(const std::string& prmText);
    APILogStream& operator<<(const TCString& prmText);
    APILogStream& operator<<(char prmChar);
    APILogStream& operator<<(int16_t prmValue);
    APILogStream& operator<<(int32_t prmValue);
    APILogStream& operator<<(uint32_t prmValue);
    APILogStream& operator<<(int64_t prmValue);
    APILogStream& operator<<(uint64_t prmValue);
    APILogStream& operator<<(double prmValue);
    APILogStream& operator<<(const void* prmPointerP);
    APILogStream& operator<<(APILogHandle prmHandle);
    APILogStream& operator<<(APILogStream& (*prmManipulator)(APILogStream&)) { return prmManipulator(*this); }

    // Ends the line and writes it, behind the time prefix, in one piece.
    void EndLine();

    // True until the first stream of the process made with a file name.
    static bool BannerPending();

private:
    void Deliver();

    int itsFd = -1;
    bool itsTimeStamps;
    std::string itsText;
};

// Line end: writes the collected line to the file.
APILogStream& endl(APILogStream& prmStream);

// The forgotten-children line of a release:
// "<tag>: GetHandle()=<handle> <member>=<count>". Written only when the log is on.
void APILogForgottenChildren(const char* prmTagP, APIHandle prmHandle, const char* prmMemberTextP, size_t prmCount);
