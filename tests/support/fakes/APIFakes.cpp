/*
 * Makes the fakes and picks success or failure from the name passed in. Apart from sessions, which
 * get their handle and root transaction in Open, a maker constructs the object, gives it a handle
 * or an error code, puts it in the caller's pointer and runs the shared hook. The shortcut
 * functions build on this and cast results back to the fake types where a test scripts them. The
 * call log helper at the end stands alone, with its own temporary file.
 */
#include "APIFakes.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "APILog.h"
#include "APIResultCodes.h"

std::atomic<int> theLiveFakes{0};
// One hook for the whole process: it stays set until replaced, so a test that sets it has to clear
// it again. It has no lock of its own, so set it while no other thread is making fakes.
std::function<void()> theBeforePublishHook;

namespace {

// A hook that makes fakes itself is entered again from inside, so it must stop its own recursion.
void BeforePublish() {
    if (theBeforePublishHook) theBeforePublishHook();
}

}  // namespace

bool FakeSession::Open(const char*, const char*, const char* prmDBNameP, const char*) {
    // The null check comes first because a std::string must not be built from null; a null name
    // therefore opens normally.
    if (prmDBNameP != nullptr && std::string(prmDBNameP) == "missing") {
        SetLastSessionError(-9);
        return false;
    }
    SetLastSessionError(0);
    handle = NextHandle();
    // The root takes its handle in the constructor, whereas sub-transactions get theirs later
    // through Start.
    TCPtr<FakeTransaction> root(new FakeTransaction(*this, APITransaction::NextHandle()));
    if (!APITransaction::Publish(root)) return false;
    SetRootTrn(TCPtr<APITransaction>(root.Get()));
    BeforePublish();
    return true;
}

int32_t FakeTransaction::GetNewObject(TCPtr<APIDBObject>& prmObjectOut, const char* prmTableNameP) {
    TCPtr<FakeDBObject> object(new FakeDBObject(TCPtr<APITransaction>(this), prmTableNameP, -1));
    object->Made(APIDBObject::NextHandle());
    BeforePublish();
    // The caller's pointer is emptied before publishing, so a failed publish cannot leave an
    // earlier object there beside the error code.
    prmObjectOut.Release();
    if (!APIDBObject::Publish(object)) return APIResult::kUndefinedError;
    prmObjectOut = object.Get();
    return 0;
}

int32_t FakeTransaction::GetObject(TCPtr<APIDBObject>& prmObjectOut, int32_t prmRecordId) {
    // Every id is found: asking for 7 gives an object with record id 7, in table "T".
    TCPtr<FakeDBObject> object(new FakeDBObject(TCPtr<APITransaction>(this), "T", prmRecordId));
    object->Made(APIDBObject::NextHandle());
    BeforePublish();
    prmObjectOut.Release();
    if (!APIDBObject::Publish(object)) return APIResult::kUndefinedError;
    prmObjectOut = object.Get();
    return 0;
}

void FakeManager::MakeServer(TCPtr<APIServer>& prmServerOut, const char* prmHostNameP, const char* prmServerNameP) {
    TCPtr<FakeServer> server(new FakeServer(prmHostNameP, prmServerNameP));
    if (std::string(prmHostNameP) == "bad-host")
        SetLastConnectError(-8);
    else
        server->Connect(APIServer::NextHandle());
    // Handed out in both cases; after "bad-host" the server just has no handle from Connect.
    prmServerOut = server.Get();
    BeforePublish();
}

void FakeManager::MakeSession(TCPtr<APISession>& prmSessionOut, APIHandle prmServerHdl) {
    prmSessionOut = new FakeSession(prmServerHdl);
}

void FakeManager::MakeTransaction(TCPtr<APITransaction>& prmTrnOut, const TCPtr<APITransaction>& prmParent,
                                  uint32_t prmFlags, const char* prmNameP) {
    TCPtr<FakeTransaction> trn(new FakeTransaction(prmParent, prmFlags, prmNameP));
    if (std::string(prmNameP) == "refuse") {
        trn->SetStartResult(77);
        // The refusal is recorded on the parent as well as on the refused child, which gets no
        // handle. The parent must not be null here.
        prmParent->SetStartResult(77);
    } else {
        trn->Start(APITransaction::NextHandle());
    }
    prmTrnOut = trn.Get();
    BeforePublish();
}

