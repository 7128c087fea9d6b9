#pragma once
// A server-side service instance created in a transaction. It refers to its
// transaction by handle only.
#include <map>
#include <mutex>
#include <vector>

#include "APIRegistry.h"
#include "RavikAPI.h"
#include "TCString.h"

class APITransaction;

// A start argument staged before the service is started: its type and value, and
// what the value owns (the copy of a text, the IDs of a list of record IDs).
struct APIStagedArg {
    RKValueType type = RK_TYPE_NONE;
    RKValue value{};
    TCString text;
    std::vector<int32_t> recordIds;
};
// Staged start arguments by argument position.
using APIStagedArgs = std::map<int32_t, APIStagedArg>;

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

    void Release();

    const TCString& GetServiceName() const { return itsServiceName; }
    int32_t GetCreateResult() const { return itsCreateResult; }
    APIHandle GetTransactionHandle() const { return itsTrnHdl; }

    // Runs prmOperation on the start arguments staged for this service, under their
    // lock. They belong to the service and go with it.
    template <class Operation>
    void WithStagedArgs(Operation prmOperation) {
        std::lock_guard<std::mutex> lock(itsStagedLock);
        prmOperation(itsStagedArgs);
    }

protected:
    void SetCreateResult(int32_t prmResult) { itsCreateResult = prmResult; }

private:
    friend Registered;
    // Its transaction is still registered and open for contents.
    bool JoinOwner();

    TCString itsServiceName;
    int32_t itsCreateResult = 0;
    APIHandle itsTrnHdl;
    std::mutex itsStagedLock;
    APIStagedArgs itsStagedArgs;
};
