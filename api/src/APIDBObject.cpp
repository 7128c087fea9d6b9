/*
 * Ties a database object to its transaction, which lists it from publication until Release;
 * joining fails once the transaction's contents are closed.
 */
#include "APIDBObject.h"

#include "APIManager.h"
#include "APITransaction.h"

APIDBObject::APIDBObject(const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP)
    : itsTableName(prmTableNameP), itsTransaction(prmTrn) {}

APIDBObject::~APIDBObject() = default;

bool APIDBObject::JoinOwner() { return !itsTransaction || itsTransaction->AddObject(TCPtr<APIDBObject>(this)); }

void APIDBObject::Release() {
    TCPtr<APIDBObject> keepAlive(this);
    if (itsTransaction) itsTransaction->RemoveObject(this);
    UnregisterSelf();
}
