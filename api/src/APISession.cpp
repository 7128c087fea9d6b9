/*
 * Runs one database session: it passes events to the application, owns the root transaction,
 * tracks the session's signals and caches what was loaded about tables, fields and signal types.
 * itsLock guards the lifetime flags, the callback state, the root transaction and the signal list;
 * itsSchemaLock guards the lazily filled schema caches. The Load calls run with neither lock held,
 * so a result is stored only after a second test, and the first one stored wins. Release ends the
 * session in a fixed order: no new signals, no new events, running callbacks finished, then the
 * contents.
 */
#include "APISession.h"

#include <strings.h>

#include <algorithm>

#include "APIEvents.h"
#include "APILog.h"
#include "APIManager.h"
#include "APIRecords.h"
#include "APIServer.h"
#include "APISignal.h"
#include "APITransaction.h"

namespace {

// The sessions whose callbacks run on this thread, once per call in progress.
thread_local std::vector<const APISession*> tSessionsInCallback;

// Null and empty names are equal here, so a null table name matches only an entry whose name is
// empty.
bool SameNameIgnoringCase(const char* prmAP, const char* prmBP) {
    return strcasecmp(prmAP != nullptr ? prmAP : "", prmBP != nullptr ? prmBP : "") == 0;
}

}  // namespace

// ---- TableInfo ------------------------------------------------------------------

APISession::TableInfo::TableInfo(const TableInfo& prmOther)
    : name(prmOther.name),
      baseClass(prmOther.baseClass),
      visibility(prmOther.visibility),
      classId(prmOther.classId),
      rootAccess(prmOther.rootAccess),
      versionAccess(prmOther.versionAccess),
      indexes(prmOther.indexes),
      classFlags(prmOther.classFlags) {
    // defaultValues holds owning raw pointers. Each record is copied, since sharing the pointer
    // would make two destructors free it.
    for (const auto& entry : prmOther.defaultValues)
        defaultValues.emplace(entry.first, APICopyRecordField(*entry.second));
}

APISession::TableInfo::TableInfo(TableInfo&& prmOther) noexcept
    : name(std::move(prmOther.name)),
      baseClass(std::move(prmOther.baseClass)),
      visibility(prmOther.visibility),
      classId(prmOther.classId),
      rootAccess(prmOther.rootAccess),
      versionAccess(prmOther.versionAccess),
      indexes(std::move(prmOther.indexes)),
      classFlags(prmOther.classFlags),
      defaultValues(std::move(prmOther.defaultValues)) {
    // The records now belong to this object. The source map is emptied explicitly, because its
    // destructor frees whatever it still lists.
    prmOther.defaultValues.clear();
}

APISession::TableInfo& APISession::TableInfo::operator=(const TableInfo& prmOther) {
    if (this != &prmOther) {
        // The copy is made in full before anything here changes, so a failed allocation leaves the
        // target as it was. The move then frees the old default values.
        TableInfo copy(prmOther);
        *this = std::move(copy);
    }
    return *this;
}

APISession::TableInfo& APISession::TableInfo::operator=(TableInfo&& prmOther) noexcept {
    if (this != &prmOther) {
        // The own records are freed before the map is overwritten; afterwards nothing would point
        // to them any more. The self-assignment test keeps this from freeing the values about to
        // be taken.
        FreeDefaultValues();
        name = std::move(prmOther.name);
        baseClass = std::move(prmOther.baseClass);
        visibility = prmOther.visibility;
        classId = prmOther.classId;
        rootAccess = prmOther.rootAccess;
        versionAccess = prmOther.versionAccess;
        indexes = std::move(prmOther.indexes);
        classFlags = prmOther.classFlags;
        defaultValues = std::move(prmOther.defaultValues);
        prmOther.defaultValues.clear();
    }
    return *this;
}

APISession::TableInfo::~TableInfo() { FreeDefaultValues(); }

