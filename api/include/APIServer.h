#pragma once
// A connection to one server process. The remote operations are implemented
// by the binding; the model keeps the registry work, the session list and the
// name and text caches.
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "APIRecords.h"
#include "APIRegistry.h"
#include "TCString.h"

class APISession;

class APIServer : public APIRegistered<APIServer, rk::platform::HandleSeries::Key> {
public:
    APIServer(const char* prmHostNameP, const char* prmServerNameP);
    ~APIServer() override;

    virtual bool IsValid() const { return handle != 0; }
    virtual int32_t CreateEmptyDB(const char* prmDBNameP) = 0;
    virtual int32_t DestroyDB(const char* prmDBNameP) = 0;
    virtual int32_t ShutdownDB(const char* prmDBNameP) = 0;
    virtual int32_t RestoreDBFromArchive(const char* prmServerFileP) = 0;
    virtual int32_t CreateDBFromAsciiFile(const char* prmServerFileP, const char* prmScriptFileP) = 0;
    virtual int32_t SaveDB(const char* prmDBNameP) = 0;
    virtual int32_t SaveDBToAsciiFile(const char* prmDBNameP, const char* prmScriptFileP) = 0;
    virtual int32_t CloneDB(const char* prmDBNameP, const char* prmNewServerFileP) = 0;
    virtual int32_t CreateDBFromRDBMS(const char* prmJournalPathP, const char* prmConnectNameP,
                                      const char* prmTargetFileP) = 0;
    virtual int32_t EnableJournal(const char* prmDBNameP, const char* prmJournalPathP) = 0;
    virtual int32_t DisableJournal(const char* prmDBNameP, const char* prmJournalPathP) = 0;
    virtual const char* FormatMessage(int32_t prmCode, const char** prmArgsP, int32_t prmArgCount, const char* prmTextP,
                                      const char* prmLanguageP, bool prmAddUniqueCode) = 0;
    // The cached text of a value-list entry, or "". The text lives in storage of
    // the calling thread until its next call.
    virtual const TCString& GetValueListText(int32_t prmListId, int32_t prmSequence, const char* prmLanguageP);
    // The remote lists, each read into the caller's vectors (left empty after a failure).
    virtual void LoadDatabaseNames(std::vector<TCString>& prmNamesOut) = 0;
    virtual void LoadServiceNames(std::vector<TCString>& prmAllOut, std::vector<TCString>& prmPublicOut) = 0;
    virtual void LoadTransactionNames(std::vector<TCString>& prmNamesOut, const char* prmDBNameP,
                                      bool prmVersionsOnly) = 0;

    // Registry.
    void Release();
    void ReleaseAllSessions();

    const TCString& GetHostName() const { return itsHostName; }
    const TCString& GetServerName() const { return itsServerName; }
    // True when another registered server has the same host and server name.
    bool HasOtherConnection() const;

    // Sessions of this server.
    // Refused (false) once the server's release has begun.
    bool AddSession(const TCPtr<APISession>& prmSession);
    void RemoveSession(const APISession* prmSessionP);
    size_t GetSessionCount() const;

    // Arrays handed to the application; they belong to the server until the calling
    // thread's next call of the same kind or the server's release. Threads calling
    // at the same time each get a whole list of their own.
    const char** GetAvailableDatabases(int32_t& prmCountOut);
    const char** GetAvailableServices(int32_t& prmCountOut, bool prmNonPrivateOnly);
    const char** GetAvailableTransactions(int32_t& prmCountOut, const char* prmDBNameP, bool prmVersionsOnly);

    // Caches a non-empty text; an entry already present stays.
    void CacheValueListText(int32_t prmListId, int32_t prmSequence, const char* prmLanguageP, const char* prmTextP);

protected:
    TCString itsHostName;
    TCString itsServerName;

private:
    void ReleaseSessions(bool prmLogForgotten);

    mutable std::mutex itsSessionLock;
    std::vector<TCPtr<APISession>> allocatedSessionV;
    bool itsReleased = false;  // no more sessions join
    std::mutex itsCacheLock;
    std::map<std::tuple<int32_t, int32_t, std::string>, TCString> itsValueListTexts;
    // The service names, read from the server once (again while it has none).
    std::mutex itsServiceNamesLock;
    std::vector<TCString> itsAllServiceNamesV;
    std::vector<TCString> itsPublicServiceNamesV;
    APINameLists itsDatabaseLists;
    APINameLists itsServiceLists;
    APINameLists itsTransactionLists;
};
