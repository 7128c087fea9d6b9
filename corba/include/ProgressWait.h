#pragma once
// The waits in which an application thread serves incoming requests itself
// until the progress servant of a commit or batch save has its final report.
// They run without any call lock: calls to this server and to others go on
// meanwhile, and a callback that they serve may call any of them.
// They block on the ORB's queue of incoming requests with a bounded time-out and
// wake on a request or a lost connection; they never spin. A wait also ends when
// the connection that took the job's request is found lost (Progress_i::ChannelLost,
// CORBA::Channel: a time-out of this process or the server's orderly close of an idle
// connection hands over to the next connection), whichever thread noticed it first,
// or when no report
// has come for the final-report limit, or when the application has released the
// transaction that owns the job (its server no longer runs a job of a released
// transaction, so no report would come).
#include <chrono>
#include <functional>

#include "Progress_i.h"
#include "orb/CORBA.h"

// The longest silence of a job before its final report is given up. Starts at the
// configured setting; tests shorten it.
std::chrono::milliseconds FinalReportLimit();
void SetFinalReportLimit(std::chrono::milliseconds prmLimit);

enum class ProgressWaitEnd {
    kFinished,        // the final report has arrived
    kConnectionLost,  // the server's connection was found closed
    kOwnerReleased,   // the transaction that owns the job was released meanwhile
    kNoFinalReport,   // silence for longer than the final-report limit
    kRunning          // none of these yet (only from the checks without waiting)
};

// Serves incoming requests on the calling thread until one of the ends above
// (never kRunning). prmOwnerGone, when given, tells that the job's transaction was
// released.
ProgressWaitEnd WaitForFinalReport(const Progress_i& prmServant, const std::function<bool()>& prmOwnerGone = {});

// Serves the requests already queued, without waiting for more.
void ServePendingRequests();

// Waits up to prmBound for an incoming request and serves it on the calling thread.
// Answers whether one was served.
bool ServeNextRequest(std::chrono::milliseconds prmBound);

// Every thread that serves requests (the event thread, the waits, the polls) takes
// one request and dispatches it under the serving lock, one thread at a time, so
// that a servant sees the requests in the order they came. The servant leaves it
// (here) before it calls the application, which then may serve requests itself,
// wait, or release anything; failures met under it reach the event callback here
// (DeliverKeptFailures). Does nothing when the thread does not hold it.
void LeaveServingLock();

// The state of a job without waiting: finished, ended without its final report, or
// running. A job counts as ended only once every report that arrived has been through
// the application's callback (except the callbacks the calling thread is inside).
ProgressWaitEnd CheckFinalReport(const Progress_i& prmServant);

// Throws the communication failure that stands for a wait ended without the final
// report, for the frame of the caller (COMPLETED_MAYBE: the job may have run):
// minor MINOR_CONNECTION_LOST for a lost connection, MINOR_TIMEOUT for silence.
[[noreturn]] void ThrowProgressWaitFailure(ProgressWaitEnd prmEnd);
