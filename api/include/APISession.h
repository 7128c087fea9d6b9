#pragma once
// A user's session on one database of a server. The remote operations are
// implemented by the binding; the model keeps the registry work, the release
// of the session's contents, its event callback and the schema caches.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "APIEvents.h"
#include "APIRecords.h"
#include "APIRegistry.h"
#include "RavikAPI.h"
#include "TCString.h"

class APITransaction;

class APISession : public APIRegistered<APISession, rk::platform::HandleSeries::Key> {
public:
    struct IndexInfo {
        bool global = false;
        TCString name;
        bool unique = false;
        std::vector<TCString> fieldNames;
    };

    // Cached description of one table. Copies carry the default values as copies
    // of their own, so that growing a list of tables never loses them.
    struct TableInfo {
        TCString name;
        TCString baseClass;  // empty for a root class
        int32_t visibility = 0;
        int32_t classId = -1;
        int32_t rootAccess = 0;
        int32_t versionAccess = 0;
        std::vector<IndexInfo> indexes;
        int32_t classFlags = 0;
        std::map<TCString, RecordField*> defaultValues;  // owned, with their texts

        TableInfo() = default;
        TableInfo(const TableInfo& prmOther);
        TableInfo(TableInfo&& prmOther) noexcept;
        TableInfo& operator=(const TableInfo& prmOther);
        TableInfo& operator=(TableInfo&& prmOther) noexcept;
        ~TableInfo();
        // Stores an owned copy of the value unless the field has one already.
        void SetDefaultValue(const char* prmFieldNameP, const RecordField& prmValue);

    private:
        void FreeDefaultValues() noexcept;
    };

    struct SignalInfo {
        TCString name;
        std::vector<SigArgInfo> arguments;
    };

    explicit APISession(APIHandle prmServerHdl);
    ~APISession() override;

    // Virtual operations, in slot order after the destructor.
    virtual void LoadHierTableNames(std::vector<TCString>& prmNamesOut) = 0;
    virtual bool IsValid() const { return handle != 0; }
    virtual bool IsVirtualFieldValid(const char* prmTableNameP, const char* prmFieldNameP) = 0;
    virtual bool IsIndexUnique(const char* prmTableNameP, const char* prmIndexNameP) = 0;
    virtual bool IsDescendentOf(const char* prmTableNameP, const char* prmBaseClassP);
    virtual uint32_t GetRecordCount(const char* prmTableNameP) = 0;
    virtual int32_t LoadClassID(const char* prmTableNameP) = 0;
    virtual bool LoadConnectedUsers(std::vector<TCString>& prmUsersOut, std::vector<TCString>& prmHostsOut,
                                    bool prmIncludeSelf) = 0;
    virtual TCPtr<APITransaction> FindTransaction(const char* prmTrnNameP) = 0;
    virtual const char* GetDBVersion() = 0;
    virtual int32_t ConvertNativeFieldType(int16_t prmNativeType) = 0;
    virtual int32_t GetServiceAccess(const char* prmServiceNameP, int32_t& prmFirstOut, int32_t& prmSecondOut) = 0;
    virtual void RegisterEventCallback(RKEventCallback prmCallback, intptr_t prmUserData);
    virtual int32_t SubscribeToTableTriggers(const char* prmTableNameP, int32_t prmNotifMask, bool prmFlag) = 0;
    virtual int32_t SubscribeToOperNotification(const char* prmNameP, int32_t prmValue) = 0;
    virtual void PostMessage(int32_t prmMessageId, const std::vector<RecordField>& prmArgs,
                             const char* prmUserNameP) = 0;
    virtual bool Open(const char* prmUserP, const char* prmPasswordP, const char* prmDBNameP,
                      const char* prmDBVersionP) = 0;
    virtual int32_t LoadFields(std::vector<FieldInfo>& prmFieldsOut, const char* prmTableNameP) = 0;
    virtual void LoadAvailableSignals(std::vector<SignalInfo>& prmSignalsOut) = 0;
    virtual void LoadInstanciatedSignals() = 0;
    virtual std::vector<TCString> GetIndexFieldNames(const char* prmTableNameP, const char* prmIndexNameP,
                                                     bool prmLongFormat);

    // Registry and lifetime.
    void Release();
    void ReleaseContents();

    APIHandle GetServerHandle() const { return itsServerHdl; }
    TCPtr<APITransaction> GetRootTrn() const;
    void SetRootTrn(const TCPtr<APITransaction>& prmRootTrn);

    // Events: the session's own callback, else the process-wide one while the
    // server is registered; false when nobody took the event. A released session
    // takes no more events.
    bool DispatchEvent(RKEvent* prmEventP);

    // Signals of the session, by handle.
    // Refused (false) once the session's release has begun.
    bool AddSignalHandle(APIHandle prmSignalHdl);
    void RemoveSignalHandle(APIHandle prmSignalHdl);
    std::vector<APIHandle> GetSignalHandles() const;

