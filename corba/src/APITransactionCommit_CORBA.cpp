// Commit of a transaction over the server protocol: synchronous, asynchronous and
// polled, or with progress reports waited for; what follows a finished commit.
#include "APIResultCodes.h"
#include "APITransaction_CORBA.h"
#include "CorbaFrame.h"
#include "ProgressWait.h"
#include "Progress_i.h"

namespace {

// What GetAsyncCommitReturnCode answers while a commit with progress runs.
constexpr int32_t kCommitStillRunning = APIResult::kUndefinedError;
// The pause between two questions to a server that sent its final report but
// does not yet call the commit finished.
constexpr std::chrono::milliseconds kServerPollPause{100};

}  // namespace

int32_t APITransaction_CORBA::Commit(bool prmRestartOnErrors, bool prmAsync, RKProgressCallback prmCallback,
                                     int16_t prmOption) {
    // One commit with progress at a time: the check and the recording of the new
    // servant are one step.
    Progress_i* servantP = nullptr;
    {
        TCScopedLock lock(itsCommitLock);
        if (itsPendingProgressP != nullptr) return APIResult::kCommitInProgress;
        itsAsyncCommitResult = 0;
        if (itsTransactionRef.isNil()) return APIResult::kInvalidHandle;
        if (prmCallback != nullptr) {
            servantP = new Progress_i(prmCallback, GetHandle());
            itsPendingProgressP = servantP;
        }
    }
    int32_t result = APIResult::kInvalidHandle;
    const CorbaFailure failure = RunFramed([&] {
        // A reference of its own: a callback that ends the transaction during the
        // wait does not take the proxy away from under it.
        ObjSrv::Transaction_var ref = DuplicateRef();
        if (ref.isNil()) {
            ForgetPendingServant(servantP);  // ended meanwhile by another thread
            return;
        }
        if (!prmAsync && prmCallback == nullptr) {
            ObjSrv::ErrorMessageSeq_var errors;
            result = ref->Commit(prmRestartOnErrors, errors.out());
            AfterCommit(errors.in(), result != APIResult::kCommitKeptOpen);
            return;
        }
        try {
            ref->ASYNCCommit(prmRestartOnErrors, prmOption, servantP != nullptr ? servantP->GetTIERef() : nullptr);
        } catch (...) {
            // Nothing stays recorded for a commit the server never received.
            ForgetPendingServant(servantP);
            throw;
        }
        result = 0;
        if (prmAsync) return;
        result = WaitForCommit(ref.in(), servantP);
    });
    if (failure != CorbaFailure::kNone && servantP != nullptr) {
        // A commit with progress that failed: its result is the failure's.
        TCScopedLock lock(itsCommitLock);
        itsAsyncCommitResult = StatusAfter(failure, 0);
    }
    return StatusAfter(failure, result);
}

int32_t APITransaction_CORBA::WaitForCommit(ObjSrv::Transaction* prmRef, Progress_i* prmServantP) {
    // The caller holds the call lock: this thread serves the commit's reports itself.
    ProgressWaitEnd end;
    try {
        end = WaitForFinalReport(*prmServantP, prmRef);
    } catch (...) {
        ForgetPendingServant(prmServantP);  // what a callback let escape
        throw;
    }
    if (end != ProgressWaitEnd::kFinished) {
        ForgetPendingServant(prmServantP);
        ThrowProgressWaitFailure(end);
    }
    TakeFinishedServant();
    // A callback may have ended the transaction meanwhile (a rollback): nothing is left to finish.
    if (itsTransactionRef.isNil()) {
        TCScopedLock lock(itsCommitLock);
        return itsAsyncCommitResult;
    }
    // The server answers that the commit has finished once it sent the final report;
    // a server that says otherwise is asked again, within the final-report limit.
    const auto finishedAt = std::chrono::steady_clock::now();
    while (!FinishOnServer(prmRef)) {
        if (std::chrono::steady_clock::now() - finishedAt > FinalReportLimit())
            ThrowProgressWaitFailure(ProgressWaitEnd::kNoFinalReport);
        ServeNextRequest(kServerPollPause);
    }
    TCScopedLock lock(itsCommitLock);
    return itsAsyncCommitResult;
}

