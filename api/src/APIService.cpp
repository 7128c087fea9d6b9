#include "APIService.h"

#include "APIManager.h"
#include "APITransaction.h"

APIService::APIService(const APITransaction& prmTrn, const char* prmServiceNameP)
    : itsServiceName(prmServiceNameP), itsTrnHdl(prmTrn.GetHandle()) {}

APIService::~APIService() = default;

TCPtr<APIService> APIService::FindByHandle(APIHandle prmHandle) {
    APIManager* managerP = GetAPIManager();
    return managerP != nullptr ? managerP->itsServices.Find(prmHandle) : TCPtr<APIService>();
}

bool APIService::Register() {
    APIManager* managerP = GetAPIManager();
    return managerP != nullptr && managerP->itsServices.Insert(handle, TCPtr<APIService>(this));
}

void APIService::Release() {
    TCPtr<APIService> keepAlive(this);
    if (APIManager* managerP = GetAPIManager()) managerP->itsServices.RemoveIfSame(handle, this);
}
