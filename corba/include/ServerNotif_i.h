#pragma once
// The servant behind a session's Notif::NotificationAgent, and the one event
// thread of the process that serves the server's incoming calls.
//
// The event thread exists while at least one servant lives. It waits on the
// ORB's queue of incoming requests (bounded, woken when a request arrives or the
// last servant goes) and dispatches one request per pass, holding no call lock.
// Starting and ending it are serialised: at most one loop runs at any time, and
// a thread is never joined from itself, nor by a thread that holds a call lock.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "RavikAPI.h"
#include "TCLetter.h"
#include "idl/Notif.h"

class APISession;

// One notification as the application receives it. Its texts point into the
// argument sequence it was built from, so it is valid while that sequence is.
class NotificationEvent {
public:
    static constexpr int32_t kIntegerEventType = 110;

    // The declared count is the number of values handed out, but never more than
    // the texts that arrived (a negative count gives none). The event of type 110
    // carries the first text read as a decimal number, 0 when no text arrived.
    NotificationEvent(int32_t prmEventType, const _IDL_SEQUENCE_string& prmArguments, int32_t prmDeclaredCount,
                      int32_t prmInfo);
    NotificationEvent(const NotificationEvent&) = delete;
    NotificationEvent& operator=(const NotificationEvent&) = delete;

    RKEvent* Get() { return &itsEvent; }

    // The decimal number at the start of a text: leading blanks, an optional sign,
    // digits up to the first other character; 0 when there are none. A number out
    // of the 32-bit range gives the nearest limit.
    static int32_t LeadingNumber(const char* prmTextP);

private:
    RKEvent itsEvent{};
    std::vector<RecordField> itsValues;
};

class ServerNotif_i {
public:
    explicit ServerNotif_i(APISession* prmOwnerP);
    virtual ~ServerNotif_i();
    ServerNotif_i(const ServerNotif_i&) = delete;
    ServerNotif_i& operator=(const ServerNotif_i&) = delete;

    // The server's notification: handed as an event to the owner's dispatch while
    // the owner is alive; its memory goes when the call returns.
    virtual void OnEvent(CORBA::Long prmEventType, _IDL_SEQUENCE_string prmArguments, CORBA::Long prmCount,
                         CORBA::Long prmInfo, CORBA::Environment& prmEnv);

    // Called by the owner's destructor: later notifications are dropped.
    void DetachOwner();

    // Number of live servants.
    static int32_t GetInstanceCount();
    // Joins the event thread once no servant is left, unless the caller is that
    // thread or holds a call lock (it then ends by itself and is joined later).
    // Called when a server is released.
    static void JoinEventThreadIfIdle();
    // Number of event-thread loops running now (0 or 1).
    static int32_t GetRunningLoopCount();
    // True on the event thread.
    static bool IsEventThread();

private:
    TCPtr<APISession> LiveOwner();

    std::mutex itsOwnerLock;
    APISession* itsOwnerP;  // not counted: the session owns this servant's TIE object
};

using Notif_NotificationAgentServerNotif_i = Notif::NotificationAgentTie<ServerNotif_i>;
