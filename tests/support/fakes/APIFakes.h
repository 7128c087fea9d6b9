/*
 * Replaces the server-backed operations with fixed answers, public script fields that a test fills
 * in, and counters or saved arguments that it reads afterwards. FakeManager creates the server,
 * session, transaction, cursor, service and signal fakes, while database objects come from a
 * FakeTransaction. A session must be opened before its root transaction is available, and
 * sub-transactions, cursors and objects hang off a transaction from there. Each of these fakes
 * carries a FakeLiveCount, so one shared counter shows whether releasing an owner also freed what
 * it held.
 */
#pragma once
// Scripted stand-ins for the binding's classes, for the object model's tests.
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "APIBatch.h"
#include "APICondition.h"
#include "APICursor.h"
#include "APICursorProperty.h"
#include "APIDBObject.h"
#include "APIEvents.h"
#include "APIManager.h"
#include "APIRecords.h"
#include "APIServer.h"
#include "APIService.h"
#include "APISession.h"
#include "APISignal.h"
#include "APITransaction.h"

// Number of live fake objects, to check that cascades and unloading free everything.
extern std::atomic<int> theLiveFakes;

// Used as a member, so that the count follows the owner's construction and destruction without
// code in each fake.
struct FakeLiveCount {
    FakeLiveCount() { ++theLiveFakes; }
    // Copies must count too, since their destructor subtracts: one original and one copy give 2,
    // and destroying both returns to 0. Without this the total would fall below zero.
    FakeLiveCount(const FakeLiveCount&) { ++theLiveFakes; }
    ~FakeLiveCount() { --theLiveFakes; }
};

// Administrative calls report success and do nothing. Only the name lists carry data, and two of
// them count their loads so a test can tell a fresh load from a reused list.
class FakeServer : public APIServer {
public:
    FakeServer(const char* prmHostP, const char* prmNameP) : APIServer(prmHostP, prmNameP) {}
    // Sets the handle directly; the manager skips this call for a host that must fail.
    void Connect(APIHandle prmHandle) { handle = prmHandle; }
    int32_t CreateEmptyDB(const char*) override { return 0; }
    int32_t DestroyDB(const char*) override { return 0; }
    int32_t ShutdownDB(const char*) override { return 0; }
    int32_t RestoreDBFromArchive(const char*) override { return 0; }
    int32_t CreateDBFromAsciiFile(const char*, const char*) override { return 0; }
    int32_t SaveDB(const char*) override { return 0; }
    int32_t SaveDBToAsciiFile(const char*, const char*) override { return 0; }
    int32_t CloneDB(const char*, const char*) override { return 0; }
    int32_t CreateDBFromRDBMS(const char*, const char*, const char*) override { return 0; }
    int32_t EnableJournal(const char*, const char*) override { return 0; }
    int32_t DisableJournal(const char*, const char*) override { return 0; }
    // Just the code matters here; the message arguments are ignored and the text comes from the
    // error code table.
    const char* FormatMessage(int32_t prmCode, const char**, int32_t, const char*, const char*, bool) override {
        return GetErrorCodeText(prmCode);
    }
    void LoadDatabaseNames(std::vector<TCString>& prmNamesOut) override {
        ++databaseLoads;
        // Appends without clearing, so a caller that passes a filled list keeps its old entries in
        // front of these two.
        for (const char* nameP : {"alpha", "beta"}) prmNamesOut.emplace_back(nameP);
    }
    void LoadServiceNames(std::vector<TCString>& prmAllOut, std::vector<TCString>& prmPublicOut) override {
        ++serviceLoads;
        // Both lists are replaced, not extended. "public1" is in both and "private1" in the first
        // alone, so a mix-up of the two lists shows.
        prmAllOut = {TCString("public1"), TCString("private1")};
        prmPublicOut = {TCString("public1")};
    }
    void LoadTransactionNames(std::vector<TCString>& prmNamesOut, const char*, bool) override {
        prmNamesOut = transactionNames;
    }

    std::atomic<int> databaseLoads = 0;
    std::atomic<int> serviceLoads = 0;
    std::vector<TCString> transactionNames;
    FakeLiveCount live;
};

// The load counters are atomic, but the script fields are plain members: fill them before other
// threads start using the session.
class FakeSession : public APISession {
public:
    explicit FakeSession(APIHandle prmServerHdl) : APISession(prmServerHdl) {}

