/*
 * Tests the error texts, the routing of events to callbacks, and the stored last results. Callback
 * functions copy what they receive into file-level records, so a test can tell afterwards which
 * callback ran and with what user data. An event is sent either through the process-wide callback
 * or through a session, which may have a callback of its own. The records and the process-wide
 * callback outlive a test, so the fixture resets both.
 */
#include <gtest/gtest.h>

#include "APIFakes.h"

namespace {

struct Received {
    RKEvent* eventP = nullptr;
    intptr_t userData = 0;
    int calls = 0;
};
Received theGlobal;
Received theSessionA;
Received theSessionB;

// The old count is read before the assignment replaces the record, so calls adds up while the
// other two fields show the latest event.
void OnGlobal(RKEvent* prmEventP, intptr_t prmUserData) { theGlobal = {prmEventP, prmUserData, theGlobal.calls + 1}; }
void OnSessionA(RKEvent* prmEventP, intptr_t prmUserData) {
    theSessionA = {prmEventP, prmUserData, theSessionA.calls + 1};
}
void OnSessionB(RKEvent* prmEventP, intptr_t prmUserData) {
    theSessionB = {prmEventP, prmUserData, theSessionB.calls + 1};
}

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        // A callback left in place would stay the process-wide one, because sessions fill that
        // slot only while it is empty.
        SetGlobalEventCallback(nullptr, 0);
        theGlobal = theSessionA = theSessionB = Received{};
    }
    void TearDown() override { SetGlobalEventCallback(nullptr, 0); }
};

}  // namespace

TEST(ErrorCodeText, TheLibrarysOwnTexts) {
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {0, "Successful completition."},
        {-1, "Not implemented."},
        {-2, "Undefined error."},
        {-3, "Invalid handle."},
        {-4, ""},
        {-5, ""},
        {-6, ""},
        {-7, "Incorrect server version. The Client library doesn't match the Server's API."},
        {-8, "Invalid Host or CORBA server name."},
        {-9, "Invalid database name or there is no default database in the server."},
        {-10, "Commit already in progress."},
        {-11, ""},
        {1, ""},
        {1038, ""},
    };
    for (const auto& entry : cases) EXPECT_STREQ(GetErrorCodeText(entry.code), entry.text) << entry.code;
}

TEST_F(Events, WithoutACallbackNothingIsFired) {
    RKEvent event{};
    EXPECT_FALSE(FireGlobalEvent(&event));
    SetGlobalEventCallback(OnGlobal, 9);
    EXPECT_TRUE(FireGlobalEvent(&event));
    EXPECT_EQ(theGlobal.eventP, &event);
    EXPECT_EQ(theGlobal.userData, 9);
    SetGlobalEventCallback(nullptr, 0);
    EXPECT_FALSE(FireGlobalEvent(&event));
    EXPECT_EQ(theGlobal.calls, 1);
}

TEST_F(Events, TheFirstSessionCallbackAlsoBecomesTheProcessWideOne) {
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> a = OpenSession(server);
    TCPtr<APISession> b = OpenSession(server);
    // Session a registers into an empty process-wide slot and fills it; b then finds it taken.
    // FireGlobalEvent therefore reaches OnSessionA with user data 1, and OnSessionB runs only
    // through b's own dispatch.
    a->RegisterEventCallback(OnSessionA, 1);
    b->RegisterEventCallback(OnSessionB, 2);
    RKEvent event{};
    EXPECT_TRUE(FireGlobalEvent(&event));
    EXPECT_EQ(theSessionA.calls, 1);
    EXPECT_EQ(theSessionA.userData, 1);
    EXPECT_EQ(theSessionB.calls, 0);

    EXPECT_TRUE(b->DispatchEvent(&event));
    EXPECT_EQ(theSessionB.calls, 1);
    EXPECT_EQ(theSessionB.userData, 2);
    server->Release();
}

TEST_F(Events, ASessionWithoutACallbackUsesTheProcessWideOneWhileItsServerIsRegistered) {
    SetGlobalEventCallback(OnGlobal, 5);
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server);
    RKEvent event{};
    EXPECT_TRUE(session->DispatchEvent(&event));
    EXPECT_EQ(theGlobal.calls, 1);

    server->Release();
    EXPECT_FALSE(session->DispatchEvent(&event));  // dropped, although a callback is set
    EXPECT_EQ(theGlobal.calls, 1);
}

TEST_F(Events, AlreadySetProcessWideCallbacksAreNotReplacedBySessions) {
    SetGlobalEventCallback(OnGlobal, 5);
    EXPECT_FALSE(SetGlobalEventCallbackIfEmpty(OnSessionA, 1));
    RKEvent event{};
    FireGlobalEvent(&event);
    EXPECT_EQ(theGlobal.calls, 1);
    EXPECT_EQ(theSessionA.calls, 0);
}

TEST(LastResults, KeepTheirValueUntilTheNextWrite) {
    // Clearing the value first proves that the -9 read below comes from this failed open. The open
    // still hands back an object, with handle 0.
    SetLastSessionError(0);
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server, "missing");
    EXPECT_EQ(session->GetHandle(), 0u);
    EXPECT_FALSE(session->IsValid());
    EXPECT_EQ(GetLastSessionError(), -9);

    // 99 is a marker that neither later step writes. The refused creation replaces it with 55, and
    // constructing the next signal replaces that with 0, so a caller must read the error before
    // making another signal.
    SetLastSignalInstanciateError(99);
    TCPtr<APISession> open = OpenSession(server);
    TCPtr<APISignal> signal;
    GetAPIManager()->CreateSignal(signal, open, "refused", {}, 1, {});
    EXPECT_EQ(signal->GetHandle(), 0u);
    EXPECT_EQ(GetLastSignalInstanciateError(), 55);
    FakeSignal wrapper(*open, 12);  // making any signal object resets it
    EXPECT_EQ(GetLastSignalInstanciateError(), 0);
    server->Release();
}
