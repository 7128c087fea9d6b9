#pragma once
// The process-wide ORB object CORBA::Orbix: settings and the event loop of the serving side.
#include <chrono>

#include "orb/Request.h"

namespace CORBA {

// Hook on incoming requests; the run time has none set.
class Filter {
public:
    virtual ~Filter() = default;
    virtual int inRequestPostM(Request& prmRequest, Environment& prmEnvironment);
};

class ORB {
public:
    // Time-out of processNextEvent: wait up to one second for a request.
    static constexpr Long DEFAULT_TIMEOUT = -1;
    static constexpr ULong DEFAULT_PORT = 1570;
};

class BOA : public ORB {
public:
    constexpr BOA() = default;

    // True when an incoming request is queued.
    bool isEventPending(Environment& prmEnvironment = IT_chooseDefaultEnv()) const;
    // Dispatches one queued request on the calling thread, waiting up to prmTimeoutMs for one
    // (0: no wait; DEFAULT_TIMEOUT: one second). Answers true when it dispatched one. Failures of
    // the dispatch go back to the caller of the request, not into prmEnvironment.
    bool processNextEvent(Long prmTimeoutMs = DEFAULT_TIMEOUT, Environment& prmEnvironment = IT_chooseDefaultEnv());
    // Waits up to prmTimeoutMs for an incoming request without taking it (0: no wait). Answers
    // whether one is queued; returns early, answering what is queued, when wakeEventWaiters is
    // called meanwhile.
    bool waitForEvent(Long prmTimeoutMs) const;
    // Ends every waitForEvent under way, so that a waiter can look at its own state again.
    void wakeEventWaiters() const;

    Filter* getFilter() const { return nullptr; }

    void setDiagnostics(ULong prmLevel);
    ULong getDiagnostics() const;
    // In-process binding switch; reported back as set.
    Boolean collocated() const;
    Boolean collocated(Boolean prmOn);
    // Bind never sends anything, so these are recorded only.
    Boolean pingDuringBind(Boolean prmOn);
    Boolean noReconnectOnFailure(Boolean prmOn);

    // Largest GIOP message (header included) accepted or sent; default 64 MiB.
    void maxMessageSize(ULong prmBytes);
    ULong maxMessageSize() const;
    // Longest time of one call in milliseconds (writing the request, waiting for the reply and
    // reading it); 0 waits until the reply comes or the connection fails. The default is the
    // build's RK_CALL_TIMEOUT_MS, or RavikAPI_CallTimeoutMs of the environment at load
    // (orb/Settings.h). A call that times out fails with COMM_FAILURE (COMPLETED_MAYBE
    // once its request was written) and closes its connection only.
    // The time-out of an application's call that makes several requests (a server's call lock,
    // connects and requests included) counts from the beginning of that call on the thread
    // (platform/ApplicationCall.h): one time-out bounds all that the call waits for.
    void callTimeout(ULong prmMilliseconds);
    ULong callTimeout() const;
    // When the time-out of a request that the calling thread makes now ends (prmAtOut): counted
    // from the beginning of the thread's current application call, else from now. False, with
    // prmAtOut untouched, when calls have no time-out.
    bool callDeadline(std::chrono::steady_clock::time_point& prmAtOut) const;
    // Longest wait for a connection to a server in milliseconds (0: the system's own limit);
    // the default is the build's RK_CONNECT_TIMEOUT_MS, or RavikAPI_ConnectTimeoutMs of the
    // environment at load (orb/Settings.h). A connect that times out fails with
    // COMM_FAILURE, COMPLETED_NO.
    void connectTimeout(ULong prmMilliseconds);
    ULong connectTimeout() const;
};
extern BOA Orbix;

}  // namespace CORBA