    void LoadHierTableNames(std::vector<TCString>& prmNamesOut) override {
        ++hierLoads;
        prmNamesOut = hierNames;
    }
    bool IsVirtualFieldValid(const char*, const char*) override { return true; }
    bool IsIndexUnique(const char*, const char*) override { return false; }
    uint32_t GetRecordCount(const char*) override { return 0; }
    // A null table name is looked up as an empty string, and a name without an entry gives -1. The
    // load is counted in either case, so repeated misses are visible.
    int32_t LoadClassID(const char* prmTableNameP) override {
        ++classIdLoads;
        auto it = classIds.find(prmTableNameP != nullptr ? prmTableNameP : "");
        return it != classIds.end() ? it->second : -1;
    }
    // Both lists are overwritten even when the answer is false, which happens when no users were
    // scripted. The hosts do not affect the result.
    bool LoadConnectedUsers(std::vector<TCString>& prmUsersOut, std::vector<TCString>& prmHostsOut, bool) override {
        prmUsersOut = users;
        prmHostsOut = hosts;
        return !users.empty();
    }
    TCPtr<APITransaction> FindTransaction(const char*) override { return {}; }
    const char* GetDBVersion() override { return ""; }
    int32_t ConvertNativeFieldType(int16_t) override { return 0; }
    int32_t GetServiceAccess(const char*, int32_t&, int32_t&) override { return 0; }
    int32_t SubscribeToTableTriggers(const char*, int32_t, bool) override { return 0; }
    int32_t SubscribeToOperNotification(const char*, int32_t) override { return 0; }
    void PostMessage(int32_t, const std::vector<RecordField>&, const char*) override {}
    bool Open(const char* prmUserP, const char* prmPasswordP, const char* prmDBNameP, const char* prmVersionP) override;
    int32_t LoadFields(std::vector<FieldInfo>& prmFieldsOut, const char* prmTableNameP) override {
        ++fieldLoads;
        // A scripted failure leaves the caller's list untouched, though the attempt has already
        // been counted.
        if (fieldResult != 0) return fieldResult;
        FieldInfo field{};
        // The table name becomes the field name, so a test can see which table a field list was
        // loaded for. Table "T" gives two identical fields, both named "T".
        APICopyFixedText(field.name, sizeof field.name, prmTableNameP);
        prmFieldsOut.assign(2, field);
        return 0;
    }
    void LoadAvailableSignals(std::vector<SignalInfo>& prmSignalsOut) override {
        ++signalTypeLoads;
        prmSignalsOut = signalTypes;
    }
    // Counts the call and creates nothing; a test that wants listed signals builds them with
    // FakeSignal's id constructor and Instantiated.
    void LoadInstanciatedSignals() override { ++instanciatedLoads; }

    // Fills the table list inherited from APISession, in the order of the calls and without
    // checking for duplicates.
    void AddTable(const TableInfo& prmTable) { itsTableInfoV.push_back(prmTable); }
    // A second call with the same id replaces the earlier values.
    void AddValueList(int32_t prmId, std::vector<int32_t> prmValues) { itsValueLists[prmId] = std::move(prmValues); }

    // Counted on any thread that shares the session.
    std::atomic<int> hierLoads{0}, classIdLoads{0}, fieldLoads{0}, signalTypeLoads{0}, instanciatedLoads{0};
    // Any value other than 0 makes LoadFields fail with that value.
    int32_t fieldResult = 0;
    std::vector<TCString> hierNames;
    std::map<std::string, int32_t> classIds;
    std::vector<TCString> users, hosts;
    std::vector<SignalInfo> signalTypes;
    FakeLiveCount live;
};

// Commit and the batch calls return scripted results, and the batch calls also keep what they were
// sent. The saved values describe the latest call, while the counters add up over the
// transaction's life.
class FakeTransaction : public APITransaction {
public:
    // For the root transaction, which belongs to a session and has its handle from the start.
    FakeTransaction(APISession& prmSession, APIHandle prmHandle) : APITransaction(prmSession, prmHandle) {}
    // For a sub-transaction, which has no handle from here until Start is called; a refused one
    // never gets that call.
    FakeTransaction(const TCPtr<APITransaction>& prmParent, uint32_t prmFlags, const char* prmNameP)
        : APITransaction(prmParent, prmFlags, prmNameP) {}
    void Start(APIHandle prmHandle) { SetHandle(prmHandle); }
    void Rename(const char* prmNameP) { SetName(prmNameP); }

