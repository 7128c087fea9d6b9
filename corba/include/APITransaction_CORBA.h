#pragma once
// A transaction of the object model over the server's ObjSrv::Transaction: the
// wrapper of a server transaction (a session's root transaction, a transaction
// found by name, the version transaction of a signal), its server reference and
// the lookup of a wrapper by that reference.
#include "APITransaction.h"
#include "CorbaFrame.h"
#include "TCCriticalSection.h"
#include "TCString.h"
#include "idl/ObjSrv.h"

class Progress_i;

class APITransaction_CORBA : public APITransaction, public ServerCallFrame {
public:
    // The wrapper of a server transaction that exists already, under the given
    // handle (from NextTransactionHandle). Named "ROOT" unless a name is
    // given. The creator stores the server reference and then publishes it.
    APITransaction_CORBA(APISession& prmSession, APIHandle prmHandle, const char* prmNameP);
    // Starts a sub-transaction of prmParent on the server. When the server starts
    // it, the object takes the next transaction handle (its creator publishes it); otherwise
    // it stays without handle and the parent keeps the cause as its start result
    // (the server's result; -3 when the parent has ended; 0 after a reported failure).
    APITransaction_CORBA(const TCPtr<APITransaction>& prmParent, uint32_t prmFlags, const char* prmNameP);
    // Releases a pending progress servant, and the server transaction unless it
    // was committed or rolled back.
    ~APITransaction_CORBA() override;

    // The next transaction handle: 4, 8, 12, ...; a handle is taken only for a
    // transaction that exists on the server.
    static APIHandle NextTransactionHandle() { return NextHandle(); }

    // The registered transaction whose server reference is prmRef (the last one in
    // handle order when several are); empty when none is.
    static TCPtr<APITransaction_CORBA> FindByRef(const ObjSrv::Transaction* prmRef);

    // Takes over one reference of the server transaction.
    void SetTransactionRef(ObjSrv::Transaction* prmAdoptedRef) { itsTransactionRef = prmAdoptedRef; }
    // The server reference, not duplicated; nil when there is none.
    ObjSrv::Transaction* GetRef() const { return itsTransactionRef.in(); }

    bool IsValid() const override { return GetHandle() != 0; }
    void* GetTransactionRef() override { return itsTransactionRef.in(); }

    // Commit in all its forms: synchronous; asynchronous, polled with
    // AsyncCommitIsFinished; or with a progress callback, waited for here.
    int32_t Commit(bool prmRestartOnErrors, bool prmAsync, RKProgressCallback prmCallback, int16_t prmOption) override;
    const char* GetCurrentProgress(int16_t& prmPercentOut) override;
    bool AsyncCommitIsFinished() override;
    int32_t GetAsyncCommitReturnCode() override;
    int32_t Rollback() override;
    int32_t SetDescription(const char* prmDescriptionP) override;
    int32_t GetNewObject(TCPtr<APIDBObject>& prmObjectOut, const char* prmTableNameP) override;
    int32_t FindObject(TCPtr<APIDBObject>& prmObjectOut, const char* prmTableNameP,
                       const TCPtr<APICondition>& prmCondition) override;
    int32_t GetObject(TCPtr<APIDBObject>& prmObjectOut, int32_t prmRecordId) override;
    int32_t DestroyAll(uint32_t& prmCountOut, const char* prmTableNameP,
                       const TCPtr<APICondition>& prmCondition) override;
    uint32_t GetFlags() override;
    int32_t CreateNewLink(int32_t prmLeftId, const char* prmIndexNameP, int32_t prmRightId) override;
    int32_t DestroyLink(int32_t prmLeftId, const char* prmIndexNameP, int32_t prmRightId) override;
    int32_t DestroyAllLinks(const char* prmTableNameP, const char* prmIndexNameP) override;
    int32_t SaveBatchObjects(const char* prmTableNameP, const std::vector<TCString>& prmFieldNames,
                             const std::vector<std::vector<RecordField>>& prmRecords,
                             const std::vector<uint8_t>& prmUpdateIfExists, RKProgressCallback prmCallback,
                             int32_t& prmExtraOut) override;
    int32_t SaveBatchLinks(int32_t& prmExtraOut, const char* prmLeftTableP, const char* prmIndexNameP,
                           const char* prmRightTableP, const std::vector<TCPtr<APICondition>>& prmLeft,
                           const std::vector<TCPtr<APICondition>>& prmRight, bool prmSearchIfExists,
                           RKProgressCallback prmCallback) override;
    int32_t CreateNewLinksWithIds(int32_t& prmExtraOut, const char* prmLeftTableP, const char* prmIndexNameP,
                                  int32_t prmUnused, const std::vector<int32_t>& prmLeftIds,
                                  const std::vector<int32_t>& prmRightIds) override;
    void CreateChildCursor(TCPtr<APICursor>& prmCursorOut, int32_t prmParentId, const char* prmParentFieldOrIndexP,
                           const char* prmTargetTableP, const std::vector<TCString>& prmFieldNames,
                           APIHandle prmSortHdl) override;
    void LoadErrors() override;
    TCString ExecuteScript(const char* prmScriptP) override;

protected:
    // The server reference changes (to nil) only under the call lock and the commit
    // lock together; a reader holds one of them (or works on a duplicate).
    ObjSrv::Transaction_var itsTransactionRef;
    TCString itsProgressText;
    Progress_i* itsPendingProgressP = nullptr;
    TCCriticalSection itsCommitLock;  // the pending progress servant and the asynchronous result
    int32_t itsAsyncCommitResult = 0;
    // An asynchronous commit was sent and has not been seen finished or failed; a poll
    // without one asks the server nothing and ends nothing.
    bool itsAsyncCommitSent = false;

private:
    // True once the application released the transaction (by itself, or with its session
    // or server). Checked under the call lock before a remote call on it: a session's release
    // ends its transactions on the server only after they were released here, under that lock.
    bool IsReleased() const { return !IsRegistered(GetHandle()); }
    // A duplicate of the server reference (nil when none), for calls made without the call lock.
    ObjSrv::Transaction_var DuplicateRef();
    // Sends the oneway ReleaseTransaction through the session (when it is still
    // registered) and drops the server reference. The caller holds the call lock.
    void ReleaseOnServer();
    void DropTransactionRef();
    // The errors and warnings of the server replace the transaction's list.
    void LoadServerErrors(const ObjSrv::ErrorMessageSeq* prmErrorsP);
    // What follows a finished commit: its errors loaded, and unless prmRelease is
    // false (the result 1038) the contents and the server transaction released.
    void AfterCommit(const ObjSrv::ErrorMessageSeq* prmErrorsP, bool prmRelease);
    // The commit wait of a commit with a callback, outside every call lock; the
    // caller keeps the servant alive. Gives the commit's result, or the failure that
    // ended the wait (reported).
    CorbaFailure WaitForCommit(ObjSrv::Transaction* prmRef, const Progress_i& prmServant, int32_t& prmResultOut);
    // Asks the server whether the asynchronous commit has finished; when it has,
    // runs AfterCommit. The caller holds the call lock.
    bool FinishOnServer(ObjSrv::Transaction* prmRef);
    // Records the result of the finished pending servant and releases it; the
    // caller holds the commit lock.
    void TakeFinishedServantLocked();
    // Releases prmServantP when it is still the pending one.
    void ForgetPendingServant(const Progress_i* prmServantP);
    void SetAsyncCommitSent(bool prmSent);
};
