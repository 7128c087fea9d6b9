// Failure reports and failure events of the remote-call frame.
#include "CorbaFrame.h"

#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "APIEvents.h"
#include "RavikAPI.h"
#include "platform/DebugOutput.h"

namespace {

// How many levels of call locks the thread holds, all servers together.
thread_local int tCallLockDepth = 0;

// The call locks of the servers by host and server name, while a binding object holds them.
struct CallLockTable {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<ServerCallLock>> byServer;
};

CallLockTable& TheCallLocks() {
    // Never destroyed: server objects released at unload still look their lock up.
    static CallLockTable* const tableP = new CallLockTable();
    return *tableP;
}

}  // namespace

void ServerCallLock::Enter() {
    itsSection.Enter();
    ++tCallLockDepth;
}

void ServerCallLock::Leave() {
    --tCallLockDepth;
    itsSection.Leave();
}

bool ServerCallLock::HeldByThisThread() { return tCallLockDepth > 0; }

ServerCallLockRef ServerCallLockFor(const char* prmHostNameP, const char* prmServerNameP) {
    std::string key = prmHostNameP != nullptr ? prmHostNameP : "";
    key += '\0';
    key += prmServerNameP != nullptr ? prmServerNameP : "";
    CallLockTable& table = TheCallLocks();
    std::lock_guard<std::mutex> guard(table.lock);
    for (auto it = table.byServer.begin(); it != table.byServer.end();)
        it = it->second.expired() ? table.byServer.erase(it) : std::next(it);
    std::weak_ptr<ServerCallLock>& entry = table.byServer[key];
    ServerCallLockRef lock = entry.lock();
    if (!lock) {
        lock = std::make_shared<ServerCallLock>();
        entry = lock;
    }
    return lock;
}

namespace {

// What a failure event points to. Each thread keeps one store per nesting level of
// callbacks: an event stays valid until the next failure event of the same thread at
// the same level, and its memory is then reused, so repeated failures do not grow.
struct FailureEventStore {
    std::string texts[2];
    RecordField values[2];
};

thread_local std::deque<FailureEventStore> theEventStores;
thread_local size_t theCallbackDepth = 0;

class CallbackDepth {
public:
    CallbackDepth() { ++theCallbackDepth; }
    ~CallbackDepth() { --theCallbackDepth; }
};

FailureEventStore& StoreForThisLevel() {
    while (theEventStores.size() <= theCallbackDepth) theEventStores.emplace_back();
    return theEventStores[theCallbackDepth];
}

void Deliver(RKEvent& prmEvent) {
    bool taken;
    {
        CallbackDepth depth;
        taken = FireGlobalEvent(&prmEvent);
    }
    if (!taken) throw RKEvent(prmEvent);
}

RKEvent BuildEvent(int32_t prmKind, int32_t prmCode, int32_t prmCount, FailureEventStore& prmStore) {
    for (int32_t i = 0; i < prmCount; ++i) {
        prmStore.values[i].valueType = RK_TYPE_STRING;
        prmStore.values[i].reserved = 0;
        prmStore.values[i].value.stringVal = prmStore.texts[i].c_str();
    }
    RKEvent event{};
    event.kind = prmKind;
    event.code = prmCode;
    event.info = 0;
    event.count = prmCount;
    event.values = prmCount > 0 ? prmStore.values : nullptr;
    return event;
}

// One report line of a headline and the failure's printed form, and its event.
void ReportPrintedFailure(const char* prmHeadlineP, int32_t prmKind, int32_t prmCode, const std::string& prmPrinted) {
    rk::platform::writeStandardError((prmHeadlineP + ("\n" + prmPrinted) + "\n").c_str());
    FailureEventStore& store = StoreForThisLevel();
    store.texts[0] = prmPrinted;
    // An empty printed form gives an event without values rather than an empty text.
    RKEvent event = BuildEvent(prmKind, prmCode, store.texts[0].empty() ? 0 : 1, store);
    Deliver(event);
}

void ReportSystemException(const char* prmHeadlineP, int32_t prmKind, const CORBA::SystemException& prmException) {
    std::ostringstream printed;
    printed << prmException;
    ReportPrintedFailure(prmHeadlineP, prmKind, static_cast<int32_t>(prmException.minor()), printed.str());
}

constexpr const char* kUnexpectedHeadline = "Unexpected exception: ";

}  // namespace

void ReportCommunicationFailure(const CORBA::SystemException& prmException) {
    ReportSystemException("Communication failure: ", RK_EVENT_COMM_FAILURE, prmException);
}

void ReportSystemFailure(const CORBA::SystemException& prmException) {
    ReportSystemException(kUnexpectedHeadline, RK_EVENT_SYSTEM_FAILURE, prmException);
}

void ReportServerException(const ObjSrv::TCException& prmException) {
    const char* messageP = prmException.message.in();
    const char* detailP = prmException.detail.in();
    rk::platform::writeStandardError(
        ("ObjSrv::TCException: \n" + std::string(messageP != nullptr ? messageP : "") + "\n").c_str());
    FailureEventStore& store = StoreForThisLevel();
    store.texts[0] = messageP != nullptr ? messageP : "";
    store.texts[1] = detailP != nullptr ? detailP : "";
    RKEvent event = BuildEvent(RK_EVENT_SERVER_EXCEPTION, 0, 2, store);
    Deliver(event);
}

void ReportUnexpectedUserException(const CORBA::UserException& prmException) {
    // A user exception has no minor code; its repository identifier names it.
    ReportPrintedFailure(kUnexpectedHeadline, RK_EVENT_SYSTEM_FAILURE, 0, prmException._repoId());
}
