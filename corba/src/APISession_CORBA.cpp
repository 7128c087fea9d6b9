// Sessions: construction with the notification servant, opening on a database,
// closing, and the accessors of the session's references.
#include "APISession_CORBA.h"

#include <unistd.h>

#include <cstring>

#include "APIEvents.h"
#include "APIResultCodes.h"
#include "APIServer_CORBA.h"
#include "APITransaction_CORBA.h"
#include "CorbaFrame.h"
#include "Progress_i.h"
#include "RKSettings.h"
#include "ServerNotif_i.h"
#include "TCLocaleString.h"
#include "TCStringLocale.h"

namespace {

// The last session result when no database answers to the name (or no default database exists).
constexpr int32_t kNoDatabase = APIResult::kInvalidDatabaseName;

// A reference can be missing in two ways, as a null pointer or as an object that says it is null;
// both are tested, the pointer first.
bool IsUsable(const CORBA::Object* prmRef) { return prmRef != nullptr && !prmRef->_isNull(); }

}  // namespace

// Builds the object that receives the server's notifications but opens nothing: Open later hands
// itsNotifAgent to the server as the callback. The servant does the work and the tie object passes
// the calls on to it.
APISession_CORBA::APISession_CORBA(APIHandle prmServerHdl)
    : APISession(prmServerHdl), ServerCallFrame(FrameOf(APIServer::FindByHandle(prmServerHdl).Get())) {
    BeginServerPart();
    itsServantP = new ServerNotif_i(this);
    auto* tieP = new Notif_NotificationAgentServerNotif_i(itsServantP, "", nullptr, 1);
    itsNotifAgent = tieP;
}

APISession_CORBA::~APISession_CORBA() {
    // Notifications that arrive from now on find no session.
    itsServantP->DetachOwner();
    // Comes after DetachOwner, which still needs the servant behind this agent.
    CORBA::release(itsNotifAgent);
    itsNotifAgent = nullptr;
    if (IsValid()) {
        // The session's contents and table references go while the server's session still exists;
        // DestroySession comes after them.
        ReleaseContents();
        itsTableRefs = nullptr;
        try {
            RunFramed([&] {
                if (!IsUsable(itsDatabaseRef.in())) return;
                MarkServerPartEnded();
                itsDatabaseRef->DestroySession(itsSessionRef.in());
            });
        } catch (const RKEvent&) {
            // Without a process-wide callback the failure was reported on standard
            // error; a destructor lets nothing escape.
        }
    }
    // Both references are dropped last, because DestroySession above is called on one and given
    // the other.
    itsSessionRef = static_cast<ObjSrv::Session*>(nullptr);
    itsDatabaseRef = static_cast<ObjSrv::Database*>(nullptr);
}

// Finds the database, creates the session, loads the table descriptions, wraps the root
// transaction and fetches the table references, in that order. A return at any step leaves result
// false and status at the reason, which ends up as the last session error.
bool APISession_CORBA::Open(const char* prmUserP, const char* prmPasswordP, const char* prmDBNameP,
                            const char* prmDBVersionP) {
    bool result = false;
    // The last session result that the open leaves: a failed step never leaves 0.
    int32_t status = APIResult::kUndefinedError;
    const CorbaFailure failure = RunFramed([&] {
        // A null or empty name asks for the server's default database. If there is no manager or
        // no server, the reference stays unusable and the test below reports kNoDatabase.
        if (prmDBNameP != nullptr && *prmDBNameP != '\0') {
            ObjSrv::DatabaseManager_var manager = GetDatabaseManager();
            if (!manager.isNil()) manager->SearchDatabaseName(prmDBNameP, itsDatabaseRef.out());
        } else if (TCPtr<APIServer> server = GetServer()) {
            if (auto* serverP = dynamic_cast<APIServer_CORBA*>(server.Get()))
                serverP->GetDefaultDatabase(itsDatabaseRef);
        }
        if (!IsUsable(itsDatabaseRef.in())) {
            status = kNoDatabase;
            return;
        }

        ObjSrv::CallbackInfo callback;
        // The callback structure releases its reference when it goes out of scope, so it gets a
        // duplicate and itsNotifAgent keeps its own.
        callback.agent = Notif::NotificationAgent::_duplicate(itsNotifAgent);
        callback.flag = 0;
        {
            // The block limits the life of both password objects to the request. The scrambled one
            // has to last until CreateSession returns, since its text is passed by pointer.
            const TCLocaleString password(prmPasswordP != nullptr ? prmPasswordP : "", GetDefaultStringLocale());
            const TCLocaleString scrambled = password.Encipher(RK_PASSWORD_KEY, nullptr);
            // Read by each opening for itself: openings on other servers run at the same time.
            char clientHostName[256] = {};
            // One byte is held back, so a name cut at 255 characters still ends in the zero the
            // array was filled with. If the name cannot be read, an empty one is sent.
            if (gethostname(clientHostName, sizeof clientHostName - 1) != 0) clientHostName[0] = '\0';
            status = itsDatabaseRef->CreateSession(prmUserP, scrambled.CStr(), prmDBVersionP, callback, clientHostName,
                                                   itsSessionRef.out());
        }
        if (!IsUsable(itsSessionRef.in())) {
            // A server that says yes without a session has opened nothing.
            if (status == 0) status = APIResult::kUndefinedError;
            return;
        }
        // CreateSession has set status, normally to 0. It is put back here so that a return from
        // one of the steps below does not look like success.
        status = APIResult::kUndefinedError;
        SetHandle(NextHandle());
        if (!IsValid()) return;

        LoadTableInfo();

        ObjSrv::Transaction_var root;
        root = itsSessionRef->rootTransaction();
        CORBA::String_mgr rootName;
        // Without a usable root transaction the name stays unset, but the wrapper is still made
        // and published.
        if (IsUsable(root.in())) rootName = root->name();
        TCPtr<APITransaction_CORBA> rootTrn(
            new APITransaction_CORBA(*this, APITransaction_CORBA::NextTransactionHandle(), rootName.in()));
        // Set before Publish, so that whoever finds the transaction in the registry finds it with
        // its reference.
        rootTrn->SetTransactionRef(root._retn());
        if (!APITransaction::Publish(rootTrn)) return;
        SetRootTrn(rootTrn);

        // FindTableRef uses a position in itsTableInfoV as an index into this list, so both must
        // name the tables in the same order.
        itsSessionRef->GetTables(itsTableRefs.out());
        status = 0;
        result = true;
    });
    // A request that failed at any step, the search for the database included, fails the open.
    SetLastSessionError(StatusAfter(failure, status));
    return result;
}

