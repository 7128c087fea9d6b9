// The waits for the final progress report of a commit or batch save.
#include "ProgressWait.h"

#include <atomic>
#include <mutex>

#include "APIEvents.h"
#include "CorbaFrame.h"
#include "RKSettings.h"
#include "orb/Settings.h"

namespace {

std::atomic<int64_t> theFinalReportLimitMs{RK_FINAL_REPORT_TIMEOUT_MS};

// The environment at load may choose another limit than the build's.
__attribute__((constructor(101))) void ReadFinalReportLimitSetting() {
    if (auto limit = rk::orb::timeoutSettingFromEnvironment(rk::orb::kFinalReportTimeoutVariable, false))
        theFinalReportLimitMs = *limit;
}

// The longest a wait blocks on the request queue before it looks again at the
// connection and the silence: a lost connection that the run time could not
// signal is noticed within this time.
constexpr std::chrono::milliseconds kWaitSlice{100};

std::mutex theServingLock;
// The serving lock as this thread holds it for the request it dispatches; null when it does not.
thread_local std::unique_lock<std::mutex>* tServingP = nullptr;

// Dispatches one queued request, if any, under the serving lock.
bool ServeOneQueued() {
    std::unique_lock<std::mutex> serving(theServingLock);
    tServingP = &serving;
    LibraryLockTaken();
    bool served = false;
    try {
        if (CORBA::Orbix.isEventPending()) served = CORBA::Orbix.processNextEvent(0);
    } catch (...) {
        LeaveServingLock();
        throw;
    }
    LeaveServingLock();
    return served;
}

// Waits until no other thread is between taking a request and handing it to its servant.
void AwaitDispatchUnderWay() {
    if (tServingP != nullptr) return;  // this thread is the one
    std::lock_guard<std::mutex> serving(theServingLock);
}

}  // namespace

void LeaveServingLock() {
    if (tServingP == nullptr) return;
    tServingP->unlock();
    tServingP = nullptr;
    LibraryLockLeft();
    // What a servant met under the serving lock reaches the callback before the servant calls the application.
    DeliverKeptFailures();
}

std::chrono::milliseconds FinalReportLimit() { return std::chrono::milliseconds(theFinalReportLimitMs.load()); }

void SetFinalReportLimit(std::chrono::milliseconds prmLimit) { theFinalReportLimitMs.store(prmLimit.count()); }

ProgressWaitEnd CheckFinalReport(const Progress_i& prmServant) {
    // A report on its way to the callback on another thread: the job goes on until it is through.
    if (prmServant.HasCallbacksUnderWay()) return ProgressWaitEnd::kRunning;
    if (prmServant.IsFinished()) return ProgressWaitEnd::kFinished;
    const bool lost = prmServant.ChannelLost();
    if (!lost && std::chrono::steady_clock::now() - prmServant.GetLastReportTime() <= FinalReportLimit())
        return ProgressWaitEnd::kRunning;
    // A report that another thread has taken but not handed to the servant yet, or one
    // queued just before the connection closed, still counts.
    AwaitDispatchUnderWay();
    if (CORBA::Orbix.isEventPending()) return ProgressWaitEnd::kRunning;
    if (prmServant.HasCallbacksUnderWay()) return ProgressWaitEnd::kRunning;
    if (prmServant.IsFinished()) return ProgressWaitEnd::kFinished;
    if (lost) return ProgressWaitEnd::kConnectionLost;
    return std::chrono::steady_clock::now() - prmServant.GetLastReportTime() > FinalReportLimit()
               ? ProgressWaitEnd::kNoFinalReport
               : ProgressWaitEnd::kRunning;
}

ProgressWaitEnd WaitForFinalReport(const Progress_i& prmServant, const std::function<bool()>& prmOwnerGone) {
    for (;;) {
        const ProgressWaitEnd end = CheckFinalReport(prmServant);
        if (end != ProgressWaitEnd::kRunning) return end;
        // Checked after the reports: a final report already here still counts, and a
        // report still in its callback (which may be the one that released the owner)
        // is waited for.
        if (prmOwnerGone && !prmServant.HasCallbacksUnderWay() && prmOwnerGone())
            return ProgressWaitEnd::kOwnerReleased;
        ServeNextRequest(kWaitSlice);
    }
}

bool ServeNextRequest(std::chrono::milliseconds prmBound) {
    // The wait itself holds no lock.
    return CORBA::Orbix.waitForEvent(static_cast<CORBA::Long>(prmBound.count())) && ServeOneQueued();
}

void ServePendingRequests() {
    while (CORBA::Orbix.isEventPending()) ServeOneQueued();
}

void ThrowProgressWaitFailure(ProgressWaitEnd prmEnd) {
    const CORBA::ULong minor = prmEnd == ProgressWaitEnd::kConnectionLost || prmEnd == ProgressWaitEnd::kOwnerReleased
                                   ? CORBA::MINOR_CONNECTION_LOST
                                   : CORBA::MINOR_TIMEOUT;
    throw CORBA::COMM_FAILURE(minor, CORBA::COMPLETED_MAYBE);
}
