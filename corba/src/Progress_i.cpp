// The progress servant of commits and batch saves.
#include "Progress_i.h"

#include <algorithm>
#include <vector>

#include "APIEvents.h"
#include "ProgressWait.h"
#include "orb/CORBA.h"

namespace {
// The servants whose callbacks run on this thread, the innermost last.
thread_local std::vector<const Progress_i*> tDelivering;

bool DeliveringHere(const Progress_i* prmServantP) {
    return std::find(tDelivering.begin(), tDelivering.end(), prmServantP) != tDelivering.end();
}
}  // namespace

bool Progress_i::DeliveringOnThisThread() { return !tDelivering.empty(); }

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
    // A report served inside one of this servant's callbacks on this thread goes
    // through at once: the reports before it cannot end before that callback does.
    {
        std::unique_lock<std::mutex> delivery(itsDeliveryLock);
        itsDeliveryTurn.wait(delivery, [&] { return itsDelivered >= turn || DeliveringHere(this); });
    }
    tDelivering.push_back(this);
    struct Delivered {
        Progress_i& servant;
        ~Delivered() {
            tDelivering.pop_back();
            {
                std::lock_guard<std::mutex> delivery(servant.itsDeliveryLock);
                ++servant.itsDelivered;
            }
            servant.itsDeliveryTurn.notify_all();
            CORBA::Orbix.wakeEventWaiters();
        }
    } delivered{*this};
    if (itsCallback != nullptr)
        CallApplication("progress callback", [&] {
            itsCallback(prmPercent, prmMessageP != nullptr ? prmMessageP : "", prmFinished ? 1 : 0, itsOwnerValue);
        });
}

bool Progress_i::HasCallbacksUnderWay() const {
    // This thread's own callbacks of the servant end only after the caller returns.
    const auto own = static_cast<uint64_t>(std::count(tDelivering.begin(), tDelivering.end(), this));
    std::lock_guard<std::mutex> delivery(itsDeliveryLock);
    return itsDelivered + own != itsArrived;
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

void Progress_i::FollowChannel(CORBA::Channel prmChannel) {
    TCScopedLock lock(itsLock);
    itsChannel = std::move(prmChannel);
}

bool Progress_i::ChannelLost() const {
    CORBA::Channel channel;
    {
        TCScopedLock lock(itsLock);
        channel = itsChannel;
    }
    return channel.lost();
}

void ReleaseProgressServant(Progress_i*& prmServantP) {
    if (prmServantP == nullptr) return;
    Notif::Progress* tieP = prmServantP->GetTIERef();
    prmServantP = nullptr;
    CORBA::release(tieP);
}
