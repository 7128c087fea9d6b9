#include <ostream>
#include <streambuf>

#include "TCDebug.h"

namespace {

// The error stream's buffer while no channel is open: drops everything.
class TCDroppingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type prmCharacter) override { return traits_type::not_eof(prmCharacter); }
};

}  // namespace

std::ostream& TCGetErrorStream() {
    static thread_local TCDroppingBuffer theBuffer;
    static thread_local std::ostream theStream(&theBuffer);
    return theStream;
}

void TCReportError(const char* prmFile, int prmLine, const char* prmText) {
    TCGetErrorStream() << "ERROR: " << prmText << " (File: " << prmFile << ": " << prmLine << ")"
                       << std::endl;
}