    // Schema caches and the arrays handed to the application.
    int32_t FindTable(const char* prmTableNameP) const;
    const char** GetTableNames(int32_t& prmCountOut);
    const char** GetHierTableNames(int32_t& prmCountOut);
    const char** GetGlobalIndexes(int32_t& prmCountOut, const char* prmTableNameP);
    const char** GetIndexFields(int32_t& prmCountOut, const char* prmTableNameP, const char* prmIndexNameP,
                                bool prmLongFormat);
    const char* GetBaseClass(const char* prmTableNameP);
    int32_t GetClassVisibility(const char* prmTableNameP) const;
    int32_t GetClassFlags(const char* prmTableNameP) const;
    int32_t GetClassRootAccess(const char* prmTableNameP) const;
    int32_t GetClassVersionAccess(const char* prmTableNameP) const;
    const RecordField* GetFieldDefaultValue(const char* prmTableNameP, const char* prmFieldNameP) const;
    int32_t GetClassID(const char* prmTableNameP);
    const char* GetClassName(const int32_t& prmClassId);
    const FieldInfo* GetFields(const char* prmTableNameP, int32_t& prmCountOut);
    const int32_t* GetValueList(int32_t prmListId, int32_t& prmCountOut);
    const char** GetDescendents(const char* prmTableNameP, int32_t& prmCountOut);
    const char** GetAvailableSignals(int32_t& prmCountOut);
    const SigArgInfo* GetSignalArgsInfo(int32_t& prmCountOut, const char* prmSignalNameP);
    const char** GetConnectedUsers(bool prmIncludeSelf, bool prmWithHost, int32_t& prmCountOut);
    RKSIGNAL_HDLS** GetInstanciatedSignals(int32_t& prmCountOut, APIHandle prmVersionTrnHdl);

protected:
    // Whether Release may wait on this thread for callbacks that other threads run
    // for this session; a binding says no while this thread holds a lock that such
    // a callback may need to call back into the library.
    virtual bool MayWaitForCallbacks() const { return true; }

    APIHandle itsServerHdl;
    // Filled before the session is registered; afterwards only a table's class ID,
    // indexes and default values change, under itsSchemaLock.
    std::vector<TableInfo> itsTableInfoV;
    std::map<int32_t, std::vector<int32_t>> itsValueLists;  // under itsSchemaLock
    std::vector<SignalInfo> itsSignalTypesV;
    // Guards what the session learns after it opened (see the members above and the
    // caches below). Held for short copies only, never across a remote call: what the
    // server tells is loaded outside and published under the lock.
    mutable std::mutex itsSchemaLock;

private:
    friend Registered;
    // Joins its server's list of sessions while the server takes sessions.
    bool JoinOwner();
    const TableInfo* FindTableInfo(const char* prmTableNameP) const;
    // The table's class ID, asked of the server (outside the lock) until it is known.
    int32_t ClassIdOf(TableInfo& prmTable);
    // The signal types the server offers, asked until it names one and then kept
    // for the session's life; null while none is known.
    const std::vector<SignalInfo>* SignalTypes();
    void StopEventsAndWaitForCallbacks();

    mutable std::mutex itsLock;  // root transaction, callback and signal handles
    TCPtr<APITransaction> itsRootTrn;
    APIEventCallback itsEventCallback{nullptr};
    intptr_t itsEventUserData = 0;
    std::condition_variable itsCallbackReturned;
    int32_t itsCallbacksRunning = 0;  // on any thread
    bool itsEventsStopped = false;
    bool itsReleased = false;
    std::vector<APIHandle> itsInstanciatedSignalsV;

    // Names with their texts, kept unchanged once built.
    struct NameArray {
        std::vector<TCString> names;
        std::vector<const char*> texts;
    };

    // Built once and then never changed, so handed to every thread as they are
    // (under itsSchemaLock while they are built).
    std::map<TCString, NameArray> itsDescendants;
    std::map<TCString, std::vector<FieldInfo>> itsFieldDescriptions;
    NameArray itsHierTableNames;
    bool itsHasDescendants = false;
    bool itsHasTableNames = false;
    bool itsHasHierTableNames = false;
    std::vector<const char*> itsTableNameArray;
    std::atomic<bool> itsHasSignalTypeNames{false};
    std::vector<const char*> itsSignalTypeNameArray;
    // Handed out per calling thread.
    APIThreadItems<TCString> itsBaseClassTexts;
    APINameLists itsGlobalIndexLists;
    APINameLists itsIndexFieldLists;
    APINameLists itsConnectedUserLists;
    APIThreadArrays<int32_t> itsValueListArrays;
    APIThreadArrays<RKSIGNAL_HDLS*> itsSignalHandleArrays;
};