bool APITransaction_CORBA::AsyncCommitIsFinished() {
    // Reports that arrived are served here, without the call lock.
    ServePendingRequests();
    bool finished = true;
    ProgressWaitEnd ended = ProgressWaitEnd::kRunning;
    {
        ObjSrv::Transaction_var ref = DuplicateRef();
        TCScopedLock lock(itsCommitLock);
        if (itsPendingProgressP != nullptr) {
            ended = CheckFinalReport(*itsPendingProgressP, ref.in());
            finished = ended == ProgressWaitEnd::kFinished;
            if (finished) {
                TakeFinishedServantLocked();
            } else if (ended != ProgressWaitEnd::kRunning) {
                // The server went away, or its final report did not come in time.
                ReleaseProgressServant(itsPendingProgressP);
                itsAsyncCommitResult = StatusAfter(CorbaFailure::kCommunication, 0);
            }
        }
    }
    if (ended == ProgressWaitEnd::kConnectionLost || ended == ProgressWaitEnd::kNoFinalReport) {
        RunReported([ended] { ThrowProgressWaitFailure(ended); });
        return true;
    }
    if (!finished) return false;
    const CorbaFailure failure = RunFramed([&] {
        if (!itsTransactionRef.isNil()) finished = FinishOnServer(itsTransactionRef.in());
    });
    return failure != CorbaFailure::kNone || finished;
}

int32_t APITransaction_CORBA::GetAsyncCommitReturnCode() {
    TCScopedLock lock(itsCommitLock);
    return itsPendingProgressP != nullptr ? kCommitStillRunning : itsAsyncCommitResult;
}

const char* APITransaction_CORBA::GetCurrentProgress(int16_t& prmPercentOut) {
    RunFramed([&] {
        if (itsTransactionRef.isNil()) return;
        CORBA::String_mgr message;
        const CORBA::Short percent = itsTransactionRef->ASYNCGetCurrentProgress(message.out());
        prmPercentOut = percent;
        itsProgressText = message.in() != nullptr ? message.in() : "";
    });
    return itsProgressText.CStr();
}

bool APITransaction_CORBA::FinishOnServer(ObjSrv::Transaction* prmRef) {
    ObjSrv::ErrorMessageSeq_var errors;
    if (!prmRef->ASYNCIsCommitFinished(errors.out())) return false;
    int32_t result;
    {
        TCScopedLock lock(itsCommitLock);
        result = itsAsyncCommitResult;
    }
    AfterCommit(errors.in(), result != APIResult::kCommitKeptOpen);
    return true;
}

void APITransaction_CORBA::AfterCommit(const ObjSrv::ErrorMessageSeq* prmErrorsP, bool prmRelease) {
    LoadServerErrors(prmErrorsP);
    if (prmRelease) {
        ReleaseContents();
        ReleaseOnServer();
    }
    SetCommitDone();
}

void APITransaction_CORBA::TakeFinishedServant() {
    TCScopedLock lock(itsCommitLock);
    TakeFinishedServantLocked();
}

void APITransaction_CORBA::TakeFinishedServantLocked() {
    if (itsPendingProgressP == nullptr) return;
    itsAsyncCommitResult = itsPendingProgressP->GetResult();
    ReleaseProgressServant(itsPendingProgressP);
}

void APITransaction_CORBA::ForgetPendingServant(Progress_i* prmServantP) {
    if (prmServantP == nullptr) return;
    TCScopedLock lock(itsCommitLock);
    if (itsPendingProgressP == prmServantP) ReleaseProgressServant(itsPendingProgressP);
}
