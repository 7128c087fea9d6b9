#include <gtest/gtest.h>

#include "APIFakes.h"
#include "platform/HandleKeys.h"

TEST(Registry, TheManagerBuiltAtLoadIsTheProcessWideOne) {
    ASSERT_NE(GetAPIManager(), nullptr);
    FakeManager second;  // a second manager never replaces the first
    EXPECT_NE(GetAPIManager(), &second);
}

TEST(Registry, AddressKindsTakeKeysOfTheAllocator) {
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server);
    TCPtr<FakeCursor> cursor = NewCursor(session->GetRootTrn());
    TCPtr<FakeDBObject> object = NewObject(session->GetRootTrn());
    for (APIHandle handle : {server->GetHandle(), session->GetHandle(), cursor->GetHandle(), object->GetHandle()}) {
        EXPECT_GE(handle, rk::platform::kFirstHandleKey);
        EXPECT_EQ(handle % rk::platform::kHandleKeyStep, 0u);
    }
    server->Release();
}

TEST(Registry, CounterKindsAreLookedUpInTheirOwnMap) {
    TCPtr<APICursorProperty> sort;
    APICursorProperty::Create(sort);
    TCPtr<APIBatchDBObject> batch;
    APIBatchDBObject::Create(batch, 0, "T");
    TCPtr<APICondition> condition;
    APICondition::Create(condition);

    // Counter kinds may share values; each lookup sees its own map only.
    EXPECT_EQ(APICursorProperty::FindByHandle(sort->GetHandle()).Get(), sort.Get());
    EXPECT_FALSE(APICursorProperty::FindByHandle(0));
    EXPECT_FALSE(APIBatchDBObject::FindByHandle(0));
    EXPECT_FALSE(APICondition::FindByHandle(0));
    EXPECT_EQ(APIBatchDBObject::FindByHandle(batch->GetHandle()).Get(), batch.Get());
    EXPECT_EQ(APICondition::FindByHandle(condition->GetHandle()).Get(), condition.Get());
    sort->Release();
    batch->Release();
    condition->Release();
}

TEST(Registry, CounterHandlesIncreaseAndAreNeverReused) {
    TCPtr<APICondition> first;
    APICondition::Create(first);
    const APIHandle firstHdl = first->GetHandle();
    first->Release();
    TCPtr<APICondition> second;
    APICondition::Create(second);
    EXPECT_EQ(second->GetHandle(), firstHdl + 1);
    second->Release();
}

TEST(Registry, LookupFindsOnlyItsOwnKind) {
    // A transaction handle is not a cursor or a session handle.
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server);
    const APIHandle trnHdl = session->GetRootTrn()->GetHandle();
    EXPECT_TRUE(APITransaction::FindByHandle(trnHdl));
    EXPECT_FALSE(APICursor::FindByHandle(trnHdl));
    EXPECT_FALSE(APISession::FindByHandle(trnHdl));
    EXPECT_FALSE(APIServer::FindByHandle(session->GetHandle()));
    server->Release();
}

TEST(Registry, AReleasedHandleMissesWhileTheObjectLivesOn) {
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server);
    TCPtr<FakeDBObject> object = NewObject(session->GetRootTrn());
    const APIHandle objectHdl = object->GetHandle();
    object->Release();
    EXPECT_FALSE(APIDBObject::FindByHandle(objectHdl));
    EXPECT_EQ(object->recordId, 7);  // still alive through our pointer
    object->Release();               // a second release changes nothing
    EXPECT_FALSE(APIDBObject::FindByHandle(objectHdl));
    server->Release();
}

TEST(Registry, TheFirstRegistrationUnderAKeyStays) {
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server);
    TCPtr<FakeDBObject> first = NewObject(session->GetRootTrn(), 1);
    TCPtr<FakeDBObject> second(new FakeDBObject(session->GetRootTrn(), "T", 2));
    second->File(first->GetHandle());
    EXPECT_EQ(APIDBObject::FindByHandle(first->GetHandle()).Get(), first.Get());
    EXPECT_EQ(session->GetRootTrn()->GetObjectCount(), 1u);  // the refused object is not listed either
    server->Release();
}

TEST(Registry, UserDataIsKeptPerObjectAndStartsAtZero) {
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server);
    EXPECT_EQ(session->GetUserData(), 0);
    const intptr_t pointerDatum = reinterpret_cast<intptr_t>(&server);
    session->SetUserData(pointerDatum);
    server->SetUserData(-5);
    EXPECT_EQ(APISession::FindByHandle(session->GetHandle())->GetUserData(), pointerDatum);
    EXPECT_EQ(APIServer::FindByHandle(server->GetHandle())->GetUserData(), -5);
    server->Release();
}

TEST(Registry, TransactionHandlesStepByFour) {
    const APIHandle trnA = APITransaction::NextHandle();
    const APIHandle trnB = APITransaction::NextHandle();
    EXPECT_EQ(trnB, trnA + 4);
    EXPECT_EQ(trnA % 4, 0u);
}

TEST(Registry, FailedCreationsAreNeverRegistered) {
    TCPtr<APIServer> bad = Connect("bad-host");
    EXPECT_EQ(bad->GetHandle(), 0u);
    EXPECT_FALSE(bad->IsValid());
    EXPECT_FALSE(APIServer::FindByHandle(0));
    EXPECT_EQ(GetLastConnectError(), -8);
    TCPtr<APIServer> good = Connect();
    EXPECT_EQ(GetLastConnectError(), -8);  // a successful connect leaves it
    good->Release();
}
