/*
 * Overrides the protected creation hooks of APIManager, so code that works through the base class
 * gets server-backed objects without naming their classes; each hook returns void and hands its
 * product back through the TCPtr reference in its first parameter.
 */
#pragma once
// The process-wide manager of the object model: its factories make the objects
// that reach the server.
#include "APIManager.h"

class APIManager_CORBA : public APIManager {
protected:
    void MakeServer(TCPtr<APIServer>& prmServerOut, const char* prmHostNameP, const char* prmServerNameP) override;
    // The owner comes as a handle, which the APISession_CORBA constructor also takes; that
    // constructor sends nothing, so connecting is left to a later Open.
    void MakeSession(TCPtr<APISession>& prmSessionOut, APIHandle prmServerHdl) override;
    void MakeTransaction(TCPtr<APITransaction>& prmTrnOut, const TCPtr<APITransaction>& prmParent, uint32_t prmFlags,
                         const char* prmNameP) override;
    void MakeCursor(TCPtr<APICursor>& prmCursorOut, const TCPtr<APITransaction>& prmTrn, const char* prmTableNameP,
                    const std::vector<TCString>& prmFieldNames, const char* prmIndexNameP,
                    APIHandle prmSortHdl) override;
    // Takes the transaction by reference, not as a TCPtr, so the caller must already have a live
    // one.
    void MakeService(TCPtr<APIService>& prmServiceOut, APITransaction& prmTrn, const char* prmServiceNameP) override;
    void MakeSignal(TCPtr<APISignal>& prmSignalOut, const TCPtr<APISession>& prmSession, const char* prmSignalNameP,
                    const std::vector<SvcArgVal>& prmArgs, int32_t prmCheckInterval,
                    const TCPtr<APITransaction>& prmVersionTrn) override;
};
