// The progress servant of commits and batch saves.
#include "Progress_i.h"

#include "ProgressWait.h"
#include "orb/CORBA.h"

namespace {
// Progress callbacks running on this thread, nested ones included.
thread_local int tDeliveries = 0;
}  // namespace

bool Progress_i::DeliveringOnThisThread() { return tDeliveries > 0; }

Progress_i::Progress_i(RKProgressCallback prmCallback, uint32_t prmOwnerValue)
    : itsTIERef(nullptr),
      itsCallback(prmCallback),
      itsOwnerValue(prmOwnerValue),
      itsLastReport(std::chrono::steady_clock::now()) {
    itsTIERef = new Notif::ProgressTie<Progress_i>(this, "", nullptr, 1);
}

Progress_i::~Progress_i() { itsTIERef = nullptr; }

void Progress_i::OnReport(CORBA::Short prmPercent, const char* prmMessageP, CORBA::Boolean prmFinished,
                          CORBA::Long prmResult, CORBA::Long prmExtra, CORBA::Environment&) {
    // Taken in under the serving lock: the order of arrival.
    uint64_t turn;
    {
        std::lock_guard<std::mutex> delivery(itsDeliveryLock);
        turn = itsArrived++;
    }
    {
        TCScopedLock lock(itsLock);
        itsLastReport = std::chrono::steady_clock::now();
        if (prmFinished) {
            itsFinished = true;
            itsResult = prmResult;
            itsExtra = prmExtra;
        }
    }
    LeaveServingLock();
    // The callback holds no lock: it may call any server, poll, wait or release.
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id outer;
    {
        std::unique_lock<std::mutex> delivery(itsDeliveryLock);
        itsDeliveryTurn.wait(delivery, [&] { return itsDelivered >= turn || itsDeliveringThread == self; });
        outer = std::exchange(itsDeliveringThread, self);
    }
    ++tDeliveries;
    struct Delivered {
        Progress_i& servant;
        std::thread::id outer;
        ~Delivered() {
            --tDeliveries;
            {
                std::lock_guard<std::mutex> delivery(servant.itsDeliveryLock);
                ++servant.itsDelivered;
                servant.itsDeliveringThread = outer;
            }
            servant.itsDeliveryTurn.notify_all();
            CORBA::Orbix.wakeEventWaiters();
        }
    } delivered{*this, outer};
    if (itsCallback != nullptr)
        itsCallback(prmPercent, prmMessageP != nullptr ? prmMessageP : "", prmFinished ? 1 : 0, itsOwnerValue);
}

bool Progress_i::HasCallbacksUnderWay() const {
    std::lock_guard<std::mutex> delivery(itsDeliveryLock);
    return itsDelivered != itsArrived;
}

bool Progress_i::IsFinished() const {
    TCScopedLock lock(itsLock);
    return itsFinished;
}

int32_t Progress_i::GetResult() const {
    TCScopedLock lock(itsLock);
    return itsResult;
}

int32_t Progress_i::GetExtra() const {
    TCScopedLock lock(itsLock);
    return itsExtra;
}

std::chrono::steady_clock::time_point Progress_i::GetLastReportTime() const {
    TCScopedLock lock(itsLock);
    return itsLastReport;
}

void ReleaseProgressServant(Progress_i*& prmServantP) {
    if (prmServantP == nullptr) return;
    Notif::Progress* tieP = prmServantP->GetTIERef();
    prmServantP = nullptr;
    CORBA::release(tieP);
}
