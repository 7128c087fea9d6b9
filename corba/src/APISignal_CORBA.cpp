// Signals of the server over the protocol.
#include "APISignal_CORBA.h"

#include "APIEvents.h"
#include "APIManager.h"
#include "APIResultCodes.h"
#include "APISession_CORBA.h"
#include "APITransaction_CORBA.h"
#include "CorbaFrame.h"
#include "StartArguments.h"

// Passes the operations on a signal to its instance on the server, held in itsSignalInstance. One
// constructor has the session's server make that instance, the other wraps a reference it is
// given; both set a handle only when they end up with an instance. Requests run inside RunFramed,
// under the call lock, and test the reference for nil there. Status and Flag hold this pattern for
// requests answered by a code or a truth value. Arguments and descriptive data are fetched on
// demand and kept, by GetSignalArguments and RefreshSignalInfo.
APISignal_CORBA::APISignal_CORBA(const TCPtr<APISession>& prmSession, const char* prmNameP,
                                 const std::vector<SvcArgVal>& prmArgs, int32_t prmCheckInterval,
                                 const TCPtr<APITransaction>& prmVersionTrn)
    : APISignal(prmSession, prmNameP, prmCheckInterval, prmVersionTrn), ServerCallFrame(FrameOf(prmSession.Get())) {
    auto* sessionP = dynamic_cast<APISession_CORBA*>(prmSession.Get());
    if (sessionP == nullptr || CORBA::is_nil(sessionP->GetSessionRef())) return;
    if (!CheckStartArguments(prmArgs, IdLists::kRefused)) {
        SetLastSignalInstanciateError(APIResult::kUndefinedError);
        return;
    }
    RunFramed([&] {
        // Without a version transaction the server is sent a nil reference. Read under
        // the call lock, under which a commit that ends the transaction drops it.
        auto* versionRefP = prmVersionTrn ? static_cast<ObjSrv::Transaction*>(prmVersionTrn->GetTransactionRef())
                                          : nullptr;
        ObjSrv::ValueSeq arguments;
        // A value that cannot be converted refuses the whole signal: nothing is sent and no handle
        // is set.
        if (!BuildSignalValues(prmArgs, arguments)) {
            SetLastSignalInstanciateError(APIResult::kUndefinedError);
            return;
        }
        const int32_t result = sessionP->GetSessionRef()->InstanciateSignal(prmNameP != nullptr ? prmNameP : "",
                                                                            arguments, versionRefP, prmCheckInterval,
                                                                            itsSignalInstance.out());
        SetLastSignalInstanciateError(result);
        // An answer of 0 with a nil reference also counts as not made: the recorded error is then
        // 0, but the signal has no handle.
        if (result != 0 || CORBA::is_nil(itsSignalInstance.in())) return;
        // The id is a further request to the server. The handle comes after it, so an exception
        // here leaves the signal without one.
        SetSignalID(itsSignalInstance->instanceId());
        SetHandle(NextHandle());
    });
}

// Wraps an instance that already exists. The duplicate gives this object a reference of its own,
// apart from the caller's. No request is sent here: RefreshSignalInfo fetches the name, interval
// and version transaction later.
APISignal_CORBA::APISignal_CORBA(ObjSrv::SignalInstance* prmInstance, int32_t prmSignalId, const APISession& prmSession)
    : APISignal(prmSession, prmSignalId), ServerCallFrame(FrameOf(&prmSession)) {
    itsSignalInstance = rk::idl::duplicate(prmInstance);
    if (CORBA::is_nil(prmInstance)) return;
    SetHandle(NextHandle());
}

// The texts behind the values that GetSignalArguments returned live until here, so its callers
// must not use them after the signal is gone.
APISignal_CORBA::~APISignal_CORBA() { FreeHandedOutStrings(itsArgumentTextsV); }

// Runs a request that answers with a status. With a nil reference the request is skipped and
// kUndefinedError stays as the result; StatusAfter then combines it with the failure, if there was
// one.
template <class Request>
int32_t APISignal_CORBA::Status(Request prmRequest) {
    int32_t result = APIResult::kUndefinedError;
    const CorbaFailure failure = RunFramed([&] {
        if (!CORBA::is_nil(itsSignalInstance.in())) result = prmRequest(*itsSignalInstance.in());
    });
    return StatusAfter(failure, result);
}

// Runs a request that answers yes or no, any non-zero answer being yes. A nil reference or a
// failed request gives false, which the caller cannot tell from a real no.
template <class Request>
bool APISignal_CORBA::Flag(Request prmRequest) {
    bool flag = false;
    RunFramed([&] {
        if (!CORBA::is_nil(itsSignalInstance.in())) flag = prmRequest(*itsSignalInstance.in()) != 0;
    });
    return flag;
}

// Fetches the startup arguments once and returns a pointer into itsArgumentValues, which this
// object owns. Once filled, the vector is not replaced here, so pointers from earlier calls stay
// usable. An empty answer is not remembered: the count is 0, the pointer null, and the next call
// asks the server again.
RecordField* APISignal_CORBA::GetSignalArguments(int32_t& prmCountOut) {
    RunFramed([&] {
        if (!itsArgumentValues.empty() || CORBA::is_nil(itsSignalInstance.in())) return;
        ObjSrv::ValueSeq_var received;
        if (itsSignalInstance->GetStartupArguments(received.out()) != 0 || received.in() == nullptr) return;
        // Cleared first: a value without a form here stays of type 0.
        std::vector<RecordField> values(received->length());
        HandedOutStrings texts;
        for (CORBA::ULong i = 0; i < received->length(); ++i) ToAPIValue(&values[i], received[i], texts);
        // Moved in only after the last value is converted, so an exception halfway leaves the
        // member empty and a later call can try again.
        itsArgumentValues = std::move(values);
        itsArgumentTextsV.insert(itsArgumentTextsV.end(), texts.begin(), texts.end());
    });
    // The frame above has ended, so the lock is taken again: another thread may be filling the
    // vector while its size and address are read.
    ServerCallLock::Hold hold(*CallLock());
    prmCountOut = static_cast<int32_t>(itsArgumentValues.size());
    return itsArgumentValues.empty() ? nullptr : itsArgumentValues.data();
}

