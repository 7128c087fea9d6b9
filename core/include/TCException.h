#pragma once
// The exceptions through which the core library reports its own failures.
// Copies of one exception share its inner exception (the message); each
// carries the throwing thread's execution scopes as text.
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <stdexcept>

#include "TCString.h"

class TCException : public std::exception {
public:
    // Writes the calling thread's execution scopes into the text.
    using ContextWriter = void (*)(TCString& prmOut);
    // Returns the library's error stream reset to its default output, or null.
    using ErrorStreamGetter = std::ostream* (*)();
    // The context writer is installed by the diagnostic system (until then the
    // context is empty); the error stream is TCGetErrorStream unless replaced.
    static void SetDiagnostics(ContextWriter prmContextWriter, ErrorStreamGetter prmErrorStream) noexcept;
    static ContextWriter GetContextWriter() noexcept;
    static ErrorStreamGetter GetErrorStreamGetter() noexcept;

    explicit TCException(const std::runtime_error& prmInner);
    explicit TCException(const char* prmText);
    TCException(const TCException& prmOther);
    TCException& operator=(const TCException& prmOther);
    ~TCException() override;

    virtual const char* GetText() const noexcept;
    const char* what() const noexcept override { return GetText(); }
    const TCString& GetContext() const noexcept { return itsContext; }

    // "Exception: " + text, then the context, to the library's error stream.
    void Print() const;

private:
    struct Holder;
    void DropHolder() noexcept;

    Holder* itsHolderP;
    TCString itsContext;
};

// Date arithmetic left the valid range; the message is the crossed limit as
// local time in the form "%Y/%m/%d %H:%M:%S".
class TCDateException : public TCException {
public:
    explicit TCDateException(int32_t prmLimit);
    TCDateException(int32_t prmLimit, const std::runtime_error& prmInner);
    int32_t GetLimit() const noexcept { return itsLimit; }

private:
    int32_t itsLimit;
};

// A hardware or system fault, named by its Windows exception code.
class TCSignalException : public TCException {
public:
    explicit TCSignalException(uint32_t prmCode = 0);
    uint32_t GetCode() const noexcept { return itsCode; }
    // The code's name, or "Undefined exception: <code as signed decimal>".
    // The text lives in a per-thread buffer until this thread's next call.
    const char* GetText() const noexcept override;

private:
    uint32_t itsCode;
};

// Structured-exception translation has no counterpart on this platform: no
// floating-point trap is unmasked and no signal handler throws, so installing
// and restoring the translator change nothing.
void InstallSignalTranslator() noexcept;
void RestoreSignalTranslator() noexcept;
// The translation itself: throws TCSignalException for the codes that are
// translated and returns for every other code.
void TCSignalTranslator(uint32_t prmCode);
