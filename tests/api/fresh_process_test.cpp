// Runs in a process of its own: handle values from the start of a process, and
// the manager's release of everything at unload.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "APIFakes.h"
#include "APILog.h"

TEST(FreshProcess, CountersStartAtTheirFirstValueAndTheManagerReleasesEverythingAtUnload) {
    const int liveBefore = theLiveFakes.load();
    auto* managerP = new FakeManager;
    ASSERT_EQ(GetAPIManager(), managerP);

    TCPtr<APICursorProperty> sort;
    APICursorProperty::Create(sort);
    TCPtr<APICondition> condition;
    APICondition::Create(condition);
    TCPtr<APIBatchDBObject> records;
    APIBatchDBObject::Create(records, 0, "T");
    TCPtr<APIBatchLink> links;
    APIBatchLink::Create(links, 0, "L", "idx", "R", false);
    EXPECT_EQ(sort->GetHandle(), 1u);
    EXPECT_EQ(condition->GetHandle(), 1u);
    EXPECT_EQ(records->GetHandle(), 1u);
    EXPECT_EQ(links->GetHandle(), 2u);  // both kinds of batch share one counter
    // Handle 1 of one kind never finds an object of another kind.
    EXPECT_EQ(APICursorProperty::FindByHandle(1).Get(), sort.Get());
    EXPECT_EQ(APICondition::FindByHandle(1).Get(), condition.Get());
    EXPECT_EQ(APIBatchDBObject::FindByHandle(1).Get(), records.Get());
    EXPECT_FALSE(APISignal::FindByHandle(1));
    EXPECT_FALSE(APITransaction::FindByHandle(1));

    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server);
    EXPECT_EQ(session->GetRootTrn()->GetHandle(), 4u);
    TCPtr<FakeTransaction> sub = StartSub(session->GetRootTrn());
    EXPECT_EQ(sub->GetHandle(), 8u);
    TCPtr<APISignal> signal;
    managerP->CreateSignal(signal, session, "sig", {}, 5, {});
    EXPECT_EQ(signal->GetHandle(), 1u);

    // Leave a second session, cursors, objects and a detached sub-transaction behind.
    TCPtr<APISession> other = OpenSession(server);
    NewCursor(session->GetRootTrn());
    NewObject(TCPtr<APITransaction>(sub.Get()));
    NewObject(other->GetRootTrn());
    sub->Release();

    char pathTemplate[] = "/tmp/rk_api_unload_XXXXXX";
    close(mkstemp(pathTemplate));
    SetAPILogFileName(pathTemplate);
    SetGlobalEventCallback([](RKEvent*, intptr_t) {}, 3);

    sort.Release();
    condition.Release();
    records.Release();
    links.Release();
    server.Release();
    session.Release();
    sub.Release();
    signal.Release();
    other.Release();

    delete managerP;  // as at unload
    EXPECT_EQ(GetAPIManager(), nullptr);
    EXPECT_EQ(theLiveFakes.load(), liveBefore);
    EXPECT_FALSE(HasGlobalEventCallback());

    std::ifstream file(pathTemplate);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("***SERVER_ForgotToReleaseSessions: GetHandle()="), std::string::npos);
    EXPECT_NE(text.str().find(" allocatedSessionV.size()=2"), std::string::npos);
    SetAPILogFileName(nullptr);
    unlink(pathTemplate);
}