void FakeManager::MakeCursor(TCPtr<APICursor>& prmCursorOut, const TCPtr<APITransaction>& prmTrn,
                             const char* prmTableNameP, const std::vector<TCString>& prmFieldNames,
                             const char* prmIndexNameP, APIHandle prmSortHdl) {
    TCPtr<FakeCursor> cursor(new FakeCursor(prmTrn, prmTableNameP, prmFieldNames, prmIndexNameP, prmSortHdl));
    cursor->Open(APICursor::NextHandle());
    prmCursorOut = cursor.Get();
    BeforePublish();
}

void FakeManager::MakeService(TCPtr<APIService>& prmServiceOut, APITransaction& prmTrn, const char* prmServiceNameP) {
    TCPtr<FakeService> service(new FakeService(prmTrn, prmServiceNameP));
    if (std::string(prmServiceNameP) == "refused")
        service->Refused(1200);
    else
        service->Created(APIService::NextHandle());
    prmServiceOut = service.Get();
    BeforePublish();
}

void FakeManager::MakeSignal(TCPtr<APISignal>& prmSignalOut, const TCPtr<APISession>& prmSession,
                             const char* prmSignalNameP, const std::vector<SvcArgVal>&, int32_t prmCheckInterval,
                             const TCPtr<APITransaction>& prmVersionTrn) {
    TCPtr<FakeSignal> signal(new FakeSignal(prmSession, prmSignalNameP, prmCheckInterval, prmVersionTrn));
    if (std::string(prmSignalNameP) == "refused") {
        SetLastSignalInstanciateError(55);
    } else {
        SetLastSignalInstanciateError(0);
        // Each accepted signal gets the id 500, so tests that need distinct ids call Made or
        // Instantiated themselves.
        signal->Made(500);
    }
    prmSignalOut = signal.Get();
    BeforePublish();
}

TCPtr<APIServer> Connect(const char* prmHostP, const char* prmNameP) {
    return APIManager::NewServer(prmHostP, prmNameP);
}

TCPtr<APISession> OpenSession(const TCPtr<APIServer>& prmServer, const char* prmDBNameP) {
    return APIManager::NewSession(prmServer->GetHandle(), "user", "secret", prmDBNameP, "");
}

TCPtr<FakeTransaction> RootOf(const TCPtr<APISession>& prmSession) {
    // The cast is unchecked, so the session's root must really be a FakeTransaction, as Open makes
    // it.
    return TCPtr<FakeTransaction>(static_cast<FakeTransaction*>(prmSession->GetRootTrn().Get()));
}

TCPtr<FakeTransaction> StartSub(const TCPtr<APITransaction>& prmParent, const char* prmNameP) {
    TCPtr<APITransaction> trn = APIManager::NewTransaction(prmParent, 0, prmNameP);
    return TCPtr<FakeTransaction>(static_cast<FakeTransaction*>(trn.Get()));
}

TCPtr<FakeDBObject> NewObject(const TCPtr<APITransaction>& prmTrn, int32_t prmRecordId) {
    TCPtr<APIDBObject> object;
    // The result code is dropped; on failure the pointer stays empty and so does the one returned.
    prmTrn->GetObject(object, prmRecordId);
    return TCPtr<FakeDBObject>(static_cast<FakeDBObject*>(object.Get()));
}

TCPtr<FakeCursor> NewCursor(const TCPtr<APITransaction>& prmTrn) {
    TCPtr<APICursor> cursor = APIManager::NewCursor(prmTrn, "T", {TCString("a")}, "", 0);
    return TCPtr<FakeCursor>(static_cast<FakeCursor*>(cursor.Get()));
}

ScopedCallLog::ScopedCallLog() {
    // A writable array, because mkstemp replaces the six X characters in place with the unique
    // part of the name.
    char pathTemplate[] = "/tmp/rk_api_log_XXXXXX";
    const int fd = mkstemp(pathTemplate);
    if (fd >= 0) close(fd);
    itsPath = pathTemplate;
    SetAPILogFileName(itsPath.c_str());
}

ScopedCallLog::~ScopedCallLog() {
    // Logging is redirected away before the file is removed, so that later calls are not logged to
    // the deleted path.
    SetAPILogFileName(nullptr);
    unlink(itsPath.c_str());
}

std::string ScopedCallLog::Text() const {
    // Opened afresh on each call, so the text holds what has reached the file by then; an
    // unreadable file gives an empty string.
    std::ifstream file(itsPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> ScopedCallLog::Lines() const {
    std::vector<std::string> lines;
    std::istringstream text(Text());
    // Line ends are dropped and a final one adds no empty entry: "a\nb\n" gives two lines.
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}
