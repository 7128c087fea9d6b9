/*
 * Holds what belongs to a transaction: children by handle, objects and cursors by counted
 * reference, and its error records. One mutex, itsLock, guards these lists, the parent link and
 * the closed flag. The Add methods fill the lists until CloseContents sets the flag;
 * ReleaseContents then drains them, leaving the lock before it releases an entry. A root closes
 * its contents in its own Release, while a child only detaches there and is closed by its parent's
 * draining or by its destructor. Errors go out as plain structs that point into the transaction's
 * own storage.
 */
#include "APITransaction.h"

#include <algorithm>

#include "APICursor.h"
#include "APIDBObject.h"
#include "APILog.h"
#include "APIManager.h"
#include "APIResultCodes.h"
#include "APIService.h"
#include "APISession.h"

// ---- APIError ---------------------------------------------------------------------

APIError::APIError(int32_t prmCode, int16_t prmSeverity, std::vector<TCString> prmArguments, const char* prmTextP)
    : code(prmCode), severity(prmSeverity), arguments(std::move(prmArguments)), text(prmTextP) {}

// Leaves itsExportedArgs empty, since its pointers lead into the other record's strings.
APIError::APIError(const APIError& prmOther)
    : code(prmOther.code), severity(prmOther.severity), arguments(prmOther.arguments), text(prmOther.text) {}

APIError& APIError::operator=(const APIError& prmOther) {
    if (this != &prmOther) {
        code = prmOther.code;
        severity = prmOther.severity;
        arguments = prmOther.arguments;
        text = prmOther.text;
        // These pointers led into the argument strings just replaced; the next Export rebuilds
        // them.
        itsExportedArgs.clear();
    }
    return *this;
}

// Fills the struct with borrowed pointers: they hold only while this record lives and is neither
// assigned to nor exported again. Without arguments args is null and argCount 0; an empty text
// also goes out as null.
void APIError::Export(RKErrorInfo& prmInfoOut) {
    prmInfoOut.errorCode = code;
    prmInfoOut.severity = severity;
    prmInfoOut.argCount = static_cast<int32_t>(arguments.size());
    prmInfoOut.text = nullptr;
    itsExportedArgs.clear();
    for (const TCString& argument : arguments) itsExportedArgs.push_back(argument.CStr());
    prmInfoOut.args = itsExportedArgs.empty() ? nullptr : itsExportedArgs.data();
    if (!text.IsEmpty()) prmInfoOut.text = text.CStr();
}

// ---- Construction and registry ------------------------------------------------------

APITransaction::APITransaction(APISession& prmSession, APIHandle prmHandle)
    : Registered(prmHandle), itsName("ROOT"), itsSessionHdl(prmSession.GetHandle()), itsWithoutParent(true) {}

// A null parent gives session handle 0, yet itsWithoutParent stays false, so Release does not
// treat such a transaction as a root.
APITransaction::APITransaction(const TCPtr<APITransaction>& prmParent, uint32_t prmFlags, const char* prmNameP)
    : itsFlags(prmFlags),
      itsName(prmNameP),
      itsSessionHdl(prmParent ? prmParent->itsSessionHdl : 0),
      itsWithoutParent(false),
      itsParent(prmParent) {}

APITransaction::~APITransaction() {
    // Nobody else holds this object any more: its parent is read without the lock.
    if (itsParent) itsParent->RemoveChild(handle);
    CloseContents();
}

bool APITransaction::JoinOwner() {
    const TCPtr<APITransaction> parent = GetParent();
    // Fails when the parent has already closed its contents; a transaction with no parent has
    // nothing to join and succeeds.
    return !parent || parent->AddChild(handle);
}

void APITransaction::Release() {
    TCPtr<APITransaction> keepAlive(this);
    TCPtr<APITransaction> parent;
    {
        std::lock_guard<std::mutex> lock(itsLock);
        // Moving the link out under the lock lets only one caller detach the child. A second
        // Release finds no parent and, as itsWithoutParent is false for a child, leaves the
        // contents alone.
        parent = std::move(itsParent);
    }
    if (parent)
        parent->RemoveChild(handle);
    else if (itsWithoutParent)
        CloseContents();
    UnregisterSelf();
}

TCPtr<APISession> APITransaction::GetSession() const { return APISession::FindByHandle(itsSessionHdl); }

TCPtr<APITransaction> APITransaction::GetParent() const {
    std::lock_guard<std::mutex> lock(itsLock);
    return itsParent;
}

void APITransaction::CloseContents() {
    {
        std::lock_guard<std::mutex> lock(itsLock);
        // The flag must be set before the draining: an Add that got the lock earlier has its entry
        // drained, and a later one is refused. In the opposite order an entry could slip in after
        // its list was emptied.
        itsContentsClosed = true;
    }
    ReleaseContents();
}

