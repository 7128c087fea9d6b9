// Operations of transactions that are not reached over the protocol yet. Each
// answers as an operation does after a failure that the frame reported, without
// sending a request: no object.
#include "APICursor.h"
#include "APITransaction_CORBA.h"

void APITransaction_CORBA::CreateChildCursor(TCPtr<APICursor>& prmCursorOut, int32_t, const char*, const char*,
                                             const std::vector<TCString>&, APIHandle) {
    prmCursorOut.Release();
}
