/*
 * Ties a signal to its session and version transaction by handle rather than by pointer, so
 * JoinOwner and Release look the session up anew and cope with its being gone. One constructor
 * marks the signal as still to be instantiated, the other wraps an id that is already
 * instantiated.
 */
#include "APISignal.h"

#include "APIEvents.h"
#include "APIManager.h"
#include "APISession.h"
#include "APITransaction.h"

APISignal::APISignal(const TCPtr<APISession>& prmSession, const char* prmNameP, int32_t prmCheckInterval,
                     const TCPtr<APITransaction>& prmVersionTrn)
    : itsName(prmNameP),
      itsCheckInterval(prmCheckInterval),
      itsSessionHdl(prmSession ? prmSession->GetHandle() : 0),
      itsToBeInstantiated(true),
      itsAlreadyInstantiated(false),
      itsInfoCurrent(true) {
    SetLastSignalInstanciateError(0);
    if (prmVersionTrn) {
        itsVersionTrnHdl = prmVersionTrn->GetHandle();
    } else if (prmSession) {
        // With no transaction given, the session's root stands in; without a root either, the
        // handle keeps its initial value.
        if (TCPtr<APITransaction> root = prmSession->GetRootTrn()) itsVersionTrnHdl = root->GetHandle();
    }
}

APISignal::APISignal(const APISession& prmSession, int32_t prmSignalId)
    : itsSignalId(prmSignalId),
      itsSessionHdl(prmSession.GetHandle()),
      itsToBeInstantiated(false),
      itsAlreadyInstantiated(true),
      itsInfoCurrent(false) {
    SetLastSignalInstanciateError(0);
}

APISignal::~APISignal() = default;

bool APISignal::IsInstanceWrapped(int32_t prmSignalId, const APISession& prmSession) {
    for (const auto& entry : Snapshot()) {
        if (entry.second->itsSignalId == prmSignalId && entry.second->itsSessionHdl == prmSession.GetHandle())
            return true;
    }
    return false;
}

bool APISignal::JoinOwner() {
    const TCPtr<APISession> session = APISession::FindByHandle(itsSessionHdl);
    return session && session->AddSignalHandle(handle);
}

void APISignal::Release() {
    // UnregisterSelf may drop the last other reference, and the members are still read after it.
    TCPtr<APISignal> keepAlive(this);
    UnregisterSelf();
    if (TCPtr<APISession> session = APISession::FindByHandle(itsSessionHdl)) session->RemoveSignalHandle(handle);
}

APIHandle APISignal::GetVersionTrnHandle() {
    RefreshSignalInfo();
    return itsVersionTrnHdl;
}
