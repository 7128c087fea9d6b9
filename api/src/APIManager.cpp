#include "APIManager.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "APIBatch.h"
#include "APICondition.h"
#include "APICursor.h"
#include "APICursorProperty.h"
#include "APIDBObject.h"
#include "APIEvents.h"
#include "APIResultCodes.h"
#include "APIServer.h"
#include "APIService.h"
#include "APISession.h"
#include "APISignal.h"
#include "APITransaction.h"

namespace {

constinit std::atomic<APIManager*> theManager{nullptr};

}  // namespace

APIManager* GetAPIManager() { return theManager.load(std::memory_order_acquire); }

APIManager::APIManager() {
    APIManager* expected = nullptr;
    theManager.compare_exchange_strong(expected, this, std::memory_order_acq_rel);
}

APIManager::~APIManager() {
    SetGlobalEventCallback(nullptr, 0);
    // The releases run on a thread of their own that ends before this goes on: what they leave in
    // thread-local storage (buffers, environments of the remote calls) is cleaned up while the
    // library is still loaded. Left on the thread that unloads the library, it would be cleaned
    // up at process exit, by code that is gone by then.
    try {
        std::thread([this] { ReleaseEverything(); }).join();
    } catch (const std::system_error&) {
        ReleaseEverything();
    }
    APIManager* expected = this;
    theManager.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void APIManager::ReleaseEverything() {
    // Releases run further releases; entries filed meanwhile are taken in the next pass.
    for (int pass = 0; pass < 16; ++pass) {
        // Objects and cursors also leave their transaction's list, so that a transaction
        // kept alive only by them (a detached sub-transaction) goes with them.
        for (auto& object : MapOf<APIDBObject>().TakeAll()) object->Release();
        for (auto& cursor : MapOf<APICursor>().TakeAll()) cursor->Release();
        MapOf<APIService>().TakeAll().clear();
        // A transaction and its objects hold each other: its contents go first.
        auto transactions = MapOf<APITransaction>().TakeAll();
        for (auto& trn : transactions) trn->CloseContents();
        transactions.clear();
        MapOf<APISession>().TakeAll().clear();
        MapOf<APIServer>().TakeAll().clear();
        MapOf<APISignal>().TakeAll().clear();
        MapOf<APIBatchDBObject>().TakeAll().clear();
        MapOf<APICondition>().TakeAll().clear();
        MapOf<APICursorProperty>().TakeAll().clear();
        const size_t left = std::apply([](const auto&... prmMaps) { return (prmMaps.Size() + ...); }, itsMaps);
        if (left == 0) break;
    }
}

namespace {

// The object once published; empty when it had a handle but could not be published,
// so that it goes (with its server part) here. An object without handle is kept for
// its creation result.
template <class Kind, class Object>
void PublishOrDrop(TCPtr<Object>& prmObject) {
    if (prmObject && prmObject->GetHandle() != 0 && !Kind::Publish(prmObject)) prmObject.Release();
}

template <class Kind, rk::platform::HandleSeries Series>
constexpr rk::platform::HandleSeries SeriesOf(const APIRegistered<Kind, Series>*) {
    return Series;
}

template <class Kind>
bool HoldsHandle(const APIHandleMap<Kind>& prmMap, rk::platform::HandleSeries prmSeries, uint32_t prmHandle) {
    return SeriesOf(static_cast<const Kind*>(nullptr)) == prmSeries && prmMap.Contains(prmHandle);
}

}  // namespace

void APIManager::CreateServer(TCPtr<APIServer>& prmServerOut, const char* prmHostNameP, const char* prmServerNameP) {
    MakeServer(prmServerOut, prmHostNameP, prmServerNameP);
    PublishOrDrop<APIServer>(prmServerOut);
}

void APIManager::CreateSession(TCPtr<APISession>& prmSessionOut, APIHandle prmServerHdl, const char* prmUserP,
                               const char* prmPasswordP, const char* prmDBNameP, const char* prmDBVersionP) {
    MakeSession(prmSessionOut, prmServerHdl);
    if (!prmSessionOut) return;
    const bool opened = prmSessionOut->Open(prmUserP, prmPasswordP, prmDBNameP, prmDBVersionP);
    if (prmSessionOut->GetHandle() == 0) return;  // refused: nothing exists on the server
    // A session that exists on the server but did not open, or whose server was
    // released meanwhile, goes again: its destruction ends the server session.
    if (opened && APISession::Publish(prmSessionOut)) return;
    if (opened) SetLastSessionError(APIResult::kInvalidHandle);
    prmSessionOut.Release();
}

void APIManager::CreateTransaction(TCPtr<APITransaction>& prmTrnOut, const TCPtr<APITransaction>& prmParent,
                                   uint32_t prmFlags, const char* prmNameP) {
    MakeTransaction(prmTrnOut, prmParent, prmFlags, prmNameP);
    PublishOrDrop<APITransaction>(prmTrnOut);
    // Started on the server, but the parent ended meanwhile: as if it had ended before.
    if (!prmTrnOut && prmParent) prmParent->SetStartResult(APIResult::kInvalidHandle);
}

void APIManager::CreateCursor(TCPtr<APICursor>& prmCursorOut, const TCPtr<APITransaction>& prmTrn,
                              const char* prmTableNameP, const std::vector<TCString>& prmFieldNames,
                              const char* prmIndexNameP, APIHandle prmSortHdl) {
    MakeCursor(prmCursorOut, prmTrn, prmTableNameP, prmFieldNames, prmIndexNameP, prmSortHdl);
    PublishOrDrop<APICursor>(prmCursorOut);
}

void APIManager::CreateService(TCPtr<APIService>& prmServiceOut, APITransaction& prmTrn, const char* prmServiceNameP) {
    MakeService(prmServiceOut, prmTrn, prmServiceNameP);
    PublishOrDrop<APIService>(prmServiceOut);
}

void APIManager::CreateSignal(TCPtr<APISignal>& prmSignalOut, const TCPtr<APISession>& prmSession,
                              const char* prmSignalNameP, const std::vector<SvcArgVal>& prmArgs,
                              int32_t prmCheckInterval, const TCPtr<APITransaction>& prmVersionTrn) {
    MakeSignal(prmSignalOut, prmSession, prmSignalNameP, prmArgs, prmCheckInterval, prmVersionTrn);
    PublishOrDrop<APISignal>(prmSignalOut);
}

bool APIManager::IsHandleLive(rk::platform::HandleSeries prmSeries, uint32_t prmHandle) {
    APIManager* managerP = GetAPIManager();
    if (managerP == nullptr) return false;
    return std::apply([&](const auto&... prmMaps) { return (HoldsHandle(prmMaps, prmSeries, prmHandle) || ...); },
                      managerP->itsMaps);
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