bool APITransaction::AcceptsContents() const {
    // The answer can be out of date once the lock is left, so the Add methods test the flag again
    // themselves.
    std::lock_guard<std::mutex> lock(itsLock);
    return !itsContentsClosed;
}

void APITransaction::ReleaseContents() {
    // 1. Services created in this transaction leave the registry.
    if (handle != 0) {
        // Keeps the unregistered services referenced until the scan is over.
        std::vector<TCPtr<APIService>> removed;
        for (const auto& entry : APIService::Snapshot()) {
            if (entry.second->GetTransactionHandle() == handle)
                removed.push_back(APIService::Unregister(entry.first, entry.second.Get()));
        }
    }

    // 2. Sub-transactions.
    const size_t children = GetChildCount();
    // The count serves only the log. The loop tests the list itself under the lock, as it may have
    // changed since.
    if (children > 0) APILogForgottenChildren("***TRN_ForgotToReleaseSubTrn", handle, "itsChildV.size()", children);
    for (;;) {
        APIHandle childHdl;
        {
            std::lock_guard<std::mutex> lock(itsLock);
            if (itsChildV.empty()) break;
            childHdl = itsChildV.front();
            // The handle is taken off and the lock left before the child is released, because its
            // Release calls RemoveChild here, which locks the same non-recursive mutex. That call
            // then finds nothing to remove.
            itsChildV.erase(itsChildV.begin());
        }
        // A child detached here takes what it holds with it: its own children
        // hold it alive, so its destructor alone would never release them.
        if (TCPtr<APITransaction> child = FindByHandle(childHdl)) {
            // This recurses down the tree: with root, A under it and B under A, closing the root
            // releases A, and closing A releases B.
            child->Release();
            child->CloseContents();
        }
    }

    // 3. The exported errors.
    {
        std::lock_guard<std::mutex> lock(itsLock);
        FreeExportedErrors();
    }

    // 4. Objects.
    const size_t objects = GetObjectCount();
    if (objects > 0)
        APILogForgottenChildren("***TRN_ForgotToReleaseObjects", handle, "itsAllocatedObjectsV.size()", objects);
    for (;;) {
        TCPtr<APIDBObject> object;
        {
            std::lock_guard<std::mutex> lock(itsLock);
            if (itsAllocatedObjectsV.empty()) break;
            // The local reference keeps the object alive once its entry is erased, and Release
            // runs without the lock, so that it can call RemoveObject.
            object = std::move(itsAllocatedObjectsV.front());
            itsAllocatedObjectsV.erase(itsAllocatedObjectsV.begin());
        }
        object->Release();
    }

    // 5. Cursors.
    const size_t cursors = GetCursorCount();
    if (cursors > 0)
        APILogForgottenChildren("***TRN_ForgotToReleaseCursors", handle, "itsAllocatedCursorsV.size()", cursors);
    for (;;) {
        TCPtr<APICursor> cursor;
        {
            std::lock_guard<std::mutex> lock(itsLock);
            if (itsAllocatedCursorsV.empty()) break;
            cursor = std::move(itsAllocatedCursorsV.front());
            itsAllocatedCursorsV.erase(itsAllocatedCursorsV.begin());
        }
        cursor->Release();
    }
}

// ---- Lists --------------------------------------------------------------------------

bool APITransaction::AddChild(APIHandle prmChildHdl) {
    std::lock_guard<std::mutex> lock(itsLock);
    // Tested under the same lock as the insertion, so closing cannot fall between the two.
    if (itsContentsClosed) return false;
    // Only the handle is kept: the child holds a counted reference to its parent, and one in
    // return would form a cycle that keeps both alive.
    itsChildV.push_back(prmChildHdl);
    return true;
}

void APITransaction::RemoveChild(APIHandle prmChildHdl) {
    std::lock_guard<std::mutex> lock(itsLock);
    auto it = std::find(itsChildV.begin(), itsChildV.end(), prmChildHdl);
    if (it != itsChildV.end()) itsChildV.erase(it);
}

bool APITransaction::AddObject(const TCPtr<APIDBObject>& prmObject) {
    std::lock_guard<std::mutex> lock(itsLock);
    if (itsContentsClosed) return false;
    itsAllocatedObjectsV.push_back(prmObject);
    return true;
}

