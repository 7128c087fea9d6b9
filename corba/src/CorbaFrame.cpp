// Failure reports and failure events of the remote-call frame.
#include "CorbaFrame.h"

#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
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
    LibraryLockTaken();
}

void ServerCallLock::EnterForCall() {
    std::chrono::steady_clock::time_point deadline;
    if (!CORBA::Orbix.callDeadline(deadline)) return Enter();
    if (!itsSection.Native().enterBefore(deadline))
        throw CORBA::COMM_FAILURE(CORBA::MINOR_TIMEOUT, CORBA::COMPLETED_NO);
    ++tCallLockDepth;
    LibraryLockTaken();
}

void ServerCallLock::Leave() {
    LibraryLockLeft();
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

// One failure as its event carries it.
struct FailureReport {
    int32_t kind = 0;
    int32_t code = 0;
    int32_t count = 0;
    std::string texts[2];
};

// What a failure event points to, and the failures kept until the thread has let go of
// its locks. Each thread keeps one level per nesting level of callbacks: an event stays
// valid until the next failure event of the same thread at the same level, and its
// memory is then reused, so repeated failures do not grow.
struct EventLevel {
    std::string texts[2];
    RecordField values[2];
    std::vector<FailureReport> kept;  // in the order they were reported
};

thread_local std::deque<EventLevel> theEventLevels;
thread_local size_t theCallbackDepth = 0;

class CallbackDepth {
public:
    CallbackDepth() { ++theCallbackDepth; }
    ~CallbackDepth() { --theCallbackDepth; }
};

EventLevel& LevelOfThisCallback() {
    while (theEventLevels.size() <= theCallbackDepth) theEventLevels.emplace_back();
    return theEventLevels[theCallbackDepth];
}

RKEvent BuildEvent(const FailureReport& prmReport, EventLevel& prmLevel) {
    for (int32_t i = 0; i < prmReport.count; ++i) {
        prmLevel.texts[i] = prmReport.texts[i];
        prmLevel.values[i].valueType = RK_TYPE_STRING;
        prmLevel.values[i].reserved = 0;
        prmLevel.values[i].value.stringVal = prmLevel.texts[i].c_str();
    }
    RKEvent event{};
    event.kind = prmReport.kind;
    event.code = prmReport.code;
    event.info = 0;
    event.count = prmReport.count;
    event.values = prmReport.count > 0 ? prmLevel.values : nullptr;
    return event;
}

// True when the process-wide callback took the event.
bool Fire(RKEvent& prmEvent) {
    CallbackDepth depth;
    return FireGlobalEvent(&prmEvent);
}

void DeliverKeptAt(EventLevel& prmLevel) {
    // Taken out first: what the callbacks report goes to the level of their own depth.
    std::vector<FailureReport> kept = std::exchange(prmLevel.kept, {});
    for (const FailureReport& report : kept) {
        RKEvent event = BuildEvent(report, prmLevel);
        // A callback removed meanwhile leaves the failure on standard error only: the
        // call that met it has gone on as with a callback.
        Fire(event);
    }
}

// The event callback never runs while the thread holds a library lock (a call lock, the
// serving lock): it could wait for a call that needs the lock. A failure met there is
// kept and handed over once the thread has let go of every such lock. Without a
// callback the event is thrown at once, as from any frame.
void Deliver(FailureReport&& prmReport) {
    EventLevel& level = LevelOfThisCallback();
    if (HoldsLibraryLock()) {
        if (!HasGlobalEventCallback()) throw BuildEvent(prmReport, level);
        level.kept.push_back(std::move(prmReport));
        return;
    }
    if (!level.kept.empty()) DeliverKeptAt(level);
    RKEvent event = BuildEvent(prmReport, level);
    if (!Fire(event)) throw RKEvent(event);
}

// One report line of a headline and the failure's printed form, and its event.
void ReportPrintedFailure(const char* prmHeadlineP, int32_t prmKind, int32_t prmCode, const std::string& prmPrinted) {
    rk::platform::writeStandardError((prmHeadlineP + ("\n" + prmPrinted) + "\n").c_str());
    FailureReport report;
    report.kind = prmKind;
    report.code = prmCode;
    // An empty printed form gives an event without values rather than an empty text.
    report.count = prmPrinted.empty() ? 0 : 1;
    report.texts[0] = prmPrinted;
    Deliver(std::move(report));
}

void ReportSystemException(const char* prmHeadlineP, int32_t prmKind, const CORBA::SystemException& prmException) {
    std::ostringstream printed;
    printed << prmException;
    ReportPrintedFailure(prmHeadlineP, prmKind, static_cast<int32_t>(prmException.minor()), printed.str());
}

constexpr const char* kUnexpectedHeadline = "Unexpected exception: ";

}  // namespace

void ReportCommunicationFailure(const CORBA::SystemException& prmException) {
    if (prmException.minor() == CORBA::MINOR_TIMEOUT) rk::platform::ApplicationCall::noteTimeoutReported();
    ReportSystemException("Communication failure: ", RK_EVENT_COMM_FAILURE, prmException);
}

bool TimeoutReportedBefore(const CORBA::SystemException& prmException) {
    return prmException.minor() == CORBA::MINOR_TIMEOUT && rk::platform::ApplicationCall::timeoutReported();
}

void ReportSystemFailure(const CORBA::SystemException& prmException) {
    ReportSystemException(kUnexpectedHeadline, RK_EVENT_SYSTEM_FAILURE, prmException);
}

void ReportServerException(const ObjSrv::TCException& prmException) {
    const char* messageP = prmException.message.in();
    const char* detailP = prmException.detail.in();
    rk::platform::writeStandardError(
        ("ObjSrv::TCException: \n" + std::string(messageP != nullptr ? messageP : "") + "\n").c_str());
    FailureReport report;
    report.kind = RK_EVENT_SERVER_EXCEPTION;
    report.count = 2;
    report.texts[0] = messageP != nullptr ? messageP : "";
    report.texts[1] = detailP != nullptr ? detailP : "";
    Deliver(std::move(report));
}

void DeliverKeptFailures() {
    if (HoldsLibraryLock() || theEventLevels.size() <= theCallbackDepth) return;
    EventLevel& level = theEventLevels[theCallbackDepth];
    if (!level.kept.empty()) DeliverKeptAt(level);
}

void ReportUnexpectedUserException(const CORBA::UserException& prmException) {
    // A user exception has no minor code; its repository identifier names it.
    ReportPrintedFailure(kUnexpectedHeadline, RK_EVENT_SYSTEM_FAILURE, 0, prmException._repoId());
}
