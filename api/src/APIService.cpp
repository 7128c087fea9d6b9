#include "APIService.h"

#include "APIManager.h"
#include "APITransaction.h"

APIService::APIService(const APITransaction& prmTrn, const char* prmServiceNameP)
    : itsServiceName(prmServiceNameP), itsTrnHdl(prmTrn.GetHandle()) {}

APIService::~APIService() = default;

bool APIService::Register() { return InsertSelf(); }

void APIService::Release() {
    TCPtr<APIService> keepAlive(this);
    UnregisterSelf();
}
