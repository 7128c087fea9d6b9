#pragma once
// A service instance of the server, created in a transaction: described, started
// with typed arguments, polled for its progress, status, lock status and return
// value, and asked to stop.
#include <vector>

#include "APIService.h"
#include "CorbaFrame.h"
#include "ValueConversion.h"
#include "idl/ObjSrv.h"

class APIService_CORBA : public APIService, public ServerCallFrame {
public:
    // Asks the transaction's server side for an instance of the named service. The
    // object gets a handle (for its creator to publish) only when the server created it; the
    // creation result says why not otherwise (-3: the transaction is closed).
    APIService_CORBA(APITransaction& prmTrn, const char* prmServiceNameP);
    ~APIService_CORBA() override;

    // -2 without sending for an argument that cannot be sent (nothing is used up).
    int32_t StartService(const std::vector<SvcArgVal>& prmArgs) override;
    int32_t KillService() override;
    // The service's own array, fetched once; null with count 0 for no arguments.
    const SvcArgDesc* GetServiceArgsDesc(int32_t& prmCountOut) override;
    bool IsServiceBlockingMode() override;
    bool IsServicePrivate() override;
    bool IsServiceHasReturns() override;
    bool CanExecuteService() override;
    int16_t GetCompletionPercentage(TCString& prmTextOut) override;
    int32_t GetServiceStatus() override;
    int32_t GetServiceReturnType() override;
    // The service's own record, overwritten by the next successful call.
    RecordField* GetServiceReturnValue() override;
    int32_t GetLockStatusInfo(TCString& prmTextOut) override;

private:
    // Reads one boolean attribute; false after a reported failure.
    template <class Reader>
    bool ReadFlag(Reader prmReader);
    // False when the owning transaction is still registered but closed. The caller
    // holds the call lock.
    bool TransactionIsOpen() const;

    ObjSrv::Service_var itsServiceRef;
    // A reference of our own to the owning transaction's server side: the service
    // may outlive the transaction object while another thread still uses it.
    ObjSrv::Transaction_var itsTrnRef;
    std::vector<SvcArgDesc> itsArgDescs;
    RecordField itsReturnValue{};
    HandedOutStrings itsHandedOutStringsV;
};
