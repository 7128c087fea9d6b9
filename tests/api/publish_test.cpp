// An object becomes visible only once it is whole and held by its creator, and only
// while its owner still takes it: a creation whose owner is released between the
// making of the object and its publication fails cleanly, leaving nothing filed.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "APIFakes.h"
#include "APIResultCodes.h"

namespace {

// A connected server, an open session and its root, counted from before they were made.
class OwnedFixture : public ::testing::Test {
public:
    void SetUp() override {
        liveBefore = theLiveFakes.load();
        server = Connect();
        session = OpenSession(server);
        root = RootOf(session);
    }

    int liveBefore = 0;
    TCPtr<APIServer> server;
    TCPtr<APISession> session;
    TCPtr<FakeTransaction> root;
};

// One kind of creation: what it makes, how its result is read, which owner goes.
struct CreationCase {
    std::string name;
    // Runs the creation; the handle it yields (0: none), and its status where it has one.
    std::function<APIHandle(OwnedFixture&, int32_t&)> create;
    int32_t failedStatus;  // the creation's status when its owner went
    bool releasesServer;   // the owner released is the server (else the session)
};

// Failure messages name the case.
void PrintTo(const CreationCase& prmCase, std::ostream* prmOutP) { *prmOutP << prmCase.name; }

const std::vector<CreationCase>& Cases() {
    static const std::vector<CreationCase> cases = {
        {"Cursor",
         [](OwnedFixture& prmF, int32_t& prmStatusOut) {
             TCPtr<APICursor> cursor = APIManager::NewCursor(TCPtr<APITransaction>(prmF.root.Get()), "T",
                                                             {TCString("a")}, "", 0);
             prmStatusOut = 0;
             return cursor ? cursor->GetHandle() : 0;
         },
         0, false},
        {"DBObject",
         [](OwnedFixture& prmF, int32_t& prmStatusOut) {
             TCPtr<APIDBObject> object;
             prmStatusOut = prmF.root->GetNewObject(object, "T");
             return object ? object->GetHandle() : 0;
         },
         APIResult::kUndefinedError, false},
        {"SubTransaction",
         [](OwnedFixture& prmF, int32_t& prmStatusOut) {
             TCPtr<APITransaction> sub = APIManager::NewTransaction(TCPtr<APITransaction>(prmF.root.Get()), 0, "sub");
             prmStatusOut = prmF.root->GetStartResult();
             return sub ? sub->GetHandle() : 0;
         },
         APIResult::kInvalidHandle, false},
        {"Service",
         [](OwnedFixture& prmF, int32_t& prmStatusOut) {
             TCPtr<APIService> service;
             prmStatusOut = prmF.root->CreateServiceInstance("svc", service);
             return service ? service->GetHandle() : 0;
         },
         APIResult::kInvalidHandle, false},
        {"Signal",
         [](OwnedFixture& prmF, int32_t& prmStatusOut) {
             TCPtr<APISignal> signal;
             const TCPtr<APISession> session = prmF.session;  // held, as the export holds it
             GetAPIManager()->CreateSignal(signal, session, "sig", {}, 10, {});
             prmStatusOut = 0;
             return signal ? signal->GetHandle() : 0;
         },
         0, false},
        {"Session",
         [](OwnedFixture& prmF, int32_t& prmStatusOut) {
             TCPtr<APISession> session = OpenSession(prmF.server);
             prmStatusOut = GetLastSessionError();
             return session ? session->GetHandle() : 0;
         },
         APIResult::kInvalidHandle, true},
    };
    return cases;
}

class OwnerReleasedWhileCreating : public OwnedFixture, public ::testing::WithParamInterface<CreationCase> {
protected:
    void TearDown() override {
        theBeforePublishHook = nullptr;
        if (server) server->Release();
    }
    // Releases the owner the way another thread would between the making and the
    // publication: the server, or the session (whose last reference then goes).
    void ReleaseOwnerBeforePublication() {
        const bool releasesServer = GetParam().releasesServer;
        theBeforePublishHook = [this, releasesServer] {
            theBeforePublishHook = nullptr;
            if (releasesServer) {
                server->Release();
                return;
            }
            session->Release();
            session.Release();
        };
    }
};

}  // namespace

TEST_P(OwnerReleasedWhileCreating, FailsWithItsResultAndLeavesNothingAlive) {
    const CreationCase& creation = GetParam();
    int32_t status = -1;
    ASSERT_NE(creation.create(*this, status), 0u);  // made and published while the owner stays

    ReleaseOwnerBeforePublication();
    EXPECT_EQ(creation.create(*this, status), 0u);
    EXPECT_EQ(status, creation.failedStatus);

    // Nothing the creations made stays filed or alive once the rest is released.
    server->Release();
    server.Release();
    session.Release();
    root.Release();
    EXPECT_EQ(theLiveFakes.load(), liveBefore);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, OwnerReleasedWhileCreating, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CreationCase>& prmInfo) { return prmInfo.param.name; });