void APITransaction::RemoveObject(const APIDBObject* prmObjectP) {
    // Declared ahead of the lock because locals are destroyed in reverse order.
    TCPtr<APIDBObject> removed;  // dropped after the lock is left
    std::lock_guard<std::mutex> lock(itsLock);
    auto it = std::find_if(itsAllocatedObjectsV.begin(), itsAllocatedObjectsV.end(),
                           [prmObjectP](const TCPtr<APIDBObject>& prmEntry) { return prmEntry.Get() == prmObjectP; });
    if (it == itsAllocatedObjectsV.end()) return;
    // Moved out first, as erasing a filled entry would drop its reference under the lock.
    removed = std::move(*it);
    itsAllocatedObjectsV.erase(it);
}

bool APITransaction::AddCursor(const TCPtr<APICursor>& prmCursor) {
    std::lock_guard<std::mutex> lock(itsLock);
    if (itsContentsClosed) return false;
    itsAllocatedCursorsV.push_back(prmCursor);
    return true;
}

void APITransaction::RemoveCursor(const APICursor* prmCursorP) {
    TCPtr<APICursor> removed;  // dropped after the lock is left
    std::lock_guard<std::mutex> lock(itsLock);
    auto it = std::find_if(itsAllocatedCursorsV.begin(), itsAllocatedCursorsV.end(),
                           [prmCursorP](const TCPtr<APICursor>& prmEntry) { return prmEntry.Get() == prmCursorP; });
    if (it == itsAllocatedCursorsV.end()) return;
    removed = std::move(*it);
    itsAllocatedCursorsV.erase(it);
}

size_t APITransaction::GetChildCount() const {
    std::lock_guard<std::mutex> lock(itsLock);
    return itsChildV.size();
}

size_t APITransaction::GetObjectCount() const {
    std::lock_guard<std::mutex> lock(itsLock);
    return itsAllocatedObjectsV.size();
}

size_t APITransaction::GetCursorCount() const {
    std::lock_guard<std::mutex> lock(itsLock);
    return itsAllocatedCursorsV.size();
}

// ---- Errors, scripts, services ----------------------------------------------------------

void APITransaction::FreeExportedErrors() { itsExportedErrors.clear(); }

void APITransaction::SetErrors(std::vector<APIError> prmErrors) {
    std::lock_guard<std::mutex> lock(itsLock);
    FreeExportedErrors();  // it points into the records being replaced
    itsErrors = std::move(prmErrors);
}

std::vector<APIError> APITransaction::GetErrors() const {
    std::lock_guard<std::mutex> lock(itsLock);
    return itsErrors;
}

// Returns an array owned by the transaction, valid until the next GetLastErrors or SetErrors; with
// no errors it is null and the count 0. Errors are loaded afresh only if the caller allows it and
// the commit is not done; otherwise the stored ones are exported.
RKErrorInfo* APITransaction::GetLastErrors(int32_t& prmCountOut, bool prmCachedOnly) {
    {
        std::lock_guard<std::mutex> lock(itsLock);
        FreeExportedErrors();
    }
    // Called without the lock, which SetErrors takes for itself.
    if (!prmCachedOnly && !IsCommitDone()) LoadErrors();
    std::lock_guard<std::mutex> lock(itsLock);
    // Sized before the export, so the array does not move while it is filled.
    itsExportedErrors.resize(itsErrors.size());
    for (size_t i = 0; i < itsErrors.size(); ++i) itsErrors[i].Export(itsExportedErrors[i]);
    prmCountOut = static_cast<int32_t>(itsExportedErrors.size());
    return itsExportedErrors.empty() ? nullptr : itsExportedErrors.data();
}

const char* APITransaction::ExecuteScriptText(const char* prmScriptP) {
    // Keeps the text alive after the return: the pointer holds until this thread's next call, on
    // whichever transaction.
    thread_local TCString result;
    result = ExecuteScript(prmScriptP);
    return result.CStr();
}

// Returns 0 only for a service that has a handle. Otherwise prmServiceOut comes back empty and the
// code tells why: kInvalidHandle if the manager left no service, the service's own create result
// if it got no handle, -2 if there is no manager.
int32_t APITransaction::CreateServiceInstance(const char* prmServiceNameP, TCPtr<APIService>& prmServiceOut) {
    prmServiceOut.Release();
    APIManager* managerP = GetAPIManager();
    if (managerP != nullptr) managerP->CreateService(prmServiceOut, *this, prmServiceNameP);
    if (prmServiceOut && prmServiceOut->GetHandle() != 0) return 0;
    // Made, but this transaction's contents were closed meanwhile: as for an ended transaction.
    if (!prmServiceOut && managerP != nullptr) return APIResult::kInvalidHandle;
    // Read before the release below, which may destroy the service.
    const int32_t result = prmServiceOut ? prmServiceOut->GetCreateResult() : -2;
    prmServiceOut.Release();
    return result;
}