// Emptying the map after freeing its records lets this run again harmlessly, as it does when the
// destructor follows a move.
void APISession::TableInfo::FreeDefaultValues() noexcept {
    for (auto& entry : defaultValues) APIFreeRecordField(entry.second);
    defaultValues.clear();
}

// The first value for a field stays and later ones are ignored. GetFieldDefaultValue hands out the
// stored pointer, so replacing a record would leave callers with freed memory.
void APISession::TableInfo::SetDefaultValue(const char* prmFieldNameP, const RecordField& prmValue) {
    TCString fieldName(prmFieldNameP);
    if (defaultValues.count(fieldName) != 0) return;
    defaultValues.emplace(std::move(fieldName), APICopyRecordField(prmValue));
}

// ---- Lifetime -------------------------------------------------------------------

APISession::APISession(APIHandle prmServerHdl) : itsServerHdl(prmServerHdl) {}

// Covers a session that is deleted without Release. After a Release the root transaction and the
// signal list are already empty, so nothing is released twice.
APISession::~APISession() { ReleaseContents(); }

// The server's list takes a reference to this session. The answer is false when the server's
// handle no longer leads to a server or when that server has begun its own release.
bool APISession::JoinOwner() {
    const TCPtr<APIServer> server = APIServer::FindByHandle(itsServerHdl);
    return server && server->AddSession(TCPtr<APISession>(this));
}

// Unregistering and leaving the server's list each may drop a reference, so keepAlive must hold
// the object until the end. Callbacks are waited for before the contents go, because a running
// callback may still use the root transaction or a signal.
void APISession::Release() {
    TCPtr<APISession> keepAlive(this);
    {
        std::lock_guard<std::mutex> lock(itsLock);
        itsReleased = true;  // no more signals join
    }
    UnregisterSelf();
    StopEventsAndWaitForCallbacks();
    if (TCPtr<APIServer> server = APIServer::FindByHandle(itsServerHdl)) server->RemoveSession(this);
    // The root transaction and the signals go now, not with the last reference: a
    // call still under way on another thread must not keep them usable.
    ReleaseContents();
}

void APISession::ReleaseContents() {
    TCPtr<APITransaction> root;
    {
        std::lock_guard<std::mutex> lock(itsLock);
        // The root is taken out under the lock but released outside it, so whatever its release
        // does can call back into this session without a deadlock. A second call finds no root and
        // skips the step.
        root = std::move(itsRootTrn);
        itsRootTrn.Release();
    }
    if (root) root->Release();
    root.Release();

    size_t remaining;
    {
        std::lock_guard<std::mutex> lock(itsLock);
        remaining = itsInstanciatedSignalsV.size();
    }
    if (remaining > 0)
        APILogForgottenChildren("***Session_ForgotToReleaseSignals", handle, "itsInstanciatedSignalsV.size()",
                                remaining);
    // Each handle leaves the list before its signal is released, so the loop ends even if the
    // signal never calls RemoveSignalHandle. The list holds handles, not references: a signal that
    // is already gone is simply not found.
    for (;;) {
        APIHandle signalHdl;
        {
            std::lock_guard<std::mutex> lock(itsLock);
            if (itsInstanciatedSignalsV.empty()) break;
            signalHdl = itsInstanciatedSignalsV.front();
            itsInstanciatedSignalsV.erase(itsInstanciatedSignalsV.begin());
        }
        if (TCPtr<APISignal> signal = APISignal::FindByHandle(signalHdl)) signal->Release();
    }
}

TCPtr<APITransaction> APISession::GetRootTrn() const {
    std::lock_guard<std::mutex> lock(itsLock);
    return itsRootTrn;
}

void APISession::SetRootTrn(const TCPtr<APITransaction>& prmRootTrn) {
    TCPtr<APITransaction> old;
    std::lock_guard<std::mutex> lock(itsLock);
    old = std::move(itsRootTrn);
    itsRootTrn = prmRootTrn;
    // "old" goes after the lock is left (declared before the guard).
}

