#pragma once
// A transaction as the application sees it: a session's root transaction, a
// transaction found by name, or a sub-transaction. It owns its database
// objects and cursors, knows its sub-transactions and keeps the server's
// errors and warnings. The remote operations are implemented by the binding.
#include <atomic>
#include <mutex>
#include <vector>

#include "APIRegistry.h"
#include "RavikAPI.h"
#include "TCString.h"

class APISession;
class APIDBObject;
class APICursor;
class APIService;
class APICondition;

// One error or warning of a transaction.
class APIError {
public:
    APIError() = default;
    APIError(int32_t prmCode, int16_t prmSeverity, std::vector<TCString> prmArguments, const char* prmTextP);
    // Copies start without an exported argument array of their own.
    APIError(const APIError& prmOther);
    APIError& operator=(const APIError& prmOther);
    APIError(APIError&&) noexcept = default;
    APIError& operator=(APIError&&) noexcept = default;

    // Fills the exported record; the argument array belongs to this error until
    // its next export or its destruction.
    void Export(RKErrorInfo& prmInfoOut);

    int32_t code = -2;
    int16_t severity = 0;  // 0 warning, other error
    std::vector<TCString> arguments;
    TCString text;

private:
    std::vector<const char*> itsExportedArgs;
};

class APITransaction : public APIRegistered<APITransaction, rk::platform::HandleSeries::Transaction> {
public:
    // A transaction without parent: a session's root transaction or one found by name.
    APITransaction(APISession& prmSession, APIHandle prmHandle);
    // A sub-transaction; the binding starts it on the server, its creator publishes it.
    APITransaction(const TCPtr<APITransaction>& prmParent, uint32_t prmFlags, const char* prmNameP);
    ~APITransaction() override;

    // Virtual operations, in slot order after the destructor.
    virtual bool IsValid() const { return handle != 0 && itsStartResult.load() == 0; }
    virtual int32_t Commit(bool prmRestartOnErrors, bool prmAsync, RKProgressCallback prmCallback,
                           int16_t prmOption) = 0;
    virtual const char* GetCurrentProgress(int16_t& prmPercentOut) = 0;
    virtual bool AsyncCommitIsFinished() = 0;
    virtual int32_t GetAsyncCommitReturnCode() = 0;
    virtual int32_t Rollback() = 0;
    virtual int32_t SetDescription(const char* prmDescriptionP) = 0;
    virtual int32_t GetNewObject(TCPtr<APIDBObject>& prmObjectOut, const char* prmTableNameP) = 0;
    virtual int32_t FindObject(TCPtr<APIDBObject>& prmObjectOut, const char* prmTableNameP,
                               const TCPtr<APICondition>& prmCondition) = 0;
    virtual int32_t GetObject(TCPtr<APIDBObject>& prmObjectOut, int32_t prmRecordId) = 0;
    virtual int32_t DestroyAll(uint32_t& prmCountOut, const char* prmTableNameP,
                               const TCPtr<APICondition>& prmCondition) = 0;
    virtual void* GetTransactionRef() = 0;
    virtual uint32_t GetFlags() = 0;
    virtual int32_t CreateNewLink(int32_t prmLeftId, const char* prmIndexNameP, int32_t prmRightId) = 0;
    virtual int32_t DestroyLink(int32_t prmLeftId, const char* prmIndexNameP, int32_t prmRightId) = 0;
    virtual int32_t DestroyAllLinks(const char* prmTableNameP, const char* prmIndexNameP) = 0;
    virtual int32_t CreateServiceInstance(const char* prmServiceNameP, TCPtr<APIService>& prmServiceOut);
    virtual int32_t SaveBatchObjects(const char* prmTableNameP, const std::vector<TCString>& prmFieldNames,
                                     const std::vector<std::vector<RecordField>>& prmRecords,
                                     const std::vector<uint8_t>& prmUpdateIfExists, RKProgressCallback prmCallback,
                                     int32_t& prmExtraOut) = 0;
    virtual int32_t SaveBatchLinks(int32_t& prmExtraOut, const char* prmLeftTableP, const char* prmIndexNameP,
                                   const char* prmRightTableP, const std::vector<TCPtr<APICondition>>& prmLeft,
                                   const std::vector<TCPtr<APICondition>>& prmRight, bool prmSearchIfExists,
                                   RKProgressCallback prmCallback) = 0;
    virtual int32_t CreateNewLinksWithIds(int32_t& prmExtraOut, const char* prmLeftTableP, const char* prmIndexNameP,
                                          int32_t prmUnused, const std::vector<int32_t>& prmLeftIds,
                                          const std::vector<int32_t>& prmRightIds) = 0;
    virtual void CreateChildCursor(TCPtr<APICursor>& prmCursorOut, int32_t prmParentId,
                                   const char* prmParentFieldOrIndexP, const char* prmTargetTableP,
                                   const std::vector<TCString>& prmFieldNames, APIHandle prmSortHdl) = 0;
    virtual void LoadErrors() = 0;
    virtual TCString ExecuteScript(const char* prmScriptP) = 0;

