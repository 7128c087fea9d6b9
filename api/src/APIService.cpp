#include "APIService.h"

#include "APIManager.h"
#include "APITransaction.h"

APIService::APIService(const APITransaction& prmTrn, const char* prmServiceNameP)
    : itsServiceName(prmServiceNameP), itsTrnHdl(prmTrn.GetHandle()) {}

APIService::~APIService() = default;

bool APIService::JoinOwner() {
    // The transaction's contents release walks the services after closing: a service
    // filed before the test below is taken by that walk.
    const TCPtr<APITransaction> trn = APITransaction::FindByHandle(itsTrnHdl);
    return trn && trn->AcceptsContents();
}

void APIService::Release() {
    TCPtr<APIService> keepAlive(this);
    UnregisterSelf();
}