// ---- Events ---------------------------------------------------------------------

void APISession::RegisterEventCallback(RKEventCallback prmCallback, intptr_t prmUserData) {
    {
        // The callback and its user data change together under the lock. DispatchEvent reads both
        // under the same lock and so never pairs a new callback with old data.
        std::lock_guard<std::mutex> lock(itsLock);
        itsEventCallback = APIEventCallback(prmCallback);
        itsEventUserData = prmUserData;
    }
    SetGlobalEventCallbackIfEmpty(prmCallback, prmUserData);
}

void APISession::StopEventsAndWaitForCallbacks() {
    // Once Release has returned, the application may free what its callback uses:
    // callbacks of this session running on other threads end first. Those running
    // on this thread (a callback that releases its own session) are not waited for.
    const auto own = std::count(tSessionsInCallback.begin(), tSessionsInCallback.end(), this);
    std::unique_lock<std::mutex> lock(itsLock);
    // Set before the early return below, so new events are refused even where waiting is not
    // possible.
    itsEventsStopped = true;
    if (!MayWaitForCallbacks()) return;
    // The wait gives up the lock, which the returning callbacks need to lower the counter. With
    // three callbacks running, one of them on this thread, it ends when the count has dropped from
    // 3 to 1; waiting for 0 would make this thread wait for itself.
    itsCallbackReturned.wait(lock, [&] { return itsCallbacksRunning <= own; });
}

// Offers the event to the session's own callback first and to the global one only if the session
// has none. False means that the session has stopped its events, that its server is no longer
// registered, or that FireGlobalEvent said so.
bool APISession::DispatchEvent(RKEvent* prmEventP) {
    APIEventCallback callback{nullptr};
    intptr_t userData;
    {
        std::lock_guard<std::mutex> lock(itsLock);
        if (itsEventsStopped) return false;
        callback = itsEventCallback;
        userData = itsEventUserData;
        // Counted under the same lock as the test of itsEventsStopped: a release on another thread
        // either stops this event above or sees it in the counter and waits.
        ++itsCallbacksRunning;
    }
    // Undoes the bookkeeping on every way out of the function, an exception included. A missed
    // decrement would leave StopEventsAndWaitForCallbacks waiting forever.
    struct CallbackScope {
        APISession* sessionP;
        explicit CallbackScope(APISession* prmSessionP) : sessionP(prmSessionP) {
            tSessionsInCallback.push_back(prmSessionP);
        }
        ~CallbackScope() {
            tSessionsInCallback.pop_back();
            std::lock_guard<std::mutex> lock(sessionP->itsLock);
            --sessionP->itsCallbacksRunning;
            // Notified with the lock still held, so a waiter cannot go on before the notification
            // is done.
            sessionP->itsCallbackReturned.notify_all();
        }
    } scope(this);
    if (!callback.IsEmpty()) {
        // The lock is not held here, so the callback may call back into the session, even to
        // release it.
        CallApplication("event callback", [&] { callback.Invoke(prmEventP, userData); });
        return true;
    }
    if (APIServer::IsRegistered(itsServerHdl)) return FireGlobalEvent(prmEventP);
    return false;
}

// ---- Signals ----------------------------------------------------------------------

bool APISession::AddSignalHandle(APIHandle prmSignalHdl) {
    std::lock_guard<std::mutex> lock(itsLock);
    // itsReleased is set under this lock before ReleaseContents runs. A signal accepted here is
    // therefore in the list when that loop empties it, and one that comes later is refused.
    if (itsReleased) return false;
    itsInstanciatedSignalsV.push_back(prmSignalHdl);
    return true;
}

void APISession::RemoveSignalHandle(APIHandle prmSignalHdl) {
    std::lock_guard<std::mutex> lock(itsLock);
    auto it = std::find(itsInstanciatedSignalsV.begin(), itsInstanciatedSignalsV.end(), prmSignalHdl);
    if (it != itsInstanciatedSignalsV.end()) itsInstanciatedSignalsV.erase(it);
}

