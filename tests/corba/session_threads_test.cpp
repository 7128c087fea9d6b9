// Sessions and notifications under concurrency, against the reference server:
// bursts of notifications while other threads call the library and a session is
// released, sessions opened and closed from several threads, callbacks that
// release their own session or server, and never more than one event thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "RavikAPI.h"
#include "ServerNotif_i.h"
#include "SessionServer.h"

namespace {

using rk::testing::SharedSessionServer;
using rk::testing::TestServerProcess;

// Counts the notifications of one event type; calls into the library from the callback.
struct Counter {
    std::atomic<int> seen{0};
    int32_t code = 0;
    RKSESSION_HDL session = 0;
    static void Callback(RKEvent* prmEventP, intptr_t prmUserData) {
        auto* counterP = reinterpret_cast<Counter*>(prmUserData);
        if (prmEventP->kind != RK_EVENT_NOTIFICATION || prmEventP->code != counterP->code) return;
        // The values are readable during the call, and the library may be called again.
        EXPECT_EQ(prmEventP->count, 1);
        EXPECT_EQ(prmEventP->values[0].valueType, RK_TYPE_STRING);
        int32_t tables = 0;
        RKGetTableNames(counterP->session, &tables);
        counterP->seen.fetch_add(1);
    }
};

// Watches the number of serving event loops while a test runs.
class LoopWatch {
public:
    LoopWatch() : itsThread([this] { Run(); }) {}
    ~LoopWatch() { Stop(); }
    int32_t Stop() {
        itsStop.store(true);
        if (itsThread.joinable()) itsThread.join();
        return itsMost.load();
    }

private:
    void Run() {
        while (!itsStop.load()) {
            const int32_t now = ServerNotif_i::GetRunningLoopCount();
            if (now > itsMost.load()) itsMost.store(now);
            std::this_thread::yield();
        }
    }
    std::atomic<bool> itsStop{false};
    std::atomic<int32_t> itsMost{0};
    std::thread itsThread;
};

bool WaitUntil(const std::function<bool()>& prmDone) { return rk::testing::Eventually(prmDone); }

class SessionThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SharedSessionServer::Usable()) GTEST_SKIP() << "reference server not available";
        itsServer = &SharedSessionServer::Process();
        itsServerHdl = RKConnectServer(itsServer->Host().c_str(), itsServer->Name().c_str());
        ASSERT_NE(itsServerHdl, 0u);
    }
    void TearDown() override {
        // A session's callback became the process-wide one when none was set.
        RKRegisterEventCallback(0, nullptr, 0);
        if (itsServerHdl != 0) {
            EXPECT_EQ(RKDisconnectServer(itsServerHdl), 0);
        }
        // A notification already on its way holds its agent until the upcall has
        // returned, which may be just after the release: the last agent goes, and
        // the loop ends, within the bound.
        EXPECT_TRUE(WaitUntil([] { return ServerNotif_i::GetInstanceCount() == 0; }))
            << ServerNotif_i::GetInstanceCount();
        EXPECT_TRUE(WaitUntil([] { return ServerNotif_i::GetRunningLoopCount() == 0; }))
            << ServerNotif_i::GetRunningLoopCount();
    }
    RKSESSION_HDL Open(const char* prmUserP, const char* prmPasswordP) {
        return RKCreateSession(itsServerHdl, prmUserP, prmPasswordP, "Demo", "1.0");
    }

    TestServerProcess* itsServer = nullptr;
    RKSERVER_HDL itsServerHdl = 0;
};

TEST_F(SessionThreadsTest, BurstsReachEverySessionWhileOtherThreadsCallInAndOneSessionIsReleased) {
    constexpr int kBursts = 10;
    constexpr int kPerBurst = 20;
    LoopWatch watch;
    Counter guest, alice, admin;
    guest.code = alice.code = admin.code = 60;
    guest.session = Open("guest", "guest");
    alice.session = Open("alice", "wonderland");
    admin.session = Open("admin", "secret");
    ASSERT_NE(guest.session, 0u);
    ASSERT_NE(alice.session, 0u);
    ASSERT_NE(admin.session, 0u);
    for (Counter* counterP : {&guest, &alice, &admin})
        RKRegisterEventCallback(counterP->session, &Counter::Callback, reinterpret_cast<intptr_t>(counterP));

    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (RKSESSION_HDL session : {guest.session, alice.session}) {
        callers.emplace_back([&stop, session] {
            while (!stop.load()) {
                int32_t count = 0;
                RKGetTableNames(session, &count);
                EXPECT_EQ(count, 5);
                EXPECT_EQ(RKGetRecordCount(session, "Supplier"), 2);
                RKGetConnectedUsers(session, 1, 1, &count);
            }
        });
    }
    std::thread releaser([&] {
        WaitUntil([&] { return admin.seen.load() >= kPerBurst; });
        EXPECT_EQ(RKReleaseSession(admin.session), 0);
    });
    for (int burst = 0; burst < kBursts; ++burst) {
        for (int i = 0; i < kPerBurst; ++i) {
            ASSERT_TRUE(itsServer->Control("event guest 60 1 " + std::to_string(i) + " g").ok);
            ASSERT_TRUE(itsServer->Control("event alice 60 1 " + std::to_string(i) + " a").ok);
            ASSERT_TRUE(itsServer->Control("event admin 60 1 " + std::to_string(i) + " x").ok);
        }
    }
    releaser.join();
    EXPECT_TRUE(WaitUntil([&] { return guest.seen.load() == kBursts * kPerBurst; })) << guest.seen.load();
    EXPECT_TRUE(WaitUntil([&] { return alice.seen.load() == kBursts * kPerBurst; })) << alice.seen.load();
    stop.store(true);
    for (auto& caller : callers) caller.join();
    EXPECT_LE(admin.seen.load(), kBursts * kPerBurst);
    EXPECT_EQ(RKReleaseSession(admin.session), -3);
    EXPECT_EQ(RKReleaseSession(guest.session), 0);
    EXPECT_EQ(RKReleaseSession(alice.session), 0);
    EXPECT_EQ(watch.Stop(), 1);
}