    // Registry and lifetime.
    void Release();
    void ReleaseContents();
    // The last release of the contents: objects, cursors, sub-transactions and
    // services made from now on are not published (their creation fails).
    void CloseContents();

    APIHandle GetSessionHandle() const { return itsSessionHdl; }
    // The session, while it is registered; empty once it is gone.
    TCPtr<APISession> GetSession() const;
    TCPtr<APITransaction> GetParent() const;
    bool IsWithoutParent() const { return itsWithoutParent; }
    const TCString& GetName() const { return itsName; }
    uint32_t GetStartFlags() const { return itsFlags; }
    int32_t GetStartResult() const { return itsStartResult.load(); }
    void SetStartResult(int32_t prmResult) { itsStartResult.store(prmResult); }
    // False once the contents are closed (CloseContents).
    bool AcceptsContents() const;
    bool IsCommitDone() const { return itsCommitDone.load(); }
    void SetCommitDone() { itsCommitDone.store(true); }

    // Errors and warnings as last loaded from the server.
    void SetErrors(std::vector<APIError> prmErrors);
    std::vector<APIError> GetErrors() const;
    // The exported errors; they belong to the transaction until its next call of
    // this, the release of its contents or its deletion.
    RKErrorInfo* GetLastErrors(int32_t& prmCountOut, bool prmCachedOnly);
    // Runs the script; the text lives in storage of the calling thread until its next call.
    const char* ExecuteScriptText(const char* prmScriptP);

    // Lists kept by the transaction's children. An addition is refused (false) once
    // the contents are closed.
    bool AddChild(APIHandle prmChildHdl);
    void RemoveChild(APIHandle prmChildHdl);
    bool AddObject(const TCPtr<APIDBObject>& prmObject);
    void RemoveObject(const APIDBObject* prmObjectP);
    bool AddCursor(const TCPtr<APICursor>& prmCursor);
    void RemoveCursor(const APICursor* prmCursorP);
    size_t GetChildCount() const;
    size_t GetObjectCount() const;
    size_t GetCursorCount() const;

protected:
    void SetName(const char* prmNameP) { itsName = prmNameP; }

private:
    friend Registered;
    // A sub-transaction joins its parent's list of children.
    bool JoinOwner();
    void FreeExportedErrors();

    std::atomic<int32_t> itsStartResult{0};
    uint32_t itsFlags = 0;
    TCString itsName;
    APIHandle itsSessionHdl = 0;
    bool itsWithoutParent;
    std::atomic<bool> itsCommitDone{false};

    mutable std::mutex itsLock;  // the parent and the lists below
    TCPtr<APITransaction> itsParent;
    bool itsContentsClosed = false;
    std::vector<APIHandle> itsChildV;
    std::vector<APIError> itsErrors;
    std::vector<TCPtr<APIDBObject>> itsAllocatedObjectsV;
    std::vector<TCPtr<APICursor>> itsAllocatedCursorsV;
    std::vector<RKErrorInfo> itsExportedErrors;
};
