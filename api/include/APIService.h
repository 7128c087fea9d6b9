#pragma once
// A server-side service instance created in a transaction. It refers to its
// transaction by handle only.
#include <vector>

#include "APIRegistry.h"
#include "RavikAPI.h"
#include "TCString.h"

class APITransaction;

class APIService : public APIRegistered<APIService, rk::platform::HandleSeries::Key> {
public:
    APIService(const APITransaction& prmTrn, const char* prmServiceNameP);
    ~APIService() override;

    // Virtual operations, in slot order after the destructor.
    virtual int32_t StartService(const std::vector<SvcArgVal>& prmArgs) = 0;
    virtual int32_t KillService() = 0;
    virtual const SvcArgDesc* GetServiceArgsDesc(int32_t& prmCountOut) = 0;
    virtual bool IsServiceBlockingMode() = 0;
    virtual bool IsServicePrivate() = 0;
    virtual bool IsServiceHasReturns() { return GetServiceReturnType() != 0; }
    virtual bool CanExecuteService() = 0;
    virtual int16_t GetCompletionPercentage(TCString& prmTextOut) = 0;
    virtual int32_t GetServiceStatus() = 0;
    virtual int32_t GetServiceReturnType() = 0;
    virtual RecordField* GetServiceReturnValue() = 0;
    virtual int32_t GetLockStatusInfo(TCString& prmTextOut) = 0;

    bool Register();
    void Release();

    const TCString& GetServiceName() const { return itsServiceName; }
    int32_t GetCreateResult() const { return itsCreateResult; }
    APIHandle GetTransactionHandle() const { return itsTrnHdl; }

protected:
    void SetCreateResult(int32_t prmResult) { itsCreateResult = prmResult; }

private:
    TCString itsServiceName;
    int32_t itsCreateResult = 0;
    APIHandle itsTrnHdl;
};