TEST_F(SessionThreadsTest, SessionsOpenedAndClosedFromFourThreadsWhileNotificationsFlow) {
    LoopWatch watch;
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        int i = 0;
        while (!stop.load()) {
            itsServer->Control("event guest 61 1 " + std::to_string(i) + " g");
            itsServer->Control("event alice 61 1 " + std::to_string(i++) + " a");
        }
    });
    struct User {
        const char* name;
        const char* password;
    };
    const User users[] = {{"guest", "guest"}, {"alice", "wonderland"}, {"admin", "secret"}, {"guest", "guest"}};
    std::vector<std::thread> workers;
    std::atomic<int> opened{0};
    // A callback may still run while its session is being released, and the first
    // session callback also became the process-wide one: the counters outlive every session.
    static constexpr int kRounds = 8;
    std::vector<Counter> counters(std::size(users) * kRounds);
    for (size_t worker = 0; worker < std::size(users); ++worker) {
        const User user = users[worker];
        workers.emplace_back([&, user, worker] {
            for (int round = 0; round < kRounds; ++round) {
                Counter& counter = counters[worker * kRounds + static_cast<size_t>(round)];
                counter.code = 61;
                counter.session = Open(user.name, user.password);
                ASSERT_NE(counter.session, 0u);
                opened.fetch_add(1);
                RKRegisterEventCallback(counter.session, &Counter::Callback, reinterpret_cast<intptr_t>(&counter));
                int32_t count = 0;
                EXPECT_NE(RKGetFields(counter.session, "Order", &count), nullptr);
                EXPECT_EQ(RKReleaseSession(counter.session), 0);
            }
        });
    }
    for (auto& worker : workers) worker.join();
    stop.store(true);
    sender.join();
    EXPECT_EQ(opened.load(), 32);
    EXPECT_TRUE(WaitUntil([] { return ServerNotif_i::GetInstanceCount() == 0; })) << ServerNotif_i::GetInstanceCount();
    EXPECT_LE(watch.Stop(), 1);
}

// A callback that releases its own session, and one that releases its server,
// on the event thread: no deadlock, no freed memory, and the next session gets a
// new event thread.
struct Releasing {
    RKSESSION_HDL session = 0;
    RKSERVER_HDL server = 0;
    std::atomic<int> done{0};
    static void ReleaseSession(RKEvent* prmEventP, intptr_t prmUserData) {
        auto* selfP = reinterpret_cast<Releasing*>(prmUserData);
        if (prmEventP->code != 62) return;
        EXPECT_EQ(RKReleaseSession(selfP->session), 0);
        // The event stays readable after its session has gone.
        EXPECT_STREQ(prmEventP->values[0].value.stringVal, "bye");
        selfP->done.fetch_add(1);
    }
    static void ReleaseServer(RKEvent* prmEventP, intptr_t prmUserData) {
        auto* selfP = reinterpret_cast<Releasing*>(prmUserData);
        if (prmEventP->code != 63) return;
        EXPECT_EQ(RKDisconnectServer(selfP->server), 0);
        EXPECT_EQ(prmEventP->count, 1);
        selfP->done.fetch_add(1);
    }
};

TEST_F(SessionThreadsTest, CallbacksThatReleaseTheirOwnSessionOrServer) {
    Releasing first;
    first.session = Open("guest", "guest");
    ASSERT_NE(first.session, 0u);
    RKRegisterEventCallback(first.session, &Releasing::ReleaseSession, reinterpret_cast<intptr_t>(&first));
    ASSERT_TRUE(itsServer->Control("event guest 62 1 0 bye").ok);
    ASSERT_TRUE(WaitUntil([&] { return first.done.load() == 1; }));
    EXPECT_EQ(RKReleaseSession(first.session), -3);

    Releasing second;
    second.server = itsServerHdl;
    second.session = Open("alice", "wonderland");
    ASSERT_NE(second.session, 0u);
    RKRegisterEventCallback(second.session, &Releasing::ReleaseServer, reinterpret_cast<intptr_t>(&second));
    ASSERT_TRUE(itsServer->Control("event alice 63 1 0 bye").ok);
    ASSERT_TRUE(WaitUntil([&] { return second.done.load() == 1; }));
    itsServerHdl = 0;
    EXPECT_EQ(RKReleaseSession(second.session), -3);
    EXPECT_TRUE(WaitUntil([] { return ServerNotif_i::GetRunningLoopCount() == 0; }));

    // A new connection and session start a new event thread, which joins the one before.
    itsServerHdl = RKConnectServer(itsServer->Host().c_str(), itsServer->Name().c_str());
    ASSERT_NE(itsServerHdl, 0u);
    Counter counter;
    counter.code = 64;
    counter.session = Open("guest", "guest");
    ASSERT_NE(counter.session, 0u);
    RKRegisterEventCallback(counter.session, &Counter::Callback, reinterpret_cast<intptr_t>(&counter));
    ASSERT_TRUE(itsServer->Control("event guest 64 1 0 again").ok);
    EXPECT_TRUE(WaitUntil([&] { return counter.seen.load() == 1; }));
    EXPECT_EQ(ServerNotif_i::GetRunningLoopCount(), 1);
    EXPECT_EQ(RKReleaseSession(counter.session), 0);
}

}  // namespace
