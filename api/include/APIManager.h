#pragma once
// The process-wide handle registry and the abstract factory of the remote
// objects. The binding derives the one manager of the process from it; the
// base constructor makes that object the one GetAPIManager returns, and its
// destructor releases everything still registered.
#include <string>
#include <tuple>
#include <vector>

#include "APIBase.h"
#include "APIHandleMap.h"
#include "RavikAPI.h"
#include "TCString.h"
#include "platform/HandleKeys.h"

class APIServer;
class APISession;
class APITransaction;
class APICursor;
class APIService;
class APIDBObject;
class APICursorProperty;
class APICondition;
class APIBatchDBObject;
class APISignal;

class APIManager {
public:
    APIManager();
    APIManager(const APIManager&) = delete;
    APIManager& operator=(const APIManager&) = delete;
    virtual ~APIManager();

    // Factories. The binding makes the object (the Make... slot below: remote part,
    // handle when that succeeded); the object is then published (APIRegistered::Publish):
    // filed and listed by its owner. The result is the object, with handle 0 when the
    // remote part failed; empty when the object was made but its owner was released
    // meanwhile, or a session whose server session exists did not open: the object
    // went again, and with it its server part.
    void CreateServer(TCPtr<APIServer>& prmServerOut, const char* prmHostNameP, const char* prmServerNameP);
    void CreateSession(TCPtr<APISession>& prmSessionOut, APIHandle prmServerHdl, const char* prmUserP,
                       const char* prmPasswordP, const char* prmDBNameP, const char* prmDBVersionP);
    void CreateTransaction(TCPtr<APITransaction>& prmTrnOut, const TCPtr<APITransaction>& prmParent, uint32_t prmFlags,
                           const char* prmNameP);
    void CreateCursor(TCPtr<APICursor>& prmCursorOut, const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP,
                      const std::vector<TCString>& prmFieldNames, const char* prmIndexNameP, APIHandle prmSortHdl);
    void CreateService(TCPtr<APIService>& prmServiceOut, APITransaction& prmTrn, const char* prmServiceNameP);
    void CreateSignal(TCPtr<APISignal>& prmSignalOut, const TCPtr<APISession>& prmSession, const char* prmSignalNameP,
                      const std::vector<SvcArgVal>& prmArgs, int32_t prmCheckInterval,
                      const TCPtr<APITransaction>& prmVersionTrn);

    // Conveniences of the exported functions: the slot of the process-wide manager.
    static TCPtr<APIServer> NewServer(const char* prmHostNameP, const char* prmServerNameP);
    static TCPtr<APISession> NewSession(APIHandle prmServerHdl, const char* prmUserP, const char* prmPasswordP,
                                        const char* prmDBNameP, const char* prmDBVersionP);
    static TCPtr<APITransaction> NewTransaction(const TCPtr<APITransaction>& prmParent, uint32_t prmFlags,
                                                const char* prmNameP);
    static TCPtr<APICursor> NewCursor(const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP,
                                      const std::vector<TCString>& prmFieldNames, const char* prmIndexNameP,
                                      APIHandle prmSortHdl);

    // Whether an object of a kind numbered by the series is registered under the
    // handle in the process-wide manager: the series skips such a value once it has
    // come round (platform/HandleKeys.h).
    static bool IsHandleLive(rk::platform::HandleSeries prmSeries, uint32_t prmHandle);

protected:
    // The binding's part of the factories: each always yields an object, unpublished,
    // with a handle only when its remote part was made.
    virtual void MakeServer(TCPtr<APIServer>& prmServerOut, const char* prmHostNameP, const char* prmServerNameP) = 0;
    // A session not opened yet; none when the server handle names no server.
    virtual void MakeSession(TCPtr<APISession>& prmSessionOut, APIHandle prmServerHdl) = 0;
    virtual void MakeTransaction(TCPtr<APITransaction>& prmTrnOut, const TCPtr<APITransaction>& prmParent,
                                 uint32_t prmFlags, const char* prmNameP) = 0;
    virtual void MakeCursor(TCPtr<APICursor>& prmCursorOut, const TCPtr<APITransaction>& prmTrn,
                            const char* prmTableNameP, const std::vector<TCString>& prmFieldNames,
                            const char* prmIndexNameP, APIHandle prmSortHdl) = 0;
    virtual void MakeService(TCPtr<APIService>& prmServiceOut, APITransaction& prmTrn, const char* prmServiceNameP) = 0;
    virtual void MakeSignal(TCPtr<APISignal>& prmSignalOut, const TCPtr<APISession>& prmSession,
                            const char* prmSignalNameP, const std::vector<SvcArgVal>& prmArgs, int32_t prmCheckInterval,
                            const TCPtr<APITransaction>& prmVersionTrn) = 0;

private:
    // Kinds reach their own map only, through APIRegistered (APIRegistry.h).
    template <class Kind, rk::platform::HandleSeries Series>
    friend class APIRegistered;
    template <class Kind>
    APIHandleMap<Kind>& MapOf() {
        return std::get<APIHandleMap<Kind>>(itsMaps);
    }

    void ReleaseEverything();

    // One map per kind of handle. A new kind adds its map here and its place in
    // ReleaseEverything.
    std::tuple<APIHandleMap<APISession>, APIHandleMap<APITransaction>, APIHandleMap<APIServer>, APIHandleMap<APICursor>,
               APIHandleMap<APIService>, APIHandleMap<APIDBObject>, APIHandleMap<APICursorProperty>,
               APIHandleMap<APICondition>, APIHandleMap<APIBatchDBObject>, APIHandleMap<APISignal>>
        itsMaps;
};

// The process-wide manager; null before the binding's manager is built and after it is gone.
APIManager* GetAPIManager();
