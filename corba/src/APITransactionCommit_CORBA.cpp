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
    // Keeps the servant while this call waits on it: a callback or another thread
    // that polls the commit releases the transaction's own reference meanwhile.
    Notif::Progress_var servantHold;
    {
        TCScopedLock lock(itsCommitLock);
        if (itsPendingProgressP != nullptr) return APIResult::kCommitInProgress;
        itsAsyncCommitResult = 0;
        if (itsTransactionRef.isNil()) return APIResult::kInvalidHandle;
        if (prmCallback != nullptr) {
            servantP = new Progress_i(prmCallback, GetHandle());
            servantHold = Notif::Progress::_duplicate(servantP->GetTIERef());
            itsPendingProgressP = servantP;
        }
    }
    int32_t result = APIResult::kInvalidHandle;
    // A reference of its own: a callback that ends the transaction during the wait
    // does not take the proxy away from under it.
    ObjSrv::Transaction_var ref;
    CorbaFailure failure = RunFramed([&] {
        ref = DuplicateRef();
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
        SetAsyncCommitSent(true);
        try {
            ref->ASYNCCommit(prmRestartOnErrors, prmOption, servantP != nullptr ? servantP->GetTIERef() : nullptr);
            if (servantP != nullptr) servantP->FollowChannel(CORBA::Channel::ofLastSentRequest());
        } catch (...) {
            // Nothing stays recorded for a commit the server never received.
            ForgetPendingServant(servantP);
            SetAsyncCommitSent(false);
            throw;
        }
        result = 0;
    });
    // The wait runs outside the frame: it holds no call lock, so that the callbacks
    // and the other threads may call this server and others meanwhile.
    if (failure == CorbaFailure::kNone && servantP != nullptr && !prmAsync && !ref.isNil())
        failure = WaitForCommit(ref.in(), *servantP, result);
    if (failure != CorbaFailure::kNone && servantP != nullptr) {
        // A commit with progress that failed: its result is the failure's.
        TCScopedLock lock(itsCommitLock);
        itsAsyncCommitResult = StatusAfter(failure, 0);
        itsAsyncCommitSent = false;
    }
    return StatusAfter(failure, result);
}

CorbaFailure APITransaction_CORBA::WaitForCommit(ObjSrv::Transaction* prmRef, const Progress_i& prmServant,
                                                 int32_t& prmResultOut) {
    // This thread serves the commit's reports itself, holding no call lock. The server
    // sends no end for a job whose transaction is gone: the release of the transaction
    // (by another thread, a callback, or with its session or server) ends the wait.
    ProgressWaitEnd end;
    try {
        end = WaitForFinalReport(prmServant, [this] { return IsReleased(); });
    } catch (...) {
        ForgetPendingServant(&prmServant);  // what a callback let escape
        throw;
    }
    if (end != ProgressWaitEnd::kFinished) {
        ForgetPendingServant(&prmServant);
        return RunReported([end] { ThrowProgressWaitFailure(end); });
    }
    {
        // A poll may have taken it already, and a new commit recorded its own since.
        TCScopedLock lock(itsCommitLock);
        if (itsPendingProgressP == &prmServant) TakeFinishedServantLocked();
    }
    // The server answers that the commit has finished once it sent the final report;
    // a server that says otherwise is asked again, within the final-report limit.
    // Each question is a call of its own; the pauses between them hold no lock.
    const auto finishedAt = std::chrono::steady_clock::now();
    for (;;) {
        bool finished = false;
        const CorbaFailure failure = RunFramed([&] {
            // A callback or another thread may have ended the transaction meanwhile
            // (a rollback, a poll that finished the commit): nothing is left to finish.
            // One released after the final report (by itself, or with its session or
            // server, which may have ended it on the server) keeps the report's result.
            finished = itsTransactionRef.isNil() || IsReleased() || FinishOnServer(prmRef);
        });
        if (failure != CorbaFailure::kNone) return failure;
        if (finished) break;
        if (std::chrono::steady_clock::now() - finishedAt > FinalReportLimit())
            return RunReported([] { ThrowProgressWaitFailure(ProgressWaitEnd::kNoFinalReport); });
        ServeNextRequest(kServerPollPause);
    }
    TCScopedLock lock(itsCommitLock);
    prmResultOut = itsAsyncCommitResult;
    return CorbaFailure::kNone;
}

bool APITransaction_CORBA::AsyncCommitIsFinished() {
    // Reports that arrived are served here, without the call lock.
    ServePendingRequests();
    bool finished = true;
    ProgressWaitEnd ended = ProgressWaitEnd::kRunning;
    {
        TCScopedLock lock(itsCommitLock);
        // A transaction without a commit under way has nothing to finish: the server
        // would call it finished, and the contents would be released uncommitted.
        if (itsPendingProgressP == nullptr && !itsAsyncCommitSent) return true;
        if (itsPendingProgressP != nullptr) {
            ended = CheckFinalReport(*itsPendingProgressP);
            // Released meanwhile (a poll that began before the release): the server sends
            // no end for a job whose transaction is gone.
            if (ended == ProgressWaitEnd::kRunning && !itsPendingProgressP->HasCallbacksUnderWay() && IsReleased())
                ended = ProgressWaitEnd::kOwnerReleased;
            finished = ended == ProgressWaitEnd::kFinished;
            if (finished) {
                TakeFinishedServantLocked();
            } else if (ended != ProgressWaitEnd::kRunning) {
                // The server went away, or its final report did not come in time.
                ReleaseProgressServant(itsPendingProgressP);
                itsAsyncCommitResult = StatusAfter(CorbaFailure::kCommunication, 0);
                itsAsyncCommitSent = false;
            }
        }
    }
    if (ended != ProgressWaitEnd::kRunning && ended != ProgressWaitEnd::kFinished) {
        RunReported([ended] { ThrowProgressWaitFailure(ended); });
        return true;
    }
    if (!finished) return false;
    const CorbaFailure failure = RunFramed([&] {
        if (!itsTransactionRef.isNil() && !IsReleased()) finished = FinishOnServer(itsTransactionRef.in());
    });
    return failure != CorbaFailure::kNone || finished;
}

int32_t APITransaction_CORBA::GetAsyncCommitReturnCode() {
    TCScopedLock lock(itsCommitLock);
    return itsPendingProgressP != nullptr ? kCommitStillRunning : itsAsyncCommitResult;
}

const char* APITransaction_CORBA::GetCurrentProgress(int16_t& prmPercentOut) {
    RunFramed([&] {
        if (itsTransactionRef.isNil() || IsReleased()) return;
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
        itsAsyncCommitSent = false;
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

void APITransaction_CORBA::TakeFinishedServantLocked() {
    if (itsPendingProgressP == nullptr) return;
    itsAsyncCommitResult = itsPendingProgressP->GetResult();
    ReleaseProgressServant(itsPendingProgressP);
}

void APITransaction_CORBA::SetAsyncCommitSent(bool prmSent) {
    TCScopedLock lock(itsCommitLock);
    itsAsyncCommitSent = prmSent;
}

void APITransaction_CORBA::ForgetPendingServant(const Progress_i* prmServantP) {
    if (prmServantP == nullptr) return;
    TCScopedLock lock(itsCommitLock);
    if (itsPendingProgressP == prmServantP) ReleaseProgressServant(itsPendingProgressP);
}
