/*
 * An output stream that gathers its text in a buffer object and calls Deliver on itself at each
 * flush. Characters are taken only while the stream is enabled and are dropped otherwise.
 */
#include "TCStringStream.h"

bool TCStringStreamBuf::Accepts() const { return itsSinkP != nullptr && itsSinkP->IsEnabled(); }

int TCStringStreamBuf::sync() {
    if (Accepts()) itsSinkP->Deliver();
    return 0;
}

TCStringStreamBuf::int_type TCStringStreamBuf::overflow(int_type prmCharacter) {
    if (!traits_type::eq_int_type(prmCharacter, traits_type::eof()) && Accepts()) {
        itsText += traits_type::to_char_type(prmCharacter);
    }
    // Any result but eof counts as success, so dropped characters do not put the stream into a
    // failed state.
    return 1;
}

// Runs of text go in at once, with the same effect as one overflow each.
std::streamsize TCStringStreamBuf::xsputn(const char* prmTextP, std::streamsize prmCount) {
    if (prmCount > 0 && Accepts()) {
        for (std::streamsize i = 0; i < prmCount; ++i) itsText += prmTextP[i];
    }
    return prmCount;
}

TCStringStream::TCStringStream() : std::ostream(nullptr), itsBufferP(new TCStringStreamBuf) {
    rdbuf(itsBufferP);
    itsBufferP->itsSinkP = this;
}

TCStringStream::~TCStringStream() { delete itsBufferP; }
