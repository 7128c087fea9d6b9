// Transactions over the server protocol: starting a sub-transaction, destruction,
// rollback, description, scripts, flags and the server's errors and warnings.
#include <memory>

#include "APIResultCodes.h"
#include "APISession_CORBA.h"
#include "APITransaction_CORBA.h"
#include "CorbaFrame.h"
#include "Progress_i.h"

APITransaction_CORBA::APITransaction_CORBA(const TCPtr<APITransaction>& prmParent, uint32_t prmFlags,
                                           const char* prmNameP)
    : APITransaction(prmParent, prmFlags, prmNameP), ServerCallFrame(FrameOf(prmParent.Get())) {
    BeginServerPart();
    auto* parentP = dynamic_cast<APITransaction_CORBA*>(prmParent.Get());
    int32_t startResult = APIResult::kInvalidHandle;
    ObjSrv::Transaction_var newRef;
    const CorbaFailure failure = RunFramed([&] {
        ObjSrv::Transaction* parentRef = parentP != nullptr ? parentP->GetRef() : nullptr;
        if (parentRef == nullptr) return;
        startResult = 0;  // what stays when the call fails
        startResult = parentRef->StartTransaction(GetName().CStr(), prmFlags, newRef.out());
    });
    if (failure == CorbaFailure::kEnded) startResult = APIResult::kInvalidHandle;  // the parent had ended
    SetStartResult(startResult);
    if (!newRef.isNil()) {
        const APIHandle handle = NextTransactionHandle();
        if (handle != 0) {
            SetHandle(handle);  // made; its creator publishes it
            SetTransactionRef(newRef._retn());
            return;
        }
    }
    // Refused, or the parent had ended: this object is dropped without handle, and
    // the parent keeps the cause for RKGetStartTransactionError.
    if (prmParent) prmParent->SetStartResult(startResult);
}

APITransaction_CORBA::~APITransaction_CORBA() {
    // A commit that never finished leaves its servant here: the server's late
    // reports then find no servant.
    {
        TCScopedLock lock(itsCommitLock);
        ReleaseProgressServant(itsPendingProgressP);
    }
    try {
        RunFramed([this] {
            if (GetHandle() == 0 || itsTransactionRef.isNil()) return;
            ReleaseContents();
            ReleaseOnServer();
        });
    } catch (...) {
        // Without a process-wide callback the failure was reported on standard
        // error; a destructor lets nothing escape, neither what a callback of the
        // cascade's failures threw.
    }
}

void APITransaction_CORBA::ReleaseOnServer() {
    if (TCPtr<APISession> session = GetSession()) {
        if (auto* sessionP = dynamic_cast<APISession_CORBA*>(session.Get())) {
            if (ObjSrv::Session* sessionRef = sessionP->GetSessionRef()) {
                MarkServerPartEnded();
                sessionRef->ReleaseTransaction(itsTransactionRef.in());
            }
        }
    }
    DropTransactionRef();
}

void APITransaction_CORBA::DropTransactionRef() {
    ObjSrv::Transaction_var dropped;
    TCScopedLock lock(itsCommitLock);
    dropped = itsTransactionRef._retn();
}

ObjSrv::Transaction_var APITransaction_CORBA::DuplicateRef() {
    TCScopedLock lock(itsCommitLock);
    return ObjSrv::Transaction::_duplicate(itsTransactionRef.in());
}

int32_t APITransaction_CORBA::Rollback() {
    int32_t result = APIResult::kInvalidHandle;
    const CorbaFailure failure = RunFramed([&] {
        if (itsTransactionRef.isNil()) return;
        MarkServerPartEnded();
        result = itsTransactionRef->Rollback();
        ReleaseContents();
        ReleaseOnServer();  // ended there as a committed transaction is, whatever the rollback answered
        SetCommitDone();
    });
    return StatusAfter(failure, result);
}

int32_t APITransaction_CORBA::SetDescription(const char* prmDescriptionP) {
    int32_t result = APIResult::kInvalidHandle;
    const CorbaFailure failure = RunFramed([&] {
        if (!itsTransactionRef.isNil()) result = itsTransactionRef->SetDescription(prmDescriptionP);
    });
    return StatusAfter(failure, result);
}

TCString APITransaction_CORBA::ExecuteScript(const char* prmScriptP) {
    TCString result;
    RunFramed([&] {
        if (itsTransactionRef.isNil()) return;
        CORBA::String_mgr text = itsTransactionRef->ExecuteScript(prmScriptP);
        result = text.in() != nullptr ? text.in() : "";
    });
    return result;
}

uint32_t APITransaction_CORBA::GetFlags() {
    // Asked without the call lock: a long call to the same server does not hold this
    // up. The duplicate keeps the reference alive meanwhile.
    ObjSrv::Transaction_var ref = DuplicateRef();
    if (ref.isNil()) return 0;
    uint32_t flags = 0;
    RunReported([&] { flags = ref->trnflags(); });
    return flags;
}

void APITransaction_CORBA::LoadErrors() {
    RunFramed([&] {
        if (itsTransactionRef.isNil()) return;
        ObjSrv::ErrorMessageSeq_var errors;
        itsTransactionRef->GetErrors(errors.out());
        LoadServerErrors(errors.in());
    });
}

void APITransaction_CORBA::LoadServerErrors(const ObjSrv::ErrorMessageSeq* prmErrorsP) {
    std::vector<APIError> records;
    if (prmErrorsP != nullptr) {
        records.reserve(prmErrorsP->length());
        for (CORBA::ULong i = 0; i < prmErrorsP->length(); ++i) {
            const ObjSrv::ErrorMessage& message = (*prmErrorsP)[i];
            std::vector<TCString> arguments;
            arguments.reserve(message.arguments.length());
            for (CORBA::ULong k = 0; k < message.arguments.length(); ++k) {
                const char* argumentP = message.arguments[k];
                arguments.emplace_back(argumentP != nullptr ? argumentP : "");
            }
            records.emplace_back(message.code, message.isError, std::move(arguments), message.text.in());
        }
    }
    SetErrors(std::move(records));
}
