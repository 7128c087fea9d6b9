// Application threads and the event thread share the registry; these tests run
// registrations, lookups and releases at the same time (meant for the tsan build).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "APIFakes.h"

namespace {

// Runs the body on the given number of threads, each with its own index, and returns only after
// all have ended. The bodies may therefore refer to the caller's locals, and checks after the call
// see finished work.
void RunThreads(int prmCount, const std::function<void(int)>& prmBody) {
    std::vector<std::thread> threads;
    for (int i = 0; i < prmCount; ++i) threads.emplace_back(prmBody, i);
    for (auto& thread : threads) thread.join();
}

}  // namespace

TEST(RegistryThreads, ConnectOpenUseAndReleaseOnSeveralThreads) {
    // Taken before the threads start, so that after they end the count must come back to exactly
    // this value.
    const int liveBefore = theLiveFakes.load();
    RunThreads(4, [](int) {
        for (int round = 0; round < 50; ++round) {
            TCPtr<APIServer> server = Connect();
            TCPtr<APISession> session = OpenSession(server);
            TCPtr<APITransaction> root = session->GetRootTrn();
            TCPtr<FakeTransaction> sub = StartSub(root);
            TCPtr<FakeDBObject> object = NewObject(TCPtr<APITransaction>(sub.Get()));
            // The returned pointer is dropped at once. The cursor must go with its server, or the
            // live count at the end is too high.
            NewCursor(root);
            EXPECT_TRUE(APISession::FindByHandle(session->GetHandle()));
            EXPECT_TRUE(APITransaction::FindByHandle(sub->GetHandle()));
            server->Release();
            // The session pointer is let go before the lookups below. The root and the
            // sub-transaction are still held here, so a miss shows that their registration ended
            // and not merely that their memory is gone.
            session.Release();
            EXPECT_FALSE(APITransaction::FindByHandle(root->GetHandle()));
            EXPECT_FALSE(APITransaction::FindByHandle(sub->GetHandle()));
            object->Release();  // a detached sub-transaction goes with its last object
        }
    });
    EXPECT_EQ(theLiveFakes.load(), liveBefore);
}

TEST(RegistryThreads, ObjectsOfOneTransactionReleasedFromSeveralThreads) {
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server);
    TCPtr<APITransaction> root = session->GetRootTrn();
    std::vector<APIHandle> handles;
    // Only the handles are kept; the objects stay alive through the transaction and the registry.
    for (int i = 0; i < 400; ++i) handles.push_back(NewObject(root, i)->GetHandle());
    RunThreads(4, [&handles](int prmIndex) {
        // Each thread takes every fourth handle, thread 1 for example 1, 5, 9 and so on up to 397.
        // No handle is shared, so the threads contend for the registry and the transaction's list
        // rather than for one object.
        for (size_t i = static_cast<size_t>(prmIndex); i < handles.size(); i += 4) {
            if (TCPtr<APIDBObject> object = APIDBObject::FindByHandle(handles[i])) object->Release();
        }
    });
    EXPECT_EQ(root->GetObjectCount(), 0u);
    server->Release();
}

TEST(RegistryThreads, EventsDispatchedWhileCallbacksChange) {
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server);
    // Static, because the callbacks are plain function pointers: a lambda converts to one only if
    // it captures nothing, and a static local needs no capture. Atomic, because callbacks run on
    // the event thread.
    static std::atomic<int> theCalls{0};
    std::atomic<bool> done{false};
    std::thread eventThread([&] {
        RKEvent event{};
        while (!done.load()) {
            session->DispatchEvent(&event);
            APIServer::FindByHandle(server->GetHandle());
        }
    });
    for (int i = 0; i < 200; ++i) {
        SetGlobalEventCallback([](RKEvent*, intptr_t) { ++theCalls; }, i);
        const RKEventCallback sessionCallback = [](RKEvent*, intptr_t) { ++theCalls; };
        // Odd rounds set the session's callback and even rounds clear it, so a dispatch may meet
        // either state or the change between them.
        session->RegisterEventCallback(i % 2 ? sessionCallback : nullptr, i);
        // Connecting and releasing another server changes the registry while the event thread
        // looks up its own server there.
        TCPtr<APIServer> other = Connect();
        other->Release();
    }
    // The flag must be set before the join, or the event thread never leaves its loop. The join
    // must come before the callback is cleared and the server released, since that thread uses the
    // server and the session until it ends.
    done.store(true);
    eventThread.join();
    SetGlobalEventCallback(nullptr, 0);
    server->Release();
}