std::vector<APIHandle> APISession::GetSignalHandles() const {
    std::lock_guard<std::mutex> lock(itsLock);
    return itsInstanciatedSignalsV;
}

// The array holds handle numbers cast to the pointer type, not addresses. Zero for
// prmVersionTrnHdl means no filter. The handles are read as a copy, so a signal may end in
// between; it is then left out.
RKSIGNAL_HDLS** APISession::GetInstanciatedSignals(int32_t& prmCountOut, APIHandle prmVersionTrnHdl) {
    LoadInstanciatedSignals();
    std::vector<RKSIGNAL_HDLS*> handles;
    for (APIHandle signalHdl : GetSignalHandles()) {
        TCPtr<APISignal> signal = APISignal::FindByHandle(signalHdl);
        if (!signal) continue;
        if (prmVersionTrnHdl != 0 && signal->GetVersionTrnHandle() != prmVersionTrnHdl) continue;
        handles.push_back(reinterpret_cast<RKSIGNAL_HDLS*>(static_cast<uintptr_t>(signal->GetHandle())));
    }
    return itsSignalHandleArrays.HandOut(std::move(handles), prmCountOut);
}

// ---- Schema caches ----------------------------------------------------------------

int32_t APISession::FindTable(const char* prmTableNameP) const {
    // A linear search that ignores case; with duplicate names the first entry wins. Callers must
    // test for -1 before using the result as an index.
    for (size_t i = 0; i < itsTableInfoV.size(); ++i) {
        if (SameNameIgnoringCase(itsTableInfoV[i].name.CStr(), prmTableNameP)) return static_cast<int32_t>(i);
    }
    return -1;
}

// The result points into itsTableInfoV, so it holds only as long as that vector is not resized or
// reordered.
const APISession::TableInfo* APISession::FindTableInfo(const char* prmTableNameP) const {
    const int32_t position = FindTable(prmTableNameP);
    return position < 0 ? nullptr : &itsTableInfoV[static_cast<size_t>(position)];
}

// Built once from itsTableInfoV and then kept. The entries point into the tables' own names, so a
// table added after the first call does not show up, and the names must not change.
const char** APISession::GetTableNames(int32_t& prmCountOut) {
    std::lock_guard<std::mutex> lock(itsSchemaLock);
    if (!itsHasTableNames) {
        for (const TableInfo& table : itsTableInfoV) itsTableNameArray.push_back(table.name.CStr());
        itsHasTableNames = true;
    }
    prmCountOut = static_cast<int32_t>(itsTableNameArray.size());
    return itsTableNameArray.data();
}

// The cached answer is returned if there is one. Otherwise the names are loaded without the lock,
// and the flag is tested again before storing, because replacing an array already handed out would
// break its callers.
const char** APISession::GetHierTableNames(int32_t& prmCountOut) {
    {
        std::lock_guard<std::mutex> lock(itsSchemaLock);
        if (itsHasHierTableNames) {
            prmCountOut = static_cast<int32_t>(itsHierTableNames.texts.size());
            return itsHierTableNames.texts.data();
        }
    }
    std::vector<TCString> loaded;
    LoadHierTableNames(loaded);
    std::lock_guard<std::mutex> lock(itsSchemaLock);
    if (!itsHasHierTableNames) {
        // The first answer is kept; a thread that asked at the same time drops its own.
        itsHierTableNames.names = std::move(loaded);
        APIBuildArray(itsHierTableNames.texts, itsHierTableNames.names, prmCountOut);
        itsHasHierTableNames = true;
    }
    prmCountOut = static_cast<int32_t>(itsHierTableNames.texts.size());
    return itsHierTableNames.texts.data();
}

