#pragma once
// The frame of every remote call: the call lock of the server that the call goes
// to serialises the calls to that server; a CORBA failure is reported on standard
// error and turned into an event for the process-wide event callback, or thrown as
// RKEvent when none is registered.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "APIResultCodes.h"
#include "TCCriticalSection.h"
#include "idl/ObjSrv.h"
#include "platform/ApplicationCall.h"

// The call lock of one server: the remote calls to that server run one at a time,
// in the order they take it; a holder may enter it again. Calls to other servers
// never wait for it, and waits for incoming requests (progress reports,
// notifications) run without any call lock, so that a server that hangs holds up
// only the calls to itself. No application callback runs while a thread holds it
// (it counts as a library lock, APIEvents.h). A frame waits for it no longer than
// its call's time-out (EnterForCall), so that a caller queued behind a hung call
// gets its failure in its own time.
class ServerCallLock {
public:
    ServerCallLock() = default;
    ServerCallLock(const ServerCallLock&) = delete;
    ServerCallLock& operator=(const ServerCallLock&) = delete;

    void Enter();
    // Enter() bounded by the time-out of the thread's current call (CORBA::BOA::callDeadline):
    // a call that does not get the lock by then fails as a time-out (COMM_FAILURE,
    // COMPLETED_NO), having sent nothing.
    void EnterForCall();
    void Leave();
    // True while the calling thread holds any server's call lock: it must then not
    // wait for another thread, which may need that lock.
    static bool HeldByThisThread();

    class Hold {
    public:
        explicit Hold(ServerCallLock& prmLock) : itsLock(prmLock) { itsLock.Enter(); }
        ~Hold() { itsLock.Leave(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    protected:
        struct ForCall {};
        Hold(ServerCallLock& prmLock, ForCall) : itsLock(prmLock) { itsLock.EnterForCall(); }

    private:
        ServerCallLock& itsLock;
    };
    // The hold of a frame, taken with EnterForCall.
    class CallHold : public Hold {
    public:
        explicit CallHold(ServerCallLock& prmLock) : Hold(prmLock, ForCall{}) {}
    };

private:
    TCCriticalSection itsSection;
};

// Every binding object of a server holds its call lock, so the lock lives as long
// as anything that may take it.
using ServerCallLockRef = std::shared_ptr<ServerCallLock>;

// The call lock of the server bound by this host and server name: the same lock for
// every server object connected to them while one of them lives.
ServerCallLockRef ServerCallLockFor(const char* prmHostNameP, const char* prmServerNameP);

// kEnded: the object was gone on the server because this library had ended it there
// (ServerPartEnd); nothing is reported.
enum class CorbaFailure { kNone, kCommunication, kSystem, kServer, kEnded };

// Set by this library just before it ends a server part (a session, a transaction) on
// the server, under the server's call lock: a call that then finds one of the part's
// objects gone there (OBJECT_NOT_EXIST) met that end, not a failure.
class ServerPartEnd {
public:
    void Mark() { itsEnded.store(true); }
    bool Marked() const { return itsEnded.load(); }

private:
    std::atomic<bool> itsEnded{false};
};
// The ends of the server parts that an object belongs to, outermost first.
using ServerPartEnds = std::vector<std::shared_ptr<ServerPartEnd>>;

// Report, event and delivery of one failure. Each either returns (the callback
// took the event, or keeps it for later) or throws the event. The event callback
// never runs under a call lock or the serving lock: a failure met while the thread
// holds one (a release nested in a frame, as the cascade of a rollback, commit or
// release makes) is reported on standard error at once, kept in order, and handed to
// the callback once the thread has let go of every such lock (DeliverKeptFailures),
// before the call that met it returns. Without a callback the event is thrown at once.
void ReportCommunicationFailure(const CORBA::SystemException& prmException);
void ReportSystemFailure(const CORBA::SystemException& prmException);
void ReportServerException(const ObjSrv::TCException& prmException);
// Any other user exception (one the operation does not declare, or one that came
// on an attribute read) is reported like an unexpected system exception.
void ReportUnexpectedUserException(const CORBA::UserException& prmException);
// Hands the failures kept on this thread to the callback, in order, when the thread
// holds no library lock any more; else does nothing.
void DeliverKeptFailures();

// True when prmException says that the object is gone on the server and one of
// prmEndsP's parts was ended there by this library.
inline bool EndedByThisLibrary(const CORBA::SystemException& prmException, const ServerPartEnds* prmEndsP) {
    if (prmEndsP == nullptr || dynamic_cast<const CORBA::OBJECT_NOT_EXIST*>(&prmException) == nullptr) return false;
    return std::any_of(prmEndsP->begin(), prmEndsP->end(),
                       [](const std::shared_ptr<ServerPartEnd>& prmEnd) { return prmEnd->Marked(); });
}

// True when prmException ends a call whose time-out was reported already: once a call's
// time is up, each of its later requests fails at once as a time-out too, and the call
// reports that once (a release goes on locally, without a failure event per request).
bool TimeoutReportedBefore(const CORBA::SystemException& prmException);

// Runs prmBody and reports a CORBA failure that leaves it, except an object's absence
// that one of prmEndsP's ends explains (kEnded) and a time-out that its call reported
// already. Any other exception passes through unchanged. For the few remote calls made
// without the call lock.
// Every frame ends here: the failures that nested frames kept are delivered once
// the outermost has let go of its lock. The outermost frame of a thread begins its
// application call unless the export began it (a release, whose cascade runs several
// frames): one time-out, counted from then, bounds all that the call waits for.
template <class Body>
CorbaFailure RunReported(Body&& prmBody, const ServerPartEnds* prmEndsP = nullptr) {
    const rk::platform::ApplicationCall call;
    CorbaFailure failure = CorbaFailure::kNone;
    try {
        prmBody();
    } catch (const CORBA::COMM_FAILURE& prmException) {
        if (!TimeoutReportedBefore(prmException)) ReportCommunicationFailure(prmException);
        failure = CorbaFailure::kCommunication;
    } catch (const CORBA::SystemException& prmException) {
        if (EndedByThisLibrary(prmException, prmEndsP)) {
            failure = CorbaFailure::kEnded;
        } else {
            ReportSystemFailure(prmException);
            failure = CorbaFailure::kSystem;
        }
    } catch (const ObjSrv::TCException& prmException) {
        ReportServerException(prmException);
        failure = CorbaFailure::kServer;
    } catch (const CORBA::UserException& prmException) {
        ReportUnexpectedUserException(prmException);
        failure = CorbaFailure::kSystem;
    } catch (...) {
        DeliverKeptFailures();
        throw;
    }
    DeliverKeptFailures();
    return failure;
}

// Runs prmBody under the server's call lock, waited for no longer than the call's
// time-out. A CORBA failure leaves the body; the lock is left before it is reported.
// Any other exception passes through unchanged.
template <class Body>
CorbaFailure RunFramed(ServerCallLock& prmLock, Body&& prmBody, const ServerPartEnds* prmEndsP = nullptr) {
    return RunReported(
        [&prmLock, &prmBody] {
            ServerCallLock::CallHold hold(prmLock);
            prmBody();
        },
        prmEndsP);
}

// What an object made from another takes over from it: the call lock of its server
// and the ends of the server parts that it belongs to.
struct FrameOrigin {
    ServerCallLockRef lock;
    ServerPartEnds ends;
};

// The part of every binding object that makes remote calls: the call lock of its
// server and the ends of its server parts, taken over from the object it was made
// from, and the frame under them. Inside the object's members, RunFramed(body) is
// this frame.
class ServerCallFrame {
public:
    explicit ServerCallFrame(ServerCallLockRef prmLock) : ServerCallFrame(FrameOrigin{std::move(prmLock), {}}) {}
    explicit ServerCallFrame(FrameOrigin prmOrigin)
        : itsCallLock(prmOrigin.lock ? std::move(prmOrigin.lock) : std::make_shared<ServerCallLock>()),
          itsEnds(std::move(prmOrigin.ends)) {}

