// Transaction wrappers: construction, the server reference and the lookup by it.
#include "APITransaction_CORBA.h"

#include "APISession.h"

// Sets up a transaction on its session's call frame, and finds wrappers again by comparing
// reference pointers across a snapshot.
APITransaction_CORBA::APITransaction_CORBA(APISession& prmSession, APIHandle prmHandle, const char* prmNameP)
    : APITransaction(prmSession, prmHandle), ServerCallFrame(FrameOf(&prmSession)) {
    BeginServerPart();
    if (prmNameP != nullptr) SetName(prmNameP);
}

TCPtr<APITransaction_CORBA> APITransaction_CORBA::FindByRef(const ObjSrv::Transaction* prmRef) {
    TCPtr<APITransaction_CORBA> found;
    // Without this test, null would match a wrapper whose own reference is null.
    if (prmRef == nullptr) return found;
    for (const auto& entry : Snapshot()) {
        auto* wrapperP = dynamic_cast<APITransaction_CORBA*>(entry.second.Get());
        // The scan runs on after a match, so the last one wins.
        if (wrapperP != nullptr && wrapperP->GetRef() == prmRef) found = wrapperP;
    }
    return found;
}
