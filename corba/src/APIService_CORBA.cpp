// Services of the server over the protocol.
#include "APIService_CORBA.h"

#include "APIRecords.h"
#include "APIResultCodes.h"
#include "APISession_CORBA.h"
#include "APITransaction.h"
#include "CorbaFrame.h"
#include "StartArguments.h"

namespace {

// The lock statuses the library knows; the server's others read as 0.
constexpr CORBA::ULong kHighestLockStatus = 3;

}  // namespace

// Asks the server for the service instance through the transaction's reference. The handle is
// given last, after a zero result and a reference that is not nil, so a zero handle marks a
// service that was not created; StartService and the destructor test for it.
APIService_CORBA::APIService_CORBA(APITransaction& prmTrn, const char* prmServiceNameP)
    : APIService(prmTrn, prmServiceNameP), ServerCallFrame(FrameOf(&prmTrn)) {
    int32_t result = 0;
    RunFramed([&] {
        // Read under the call lock, under which a commit that ends the transaction drops it.
        auto* trnRefP = static_cast<ObjSrv::Transaction*>(prmTrn.GetTransactionRef());
        if (trnRefP == nullptr) {
            // A committed or rolled-back transaction is not asked.
            SetCreateResult(APIResult::kInvalidHandle);
            return;
        }
        // The service takes a counted reference of its own, so it can still call the transaction
        // after the wrapper has dropped its one.
        itsTrnRef = rk::idl::duplicate(trnRefP);
        result = itsTrnRef->CreateServiceInstance(prmServiceNameP != nullptr ? prmServiceNameP : "",
                                                  itsServiceRef.out());
        SetCreateResult(result);
        if (result == 0 && !CORBA::is_nil(itsServiceRef.in())) SetHandle(NextHandle());
    });
}

// Destroys the server's instance if one was created and the transaction has not ended. The strings
// handed out by GetServiceReturnValue are freed last, so a text pointer from it must not be used
// once the service is gone.
APIService_CORBA::~APIService_CORBA() {
    try {
        if (GetHandle() != 0)
            RunFramed([&] {
                if (TransactionIsOpen()) itsTrnRef->DestroyService(itsServiceRef.in());
            });
    } catch (...) {
        // A failure event thrown for want of a callback does not leave the destructor.
    }
    FreeHandedOutStrings(itsHandedOutStringsV);
}

// A transaction found in the registry without a reference has ended; one no longer found there
// still counts as open.
bool APIService_CORBA::TransactionIsOpen() const {
    TCPtr<APITransaction> trn = APITransaction::FindByHandle(GetTransactionHandle());
    // A transaction gone from the registry is being released with its contents.
    return !trn || trn->GetTransactionRef() != nullptr;
}

int32_t APIService_CORBA::StartService(const std::vector<SvcArgVal>& prmArgs) {
    if (GetHandle() == 0) return APIResult::kUndefinedError;
    int32_t result = APIResult::kUndefinedError;
    // A return inside the lambda leaves just the lambda: refused or unconvertible arguments go on
    // to StatusAfter with the result still at kUndefinedError, and nothing has been sent.
    const CorbaFailure failure = RunFramed([&] {
        if (!CheckStartArguments(prmArgs, IdLists::kAllowed)) return;
        ObjSrv::ArgumentValueSeq arguments;
        if (!BuildArgumentValues(prmArgs, arguments)) return;
        result = itsServiceRef->Start(arguments);
    });
    return StatusAfter(failure, result);
}

int32_t APIService_CORBA::KillService() {
    const CorbaFailure failure = RunFramed([&] { itsServiceRef->Kill(); });
    return StatusAfter(failure, 0);
}

// Asks the server until it gets a list that is not empty, then hands out the same array. The
// vector is replaced only while empty, so a pointer returned earlier stays good for the life of
// the service.
const SvcArgDesc* APIService_CORBA::GetServiceArgsDesc(int32_t& prmCountOut) {
    RunFramed([&] {
        if (!itsArgDescs.empty()) return;
        ObjSrv::ArgumentDescriptionSeq_var descriptions;
        itsServiceRef->GetArgumentsDescription(descriptions.out());
        if (descriptions.in() == nullptr) return;
        // Filled aside and moved in whole: a failure half-way leaves the cache empty, not partly
        // filled.
        std::vector<SvcArgDesc> received(descriptions->length());
        for (CORBA::ULong i = 0; i < descriptions->length(); ++i) {
            const ObjSrv::ArgumentDescription& description = descriptions[i];
            APICopyFixedText(received[i].name, sizeof received[i].name, description.name.in());
            received[i].mandatory = description.mandatory != 0 ? 1 : 0;
            received[i].valueType = MapFieldType(static_cast<int32_t>(description.type));
        }
        itsArgDescs = std::move(received);
    });
    // The frame is over, so the call lock is taken again for reading: another thread may be moving
    // its list in.
    ServerCallLock::Hold hold(*CallLock());
    prmCountOut = static_cast<int32_t>(itsArgDescs.size());
    return itsArgDescs.empty() ? nullptr : itsArgDescs.data();
}

