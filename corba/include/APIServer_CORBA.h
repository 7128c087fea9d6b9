#pragma once
// A server object of the object model reached over the server protocol: bound
// by host and server name, checked for the interface version, and administering
// the server's databases.
#include <vector>

#include "APIServer.h"
#include "CorbaFrame.h"
#include "idl/ObjSrv.h"

class APIServer_CORBA : public APIServer, public ServerCallFrame {
public:
    // The interface version the server must report, compared exactly.
    static constexpr double kRequiredIdlVersion = 3.97;

    // Connects: on success the object has a handle and is registered; otherwise its
    // handle is 0 and the process-wide last connect result says why (-8, -7).
    APIServer_CORBA(const char* prmHostNameP, const char* prmServerNameP);
    ~APIServer_CORBA() override;

    int32_t CreateEmptyDB(const char* prmDBNameP) override;
    int32_t DestroyDB(const char* prmDBNameP) override;
    int32_t ShutdownDB(const char* prmDBNameP) override;
    int32_t RestoreDBFromArchive(const char* prmServerFileP) override;
    int32_t CreateDBFromAsciiFile(const char* prmServerFileP, const char* prmScriptFileP) override;
    int32_t SaveDB(const char* prmDBNameP) override;
    int32_t SaveDBToAsciiFile(const char* prmDBNameP, const char* prmScriptFileP) override;
    int32_t CloneDB(const char* prmDBNameP, const char* prmNewServerFileP) override;
    int32_t CreateDBFromRDBMS(const char* prmJournalPathP, const char* prmConnectNameP,
                              const char* prmTargetFileP) override;
    int32_t EnableJournal(const char* prmDBNameP, const char* prmJournalPathP) override;
    int32_t DisableJournal(const char* prmDBNameP, const char* prmJournalPathP) override;
    // The text stays valid until the calling thread's next call.
    const char* FormatMessage(int32_t prmCode, const char** prmArgsP, int32_t prmArgCount, const char* prmTextP,
                              const char* prmLanguageP, bool prmAddUniqueCode) override;
    const TCString& GetValueListText(int32_t prmListId, int32_t prmSequence, const char* prmLanguageP) override;
    void LoadDatabaseNames(std::vector<TCString>& prmNamesOut) override;
    void LoadServiceNames(std::vector<TCString>& prmAllOut, std::vector<TCString>& prmPublicOut) override;
    void LoadTransactionNames(std::vector<TCString>& prmNamesOut, const char* prmDBNameP,
                              bool prmVersionsOnly) override;

    // A duplicate of the manager reference, for one call.
    ObjSrv::DatabaseManager_var GetDatabaseManager() const;
    // The server's first database, or nil; the caller's holder releases it. Called in a
    // frame on this server's call lock: a failed request leaves as its exception, so
    // that the caller's frame reports it and its status says so.
    void GetDefaultDatabase(ObjSrv::Database_var& prmDatabaseOut);

private:
    // Finds a database by a non-empty name, else takes the default database; the
    // result is that of the search, or -2 when there is no default database. Called
    // in a frame; a failed request leaves as its exception.
    int32_t FindDatabase(const char* prmDBNameP, ObjSrv::Database_var& prmDatabaseOut);
    // Finds the database and runs one operation on it in the frame.
    template <class Operation>
    int32_t OnDatabase(const char* prmDBNameP, Operation prmOperation);
    template <class Operation>
    int32_t OnDatabaseByName(const char* prmDBNameP, Operation prmOperation);

    ObjSrv::DatabaseManager_var itsManager;
    bool itsBoundInProcess = false;
    bool itsSavedCollocation = false;
};