    int32_t Commit(bool, bool, RKProgressCallback, int16_t) override {
        // Result 1038 is the one case that keeps the contents; any other result, failures
        // included, releases them. The commit is marked done in both cases.
        if (commitResult != 1038) ReleaseContents();
        // Null leaves the present errors as they are, while a pointer to an empty list sets an
        // empty list.
        if (commitErrors) SetErrors(*commitErrors);
        SetCommitDone();
        return commitResult;
    }
    const char* GetCurrentProgress(int16_t& prmPercentOut) override {
        prmPercentOut = 0;
        return "";
    }
    bool AsyncCommitIsFinished() override { return true; }
    int32_t GetAsyncCommitReturnCode() override { return 0; }
    // Ends the transaction the same way as a commit, but with no scripted result or errors.
    int32_t Rollback() override {
        ReleaseContents();
        SetCommitDone();
        return 0;
    }
    int32_t SetDescription(const char*) override { return 0; }
    int32_t GetNewObject(TCPtr<APIDBObject>& prmObjectOut, const char* prmTableNameP) override;
    int32_t FindObject(TCPtr<APIDBObject>& prmObjectOut, const char*,
                       const TCPtr<APICondition>& prmCondition) override {
        ++findObjectCalls;
        // The search finds nothing whatever the condition: the output is emptied, a given
        // condition is released, and -2 is returned.
        prmObjectOut.Release();
        if (prmCondition) prmCondition->Release();
        return -2;
    }
    int32_t GetObject(TCPtr<APIDBObject>& prmObjectOut, int32_t prmRecordId) override;
    int32_t DestroyAll(uint32_t& prmCountOut, const char*, const TCPtr<APICondition>&) override {
        ++destroyAllCalls;
        prmCountOut = 0;
        return 0;
    }
    void* GetTransactionRef() override { return nullptr; }
    uint32_t GetFlags() override { return GetStartFlags(); }
    int32_t CreateNewLink(int32_t, const char*, int32_t) override { return 0; }
    int32_t DestroyLink(int32_t, const char*, int32_t) override { return 0; }
    int32_t DestroyAllLinks(const char*, const char*) override { return 0; }
    // Accepts any batch and records it for inspection. The table name must not be null, because it
    // is assigned to a std::string.
    int32_t SaveBatchObjects(const char* prmTableNameP, const std::vector<TCString>& prmFieldNames,
                             const std::vector<std::vector<RecordField>>& prmRecords,
                             const std::vector<uint8_t>& prmFlags, RKProgressCallback, int32_t& prmExtraOut) override {
        ++batchSaves;
        savedTable = prmTableNameP;
        savedFieldCount = prmFieldNames.size();
        savedRecords = prmRecords.size();
        savedFlags = prmFlags;
        // The tests run from the outside in, so an empty batch or an empty first record is never
        // indexed, and a null string is never copied. When one fails, savedFirstText keeps its
        // value from an earlier call.
        if (!prmRecords.empty() && !prmRecords[0].empty() && prmRecords[0][0].valueType == RK_TYPE_STRING &&
            prmRecords[0][0].value.stringVal != nullptr)
            savedFirstText = prmRecords[0][0].value.stringVal;
        // Reports the number of records received, even when saveResult is a failure: three records
        // give 3 with either outcome.
        prmExtraOut = static_cast<int32_t>(prmRecords.size());
        return saveResult;
    }
    int32_t SaveBatchLinks(int32_t& prmExtraOut, const char*, const char*, const char*,
                           const std::vector<TCPtr<APICondition>>& prmLeft,
                           const std::vector<TCPtr<APICondition>>& prmRight, bool, RKProgressCallback) override {
        ++linkSavesByCondition;
        savedLeftConditions = prmLeft.size();
        savedRightConditions = prmRight.size();
        // One empty condition on either side turns the flag false, and it stays false for later
        // calls too, until the test sets it back.
        for (const auto& condition : prmLeft) sentAllConditions = sentAllConditions && condition;
        for (const auto& condition : prmRight) sentAllConditions = sentAllConditions && condition;
        prmExtraOut = 0;
        return saveResult;
    }
    int32_t CreateNewLinksWithIds(int32_t& prmExtraOut, const char*, const char*, int32_t prmUnused,
                                  const std::vector<int32_t>& prmLeftIds,
                                  const std::vector<int32_t>& prmRightIds) override {
        ++linkSavesById;
        savedLeftIds = prmLeftIds;
        savedRightIds = prmRightIds;
        savedUnused = prmUnused;
        // Counts the left ids alone; the right list is saved but its length is not compared.
        prmExtraOut = static_cast<int32_t>(prmLeftIds.size());
        return saveResult;
    }
    void CreateChildCursor(TCPtr<APICursor>& prmCursorOut, int32_t, const char*, const char*,
                           const std::vector<TCString>&, APIHandle) override {
        // No child cursor is ever made, so the caller sees an empty pointer.
        prmCursorOut.Release();
    }
    void LoadErrors() override {
        ++errorLoads;
        // Hands over the scripted list, so errors set earlier, for instance by Commit, give way to
        // serverErrors.
        SetErrors(serverErrors);
    }
    TCString ExecuteScript(const char* prmScriptP) override {
        // Echoes the script, so "x" comes back as "ran x" and a test can check which text arrived.
        TCString result("ran ");
        result += prmScriptP;
        return result;
    }