// Runs one yes/no question in a frame for the four methods below. A request that fails without
// throwing answers false, the same as the server's no.
template <class Reader>
bool APIService_CORBA::ReadFlag(Reader prmReader) {
    bool flag = false;
    RunFramed([&] { flag = prmReader(*itsServiceRef.in()) != 0; });
    return flag;
}

bool APIService_CORBA::IsServiceBlockingMode() {
    return ReadFlag([](ObjSrv::Service& prmService) { return prmService.isBlocking(); });
}

bool APIService_CORBA::IsServicePrivate() {
    return ReadFlag([](ObjSrv::Service& prmService) { return prmService.isInternal(); });
}

bool APIService_CORBA::IsServiceHasReturns() {
    return ReadFlag([](ObjSrv::Service& prmService) { return prmService.hasReturnInfo(); });
}

bool APIService_CORBA::CanExecuteService() {
    return ReadFlag([](ObjSrv::Service& prmService) { return prmService.canExecute(); });
}

// Without a message from the server prmTextOut keeps what the caller had in it, and a failed
// request leaves the percentage at 0.
int16_t APIService_CORBA::GetCompletionPercentage(TCString& prmTextOut) {
    int16_t percent = 0;
    RunFramed([&] {
        CORBA::String_mgr message;
        percent = itsServiceRef->GetPercentageCompleted(message.out());
        if (message.in() != nullptr) prmTextOut = message.in();
    });
    return percent;
}

int32_t APIService_CORBA::GetServiceStatus() {
    int32_t status = 0;
    RunFramed([&] { status = static_cast<int32_t>(itsServiceRef->GetStatus()); });
    return status;
}

int32_t APIService_CORBA::GetServiceReturnType() {
    int32_t type = RK_TYPE_NONE;
    RunFramed([&] {
        // A mere starting value: it is mapped after the server reports 0, otherwise RK_TYPE_NONE
        // stands.
        ObjSrv::ValueType received = ObjSrv::vtRecId;
        if (itsServiceRef->GetReturnDescription(received) == 0) type = MapFieldType(static_cast<int32_t>(received));
    });
    return type;
}

// Returns the address of a member, so the pointer is not null and the next successful call
// overwrites what it shows. A failed request or a result other than 0 leaves the previous value in
// place.
RecordField* APIService_CORBA::GetServiceReturnValue() {
    RunFramed([&] {
        ObjSrv::Value_var received;
        if (itsServiceRef->GetReturnValue(received.out()) != 0 || received.in() == nullptr) return;
        // Starts from the value now held. If the conversion yields no new string and the type is
        // still a string, next may point at the old text, which is why the old strings are then
        // kept.
        RecordField next = itsReturnValue;
        HandedOutStrings fresh;
        ToAPIValue(&next, *received.in(), fresh);
        // Only the text of the value now held is kept: polling does not grow the service.
        if (!fresh.empty() || next.valueType != RK_TYPE_STRING) FreeHandedOutStrings(itsHandedOutStringsV);
        itsHandedOutStringsV.insert(itsHandedOutStringsV.end(), fresh.begin(), fresh.end());
        itsReturnValue = next;
    });
    return &itsReturnValue;
}

int32_t APIService_CORBA::GetLockStatusInfo(TCString& prmTextOut) {
    int32_t status = 0;
    RunFramed([&] {
        CORBA::String_mgr message;
        const CORBA::ULong received = static_cast<CORBA::ULong>(itsServiceRef->GetLockStatus(message.out()));
        // The unsigned type lets one comparison catch both ends: 3 stays 3, 4 becomes 0, and -1
        // turns into 4294967295 and becomes 0 too.
        status = received <= kHighestLockStatus ? static_cast<int32_t>(received) : 0;
        if (message.in() != nullptr) prmTextOut = message.in();
    });
    return status;
}