// An unknown table and a table without global indexes look the same to the caller: a list with
// count 0.
const char** APISession::GetGlobalIndexes(int32_t& prmCountOut, const char* prmTableNameP) {
    std::vector<TCString> names;
    if (const TableInfo* tableP = FindTableInfo(prmTableNameP)) {
        std::lock_guard<std::mutex> lock(itsSchemaLock);
        for (const IndexInfo& index : tableP->indexes) {
            if (index.global) names.push_back(index.name);
        }
    }
    return itsGlobalIndexLists.HandOut(std::move(names), prmCountOut);
}

std::vector<TCString> APISession::GetIndexFieldNames(const char* prmTableNameP, const char* prmIndexNameP,
                                                     bool prmLongFormat) {
    // The long format is answered with an empty list, before any table is looked up.
    if (prmLongFormat) return {};
    const TableInfo* tableP = FindTableInfo(prmTableNameP);
    if (tableP == nullptr) return {};
    std::lock_guard<std::mutex> lock(itsSchemaLock);
    for (const IndexInfo& index : tableP->indexes) {
        // The names are returned by value, so the caller's copy does not depend on the cache or
        // its lock.
        if (SameNameIgnoringCase(index.name.CStr(), prmIndexNameP)) return index.fieldNames;
    }
    return {};
}

const char** APISession::GetIndexFields(int32_t& prmCountOut, const char* prmTableNameP, const char* prmIndexNameP,
                                        bool prmLongFormat) {
    return itsIndexFieldLists.HandOut(GetIndexFieldNames(prmTableNameP, prmIndexNameP, prmLongFormat), prmCountOut);
}

// An unknown table gives an empty text, not null. The text is a copy kept in itsBaseClassTexts, so
// the pointer does not lead into the table entry.
const char* APISession::GetBaseClass(const char* prmTableNameP) {
    const TableInfo* tableP = FindTableInfo(prmTableNameP);
    return itsBaseClassTexts.Replace(std::make_unique<TCString>(tableP != nullptr ? tableP->baseClass : TCString()))
        .CStr();
}

// An unknown table is not reported as an error but gets a fixed answer: 3 here, 0 for the class
// flags and 1 for both access values.
int32_t APISession::GetClassVisibility(const char* prmTableNameP) const {
    const TableInfo* tableP = FindTableInfo(prmTableNameP);
    return tableP != nullptr ? tableP->visibility : 3;
}

int32_t APISession::GetClassFlags(const char* prmTableNameP) const {
    const TableInfo* tableP = FindTableInfo(prmTableNameP);
    return tableP != nullptr ? tableP->classFlags : 0;
}

int32_t APISession::GetClassRootAccess(const char* prmTableNameP) const {
    const TableInfo* tableP = FindTableInfo(prmTableNameP);
    return tableP != nullptr ? tableP->rootAccess : 1;
}

int32_t APISession::GetClassVersionAccess(const char* prmTableNameP) const {
    const TableInfo* tableP = FindTableInfo(prmTableNameP);
    return tableP != nullptr ? tableP->versionAccess : 1;
}

// Null stands both for an unknown table and for a field without a stored default.
const RecordField* APISession::GetFieldDefaultValue(const char* prmTableNameP, const char* prmFieldNameP) const {
    const TableInfo* tableP = FindTableInfo(prmTableNameP);
    if (tableP == nullptr) return nullptr;
    // A default value, once kept, stays where it is for the session's life.
    std::lock_guard<std::mutex> lock(itsSchemaLock);
    auto it = tableP->defaultValues.find(TCString(prmFieldNameP));
    return it != tableP->defaultValues.end() ? it->second : nullptr;
}

// -1 marks an id that is not loaded yet. The load runs without the lock, and the second test keeps
// the id of a faster thread. If the load itself gives -1, nothing is settled and the next call
// loads again.
int32_t APISession::ClassIdOf(TableInfo& prmTable) {
    {
        std::lock_guard<std::mutex> lock(itsSchemaLock);
        if (prmTable.classId != -1) return prmTable.classId;
    }
    const int32_t loaded = LoadClassID(prmTable.name.CStr());
    std::lock_guard<std::mutex> lock(itsSchemaLock);
    if (prmTable.classId == -1) prmTable.classId = loaded;
    return prmTable.classId;
}

