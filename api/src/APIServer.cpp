/*
 * Keeps the sessions opened on one server connection and answers questions about its databases,
 * services and transactions. The server holds references to its sessions, while a session knows
 * its server only by handle, so the two do not keep each other alive. AddSession and RemoveSession
 * are called from the session's side; Release closes the list to newcomers, releases what is left
 * and then unregisters. Sessions, service names and value list texts each have a lock of their
 * own.
 */
#include "APIServer.h"

#include <algorithm>

#include "APILog.h"
#include "APIManager.h"
#include "APISession.h"

APIServer::APIServer(const char* prmHostNameP, const char* prmServerNameP)
    : itsHostName(prmHostNameP), itsServerName(prmServerNameP) {}

APIServer::~APIServer() {
    // Still-listed sessions go with the server; the registry cannot hold a server
    // that is being deleted, so there is no handle left to remove.
    ReleaseSessions(true);
}

// The flag is set before the list is emptied: a session that joined earlier is released by the
// loop, one that comes later is refused. keepAlive holds the object in case unregistering drops
// the last other reference.
void APIServer::Release() {
    TCPtr<APIServer> keepAlive(this);
    {
        std::lock_guard<std::mutex> lock(itsSessionLock);
        itsReleased = true;
    }
    ReleaseAllSessions();
    UnregisterSelf();
}

void APIServer::ReleaseAllSessions() { ReleaseSessions(true); }

void APIServer::ReleaseSessions(bool prmLogForgotten) {
    size_t remaining;
    {
        std::lock_guard<std::mutex> lock(itsSessionLock);
        remaining = allocatedSessionV.size();
    }
    if (prmLogForgotten && remaining > 0)
        APILogForgottenChildren("***SERVER_ForgotToReleaseSessions", handle, "allocatedSessionV.size()", remaining);
    // Each session is taken off the list before it is released, so the loop ends
    // whether or not the session's release finds this server again.
    for (;;) {
        TCPtr<APISession> session;
        {
            std::lock_guard<std::mutex> lock(itsSessionLock);
            if (allocatedSessionV.empty()) break;
            session = std::move(allocatedSessionV.front());
            allocatedSessionV.erase(allocatedSessionV.begin());
        }
        // Called without itsSessionLock, because the session's release can come back through
        // RemoveSession, which takes that lock.
        session->Release();
    }
}

bool APIServer::AddSession(const TCPtr<APISession>& prmSession) {
    std::lock_guard<std::mutex> lock(itsSessionLock);
    if (itsReleased) return false;
    allocatedSessionV.push_back(prmSession);
    return true;
}

void APIServer::RemoveSession(const APISession* prmSessionP) {
    TCPtr<APISession> removed;
    {
        std::lock_guard<std::mutex> lock(itsSessionLock);
        auto it = std::find_if(allocatedSessionV.begin(), allocatedSessionV.end(),
                               [prmSessionP](const TCPtr<APISession>& prmEntry) {
                                   return prmEntry.Get() == prmSessionP;
                               });
        if (it == allocatedSessionV.end()) return;
        removed = std::move(*it);
        allocatedSessionV.erase(it);
    }
    // The session may be deleted here, after the list's lock is gone.
}

size_t APIServer::GetSessionCount() const {
    std::lock_guard<std::mutex> lock(itsSessionLock);
    return allocatedSessionV.size();
}

bool APIServer::HasOtherConnection() const {
    for (const auto& entry : Snapshot()) {
        const APIServer* otherP = entry.second.Get();
        // Another registered object with the same host and server name counts; this object itself
        // is skipped.
        if (otherP != this && otherP->itsHostName.Equals(itsHostName) && otherP->itsServerName.Equals(itsServerName))
            return true;
    }
    return false;
}

const char** APIServer::GetAvailableDatabases(int32_t& prmCountOut) {
    std::vector<TCString> names;
    LoadDatabaseNames(names);
    return itsDatabaseLists.HandOut(std::move(names), prmCountOut);
}

const char** APIServer::GetAvailableServices(int32_t& prmCountOut, bool prmNonPrivateOnly) {
    bool loaded;
    {
        std::lock_guard<std::mutex> lock(itsServiceNamesLock);
        loaded = !itsAllServiceNamesV.empty() || !itsPublicServiceNamesV.empty();
    }
    std::vector<TCString> all;
    std::vector<TCString> publicOnly;
    // Read without the lock: the remote call may run callbacks that come back here.
    if (!loaded) LoadServiceNames(all, publicOnly);
    std::vector<TCString> names;
    {
        std::lock_guard<std::mutex> lock(itsServiceNamesLock);
        // Tested again: another thread may have filled the lists during the load, and if they were
        // loaded before, the empty local lists must not replace them. While both lists stay empty,
        // the next call loads again.
        if (itsAllServiceNamesV.empty() && itsPublicServiceNamesV.empty()) {
            itsAllServiceNamesV = std::move(all);
            itsPublicServiceNamesV = std::move(publicOnly);
        }
        names = prmNonPrivateOnly ? itsPublicServiceNamesV : itsAllServiceNamesV;
    }
    return itsServiceLists.HandOut(std::move(names), prmCountOut);
}

const char** APIServer::GetAvailableTransactions(int32_t& prmCountOut, const char* prmDBNameP, bool prmVersionsOnly) {
    std::vector<TCString> names;
    LoadTransactionNames(names, prmDBNameP, prmVersionsOnly);
    return itsTransactionLists.HandOut(std::move(names), prmCountOut);
}

const TCString& APIServer::GetValueListText(int32_t prmListId, int32_t prmSequence, const char* prmLanguageP) {
    // One text per thread: the returned reference keeps its value until the same thread asks
    // again. It is emptied first so that a miss does not return the previous answer.
    thread_local TCString text;
    text = "";
    std::lock_guard<std::mutex> lock(itsCacheLock);
    auto it = itsValueListTexts.find({prmListId, prmSequence, prmLanguageP != nullptr ? prmLanguageP : ""});
    if (it != itsValueListTexts.end()) text = it->second;
    return text;
}

void APIServer::CacheValueListText(int32_t prmListId, int32_t prmSequence, const char* prmLanguageP,
                                   const char* prmTextP) {
    if (prmTextP == nullptr || *prmTextP == '\0') return;
    std::lock_guard<std::mutex> lock(itsCacheLock);
    // emplace keeps a text already stored under the same list, sequence and language. A null
    // language counts as the empty one, as in the lookup.
    itsValueListTexts.emplace(std::make_tuple(prmListId, prmSequence, std::string(prmLanguageP ? prmLanguageP : "")),
                              TCString(prmTextP));
}
