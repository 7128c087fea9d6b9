#pragma once
// A session of the object model over the server's ObjSrv::Session: opening and
// closing, the schema, users, messages and subscriptions. Each session serves
// one Notif::NotificationAgent through which the server's notifications reach it.
#include <vector>

#include "APISession.h"
#include "CorbaFrame.h"
#include "TCString.h"
#include "idl/Notif.h"
#include "idl/ObjSrv.h"

class APIServer;
class ServerNotif_i;

// The exported type code of a server value type; 0 for one without a code.
int32_t MapFieldType(int32_t prmServerType);

class APISession_CORBA : public APISession, public ServerCallFrame {
public:
    // Creates the session's notification servant; sends nothing.
    explicit APISession_CORBA(APIHandle prmServerHdl);
    // Ends the server session of a session that got one.
    ~APISession_CORBA() override;

    // True when the session is open and loaded (its creator then publishes it). A
    // failure after the server session exists leaves the handle set and writes the
    // failure's status (StatusAfter: -5, or -2 after a system failure) as the last
    // session result; the creator drops the object, which ends the server session.
    bool Open(const char* prmUserP, const char* prmPasswordP, const char* prmDBNameP,
              const char* prmDBVersionP) override;

    // Schema.
    void LoadHierTableNames(std::vector<TCString>& prmNamesOut) override;
    bool IsVirtualFieldValid(const char* prmTableNameP, const char* prmFieldNameP) override;
    bool IsIndexUnique(const char* prmTableNameP, const char* prmIndexNameP) override;
    uint32_t GetRecordCount(const char* prmTableNameP) override;
    int32_t LoadClassID(const char* prmTableNameP) override;
    const char* GetDBVersion() override;
    int32_t ConvertNativeFieldType(int16_t prmNativeType) override;
    int32_t GetServiceAccess(const char* prmServiceNameP, int32_t& prmFirstOut, int32_t& prmSecondOut) override;
    int32_t LoadFields(std::vector<FieldInfo>& prmFieldsOut, const char* prmTableNameP) override;
    std::vector<TCString> GetIndexFieldNames(const char* prmTableNameP, const char* prmIndexNameP,
                                             bool prmLongFormat) override;

    // Users, transactions, messages and subscriptions.
    bool LoadConnectedUsers(std::vector<TCString>& prmUsersOut, std::vector<TCString>& prmHostsOut,
                            bool prmIncludeSelf) override;
    TCPtr<APITransaction> FindTransaction(const char* prmTrnNameP) override;
    int32_t SubscribeToTableTriggers(const char* prmTableNameP, int32_t prmNotifMask, bool prmFlag) override;
    int32_t SubscribeToOperNotification(const char* prmNameP, int32_t prmValue) override;
    void PostMessage(int32_t prmMessageId, const std::vector<RecordField>& prmArgs, const char* prmUserNameP) override;

    // Signal lists.
    void LoadAvailableSignals(std::vector<SignalInfo>& prmSignalsOut) override;
    void LoadInstanciatedSignals() override;

    // The server session, not duplicated; nil until the session has one.
    ObjSrv::Session* GetSessionRef() const { return itsSessionRef.in(); }
    // The server reference of a table of the session, not duplicated; nil when unknown.
    ObjSrv::Table* FindTableRef(const char* prmTableNameP) const;
    // The server that owns the session, while it is registered.
    TCPtr<APIServer> GetServer() const;
    // A duplicate of the server's database manager; nil when the server is gone.
    ObjSrv::DatabaseManager_var GetDatabaseManager() const;

protected:
    // Not while this thread holds a call lock or runs a progress callback: a callback
    // on another thread may be waiting for it.
    bool MayWaitForCallbacks() const override;

private:
    void LoadTableInfo();

    ObjSrv::Session_var itsSessionRef;
    ObjSrv::Database_var itsDatabaseRef;
    rk::idl::Var<ObjSrv::TableSeq> itsTableRefs;
    Notif::NotificationAgent* itsNotifAgent = nullptr;  // one reference of the TIE object
    ServerNotif_i* itsServantP = nullptr;               // owned by the TIE object
    TCString itsMetaVersion;
};
