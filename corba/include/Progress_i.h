#pragma once
// The servant of Notif::Progress for one commit or batch save with a progress
// callback: it hands every report to the application's callback and records the
// final result for the wait that reads it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "RavikAPI.h"
#include "TCCriticalSection.h"
#include "idl/Notif.h"

class Progress_i {
public:
    // Creates the servant with its TIE object, which owns it: the servant lives
    // until its TIE reference is released (ReleaseProgressServant). prmOwnerValue
    // goes to the callback with every report (the handle of the transaction).
    Progress_i(RKProgressCallback prmCallback, uint32_t prmOwnerValue);
    Progress_i(const Progress_i&) = delete;
    Progress_i& operator=(const Progress_i&) = delete;
    ~Progress_i();

    // One report of the server. The final one records its result and extra value
    // first. The callback runs afterwards, outside every lock: the reports reach it
    // one at a time in the order they came, whichever threads serve them (a report
    // served inside one of this servant's callbacks, on the same thread, goes
    // through at once). Then the threads waiting for incoming requests are woken,
    // so that a wait sees the job through at once.
    void OnReport(CORBA::Short prmPercent, const char* prmMessageP, CORBA::Boolean prmFinished, CORBA::Long prmResult,
                  CORBA::Long prmExtra, CORBA::Environment& prmEnv);

    // The reference that goes to the server; the servant's own, not duplicated.
    Notif::Progress* GetTIERef() const { return itsTIERef; }
    bool IsFinished() const;
    // True while a report that arrived has not been through the callback yet; the
    // servant's callbacks running on the calling thread (it is inside them) do not count.
    bool HasCallbacksUnderWay() const;
    // True inside a progress callback on the calling thread: the reports after it
    // wait for it, so the thread must not wait for another thread (which may be
    // serving one of them).
    static bool DeliveringOnThisThread();
    int32_t GetResult() const;
    int32_t GetExtra() const;
    // When the last report arrived; the servant's creation before the first.
    std::chrono::steady_clock::time_point GetLastReportTime() const;
    // The connection that took the job's request (its reports come on another one): the
    // job's server is gone once it is lost. Set by the thread that sent the request.
    void FollowChannel(CORBA::Channel prmChannel);
    bool ChannelLost() const;

private:
    Notif::Progress* itsTIERef;
    RKProgressCallback itsCallback;
    uint32_t itsOwnerValue;
    mutable TCCriticalSection itsLock;  // the fields below
    bool itsFinished = false;
    int32_t itsResult = 0;
    int32_t itsExtra = 0;
    std::chrono::steady_clock::time_point itsLastReport;
    CORBA::Channel itsChannel;
    uint64_t itsArrived = 0;             // reports taken in, in the order they came
    uint64_t itsDelivered = 0;           // reports through the callback
    mutable std::mutex itsDeliveryLock;  // the two fields above
    std::condition_variable itsDeliveryTurn;
};

// Releases the servant's TIE reference, which deletes the TIE object and the servant
// once no request that is being dispatched to it holds it any more; a report that
// arrives later finds no servant. Sets the pointer to null; does nothing for null.
void ReleaseProgressServant(Progress_i*& prmServantP);