TEST(RegistryThreads, ConditionsMadeAndReleasedOnSeveralThreads) {
    RunThreads(4, [](int) {
        for (int i = 0; i < 200; ++i) {
            TCPtr<APICondition> a;
            TCPtr<APICondition> b;
            APICondition::Create(a);
            APICondition::Create(b);
            TCPtr<APICondition> result;
            // Combining the two leaves b filed but ties it to a, so releasing a also unregisters
            // b. The handle of b can still be read afterwards because the local pointer holds the
            // object.
            a->MakeAND(result, b);
            EXPECT_TRUE(APICondition::FindByHandle(b->GetHandle()));
            a->Release();
            EXPECT_FALSE(APICondition::FindByHandle(b->GetHandle()));
        }
    });
}

namespace {

// Copies the names into strings of its own, so the comparison reads each entry of the array once
// and a damaged entry shows as a difference.
std::vector<std::string> NamesOf(const char** prmNamesP, int32_t prmCount) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < prmCount; ++i) names.emplace_back(prmNamesP[i]);
    return names;
}

}  // namespace

// A list handed to one thread stays whole while other threads ask the same server
// for theirs.
TEST(RegistryThreads, NameListsOfOneServerStayWholeOnEachThread) {
    TCPtr<APIServer> server = Connect();
    // Set before the threads start, as they all read it from the same fake.
    static_cast<FakeServer*>(server.Get())->transactionNames = {TCString("t1"), TCString("t2"), TCString("t3")};
    const std::vector<std::string> databases{"alpha", "beta"};
    const std::vector<std::string> transactions{"t1", "t2", "t3"};
    const std::vector<std::string> services{"public1", "private1"};

    int32_t count = 0;
    // This list belongs to the main thread, which asks for no other until the threads have ended.
    const char** mineP = server->GetAvailableDatabases(count);
    RunThreads(4, [&](int) {
        for (int round = 0; round < 200; ++round) {
            int32_t theirs = 0;
            const char** namesP = server->GetAvailableDatabases(theirs);
            EXPECT_EQ(NamesOf(namesP, theirs), databases);
            namesP = server->GetAvailableTransactions(theirs, "db", false);
            EXPECT_EQ(NamesOf(namesP, theirs), transactions);
            namesP = server->GetAvailableServices(theirs, false);
            EXPECT_EQ(NamesOf(namesP, theirs), services);
        }
    });
    // By now the others have fetched the same kind of list 800 times. Storage shared between
    // threads would have replaced or freed the array behind mineP.
    EXPECT_EQ(NamesOf(mineP, count), databases);
    server->Release();
}

// Refused starts of sub-transactions of one shared root write the root's start
// result while other threads read it.
TEST(RegistryThreads, RefusedSubTransactionsOfOneRootStartedOnSeveralThreads) {
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server);
    const TCPtr<APITransaction> root = session->GetRootTrn();
    RunThreads(4, [&](int prmIndex) {
        for (int round = 0; round < 400; ++round) {
            // Threads 0 and 2 start refused sub-transactions; threads 1 and 3 only read. The
            // refusal shows in the returned object, which is not valid, and in the root's start
            // result.
            if (prmIndex % 2 == 0) {
                EXPECT_FALSE(StartSub(root, "refuse")->IsValid());
            }
            // The root holds 0 until the first refusal and 77 after it. A reader may see either,
            // depending on timing, but no third value.
            const int32_t result = root->GetStartResult();
            EXPECT_TRUE(result == 0 || result == 77) << result;
        }
    });
    // No start succeeds in between, so the result of the last refusal stays.
    EXPECT_EQ(root->GetStartResult(), 77);
    server->Release();
}

