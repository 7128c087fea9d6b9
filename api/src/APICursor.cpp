/*
 * Implements the parts of a cursor that don't depend on the binding: membership in its
 * transaction's list, release, and reading built from a move plus a fetch.
 */
#include "APICursor.h"

#include "APIDBObject.h"
#include "APIManager.h"
#include "APITransaction.h"

APICursor::APICursor(const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP,
                     const std::vector<TCString>& prmFieldNames, const char* prmIndexNameP, APIHandle prmSortHdl)
    : itsTransaction(prmTrn),
      itsTableName(prmTableNameP),
      itsFieldNames(prmFieldNames),
      itsIndexName(prmIndexNameP),
      itsSortHdl(prmSortHdl) {}

APICursor::~APICursor() = default;

// False when the transaction's contents are closed; a cursor without a transaction has nothing to
// join.
bool APICursor::JoinOwner() { return !itsTransaction || itsTransaction->AddCursor(TCPtr<APICursor>(this)); }

void APICursor::Release() {
    TCPtr<APICursor> keepAlive(this);
    if (itsTransaction) itsTransaction->RemoveCursor(this);
    UnregisterSelf();
}

void APICursor::GetCurrentObjectPtr(TCPtr<APIDBObject>& prmObjectOut) {
    prmObjectOut.Release();
    // Stays -1 if no current record is reported, and the result is then empty.
    int32_t recordId = -1;
    GetCurrentRecordID(recordId);
    if (recordId != -1 && itsTransaction) itsTransaction->GetObject(prmObjectOut, recordId);
}

int32_t APICursor::GetNextRecord(RKRecord& prmRecordOut) {
    const int32_t result = GotoNext();
    // A failed move returns its own code and leaves prmRecordOut unread.
    return result != 0 ? result : GetCurrentValues(prmRecordOut);
}

int32_t APICursor::GetPreviousRecord(RKRecord& prmRecordOut) {
    const int32_t result = GotoPrevious();
    return result != 0 ? result : GetCurrentValues(prmRecordOut);
}
