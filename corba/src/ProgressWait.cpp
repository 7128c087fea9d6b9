// The waits for the final progress report of a commit or batch save.
#include "ProgressWait.h"

#include <atomic>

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

}  // namespace

std::chrono::milliseconds FinalReportLimit() { return std::chrono::milliseconds(theFinalReportLimitMs.load()); }

void SetFinalReportLimit(std::chrono::milliseconds prmLimit) { theFinalReportLimitMs.store(prmLimit.count()); }

ProgressWaitEnd CheckFinalReport(const Progress_i& prmServant, CORBA::Object* prmServerRef) {
    if (prmServant.IsFinished()) return ProgressWaitEnd::kFinished;
    if (prmServerRef != nullptr && prmServerRef->_channelLost()) {
        // The final report may have been queued just before the connection closed.
        if (CORBA::Orbix.isEventPending()) return ProgressWaitEnd::kRunning;
        return prmServant.IsFinished() ? ProgressWaitEnd::kFinished : ProgressWaitEnd::kConnectionLost;
    }
    if (std::chrono::steady_clock::now() - prmServant.GetLastReportTime() > FinalReportLimit())
        return prmServant.IsFinished() ? ProgressWaitEnd::kFinished : ProgressWaitEnd::kNoFinalReport;
    return ProgressWaitEnd::kRunning;
}

ProgressWaitEnd WaitForFinalReport(const Progress_i& prmServant, CORBA::Object* prmServerRef) {
    for (;;) {
        const ProgressWaitEnd end = CheckFinalReport(prmServant, prmServerRef);
        if (end != ProgressWaitEnd::kRunning) return end;
        ServeNextRequest(kWaitSlice);
    }
}

void ServeNextRequest(std::chrono::milliseconds prmBound) {
    if (CORBA::Orbix.waitForEvent(static_cast<CORBA::Long>(prmBound.count()))) CORBA::Orbix.processNextEvent(0);
}

void ServePendingRequests() {
    while (CORBA::Orbix.isEventPending()) CORBA::Orbix.processNextEvent(0);
}

void ThrowProgressWaitFailure(ProgressWaitEnd prmEnd) {
    const CORBA::ULong minor = prmEnd == ProgressWaitEnd::kConnectionLost ? CORBA::MINOR_CONNECTION_LOST
                                                                          : CORBA::MINOR_TIMEOUT;
    throw CORBA::COMM_FAILURE(minor, CORBA::COMPLETED_MAYBE);
}
