#pragma once
// An output stream that collects everything written to it in a TCString and,
// at every flush, hands the collected text to Deliver. Derived streams decide
// whether they accept output at all (IsEnabled) and what delivery means.
// The text is never cleared: each delivery sees everything written so far.
#include <ostream>
#include <streambuf>

#include "TCString.h"

class TCStringStream;

class TCStringStreamBuf : public std::streambuf {
public:
    TCStringStreamBuf() : itsSinkP(nullptr) {}

    const TCString& GetText() const { return itsText; }

protected:
    int sync() override;
    int_type overflow(int_type prmCharacter) override;
    std::streamsize xsputn(const char* prmTextP, std::streamsize prmCount) override;
    int_type underflow() override { return traits_type::eof(); }

private:
    friend class TCStringStream;
    bool Accepts() const;

    TCString itsText;
    TCStringStream* itsSinkP;
};

class TCStringStream : public std::ostream {
public:
    TCStringStream();
    ~TCStringStream() override;
    TCStringStream(const TCStringStream&) = delete;
    TCStringStream& operator=(const TCStringStream&) = delete;

    // Everything accepted so far; owned by the stream.
    const TCString& GetString() const { return itsBufferP->GetText(); }

    // Called at every flush while the stream is enabled.
    virtual void Deliver() {}
    // Whether the stream accepts output.
    virtual bool IsEnabled() { return true; }

private:
    TCStringStreamBuf* itsBufferP;
};
