// Notification servant and the process-wide event thread.
#include "ServerNotif_i.h"

#include <cctype>
#include <climits>
#include <iostream>
#include <memory>
#include <utility>

#include "APISession.h"
#include "CorbaFrame.h"
#include "ProgressWait.h"
#include "Progress_i.h"
#include "TCFunction.h"
#include "TCRefCount.h"
#include "TCThread.h"
#include "orb/CORBA.h"
#include "platform/Thread.h"

namespace {

// How long an idle pass waits on the ORB's queue before it looks at the servant
// count again. A request or the end of the last servant wakes it at once, so this
// only bounds the wait.
constexpr CORBA::Long kIdleWaitMs = 1000;

// NotifCountLock and what it guards: the servant count, and which event loop is
// the one that should run. Each loop started gets an epoch of its own; a loop ends
// when the count is below 1 or when its epoch is no longer the active one. A new
// loop first joins the thread of the one before it, so that no two loops ever
// process requests at the same time, and no thread ever joins itself.
struct EventThreadState {
    std::mutex notifCountLock;
    int32_t notifAgentCount = 0;
    uint64_t activeEpoch = 0;  // 0: no loop should run
    uint64_t lastEpoch = 0;
    int32_t runningLoops = 0;
    std::unique_ptr<TCThread> eventThread;  // EventThread: the newest thread, until joined
    uint64_t eventThreadEpoch = 0;
};

EventThreadState& State() {
    // Never destroyed: servants released by other static objects at unload still count.
    static EventThreadState* const stateP = new EventThreadState();
    return *stateP;
}

// The epoch of the loop that runs on this thread; 0 on every other thread.
thread_local uint64_t tLoopEpoch = 0;

void EventLoop(uint64_t prmEpoch, std::unique_ptr<TCThread> prmPrevious);

class EventLoopFunction : public TCFunction {
public:
    EventLoopFunction(uint64_t prmEpoch, std::unique_ptr<TCThread> prmPrevious)
        : itsEpoch(prmEpoch), itsPrevious(std::move(prmPrevious)) {}
    void Invoke() override { EventLoop(itsEpoch, std::move(itsPrevious)); }

private:
    uint64_t itsEpoch;
    std::unique_ptr<TCThread> itsPrevious;
};

void StartEventThread() {
    EventThreadState& state = State();
    std::unique_ptr<TCThread> notStarted;  // goes after the lock: it may join the thread before
    std::lock_guard<std::mutex> lock(state.notifCountLock);
    if (state.notifAgentCount < 1 || state.activeEpoch != 0) return;
    const uint64_t epoch = ++state.lastEpoch;
    // The thread before, whose loop has ended or ends at its next look, is joined
    // by the new thread before it serves anything.
    auto function = new EventLoopFunction(epoch, std::move(state.eventThread));
    auto thread = std::make_unique<TCThread>(TCReferenceCount<TCFunction>(function));
    state.activeEpoch = epoch;
    if (thread->Start()) {
        state.eventThread = std::move(thread);
        state.eventThreadEpoch = epoch;
    } else {
        // Reported by the thread class; requests then wait for a wait of the application.
        state.activeEpoch = 0;
        notStarted = std::move(thread);
    }
}

// True while the loop of prmEpoch should go on; records its end otherwise.
bool LoopGoesOn(uint64_t prmEpoch) {
    EventThreadState& state = State();
    std::lock_guard<std::mutex> lock(state.notifCountLock);
    if (state.notifAgentCount >= 1 && state.activeEpoch == prmEpoch) return true;
    if (state.activeEpoch == prmEpoch) state.activeEpoch = 0;
    --state.runningLoops;
    return false;
}

void EventLoop(uint64_t prmEpoch, std::unique_ptr<TCThread> prmPrevious) {
    if (prmPrevious) prmPrevious->Join();
    prmPrevious.reset();
    {
        EventThreadState& state = State();
        std::lock_guard<std::mutex> lock(state.notifCountLock);
        ++state.runningLoops;
    }
    tLoopEpoch = prmEpoch;
    if (!rk::platform::setCurrentThreadPriority(rk::platform::ThreadPriority::BelowNormal))
        std::cout << "OS_TOOLKIT_ERROR: "
                  << "the priority of the event thread could not be lowered" << std::endl;
    while (LoopGoesOn(prmEpoch)) {
        // No call lock: the servants guard what they keep themselves, and a callback
        // that calls the library takes the lock of the server that it calls.
        try {
            ServeNextRequest(std::chrono::milliseconds(kIdleWaitMs));
        } catch (...) {
            // What a callback let escape ends this request, not the event thread.
        }
    }
    tLoopEpoch = 0;
}

}  // namespace

// ---- NotificationEvent --------------------------------------------------------------

