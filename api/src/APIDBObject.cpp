#include "APIDBObject.h"

#include "APIManager.h"
#include "APITransaction.h"

APIDBObject::APIDBObject(const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP)
    : itsTableName(prmTableNameP), itsTransaction(prmTrn) {}

APIDBObject::~APIDBObject() = default;

TCPtr<APIDBObject> APIDBObject::FindByHandle(APIHandle prmHandle) {
    APIManager* managerP = GetAPIManager();
    return managerP != nullptr ? managerP->itsDBObjects.Find(prmHandle) : TCPtr<APIDBObject>();
}

bool APIDBObject::Register() {
    APIManager* managerP = GetAPIManager();
    TCPtr<APIDBObject> self(this);
    if (managerP == nullptr || !managerP->itsDBObjects.Insert(handle, self)) return false;
    if (itsTransaction) itsTransaction->AddObject(self);
    return true;
}

void APIDBObject::Release() {
    TCPtr<APIDBObject> keepAlive(this);
    if (itsTransaction) itsTransaction->RemoveObject(this);
    if (APIManager* managerP = GetAPIManager()) managerP->itsDBObjects.RemoveIfSame(handle, this);
}