int32_t APISession::GetClassID(const char* prmTableNameP) {
    const int32_t position = FindTable(prmTableNameP);
    // A table outside the list has no entry to keep the id in, so it is loaded on each call.
    if (position < 0) return LoadClassID(prmTableNameP);
    return ClassIdOf(itsTableInfoV[static_cast<size_t>(position)]);
}

// Looks at the tables in order and loads each id still missing until one matches, so the first
// call can cost many loads. Null means that no listed table has the id.
const char* APISession::GetClassName(const int32_t& prmClassId) {
    for (TableInfo& table : itsTableInfoV) {
        if (ClassIdOf(table) == prmClassId) return table.name.CStr();
    }
    return nullptr;
}

const FieldInfo* APISession::GetFields(const char* prmTableNameP, int32_t& prmCountOut) {
    const TCString tableName(prmTableNameP);
    {
        std::lock_guard<std::mutex> lock(itsSchemaLock);
        auto it = itsFieldDescriptions.find(tableName);
        if (it != itsFieldDescriptions.end()) {
            prmCountOut = static_cast<int32_t>(it->second.size());
            return it->second.data();
        }
    }
    std::vector<FieldInfo> fields;
    // A failed load is not cached, so the next call tries again. A table without fields differs
    // from this: it is stored, and later calls answer it from the cache with count 0.
    if (LoadFields(fields, prmTableNameP) != 0) {
        prmCountOut = 0;
        return nullptr;
    }
    // The first description kept stays for the session's life (callers hold it);
    // one loaded at the same time by another thread is dropped.
    std::lock_guard<std::mutex> lock(itsSchemaLock);
    // emplace returns the entry already present if another thread was faster, so both threads hand
    // out the same array.
    auto it = itsFieldDescriptions.emplace(tableName, std::move(fields)).first;
    prmCountOut = static_cast<int32_t>(it->second.size());
    return it->second.data();
}

const int32_t* APISession::GetValueList(int32_t prmListId, int32_t& prmCountOut) {
    std::vector<int32_t> values;
    {
        std::lock_guard<std::mutex> lock(itsSchemaLock);
        auto it = itsValueLists.find(prmListId);
        if (it == itsValueLists.end()) {
            prmCountOut = 0;
            return nullptr;
        }
        // Copied under the lock and handed out after it is left. The caller gets an array separate
        // from the cache; an unknown list gives null.
        values = it->second;
    }
    return itsValueListArrays.HandOut(std::move(values), prmCountOut);
}

// Lists direct children only. If B is based on A and C on B, A yields B alone and B yields C. A
// class without children gives null and count 0.
const char** APISession::GetDescendents(const char* prmTableNameP, int32_t& prmCountOut) {
    std::lock_guard<std::mutex> lock(itsSchemaLock);
    if (!itsHasDescendants) {
        for (const TableInfo& table : itsTableInfoV) {
            if (!table.baseClass.IsEmpty()) itsDescendants[table.baseClass].names.push_back(table.name);
        }
        // The pointer arrays are built only when every name is in place: a later push_back could
        // move the names and leave pointers to the old ones.
        for (auto& entry : itsDescendants) {
            int32_t count = 0;
            APIBuildArray(entry.second.texts, entry.second.names, count);
        }
        itsHasDescendants = true;
    }
    auto it = itsDescendants.find(TCString(prmTableNameP));
    if (it == itsDescendants.end()) {
        prmCountOut = 0;
        return nullptr;
    }
    prmCountOut = static_cast<int32_t>(it->second.texts.size());
    return it->second.texts.data();
}

