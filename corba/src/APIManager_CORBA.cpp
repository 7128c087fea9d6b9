// The one manager of the process, built when the library is loaded.
#include "APIManager_CORBA.h"

#include "APICursor.h"
#include "APIEvents.h"
#include "APIResultCodes.h"
#include "APIServer.h"
#include "APIService.h"
#include "APISession.h"
#include "APISignal.h"
#include "APITransaction.h"

#include "APICursor_CORBA.h"
#include "APIServer_CORBA.h"
#include "APIService_CORBA.h"
#include "APISession_CORBA.h"
#include "APISignal_CORBA.h"
#include "APITransaction_CORBA.h"
#include "CorbaFrame.h"
#include "ServerNotif_i.h"

namespace {
// Destroyed after the manager: the event thread of the last session, which may have
// ended after its server was released, is joined before the library goes.
struct EventThreadJoinAtUnload {
    ~EventThreadJoinAtUnload() { ServerNotif_i::JoinEventThreadIfIdle(); }
} theEventThreadJoin;
}  // namespace

APIManager_CORBA TheAPIManager;

void APIManager_CORBA::MakeServer(TCPtr<APIServer>& prmServerOut, const char* prmHostNameP,
                                  const char* prmServerNameP) {
    prmServerOut = new APIServer_CORBA(prmHostNameP, prmServerNameP);
}

void APIManager_CORBA::MakeSession(TCPtr<APISession>& prmSessionOut, APIHandle prmServerHdl) {
    // A server that is not registered has nothing to open a session on.
    if (!APIServer::FindByHandle(prmServerHdl)) {
        SetLastSessionError(APIResult::kInvalidHandle);
        prmSessionOut.Release();
        return;
    }
    prmSessionOut = new APISession_CORBA(prmServerHdl);
}

void APIManager_CORBA::MakeTransaction(TCPtr<APITransaction>& prmTrnOut, const TCPtr<APITransaction>& prmParent,
                                       uint32_t prmFlags, const char* prmNameP) {
    prmTrnOut = new APITransaction_CORBA(prmParent, prmFlags, prmNameP);
}

void APIManager_CORBA::MakeCursor(TCPtr<APICursor>& prmCursorOut, const TCPtr<APITransaction>& prmTrn,
                                  const char* prmTableNameP, const std::vector<TCString>& prmFieldNames,
                                  const char* prmIndexNameP, APIHandle prmSortHdl) {
    prmCursorOut = new APICursor_CORBA(prmTrn, prmTableNameP, prmFieldNames, prmIndexNameP, prmSortHdl);
}

void APIManager_CORBA::MakeService(TCPtr<APIService>& prmServiceOut, APITransaction& prmTrn,
                                   const char* prmServiceNameP) {
    prmServiceOut = new APIService_CORBA(prmTrn, prmServiceNameP);
}

void APIManager_CORBA::MakeSignal(TCPtr<APISignal>& prmSignalOut, const TCPtr<APISession>& prmSession,
                                  const char* prmSignalNameP, const std::vector<SvcArgVal>& prmArgs,
                                  int32_t prmCheckInterval, const TCPtr<APITransaction>& prmVersionTrn) {
    prmSignalOut = new APISignal_CORBA(prmSession, prmSignalNameP, prmArgs, prmCheckInterval, prmVersionTrn);
}
