// The one manager of the process, built when the library is loaded.
#include "APIManager_CORBA.h"

#include "APICursor.h"
#include "APIService.h"
#include "APISession.h"
#include "APISignal.h"
#include "APITransaction.h"

#include "APIServer_CORBA.h"
#include "CorbaFrame.h"

namespace {
// The call lock exists before the manager, so that it outlives every object the
// manager releases at unload.
[[maybe_unused]] TCCriticalSection& theCallLock = CorbaCallLock();
}  // namespace

APIManager_CORBA TheAPIManager;

void APIManager_CORBA::CreateServer(TCPtr<APIServer>& prmServerOut, const char* prmHostNameP,
                                    const char* prmServerNameP) {
    prmServerOut = new APIServer_CORBA(prmHostNameP, prmServerNameP);
}

// Sessions and the objects inside them are not reached over the protocol yet: no
// object is made, and the callers see a failed creation.
void APIManager_CORBA::CreateSession(TCPtr<APISession>& prmSessionOut, APIHandle, const char*, const char*,
                                     const char*, const char*) {
    prmSessionOut.Release();
}

void APIManager_CORBA::CreateTransaction(TCPtr<APITransaction>& prmTrnOut, const TCPtr<APITransaction>&, uint32_t,
                                         const char*) {
    prmTrnOut.Release();
}

void APIManager_CORBA::CreateCursor(TCPtr<APICursor>& prmCursorOut, const TCPtr<APITransaction>&, const char*,
                                    const std::vector<TCString>&, const char*, APIHandle) {
    prmCursorOut.Release();
}

void APIManager_CORBA::CreateService(TCPtr<APIService>& prmServiceOut, APITransaction&, const char*) {
    prmServiceOut.Release();
}

void APIManager_CORBA::CreateSignal(TCPtr<APISignal>& prmSignalOut, const TCPtr<APISession>&, const char*,
                                    const std::vector<SvcArgVal>&, int32_t, const TCPtr<APITransaction>&) {
    prmSignalOut.Release();
}
