#pragma once
// A signal instance of the server for one session: instantiated with start
// arguments, a check interval and a version transaction, or wrapped when the
// session lists it; suspended, resumed, evaluated, changed and deleted.
#include <vector>

#include "APISignal.h"
#include "CorbaFrame.h"
#include "ValueConversion.h"
#include "idl/ObjSrv.h"

class APISignal_CORBA : public APISignal, public ServerCallFrame {
public:
    // Asks the session's server side for a new instance. The object gets a handle (for
    // its creator to publish) only when the server created it; the process-wide last result says
    // why not otherwise (-2: an argument that cannot be sent, then nothing is sent).
    APISignal_CORBA(const TCPtr<APISession>& prmSession, const char* prmNameP, const std::vector<SvcArgVal>& prmArgs,
                    int32_t prmCheckInterval, const TCPtr<APITransaction>& prmVersionTrn);
    // Wraps an instance the session listed (takes its own reference); sends nothing.
    APISignal_CORBA(ObjSrv::SignalInstance* prmInstance, int32_t prmSignalId, const APISession& prmSession);
    ~APISignal_CORBA() override;

    RecordField* GetSignalArguments(int32_t& prmCountOut) override;
    int32_t DeleteSignal() override;
    int32_t SuspendSignal() override;
    bool IsSignalSuspended() override;
    int32_t ResumeSignal() override;
    void EvaluateSignalNow() override;
    int32_t ChangeSignalArguments(const std::vector<SvcArgVal>& prmArgs) override;
    void SetSignalSendEvent(bool prmSendEvent) override;
    bool DoesSignalSendEvent() override;
    void SetSignalCheckInterval(int32_t prmCheckInterval) override;
    bool IsSignalRaised() override;
    void RefreshSignalInfo() override;

    // The server instance, not duplicated.
    ObjSrv::SignalInstance* GetSignalInstance() const { return itsSignalInstance.in(); }

private:
    // A status request to the instance; -5 / -2 after a reported failure.
    template <class Request>
    int32_t Status(Request prmRequest);
    // A boolean request to the instance; false after a reported failure.
    template <class Request>
    bool Flag(Request prmRequest);
    // The handle of the transaction object of a version transaction the server named,
    // made and registered when the process has none; takes over the reference.
    APIHandle VersionTransactionHandle(ObjSrv::Transaction* prmAdoptedRef);

    ObjSrv::SignalInstance_var itsSignalInstance;
    std::vector<RecordField> itsArgumentValues;
    HandedOutStrings itsArgumentTextsV;
};