// Called by Open inside its frame, so it has none of its own and a failed request ends Open's
// remaining steps too. Entries are appended in the server's order, on which FindTableRef relies.
void APISession_CORBA::LoadTableInfo() {
    rk::idl::Var<ObjSrv::TableDescriptionSeq> tables;
    itsSessionRef->GetTablesInfo(tables.out());
    if (tables.isNil()) return;
    const ObjSrv::TableDescriptionSeq& descriptions = *tables.in();
    itsTableInfoV.reserve(itsTableInfoV.size() + descriptions.length());
    for (CORBA::ULong i = 0; i < descriptions.length(); ++i) {
        const ObjSrv::TableDescription& description = descriptions[i];
        TableInfo table;
        table.name = description.name.in() != nullptr ? description.name.in() : "";
        table.baseClass = description.inheritedTable.in() != nullptr ? description.inheritedTable.in() : "";
        table.visibility = static_cast<int32_t>(description.visibility);
        table.classId = description.classId;
        table.rootAccess = static_cast<int32_t>(description.rootAccess);
        table.versionAccess = static_cast<int32_t>(description.versionAccess);
        // Packs three flags into one number: flag1 and flag4 set without flag2 give 1 | 4 = 5.
        table.classFlags = (description.flag1 ? 1 : 0) | (description.flag2 ? 2 : 0) | (description.flag4 ? 4 : 0);
        table.indexes.reserve(description.indexes.length());
        for (CORBA::ULong k = 0; k < description.indexes.length(); ++k) {
            const ObjSrv::IndexDescription& index = description.indexes[k];
            IndexInfo info;
            // Marks the indexes that come with the table description; LoadFields does not set this
            // on those it adds from fields.
            info.global = true;
            info.name = index.name.in() != nullptr ? index.name.in() : "";
            info.unique = index.unique != 0;
            for (CORBA::ULong f = 0; f < index.fieldNames.length(); ++f) {
                const char* fieldP = index.fieldNames[f];
                info.fieldNames.emplace_back(fieldP != nullptr ? fieldP : "");
            }
            table.indexes.push_back(std::move(info));
        }
        itsTableInfoV.push_back(std::move(table));
    }
}

// The pointer is borrowed from itsTableRefs, so the caller must not release it. Null means an
// unknown table or one without a reference in the list.
ObjSrv::Table* APISession_CORBA::FindTableRef(const char* prmTableNameP) const {
    const int32_t position = FindTable(prmTableNameP);
    // The negative case is tested before the cast to unsigned. With 3 references, position 2
    // passes and position 3 gives null.
    if (position < 0 || itsTableRefs.isNil() || itsTableRefs->length() <= static_cast<CORBA::ULong>(position))
        return nullptr;
    const ObjSrv::TableSeq& refs = *itsTableRefs.in();
    return refs[static_cast<CORBA::ULong>(position)];
}

// Looked up by handle at each call, so the result may be null and callers test it.
TCPtr<APIServer> APISession_CORBA::GetServer() const { return APIServer::FindByHandle(GetServerHandle()); }

// Returns a nil manager if the server is gone or is of another kind; callers test isNil before
// using it. The cast of a null pointer gives null, so no separate test is needed.
ObjSrv::DatabaseManager_var APISession_CORBA::GetDatabaseManager() const {
    TCPtr<APIServer> server = GetServer();
    if (auto* serverP = dynamic_cast<APIServer_CORBA*>(server.Get())) return serverP->GetDatabaseManager();
    return ObjSrv::DatabaseManager_var();
}

// Both conditions concern the calling thread alone: a lock held or a progress delivery running on
// another thread does not make this false.
bool APISession_CORBA::MayWaitForCallbacks() const {
    return !ServerCallLock::HeldByThisThread() && !Progress_i::DeliveringOnThisThread();
}
