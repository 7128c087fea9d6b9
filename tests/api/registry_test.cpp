/*
 * Checks how API objects get their handles, how they are found by them and when they stop being
 * found. An object is made through the fakes, gets a number from the series of its kind and is
 * filed under it; a release takes it out of the registry, while pointers still held keep the
 * object itself alive. The registry and its series are shared by the whole process, so the tests
 * release what they file. Releasing a server also ends what was opened through it, which is why
 * many tests close with that call alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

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
    // These four kinds draw from one allocator, so the same lower bound and the same step hold for
    // each of them.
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
    // Zero stands for no object, so it must miss in each map even while that map has an entry.
    EXPECT_FALSE(APICursorProperty::FindByHandle(0));
    EXPECT_FALSE(APIBatchDBObject::FindByHandle(0));
    EXPECT_FALSE(APICondition::FindByHandle(0));
    EXPECT_EQ(APIBatchDBObject::FindByHandle(batch->GetHandle()).Get(), batch.Get());
    EXPECT_EQ(APICondition::FindByHandle(condition->GetHandle()).Get(), condition.Get());
    // No server owns these three, so each needs its own release; left filed, they would keep their
    // numbers occupied for later tests.
    sort->Release();
    batch->Release();
    condition->Release();
}

// The next value, or a later one where the next is still held by an object that
// another case left registered (a series that came round skips those).
TEST(Registry, CounterHandlesIncreaseAndAReleasedOneIsNotTheNext) {
    TCPtr<APICondition> first;
    APICondition::Create(first);
    const APIHandle firstHdl = first->GetHandle();
    // Released before the second is made, so its number is free again and still must not be handed
    // out next. If the first had 5, the second gets 6 or more.
    first->Release();
    TCPtr<APICondition> second;
    APICondition::Create(second);
    EXPECT_GT(second->GetHandle(), firstHdl);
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
    // Sessions and servers take their handles from the same key series, so only the separation by
    // kind can make this lookup miss.
    EXPECT_FALSE(APIServer::FindByHandle(session->GetHandle()));
    server->Release();
}

TEST(Registry, AReleasedHandleMissesWhileTheObjectLivesOn) {
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server);
    TCPtr<FakeDBObject> object = NewObject(session->GetRootTrn());
    const APIHandle objectHdl = object->GetHandle();
    // The release removes the registration only. The pointer held here is what keeps the object
    // readable below.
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
    // The second object is built by hand and filed under a key already taken. The filing is
    // refused, so the lookup still yields the first object and the transaction still counts one.
    second->File(first->GetHandle());
    EXPECT_EQ(APIDBObject::FindByHandle(first->GetHandle()).Get(), first.Get());
    EXPECT_EQ(session->GetRootTrn()->GetObjectCount(), 1u);  // the refused object is not listed either
    server->Release();
}

TEST(Registry, UserDataIsKeptPerObjectAndStartsAtZero) {
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server);
    EXPECT_EQ(session->GetUserData(), 0);
    // An address needs the full width of intptr_t, so a datum cut to 32 bits would not compare
    // equal on a 64-bit platform. The -5 below checks that the sign is kept.
    const intptr_t pointerDatum = reinterpret_cast<intptr_t>(&server);
    session->SetUserData(pointerDatum);
    server->SetUserData(-5);
    EXPECT_EQ(APISession::FindByHandle(session->GetHandle())->GetUserData(), pointerDatum);
    EXPECT_EQ(APIServer::FindByHandle(server->GetHandle())->GetUserData(), -5);
    server->Release();
}

TEST(Registry, TransactionHandlesStepByFour) {
    // Both numbers are drawn without filing an object, so the test has nothing to release.
    const APIHandle trnA = APITransaction::NextHandle();
    const APIHandle trnB = APITransaction::NextHandle();
    EXPECT_EQ(trnB, trnA + 4);
    EXPECT_EQ(trnA % 4, 0u);
}

TEST(Registry, FailedCreationsAreNeverRegistered) {
    // A refused connection still yields an object, but one with handle 0 that is not valid.
    // Callers must test for that and not for a null pointer.
    TCPtr<APIServer> bad = Connect("bad-host");
    EXPECT_EQ(bad->GetHandle(), 0u);
    EXPECT_FALSE(bad->IsValid());
    EXPECT_FALSE(APIServer::FindByHandle(0));
    EXPECT_EQ(GetLastConnectError(), -8);
    TCPtr<APIServer> good = Connect();
    // Since success does not reset the error, a caller cannot tell from this value alone whether
    // its latest connect worked.
    EXPECT_EQ(GetLastConnectError(), -8);  // a successful connect leaves it
    good->Release();
}

namespace {

template <class Kind>
void ReleaseByHandle(APIHandle prmHandle) {
    // The pointer keeps the object alive for the length of its own release. A handle that is no
    // longer filed gives null and nothing happens.
    if (TCPtr<Kind> object = Kind::FindByHandle(prmHandle)) object->Release();
}

}  // namespace

// A process that runs for months uses up a series: numbering comes round and skips
// every handle still registered, of any kind of the series, and never gives 0.
TEST(Registry, EverySeriesComesRoundSkippingLiveHandles) {
    using rk::platform::HandleSeries;
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server);
    TCPtr<FakeTransaction> root = RootOf(session);
    struct Case {
        const char* kind;
        HandleSeries series;
        uint32_t first;
        uint32_t step;
        // Makes a registered object of the kind and returns its handle; it stays registered.
        std::function<APIHandle()> make;
        void (*release)(APIHandle);
    };
    const uint32_t key = rk::platform::kFirstHandleKey;
    const uint32_t keyStep = rk::platform::kHandleKeyStep;
    const std::vector<Case> cases = {
        {"server", HandleSeries::Key, key, keyStep, [&] { return Connect()->GetHandle(); },
         &ReleaseByHandle<APIServer>},
        {"session", HandleSeries::Key, key, keyStep, [&] { return OpenSession(server)->GetHandle(); },
         &ReleaseByHandle<APISession>},
        {"cursor", HandleSeries::Key, key, keyStep, [&] { return NewCursor(root)->GetHandle(); },
         &ReleaseByHandle<APICursor>},
        {"object", HandleSeries::Key, key, keyStep, [&] { return NewObject(root)->GetHandle(); },
         &ReleaseByHandle<APIDBObject>},
        {"service", HandleSeries::Key, key, keyStep,
         [&] {
             TCPtr<APIService> service;
             root->CreateServiceInstance("svc", service);
             return service->GetHandle();
         },
         &ReleaseByHandle<APIService>},
        {"transaction", HandleSeries::Transaction, 4, 4, [&] { return StartSub(root)->GetHandle(); },
         &ReleaseByHandle<APITransaction>},
        {"sort", HandleSeries::Sort, 1, 1,
         [&] {
             TCPtr<APICursorProperty> sort;
             APICursorProperty::Create(sort);
             return sort->GetHandle();
         },
         &ReleaseByHandle<APICursorProperty>},
        {"condition", HandleSeries::Condition, 1, 1,
         [&] {
             TCPtr<APICondition> condition;
             APICondition::Create(condition);
             return condition->GetHandle();
         },
         &ReleaseByHandle<APICondition>},
        {"batch", HandleSeries::Batch, 1, 1,
         [&] {
             TCPtr<APIBatchDBObject> batch;
             APIBatchDBObject::Create(batch, root->GetHandle(), "T");
             return batch->GetHandle();
         },
         &ReleaseByHandle<APIBatchDBObject>},
        {"signal", HandleSeries::Signal, 1, 1,
         [&] {
             TCPtr<APISignal> signal;
             GetAPIManager()->CreateSignal(signal, session, "sig", {}, 30, {});
             return signal->GetHandle();
         },
         &ReleaseByHandle<APISignal>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Objects from the start of the range, still registered: for the kinds that
        // share the keys, of another kind.
        const Case& liveKind = c.series == HandleSeries::Key ? cases[3] : c;
        // Starting again at the first value puts the two live handles at the bottom of the range,
        // where the numbering arrives after it comes round. Values still held by the server,
        // session or root are passed over.
        rk::platform::SetNextHandleForTests(c.series, c.first);
        const APIHandle liveA = liveKind.make();
        const APIHandle liveB = liveKind.make();
        ASSERT_NE(liveA, 0u);
        ASSERT_GT(liveB, liveA);

        // The highest value the series can reach without overflow. For transactions, first 4 and
        // step 4 give 4 + 1073741822 * 4 = 4294967292; for a step of 1 it is UINT32_MAX itself.
        const uint32_t last = c.first + (UINT32_MAX - c.first) / c.step * c.step;
        rk::platform::SetNextHandleForTests(c.series, last);
        const APIHandle atEnd = c.make();
        EXPECT_EQ(atEnd, last);
        // One more step would overflow, so the search restarts at the bottom. Everything from
        // there up to liveB is still filed, so the result must lie above liveB.
        const APIHandle cameRound = c.make();
        EXPECT_GT(cameRound, liveB) << "live handles skipped";
        EXPECT_LT(cameRound, last);
        const APIHandle next = c.make();
        EXPECT_GT(next, cameRound);
        for (APIHandle handle : {liveA, liveB, atEnd, cameRound, next})
            EXPECT_TRUE(APIManager::IsHandleLive(c.series, handle)) << handle;
        // Each entry must leave its series as it found it, because the kinds that share the keys
        // run one after another over the same values.
        for (APIHandle handle : {atEnd, cameRound, next}) c.release(handle);
        for (APIHandle handle : {liveA, liveB}) liveKind.release(handle);
        EXPECT_FALSE(APIManager::IsHandleLive(c.series, atEnd));
    }
    server->Release();
}