// Each sub-transaction of a root is released by several threads at once while they
// ask for its parent: the parent is read and let go once.
TEST(RegistryThreads, OneSubTransactionReleasedOnSeveralThreadsAtOnce) {
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server);
    const TCPtr<APITransaction> root = session->GetRootTrn();
    std::vector<TCPtr<FakeTransaction>> subs;
    // The list holds a pointer to each sub-transaction, so one that another thread has already
    // released can still be called.
    for (int i = 0; i < 100; ++i) subs.push_back(StartSub(root));
    RunThreads(4, [&](int prmIndex) {
        // Two threads walk the list forwards and two backwards: they meet on each entry.
        for (size_t i = 0; i < subs.size(); ++i) {
            const TCPtr<FakeTransaction>& sub = subs[prmIndex % 2 == 0 ? i : subs.size() - 1 - i];
            // Each sub-transaction gets four releases, one from each thread, with a read of its
            // parent just before. One thread may thus read the parent while another lets it go;
            // dropping it twice would upset the root's reference count.
            sub->GetParent();
            sub->Release();
        }
    });
    // However the releases fell, each child must have left the root's list, and none may still
    // point to its parent.
    EXPECT_EQ(root->GetChildCount(), 0u);
    for (const TCPtr<FakeTransaction>& sub : subs) EXPECT_FALSE(sub->GetParent());
    server->Release();
}

// Every kind of object made on one thread while another releases the session: each
// creation either yields an object that the release then takes, or fails; nothing
// made stays filed or alive.
TEST(RegistryThreads, CreationsRaceTheReleaseOfTheirSession) {
    for (int round = 0; round < 50; ++round) {
        // Measured anew in each round, so a leftover is reported for the round that caused it.
        const int liveBefore = theLiveFakes.load();
        TCPtr<APIServer> server = Connect();
        TCPtr<APITransaction> root;
        APIHandle sessionHdl = 0;
        {
            // Held by the registry and the server only, as a session the application opened.
            TCPtr<APISession> session = OpenSession(server);
            // Only the root and the session's handle leave this block. Keeping the session pointer
            // as well would hold the session alive through the release that the creations are
            // meant to meet.
            root = session->GetRootTrn();
            sessionHdl = session->GetHandle();
        }
        // Filled by the creator thread alone and read here only after the join, so they need no
        // lock.
        std::vector<APIHandle> cursors, objects, subs, services, signals;
        std::atomic<bool> started{false};
        std::thread creator([&] {
            for (int i = 0; i < 40; ++i) {
                // Five full passes are complete when the main thread may go on, so objects of each
                // kind have been made before the release. The remaining 35 passes can fall before,
                // during or after it.
                if (i == 5) started.store(true);
                if (TCPtr<APICursor> cursor = APIManager::NewCursor(root, "T", {TCString("a")}, "", 0))
                    cursors.push_back(cursor->GetHandle());
                TCPtr<APIDBObject> object;
                // The status decides whether the pointer is used: 0 promises an object, anything
                // else means that the creation failed and there is no handle to note.
                if (root->GetNewObject(object, "T") == 0) objects.push_back(object->GetHandle());
                if (TCPtr<APITransaction> sub = APIManager::NewTransaction(root, 0, "sub"))
                    subs.push_back(sub->GetHandle());
                TCPtr<APIService> service;
                if (root->CreateServiceInstance("svc", service) == 0) services.push_back(service->GetHandle());
                TCPtr<APISignal> signal;
                // The session is looked up again in each pass and held only for this call. Once it
                // is gone the lookup misses, signal stays null and nothing is noted.
                if (TCPtr<APISession> session = APISession::FindByHandle(sessionHdl))
                    GetAPIManager()->CreateSignal(signal, session, "sig", {}, 10, {});
                if (signal) signals.push_back(signal->GetHandle());
            }
        });
        while (!started.load()) std::this_thread::yield();
        // Takes the session and what it owns while the creator may be in the middle of a creation.
        server->Release();
        creator.join();
        // The lists mix objects made before the release with those that slipped in during it, and
        // neither sort may still be found. The root is still held at this point, so its pointer
        // alone must not keep its objects filed.
        for (APIHandle handle : cursors) EXPECT_FALSE(APICursor::FindByHandle(handle));
        for (APIHandle handle : objects) EXPECT_FALSE(APIDBObject::FindByHandle(handle));
        for (APIHandle handle : subs) EXPECT_FALSE(APITransaction::FindByHandle(handle));
        for (APIHandle handle : services) EXPECT_FALSE(APIService::FindByHandle(handle));
        for (APIHandle handle : signals) EXPECT_FALSE(APISignal::FindByHandle(handle));
        // Pointers held here would keep their objects counted, so both must go before the count is
        // compared.
        server.Release();
        root.Release();
        EXPECT_EQ(theLiveFakes.load(), liveBefore) << "round " << round;
    }
}

