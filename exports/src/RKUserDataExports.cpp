// Exports of the application's user datum, one setter and one getter per kind of
// handle. The lines of all kinds carry the names "SetUserData" and "GetUserData"
// and are written only for a known handle.
#include "APIBatch.h"
#include "APICursor.h"
#include "APIDBObject.h"
#include "APIServer.h"
#include "APIService.h"
#include "APISession.h"
#include "APISignal.h"
#include "APITransaction.h"
#include "RKExportFrame.h"
#include "RavikAPI.h"

using namespace rk_exports;

namespace {

template <class Kind, class Handle>
void SetUserData(Handle prmHdl, intptr_t prmUserData) {
    TCPtr<Kind> object = FindObject<Kind>(prmHdl);
    if (!object) return;
    LogLine("SetUserData").Handle("prmHdl", prmHdl).Int("prmUserData", prmUserData).Write();
    object->SetUserData(prmUserData);
}

template <class Kind, class Handle>
intptr_t GetUserData(Handle prmHdl) {
    TCPtr<Kind> object = FindObject<Kind>(prmHdl);
    if (!object) return -1;
    const intptr_t result = object->GetUserData();
    LogLine("GetUserData").Handle("prmHdl", prmHdl).Int("result", result).Write();
    return result;
}

}  // namespace

#define RK_USER_DATA_EXPORTS(prefix, Kind, Handle)                                                            \
    void prefix##SetUserData(Handle prmHdl, intptr_t prmUserData) { SetUserData<Kind>(prmHdl, prmUserData); } \
    intptr_t prefix##GetUserData(Handle prmHdl) { return GetUserData<Kind>(prmHdl); }

extern "C" {
RK_USER_DATA_EXPORTS(RKServer, APIServer, RKSERVER_HDL)
RK_USER_DATA_EXPORTS(RKSession, APISession, RKSESSION_HDL)
RK_USER_DATA_EXPORTS(RKService, APIService, RKSERVICE_HDLS*)
RK_USER_DATA_EXPORTS(RKTransaction, APITransaction, RKTRN_HDL)
RK_USER_DATA_EXPORTS(RKCursor, APICursor, RKCURSOR_HDL)
RK_USER_DATA_EXPORTS(RKSignal, APISignal, RKSIGNAL_HDLS*)
RK_USER_DATA_EXPORTS(RKObject, APIDBObject, RKOBJECT_HDL)
RK_USER_DATA_EXPORTS(RKBatch, APIBatchDBObject, RKBATCH_HDL)
}  // extern "C"