int32_t NotificationEvent::LeadingNumber(const char* prmTextP) {
    if (prmTextP == nullptr) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(prmTextP);
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > int64_t{INT32_MAX} + 1) break;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

NotificationEvent::NotificationEvent(int32_t prmEventType, const _IDL_SEQUENCE_string& prmArguments,
                                     int32_t prmDeclaredCount, int32_t prmInfo) {
    const CORBA::ULong arrived = prmArguments.length();
    itsEvent.info = prmInfo;
    if (prmEventType == kIntegerEventType) {
        RecordField value{};
        value.valueType = RK_TYPE_INTEGER;
        value.value.longVal = arrived > 0 ? LeadingNumber(prmArguments[0]) : 0;
        itsValues.push_back(value);
        itsEvent.kind = RK_EVENT_NOTIFICATION_110;
        itsEvent.code = 0;
    } else {
        const CORBA::ULong count = prmDeclaredCount < 0
                                       ? 0
                                       : std::min<CORBA::ULong>(static_cast<CORBA::ULong>(prmDeclaredCount), arrived);
        itsValues.resize(count);
        for (CORBA::ULong i = 0; i < count; ++i) {
            itsValues[i].valueType = RK_TYPE_STRING;
            const char* textP = prmArguments[i];
            itsValues[i].value.stringVal = textP != nullptr ? textP : "";
        }
        itsEvent.kind = RK_EVENT_NOTIFICATION;
        itsEvent.code = prmEventType;
    }
    itsEvent.count = static_cast<int32_t>(itsValues.size());
    itsEvent.values = itsValues.empty() ? nullptr : itsValues.data();
}

// ---- ServerNotif_i --------------------------------------------------------------------

ServerNotif_i::ServerNotif_i(APISession* prmOwnerP) : itsOwnerP(prmOwnerP) {
    EventThreadState& state = State();
    bool first;
    {
        std::lock_guard<std::mutex> lock(state.notifCountLock);
        first = ++state.notifAgentCount == 1;
    }
    if (first) StartEventThread();
}

ServerNotif_i::~ServerNotif_i() {
    EventThreadState& state = State();
    bool last;
    {
        std::lock_guard<std::mutex> lock(state.notifCountLock);
        last = --state.notifAgentCount == 0;
    }
    // The loop looks at the count again at once instead of after its idle wait.
    if (last) CORBA::Orbix.wakeEventWaiters();
}

void ServerNotif_i::DetachOwner() {
    std::lock_guard<std::mutex> lock(itsOwnerLock);
    itsOwnerP = nullptr;
}

TCPtr<APISession> ServerNotif_i::LiveOwner() {
    // The owner's destructor detaches it under the same lock, after its count has
    // reached 0: a session being deleted is never taken up again.
    std::lock_guard<std::mutex> lock(itsOwnerLock);
    return TCPtr<APISession>::IfStillHeld(itsOwnerP);
}

void ServerNotif_i::OnEvent(CORBA::Long prmEventType, _IDL_SEQUENCE_string prmArguments, CORBA::Long prmCount,
                            CORBA::Long prmInfo, CORBA::Environment&) {
    // The session stays alive until its callback has returned, even when the
    // callback releases it.
    TCPtr<APISession> owner = LiveOwner();
    NotificationEvent event(prmEventType, prmArguments, prmCount, prmInfo);
    LeaveServingLock();
    if (owner) owner->DispatchEvent(event.Get());
}

int32_t ServerNotif_i::GetInstanceCount() {
    EventThreadState& state = State();
    std::lock_guard<std::mutex> lock(state.notifCountLock);
    return state.notifAgentCount;
}

int32_t ServerNotif_i::GetRunningLoopCount() {
    EventThreadState& state = State();
    std::lock_guard<std::mutex> lock(state.notifCountLock);
    return state.runningLoops;
}

bool ServerNotif_i::IsEventThread() { return tLoopEpoch != 0; }

void ServerNotif_i::JoinEventThreadIfIdle() {
    EventThreadState& state = State();
    std::unique_ptr<TCThread> thread;
    {
        std::lock_guard<std::mutex> lock(state.notifCountLock);
        if (state.notifAgentCount > 0 || !state.eventThread || state.eventThreadEpoch == tLoopEpoch) return;
        // A thread that holds a call lock, or runs a progress callback, waits for no other
        // thread: the loop may be in a callback that needs that lock, or serving a later
        // report that waits for this callback. The thread ends by itself and is joined later
        // (by the next loop, the next release of a server, or at unload).
        if (ServerCallLock::HeldByThisThread() || Progress_i::DeliveringOnThisThread()) return;
        // The loop ends at its next look at its state; a later servant starts a new one.
        if (state.activeEpoch == state.eventThreadEpoch) state.activeEpoch = 0;
        thread = std::move(state.eventThread);
    }
    CORBA::Orbix.wakeEventWaiters();
    thread->Join();
}