    int32_t commitResult = 0;
    // Not owned: the list belongs to the test and has to live until Commit has run.
    const std::vector<APIError>* commitErrors = nullptr;
    std::vector<APIError> serverErrors;
    int errorLoads = 0;
    // Shared by the object batch and both kinds of link save, so one setting decides the result of
    // all three.
    int32_t saveResult = 0;
    int batchSaves = 0, linkSavesByCondition = 0, linkSavesById = 0;
    int findObjectCalls = 0, destroyAllCalls = 0;
    std::string savedTable, savedFirstText;
    size_t savedFieldCount = 0, savedRecords = 0, savedLeftConditions = 0, savedRightConditions = 0;
    bool sentAllConditions = true;
    std::vector<uint8_t> savedFlags;
    std::vector<int32_t> savedLeftIds, savedRightIds;
    // Starts at -1, so a test can tell a 0 that was passed in from a call that never came.
    int32_t savedUnused = -1;
    FakeLiveCount live;
};

// Walks over recordIds with position as an index. A test fills the ids first; with none, first,
// previous and next all answer 1011. The last, match and record id moves report success without
// changing the position.
class FakeCursor : public APICursor {
public:
    FakeCursor(const TCPtr<APITransaction>& prmTrn, const char* prmTableP, const std::vector<TCString>& prmFields,
               const char* prmIndexP, APIHandle prmSortHdl)
        : APICursor(prmTrn, prmTableP, prmFields, prmIndexP, prmSortHdl) {}
    void Open(APIHandle prmHandle) { SetHandle(prmHandle); }
    // The comma expression moves to index 0 and then yields 0; on an empty list the position is
    // left alone.
    int32_t GotoFirst() override { return recordIds.empty() ? 1011 : (position = 0, 0); }
    int32_t GotoPrevious() override { return position <= 0 ? 1011 : (--position, 0); }
    int32_t GotoNext() override {
        // Compares the next index with the size, so a failed step does not move. With three ids,
        // going on from 2 gives 1011, and from the starting -1 the first step lands on 0.
        if (position + 1 >= static_cast<int32_t>(recordIds.size())) return 1011;
        ++position;
        return 0;
    }
    int32_t GotoLast() override { return 0; }
    // Takes any position unchecked, even one outside the list; the two reading methods below
    // differ in how they treat that.
    int32_t Goto(int32_t prmPosition) override { return (position = prmPosition, 0); }
    int32_t GotoFirstMatch(const TCPtr<APICondition>&) override { return 0; }
    int32_t GotoRecordID(int32_t) override { return 0; }
    int32_t GetCount(int32_t& prmCountOut) override {
        return (prmCountOut = static_cast<int32_t>(recordIds.size()), 0);
    }
    int32_t GetCurrentRecordID(int32_t& prmRecordIdOut) override {
        ++recordIdReads;
        // Outside the list the caller's value is left unchanged although the result is still 0, so
        // the caller should set it beforehand.
        if (position >= 0 && position < static_cast<int32_t>(recordIds.size())) prmRecordIdOut = recordIds[position];
        return 0;
    }
    int32_t GetCurrentRecordPos() override { return position; }
    int32_t GetCurrentValues(RKRecord& prmRecordOut) override {
        // Needs a valid position: at() throws std::out_of_range otherwise, and a position of -1
        // becomes a huge index and throws as well.
        prmRecordOut.recordId = recordIds.at(static_cast<size_t>(position));
        prmRecordOut.count = 0;
        prmRecordOut.values = nullptr;
        return 0;
    }
    int32_t SetCurrentValues(const std::vector<RecordFieldEx>&) override { return 0; }
    int32_t CursorIDCompare(int32_t, int32_t) override { return 0; }
    int32_t DeleteCurrentRecord() override { return 0; }
    int32_t InsertNewRecord(int32_t& prmNewIdOut, const std::vector<RecordFieldEx>&, const char*) override {
        return (prmNewIdOut = -1, 0);
    }
    int32_t SetFetchBuffer(int32_t) override { return 0; }

