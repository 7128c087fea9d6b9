// The progress servant of commits and batch saves.
#include "Progress_i.h"

#include "orb/CORBA.h"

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
    {
        TCScopedLock lock(itsLock);
        itsLastReport = std::chrono::steady_clock::now();
        if (prmFinished) {
            itsFinished = true;
            itsResult = prmResult;
            itsExtra = prmExtra;
        }
    }
    if (prmFinished) CORBA::Orbix.wakeEventWaiters();
    // Whichever thread serves the report (the event thread, or the thread waiting for
    // the job), it holds no call lock here.
    if (itsCallback != nullptr)
        itsCallback(prmPercent, prmMessageP != nullptr ? prmMessageP : "", prmFinished ? 1 : 0, itsOwnerValue);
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
