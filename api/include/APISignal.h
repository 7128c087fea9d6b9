#pragma once
// A server-side signal instance owned by a session. It refers to its session
// and to its version transaction by handle.
#include <atomic>
#include <vector>

#include "APIRegistry.h"
#include "RavikAPI.h"
#include "TCString.h"

class APISession;
class APITransaction;

class APISignal : public APIRegistered<APISignal, rk::platform::HandleSeries::Signal> {
public:
    // A signal to instantiate; without a version transaction the session's root
    // transaction is the version transaction.
    APISignal(const TCPtr<APISession>& prmSession, const char* prmNameP, int32_t prmCheckInterval,
              const TCPtr<APITransaction>& prmVersionTrn);
    // A wrapper of an instance the server already has.
    APISignal(const APISession& prmSession, int32_t prmSignalId);
    ~APISignal() override;

    // Virtual operations, in slot order after the destructor.
    virtual RecordField* GetSignalArguments(int32_t& prmCountOut) = 0;
    virtual int32_t DeleteSignal() = 0;
    virtual int32_t SuspendSignal() = 0;
    virtual bool IsSignalSuspended() = 0;
    virtual int32_t ResumeSignal() = 0;
    virtual void EvaluateSignalNow() = 0;
    virtual int32_t ChangeSignalArguments(const std::vector<SvcArgVal>& prmArgs) = 0;
    virtual void SetSignalSendEvent(bool prmSendEvent) = 0;
    virtual bool DoesSignalSendEvent() = 0;
    virtual void SetSignalCheckInterval(int32_t prmCheckInterval) = 0;
    virtual bool IsSignalRaised() = 0;
    virtual void RefreshSignalInfo() = 0;

    // True when a registered signal has this instance id and belongs to the session.
    static bool IsInstanceWrapped(int32_t prmSignalId, const APISession& prmSession);
    void Release();

    int32_t GetSignalID() const { return itsSignalId; }
    APIHandle GetSessionHandle() const { return itsSessionHdl; }
    // Refreshes the signal from the server first.
    APIHandle GetVersionTrnHandle();
    const TCString& GetName() const { return itsName; }
    int32_t GetCheckInterval() const { return itsCheckInterval.load(std::memory_order_relaxed); }
    bool IsInfoCurrent() const { return itsInfoCurrent; }

protected:
    void SetSignalID(int32_t prmSignalId) { itsSignalId = prmSignalId; }
    void SetName(const char* prmNameP) { itsName = prmNameP; }
    void SetCheckInterval(int32_t prmCheckInterval) {
        itsCheckInterval.store(prmCheckInterval, std::memory_order_relaxed);
    }
    void SetVersionTrnHandle(APIHandle prmTrnHdl) { itsVersionTrnHdl = prmTrnHdl; }
    void SetInfoCurrent(bool prmCurrent) { itsInfoCurrent = prmCurrent; }

private:
    friend Registered;
    // Joins its session's list of signals while the session is registered.
    bool JoinOwner();

    TCString itsName;
    int32_t itsSignalId = -1;
    // Set by one caller while others read it.
    std::atomic<int32_t> itsCheckInterval{0};
    APIHandle itsVersionTrnHdl = 0;
    APIHandle itsSessionHdl;
    bool itsToBeInstantiated;
    bool itsAlreadyInstantiated;
    bool itsInfoCurrent;
};