    const ServerCallLockRef& CallLock() const { return itsCallLock; }
    FrameOrigin Origin() const { return {itsCallLock, itsEnds}; }

    template <class Body>
    CorbaFailure RunFramed(Body&& prmBody) const {
        return ::RunFramed(*itsCallLock, prmBody, &itsEnds);
    }
    // A remote call made without the call lock.
    template <class Body>
    CorbaFailure RunReported(Body&& prmBody) const {
        return ::RunReported(prmBody, &itsEnds);
    }

protected:
    // Makes this object a server part of its own (a session, a transaction): the
    // objects made from it from now on belong to it too.
    void BeginServerPart() {
        itsOwnEnd = std::make_shared<ServerPartEnd>();
        itsEnds.push_back(itsOwnEnd);
    }
    // Marks this object's own part ended; the caller holds the call lock and ends the
    // part on the server next.
    void MarkServerPartEnded() {
        if (itsOwnEnd) itsOwnEnd->Mark();
    }

private:
    ServerCallLockRef itsCallLock;  // never null
    ServerPartEnds itsEnds;
    std::shared_ptr<ServerPartEnd> itsOwnEnd;
};

// What an object made from prmOwnerP (a session, a transaction, ...) takes over from
// it; nothing when it is none (the new object then has a call lock of its own).
template <class Owner>
FrameOrigin FrameOf(const Owner* prmOwnerP) {
    const auto* frameP = dynamic_cast<const ServerCallFrame*>(prmOwnerP);
    return frameP != nullptr ? frameP->Origin() : FrameOrigin{};
}

// The status of an operation: its own result, -5 / -2 after a reported failure, or -3
// for an object that this library had ended on the server.
inline int32_t StatusAfter(CorbaFailure prmFailure, int32_t prmResult) {
    switch (prmFailure) {
        case CorbaFailure::kNone: return prmResult;
        case CorbaFailure::kSystem: return APIResult::kUndefinedError;
        case CorbaFailure::kEnded: return APIResult::kInvalidHandle;
        default: return APIResult::kRemoteFailure;
    }
}
