/*
 * Tests what cursors, objects, services and signals remember from their creation and how they are
 * found through their session or transaction. The fixture supplies a connected server, a session
 * and its root transaction. Tests set fields of the fake classes to steer results, then check them
 * through the API classes. Some answers are worked out at the time of the call, so a changed fake
 * field shows up in an object that already exists.
 */
#include <gtest/gtest.h>

#include "SessionFixture.h"

namespace {

class Objects : public SessionFixture {};

}  // namespace

TEST_F(Objects, WithoutACurrentRecordNoObjectIsMade) {
    TCPtr<FakeCursor> cursor = NewCursor(TCPtr<APITransaction>(root.Get()));
    TCPtr<APIDBObject> object;
    cursor->GetCurrentObjectPtr(object);
    EXPECT_FALSE(object);
    EXPECT_EQ(root->GetObjectCount(), 0u);

    // Filling in the records does not choose one; GotoFirst puts the cursor on 41, and from then
    // on an object can be made.
    cursor->recordIds = {41, 42};
    cursor->GotoFirst();
    cursor->GetCurrentObjectPtr(object);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->GetRecordID(), 41);
    EXPECT_EQ(root->GetObjectCount(), 1u);  // listed by the cursor's transaction
    cursor->GetCurrentObjectPtr(object);    // each call makes a new object
    EXPECT_EQ(root->GetObjectCount(), 2u);
}

TEST_F(Objects, ReadingPastTheLastRecordLeavesTheRecordAlone) {
    TCPtr<FakeCursor> cursor = NewCursor(TCPtr<APITransaction>(root.Get()));
    cursor->recordIds = {1, 2};
    RKRecord record{};
    EXPECT_EQ(cursor->GetNextRecord(record), 0);
    EXPECT_EQ(record.recordId, 1);
    EXPECT_EQ(cursor->GetNextRecord(record), 0);
    // The marker 555 shows whether the failing read writes to the caller's record. The step back
    // then returns record 1, so the failed read left the cursor on record 2; had it moved past the
    // end, the step back would have returned 2.
    record.recordId = 555;
    EXPECT_EQ(cursor->GetNextRecord(record), 1011);
    EXPECT_EQ(record.recordId, 555);
    EXPECT_EQ(cursor->GetPreviousRecord(record), 0);
    EXPECT_EQ(record.recordId, 1);
}

TEST_F(Objects, CursorsAndObjectsKeepWhatTheyWereMadeWith) {
    TCPtr<APICursor> cursor = APIManager::NewCursor(TCPtr<APITransaction>(root.Get()), "Person",
                                                    {TCString("a"), TCString("b")}, "byName", 3);
    EXPECT_STREQ(cursor->GetTableName().CStr(), "Person");
    EXPECT_EQ(cursor->GetFieldNames().size(), 2u);
    EXPECT_STREQ(cursor->GetIndexName().CStr(), "byName");
    EXPECT_EQ(cursor->GetSortHandle(), 3u);
    EXPECT_EQ(cursor->GetTransaction().Get(), root.Get());
    EXPECT_TRUE(cursor->IsValid());

    TCPtr<APIDBObject> object;
    root->GetNewObject(object, "Person");
    EXPECT_STREQ(object->GetObjectTable(), "Person");
    EXPECT_EQ(object->GetCreateResult(), 0);
}

TEST_F(Objects, AServiceWithoutReturnTypeHasNoReturns) {
    TCPtr<APIService> service;
    root->CreateServiceInstance("svc", service);
    // The fake's return type is changed after creation, and the same service then answers
    // differently, so the answer is not fixed when the service is made.
    auto* fakeP = static_cast<FakeService*>(service.Get());
    EXPECT_FALSE(service->IsServiceHasReturns());
    fakeP->returnType = RK_TYPE_STRING;
    EXPECT_TRUE(service->IsServiceHasReturns());
    service->Release();
}

TEST_F(Objects, ASignalWithoutVersionTransactionTakesTheRootTransaction) {
    TCPtr<APISignal> signal;
    GetAPIManager()->CreateSignal(signal, session, "sig", {}, 30, {});
    EXPECT_EQ(signal->GetVersionTrnHandle(), root->GetHandle());
    EXPECT_EQ(signal->GetSessionHandle(), session->GetHandle());
    EXPECT_EQ(signal->GetCheckInterval(), 30);

    // The same call with a sub-transaction as its last argument must take that handle instead of
    // the root's.
    TCPtr<FakeTransaction> sub = StartSub(TCPtr<APITransaction>(root.Get()));
    TCPtr<APISignal> versioned;
    GetAPIManager()->CreateSignal(versioned, session, "sig", {}, 30, TCPtr<APITransaction>(sub.Get()));
    EXPECT_EQ(versioned->GetVersionTrnHandle(), sub->GetHandle());
}

TEST_F(Objects, WrappedInstancesAreFoundPerSession) {
    TCPtr<APISession> other = OpenSession(server);
    // A signal object can exist before it has an instance: its signal ID is 0 and its information
    // is not current until Instantiated gives it one.
    TCPtr<FakeSignal> wrapper(new FakeSignal(*session, 0));
    EXPECT_FALSE(wrapper->IsInfoCurrent());
    EXPECT_EQ(wrapper->GetSignalID(), 0);
    wrapper->Instantiated(900);
    // Both the instance number and the session must match. 900 is unknown to the other session,
    // and 901 is unknown to this one.
    EXPECT_TRUE(APISignal::IsInstanceWrapped(900, *session));
    EXPECT_FALSE(APISignal::IsInstanceWrapped(900, *other));
    EXPECT_FALSE(APISignal::IsInstanceWrapped(901, *session));
}

TEST_F(Objects, InstantiatedSignalsCanBeFilteredByVersionTransaction) {
    TCPtr<APISignal> a;
    TCPtr<APISignal> b;
    GetAPIManager()->CreateSignal(a, session, "a", {}, 1, {});
    TCPtr<FakeSignal> wrapper(new FakeSignal(*session, 0));
    // The fake takes this as its version transaction when refreshed, so the filtered call below
    // matches it only after a refresh.
    wrapper->refreshedVersionTrn = 12345;
    wrapper->Instantiated(3);
    int32_t count = 0;
    // A filter of 0 lists both signals, in the order they were added to the session.
    RKSIGNAL_HDLS** handlesP = session->GetInstanciatedSignals(count, 0);
    ASSERT_EQ(count, 2);
    // The array elements carry handle numbers in pointer form. They are converted back to integers
    // and must not be dereferenced.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(handlesP[0]), a->GetHandle());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(handlesP[1]), wrapper->GetHandle());
    handlesP = session->GetInstanciatedSignals(count, 12345);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(handlesP[0]), wrapper->GetHandle());
    EXPECT_GE(wrapper->refreshes, 1);  // the filter refreshes the signal first
    // Two calls cause two loads, so the list is loaded again on each call and not kept from the
    // first.
    EXPECT_EQ(static_cast<FakeSession*>(session.Get())->instanciatedLoads, 2);
}