// Walks up the base classes, ignoring case. With C based on B and B on A, asking for C and A
// compares C, then B, then A, and answers true. A class counts as its own descendant, even one
// that is not in the table list.
bool APISession::IsDescendentOf(const char* prmTableNameP, const char* prmBaseClassP) {
    if (SameNameIgnoringCase(prmTableNameP, prmBaseClassP)) return true;
    // A chain of base classes that runs in a circle ends the walk.
    std::vector<TCString> visited;
    TCString current(prmTableNameP);
    for (;;) {
        const TableInfo* tableP = FindTableInfo(current.CStr());
        if (tableP == nullptr || tableP->baseClass.IsEmpty()) return false;
        if (tableP->baseClass.Equals(prmBaseClassP, true)) return true;
        // With A based on B and B on A, the first round notes A and moves to B; the second finds A
        // among the visited names and answers false. Without this test the walk would never end
        // for a name outside the circle.
        for (const TCString& seen : visited) {
            if (seen.Equals(tableP->baseClass, true)) return false;
        }
        visited.push_back(current);
        current = tableP->baseClass;
    }
}

const std::vector<APISession::SignalInfo>* APISession::SignalTypes() {
    if (!itsHasSignalTypeNames.load(std::memory_order_acquire)) {
        // Asked outside the session's lock; the first complete answer is kept.
        std::vector<SignalInfo> loaded;
        LoadAvailableSignals(loaded);
        if (loaded.empty()) return nullptr;  // asked again next time
        std::lock_guard<std::mutex> lock(itsLock);
        if (!itsHasSignalTypeNames.load(std::memory_order_relaxed)) {
            itsSignalTypesV = std::move(loaded);
            // Filled after the move, so the pointers lead to the names that are kept. The flag is
            // stored last: a thread that sees it set also sees both vectors complete.
            for (const SignalInfo& signal : itsSignalTypesV) itsSignalTypeNameArray.push_back(signal.name.CStr());
            itsHasSignalTypeNames.store(true, std::memory_order_release);
        }
    }
    // Never changed once kept: every thread reads it without a lock.
    return &itsSignalTypesV;
}

// SignalTypes must come first, since it also fills the name array. Both have one entry per type,
// so the count of one serves for the other.
const char** APISession::GetAvailableSignals(int32_t& prmCountOut) {
    const std::vector<SignalInfo>* typesP = SignalTypes();
    prmCountOut = typesP != nullptr ? static_cast<int32_t>(typesP->size()) : 0;
    return typesP != nullptr ? itsSignalTypeNameArray.data() : nullptr;
}

// The count is 0 and the result null in three cases: no signal types could be loaded, the name is
// unknown, or the signal takes no arguments.
const SigArgInfo* APISession::GetSignalArgsInfo(int32_t& prmCountOut, const char* prmSignalNameP) {
    prmCountOut = 0;
    const std::vector<SignalInfo>* typesP = SignalTypes();
    if (typesP == nullptr) return nullptr;
    for (const SignalInfo& signal : *typesP) {
        if (SameNameIgnoringCase(signal.name.CStr(), prmSignalNameP)) {
            prmCountOut = static_cast<int32_t>(signal.arguments.size());
            return signal.arguments.empty() ? nullptr : signal.arguments.data();
        }
    }
    return nullptr;
}

const char** APISession::GetConnectedUsers(bool prmIncludeSelf, bool prmWithHost, int32_t& prmCountOut) {
    std::vector<TCString> entries;
    std::vector<TCString> users;
    std::vector<TCString> hosts;
    if (LoadConnectedUsers(users, hosts, prmIncludeSelf)) {
        for (size_t i = 0; i < users.size(); ++i) {
            // User "ann" on host "pc1" becomes "ann (pc1)". If the host list is shorter than the
            // user list, the entry reads "ann ()". A failed load gives an empty list.
            TCString entry(users[i]);
            if (prmWithHost) {
                entry += " (";
                if (i < hosts.size()) entry += hosts[i];
                entry += ")";
            }
            entries.push_back(std::move(entry));
        }
    }
    return itsConnectedUserLists.HandOut(std::move(entries), prmCountOut);
}