    std::vector<int32_t> recordIds;
    // Before the first record, so GotoNext can start a loop without GotoFirst.
    int32_t position = -1;
    int recordIdReads = 0;
    FakeLiveCount live;
};

// Holds a record id and no field values: reads and writes report success, and single reads leave
// the caller's field as it was.
class FakeDBObject : public APIDBObject {
public:
    FakeDBObject(const TCPtr<APITransaction>& prmTrn, const char* prmTableP, int32_t prmRecordId)
        : APIDBObject(prmTrn, prmTableP), recordId(prmRecordId) {}
    void Made(APIHandle prmHandle) { SetHandle(prmHandle); }
    // Made and published, as the binding does.
    bool File(APIHandle prmHandle) {
        // The handle is set before publishing, the same order GetNewObject and GetObject keep.
        Made(prmHandle);
        return Publish(TCPtr<APIDBObject>(this));
    }
    int32_t GetRecordID() override { return recordId; }
    int32_t DestroyObject() override { return 0; }
    int32_t GetValue(const char*, RecordField&) override { return 0; }
    int32_t SetValue(const char*, const RecordField&) override { return 0; }
    // Success comes with a null array, so callers must not index the result.
    int32_t GetValues(RecordField*& prmValuesOut, const std::vector<TCString>&) override {
        prmValuesOut = nullptr;
        return 0;
    }
    int32_t SetValues(const std::vector<RecordFieldEx>&) override { return 0; }

    // -1 for an object from GetNewObject, otherwise the id that was asked for.
    int32_t recordId;
    FakeLiveCount live;
};

// The maker calls either Created or Refused, never both, so a refused service has a result code
// but no handle from here.
class FakeService : public APIService {
public:
    FakeService(const APITransaction& prmTrn, const char* prmNameP) : APIService(prmTrn, prmNameP) {}
    void Created(APIHandle prmHandle) { SetHandle(prmHandle); }
    void Refused(int32_t prmResult) { SetCreateResult(prmResult); }
    int32_t StartService(const std::vector<SvcArgVal>&) override { return 0; }
    int32_t KillService() override { return 0; }
    const SvcArgDesc* GetServiceArgsDesc(int32_t& prmCountOut) override { return (prmCountOut = 0, nullptr); }
    bool IsServiceBlockingMode() override { return false; }
    bool IsServicePrivate() override { return false; }
    bool CanExecuteService() override { return true; }
    int16_t GetCompletionPercentage(TCString&) override { return 0; }
    int32_t GetServiceStatus() override { return 0; }
    int32_t GetServiceReturnType() override { return returnType; }
    // Points into the service itself, so it is valid only while the service lives; the caller must
    // not free it.
    RecordField* GetServiceReturnValue() override { return &returnValue; }
    int32_t GetLockStatusInfo(TCString&) override { return 0; }

    // Independent of returnValue: a test that scripts one should set the other to match.
    int32_t returnType = 0;
    RecordField returnValue{};
    FakeLiveCount live;
};