// Threads that share a session ask for its schema at the same time, each time the
// first to ask: every thread gets whole answers, and those kept for the session's
// life stay where they were first handed out.
TEST(SessionThreads, ThreadsSharingASessionReadItsSchemaAtOnce) {
    constexpr int kThreads = 4;
    TCPtr<APIServer> server = Connect();
    for (int round = 0; round < 30; ++round) {
        // A new session in each round starts with empty caches, so the threads race for the first
        // load again, 30 times in all.
        TCPtr<APISession> session = OpenSession(server);
        auto* fakeP = static_cast<FakeSession*>(session.Get());
        APISession::TableInfo base;
        base.name = "Base";
        APISession::IndexInfo byName;
        byName.global = true;
        byName.name = "ByName";
        byName.fieldNames = {TCString("Name")};
        base.indexes.push_back(byName);
        APISession::TableInfo derived;
        derived.name = "Derived";
        derived.baseClass = "Base";
        // The tables and lists are complete before the threads start; from then on the threads
        // only ask.
        fakeP->AddTable(base);
        fakeP->AddTable(derived);
        fakeP->AddValueList(3, {1, 2, 3});
        fakeP->classIds = {{"Base", 10}, {"Derived", 11}};
        fakeP->hierNames = {TCString("Base"), TCString("Derived")};
        fakeP->users = {TCString("ann")};
        fakeP->hosts = {TCString("h")};

        std::atomic<int> started{0};
        // One slot for each thread, so no two threads write the same element.
        std::vector<const FieldInfo*> firstFields(kThreads);
        RunThreads(kThreads, [&](int prmIndex) {
            // Each thread reports in and then waits until all four have, so the first GetFields
            // calls fall as close together as possible.
            started.fetch_add(1);
            while (started.load() < kThreads) std::this_thread::yield();
            int32_t count = 0;
            firstFields[static_cast<size_t>(prmIndex)] = session->GetFields("Derived", count);
            for (int i = 0; i < 5; ++i) {
                const FieldInfo* fieldsP = session->GetFields("Derived", count);
                // The count is checked before fieldsP[1] is read. A failed ASSERT returns from the
                // lambda, so it ends this thread's work but not that of the others.
                ASSERT_EQ(count, 2);
                EXPECT_EQ(fieldsP, firstFields[static_cast<size_t>(prmIndex)]);
                EXPECT_STREQ(fieldsP[1].name, "Derived");
                const char** namesP = session->GetTableNames(count);
                ASSERT_EQ(count, 2);
                EXPECT_STREQ(namesP[1], "Derived");
                // The remaining calls mix answers built from the tables with others the fake must
                // supply, so threads meet in different caches as they drift apart.
                namesP = session->GetHierTableNames(count);
                ASSERT_EQ(count, 2);
                EXPECT_STREQ(namesP[0], "Base");
                namesP = session->GetGlobalIndexes(count, "Base");
                ASSERT_EQ(count, 1);
                EXPECT_STREQ(namesP[0], "ByName");
                namesP = session->GetIndexFields(count, "Base", "ByName", false);
                ASSERT_EQ(count, 1);
                EXPECT_STREQ(namesP[0], "Name");
                namesP = session->GetDescendents("Base", count);
                ASSERT_EQ(count, 1);
                EXPECT_STREQ(namesP[0], "Derived");
                namesP = session->GetConnectedUsers(false, true, count);
                ASSERT_EQ(count, 1);
                EXPECT_STREQ(namesP[0], "ann (h)");
                EXPECT_STREQ(session->GetBaseClass("Derived"), "Base");
                EXPECT_EQ(session->GetClassID("Derived"), 11);
                EXPECT_STREQ(session->GetClassName(10), "Base");
                const int32_t* valuesP = session->GetValueList(3, count);
                ASSERT_EQ(count, 3);
                EXPECT_EQ(valuesP[2], 3);
            }
        });
        // Inside the loop each thread compared only with its own first answer. This shows that
        // threads which loaded at the same moment were all given the one array that was kept.
        for (const FieldInfo* fieldsP : firstFields) EXPECT_EQ(fieldsP, firstFields[0]);
        // The server is shared by all the rounds, so only the session is released here.
        session->Release();
    }
    server->Release();
}
