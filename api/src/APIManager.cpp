#include "APIManager.h"

#include <atomic>

#include "APIBatch.h"
#include "APICondition.h"
#include "APICursor.h"
#include "APICursorProperty.h"
#include "APIDBObject.h"
#include "APIEvents.h"
#include "APIServer.h"
#include "APIService.h"
#include "APISession.h"
#include "APISignal.h"
#include "APITransaction.h"

namespace {

constinit std::atomic<APIManager*> theManager{nullptr};

// A counter that hands out step, 2*step, ... and 0 once the 32-bit range is used up.
class HandleCounter {
public:
    constexpr explicit HandleCounter(uint32_t prmStep) : itsStep(prmStep) {}
    APIHandle Next() {
        const uint64_t value = itsLast.fetch_add(itsStep, std::memory_order_relaxed) + itsStep;
        return value > UINT32_MAX ? 0 : static_cast<APIHandle>(value);
    }

private:
    const uint32_t itsStep;
    std::atomic<uint64_t> itsLast{0};
};

constinit HandleCounter theTransactionCounter(4);
constinit HandleCounter theSortHandleCounter(1);
constinit HandleCounter theConditionCounter(1);
constinit HandleCounter theBatchCounter(1);
constinit HandleCounter theSignalCounter(1);

}  // namespace

APIManager* GetAPIManager() { return theManager.load(std::memory_order_acquire); }

APIManager::APIManager() {
    APIManager* expected = nullptr;
    theManager.compare_exchange_strong(expected, this, std::memory_order_acq_rel);
}

APIManager::~APIManager() {
    SetGlobalEventCallback(nullptr, 0);
    ReleaseEverything();
    APIManager* expected = this;
    theManager.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void APIManager::ReleaseEverything() {
    // Releases run further releases; entries filed meanwhile are taken in the next pass.
    for (int pass = 0; pass < 16; ++pass) {
        // Objects and cursors also leave their transaction's list, so that a transaction
        // kept alive only by them (a detached sub-transaction) goes with them.
        for (auto& object : itsDBObjects.TakeAll()) object->Release();
        for (auto& cursor : itsCursors.TakeAll()) cursor->Release();
        itsServices.TakeAll().clear();
        // A transaction and its objects hold each other: its contents go first.
        auto transactions = itsTransactions.TakeAll();
        for (auto& trn : transactions) trn->ReleaseContents();
        transactions.clear();
        itsSessions.TakeAll().clear();
        itsServers.TakeAll().clear();
        itsSignals.TakeAll().clear();
        itsBatches.TakeAll().clear();
        itsConditions.TakeAll().clear();
        itsSortHandles.TakeAll().clear();
        if (itsSessions.Size() + itsTransactions.Size() + itsServers.Size() + itsCursors.Size() +
                itsServices.Size() + itsDBObjects.Size() + itsSortHandles.Size() + itsConditions.Size() +
                itsBatches.Size() + itsSignals.Size() ==
            0) {
            break;
        }
    }
}

TCPtr<APIServer> APIManager::NewServer(const char* prmHostNameP, const char* prmServerNameP) {
    TCPtr<APIServer> server;
    if (APIManager* managerP = GetAPIManager()) managerP->CreateServer(server, prmHostNameP, prmServerNameP);
    return server;
}

TCPtr<APISession> APIManager::NewSession(APIHandle prmServerHdl, const char* prmUserP, const char* prmPasswordP,
                                         const char* prmDBNameP, const char* prmDBVersionP) {
    TCPtr<APISession> session;
    if (APIManager* managerP = GetAPIManager())
        managerP->CreateSession(session, prmServerHdl, prmUserP, prmPasswordP, prmDBNameP, prmDBVersionP);
    return session;
}

TCPtr<APITransaction> APIManager::NewTransaction(const TCPtr<APITransaction>& prmParent, uint32_t prmFlags,
                                                 const char* prmNameP) {
    TCPtr<APITransaction> trn;
    if (APIManager* managerP = GetAPIManager()) managerP->CreateTransaction(trn, prmParent, prmFlags, prmNameP);
    return trn;
}

TCPtr<APICursor> APIManager::NewCursor(const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP,
                                       const std::vector<TCString>& prmFieldNames, const char* prmIndexNameP,
                                       APIHandle prmSortHdl) {
    TCPtr<APICursor> cursor;
    if (APIManager* managerP = GetAPIManager())
        managerP->CreateCursor(cursor, prmTrn, prmTableNameP, prmFieldNames, prmIndexNameP, prmSortHdl);
    return cursor;
}

void APIManager::FindCondition(TCPtr<APICondition>& prmConditionOut, APIHandle prmHandle) const {
    prmConditionOut = itsConditions.Find(prmHandle);
}

void APIManager::AddCondition(APIHandle prmHandle, const TCPtr<APICondition>& prmCondition) {
    itsConditions.Insert(prmHandle, prmCondition);
}

bool APIManager::RemoveCondition(APIHandle prmHandle) {
    TCPtr<APICondition> removed = itsConditions.Remove(prmHandle);
    removed.Release();  // outside the map's lock
    return true;
}

APIHandle APIManager::NextTransactionHandle() { return theTransactionCounter.Next(); }
APIHandle APIManager::NextSortHandle() { return theSortHandleCounter.Next(); }
APIHandle APIManager::NextConditionHandle() { return theConditionCounter.Next(); }
APIHandle APIManager::NextBatchHandle() { return theBatchCounter.Next(); }
APIHandle APIManager::NextSignalHandle() { return theSignalCounter.Next(); }