int32_t APISignal_CORBA::DeleteSignal() {
    return Status([](ObjSrv::SignalInstance& prmInstance) { return prmInstance.Delete(); });
}

int32_t APISignal_CORBA::SuspendSignal() {
    return Status([](ObjSrv::SignalInstance& prmInstance) { return prmInstance.Suspend(); });
}

bool APISignal_CORBA::IsSignalSuspended() {
    return Flag([](ObjSrv::SignalInstance& prmInstance) { return prmInstance.IsSuspended(); });
}

int32_t APISignal_CORBA::ResumeSignal() {
    return Status([](ObjSrv::SignalInstance& prmInstance) { return prmInstance.Resume(); });
}

void APISignal_CORBA::EvaluateSignalNow() {
    RunFramed([&] {
        if (!CORBA::is_nil(itsSignalInstance.in())) itsSignalInstance->EvaluateNow();
    });
}

int32_t APISignal_CORBA::ChangeSignalArguments(const std::vector<SvcArgVal>& prmArgs) {
    // Checked before any request. Arguments that pass but cannot be converted give the same
    // kUndefinedError, again with nothing sent.
    if (!CheckStartArguments(prmArgs, IdLists::kRefused)) return APIResult::kUndefinedError;
    return Status([&](ObjSrv::SignalInstance& prmInstance) {
        ObjSrv::ValueSeq arguments;
        return BuildSignalValues(prmArgs, arguments) ? prmInstance.ChangeArguments(arguments)
                                                     : APIResult::kUndefinedError;
    });
}

void APISignal_CORBA::SetSignalSendEvent(bool prmSendEvent) {
    RunFramed([&] {
        if (!CORBA::is_nil(itsSignalInstance.in())) itsSignalInstance->bSendUserEventOnRaise(prmSendEvent ? 1 : 0);
    });
}

bool APISignal_CORBA::DoesSignalSendEvent() {
    return Flag([](ObjSrv::SignalInstance& prmInstance) { return prmInstance.bSendUserEventOnRaise(); });
}

void APISignal_CORBA::SetSignalCheckInterval(int32_t prmCheckInterval) {
    RunFramed([&] {
        // Kept here even when there is no server instance to tell.
        SetCheckInterval(prmCheckInterval);
        if (!CORBA::is_nil(itsSignalInstance.in())) itsSignalInstance->timeInterval(prmCheckInterval);
    });
}

bool APISignal_CORBA::IsSignalRaised() {
    return Flag([](ObjSrv::SignalInstance& prmInstance) { return prmInstance.IsRaised(); });
}

void APISignal_CORBA::RefreshSignalInfo() {
    // The flag is read under the call lock too: two threads refresh once.
    RunFramed([&] {
        if (IsInfoCurrent() || CORBA::is_nil(itsSignalInstance.in())) return;
        // All three values are read before the first is stored, so a request that fails here
        // changes nothing and the next call starts over.
        CORBA::String_mgr name(itsSignalInstance->signalName());
        const int32_t checkInterval = itsSignalInstance->timeInterval();
        ObjSrv::Transaction_var versionRef(itsSignalInstance->versionTrn());
        SetName(name.in());
        SetCheckInterval(checkInterval);
        SetVersionTrnHandle(VersionTransactionHandle(versionRef._retn()));
        // Set last: an exception while the transaction is looked up or wrapped leaves the data
        // marked as not current.
        SetInfoCurrent(true);
    });
}

// Gives the handle for a version transaction and takes over the reference passed in, which is
// released on every path that does not hand it on. The result is 0 when no handle can be given.
APIHandle APISignal_CORBA::VersionTransactionHandle(ObjSrv::Transaction* prmAdoptedRef) {
    ObjSrv::Transaction_var versionRef(prmAdoptedRef);
    TCPtr<APISession> session = APISession::FindByHandle(GetSessionHandle());
    // An instance made without a version transaction works on the committed data: it
    // reports the session's root transaction, as it did to the process that made it.
    if (CORBA::is_nil(versionRef.in())) {
        TCPtr<APITransaction> root = session ? session->GetRootTrn() : TCPtr<APITransaction>();
        return root ? root->GetHandle() : 0;
    }
    // Looked up before the session is needed: a transaction already known here keeps its one
    // handle and gets no second wrapper.
    if (TCPtr<APITransaction_CORBA> known = APITransaction_CORBA::FindByRef(versionRef.in())) return known->GetHandle();
    if (!session) return 0;
    CORBA::String_mgr trnName(versionRef->name());
    const APIHandle handle = APITransaction::NextHandle();
    if (handle == 0) return 0;
    // Filed in the registry alone: no session or parent transaction owns it.
    TCPtr<APITransaction_CORBA> wrapper(new APITransaction_CORBA(*session, handle, trnName.in()));
    // Set before publishing, so that whoever finds the handle meets a wrapper that already has its
    // reference.
    wrapper->SetTransactionRef(versionRef._retn());
    return APITransaction::Publish(wrapper) ? handle : 0;
}