// Can be built in two ways: from a name, for a signal being created, or from an id, for one the
// session already knows. Apart from the refresh, its operations change nothing.
class FakeSignal : public APISignal {
public:
    FakeSignal(const TCPtr<APISession>& prmSession, const char* prmNameP, int32_t prmInterval,
               const TCPtr<APITransaction>& prmVersionTrn)
        : APISignal(prmSession, prmNameP, prmInterval, prmVersionTrn) {}
    FakeSignal(const APISession& prmSession, int32_t prmSignalId) : APISignal(prmSession, prmSignalId) {}
    // Sets the id and draws a new handle, so two signals with the same id still differ by handle.
    void Made(int32_t prmSignalId) {
        SetSignalID(prmSignalId);
        SetHandle(NextHandle());
    }
    // Made and published, as the binding does with a signal the session listed.
    bool Instantiated(int32_t prmSignalId) {
        Made(prmSignalId);
        return Publish(TCPtr<APISignal>(this));
    }
    RecordField* GetSignalArguments(int32_t& prmCountOut) override { return (prmCountOut = 0, nullptr); }
    int32_t DeleteSignal() override { return 0; }
    int32_t SuspendSignal() override { return 0; }
    bool IsSignalSuspended() override { return false; }
    int32_t ResumeSignal() override { return 0; }
    void EvaluateSignalNow() override {}
    int32_t ChangeSignalArguments(const std::vector<SvcArgVal>&) override { return 0; }
    void SetSignalSendEvent(bool) override {}
    bool DoesSignalSendEvent() override { return false; }
    void SetSignalCheckInterval(int32_t) override {}
    bool IsSignalRaised() override { return false; }
    void RefreshSignalInfo() override {
        ++refreshes;
        // Each call is counted, but the handle is taken over only while the info is out of date.
        // Two calls in a row give a count of 2 and one update.
        if (!IsInfoCurrent()) {
            SetVersionTrnHandle(refreshedVersionTrn);
            SetInfoCurrent(true);
        }
    }

    int refreshes = 0;
    // Set this before the refresh that should deliver it; a later change waits until the info is
    // marked out of date again.
    APIHandle refreshedVersionTrn = 0;
    FakeLiveCount live;
};

// Scripts: a host "bad-host" fails to connect (-8); a database "missing" fails to
// open (-9); a sub-transaction named "refuse" is refused with 77; a service named
// "refused" is refused with 1200; a signal named "refused" is refused with 55.
class FakeManager : public APIManager {
protected:
    // The makers compare names through std::string, so host, transaction, service and signal names
    // must not be null. Refused objects are still handed back, letting the caller read the failure
    // from them.
    void MakeServer(TCPtr<APIServer>& prmServerOut, const char* prmHostNameP, const char* prmServerNameP) override;
    void MakeSession(TCPtr<APISession>& prmSessionOut, APIHandle prmServerHdl) override;
    void MakeTransaction(TCPtr<APITransaction>& prmTrnOut, const TCPtr<APITransaction>& prmParent, uint32_t prmFlags,
                         const char* prmNameP) override;
    void MakeCursor(TCPtr<APICursor>& prmCursorOut, const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP,
                    const std::vector<TCString>& prmFieldNames, const char* prmIndexNameP,
                    APIHandle prmSortHdl) override;
    void MakeService(TCPtr<APIService>& prmServiceOut, APITransaction& prmTrn, const char* prmServiceNameP) override;
    void MakeSignal(TCPtr<APISignal>& prmSignalOut, const TCPtr<APISession>& prmSession, const char* prmSignalNameP,
                    const std::vector<SvcArgVal>& prmArgs, int32_t prmCheckInterval,
                    const TCPtr<APITransaction>& prmVersionTrn) override;
};

// Run by every fake maker once its object is made and before it is published (the
// window in which another thread may release the object's owner); empty: nothing.
extern std::function<void()> theBeforePublishHook;

// Shortcuts of the tests.
TCPtr<APIServer> Connect(const char* prmHostP = "host", const char* prmNameP = "srv");
TCPtr<APISession> OpenSession(const TCPtr<APIServer>& prmServer, const char* prmDBNameP = "db");
TCPtr<FakeTransaction> RootOf(const TCPtr<APISession>& prmSession);
TCPtr<FakeTransaction> StartSub(const TCPtr<APITransaction>& prmParent, const char* prmNameP = "sub");
// The object comes from the transaction's GetObject, not from the manager, so it is published by
// the time it is returned.
TCPtr<FakeDBObject> NewObject(const TCPtr<APITransaction>& prmTrn, int32_t prmRecordId = 7);
// Opens on table "T" with one field, "a", and no rows; the test adds recordIds afterwards.
TCPtr<FakeCursor> NewCursor(const TCPtr<APITransaction>& prmTrn);

// A temporary call log file, switched on for the life of the object.
class ScopedCallLog {
public:
    ScopedCallLog();
    ~ScopedCallLog();
    const std::string& Path() const { return itsPath; }
    std::string Text() const;
    std::vector<std::string> Lines() const;

private:
    std::string itsPath;
};
