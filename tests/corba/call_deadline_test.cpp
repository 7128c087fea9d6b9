// Time-outs of calls to a hung server (its process stopped): every caller gets its
// failure within its own time-out, however many calls were queued ahead of it on the
// same server, and a release whose first request timed out finishes locally.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "RavikAPI.h"
#include "RecordFields.h"
#include "ServerSessionTest.h"
#include "orb/CORBA.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The call time-out of these tests.
constexpr milliseconds kCallTimeout{2000};
// What a caller may see beyond its time-out: waking up, closing the connection, the
// failure's report and event, on a machine loaded far beyond its cores (a few ms when
// idle). A caller that waits for another caller's time-out, or a release that waits
// a second one, takes at least twice the time-out, a whole second beyond this bound.
constexpr milliseconds kLoadMargin{1000};
constexpr milliseconds kBound = kCallTimeout + kLoadMargin;
static_assert(kBound < 2 * kCallTimeout);

std::atomic<int> theCommFailures{0};
std::atomic<int> theOtherFailures{0};

// Notifications (the sessions' openings and ends) are no failures.
void CountEvent(RKEvent* prmEventP, intptr_t) {
    if (prmEventP->kind == RK_EVENT_COMM_FAILURE) ++theCommFailures;
    if (prmEventP->kind == RK_EVENT_SYSTEM_FAILURE || prmEventP->kind == RK_EVENT_SERVER_EXCEPTION) ++theOtherFailures;
}

milliseconds ElapsedSince(Clock::time_point prmStart) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - prmStart);
}

class CallDeadlineTest : public rk::testing::ServerSessionTest {
protected:
    CallDeadlineTest() : ServerSessionTest(CountEvent) {}
    void SetUp() override {
        theCommFailures = 0;
        theOtherFailures = 0;
        CORBA::Orbix.callTimeout(static_cast<CORBA::ULong>(kCallTimeout.count()));
        ServerSessionTest::SetUp();
    }
    void TearDown() override {
        itsServer.Resume();
        ServerSessionTest::TearDown();
        CORBA::Orbix.callTimeout(itsSavedCallTimeout);
    }

    // A record of the seed data in the root transaction of prmSession, read once while
    // the server answers.
    RKOBJECT_HDL Hammer(RKSESSION_HDL prmSession) {
        RecordField name = rk::testing::TextField("Hammer");
        const RKOBJECT_HDL object = RKFindObject(RKGetRootTrn(prmSession), "Product",
                                                 RKMakeNewCondition("Name", RK_OPR_EQUAL, &name, 0));
        RecordField value{};
        EXPECT_EQ(RKGetValue(object, "Name", &value), 0);
        return object;
    }

private:
    const CORBA::ULong itsSavedCallTimeout = CORBA::Orbix.callTimeout();
};

TEST_F(CallDeadlineTest, EveryCallerOfAStoppedServerFailsWithinItsOwnTimeout) {
    // Eight threads, each on a session of its own: the sessions share the server's one
    // connection and call lock, so the calls queue behind each other.
    constexpr size_t kThreads = 8;
    std::array<RKSESSION_HDL, kThreads> sessions{};
    std::array<RKOBJECT_HDL, kThreads> objects{};
    for (size_t k = 0; k < kThreads; ++k) {
        sessions[k] = RKCreateSession(itsServerHdl, "admin", "secret", "Demo", "");
        ASSERT_NE(sessions[k], 0u);
        objects[k] = Hammer(sessions[k]);
        ASSERT_NE(objects[k], 0u);
    }
    ASSERT_TRUE(itsServer.Pause());

    std::array<int, kThreads> results{};
    std::array<milliseconds, kThreads> elapsed{};
    std::vector<std::thread> threads;
    for (size_t k = 0; k < kThreads; ++k) {
        threads.emplace_back([&, k] {
            RecordField value{};
            const Clock::time_point start = Clock::now();
            results[k] = RKGetValue(objects[k], "Stock", &value);
            elapsed[k] = ElapsedSince(start);
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (size_t k = 0; k < kThreads; ++k) {
        EXPECT_EQ(results[k], -5) << "caller " << k;
        EXPECT_LT(elapsed[k], kBound) << "caller " << k << " took " << elapsed[k].count() << " ms";
    }
    EXPECT_EQ(theCommFailures.load(), static_cast<int>(kThreads));
    EXPECT_EQ(theOtherFailures.load(), 0);

    // The server, going on, answers again.
    ASSERT_TRUE(itsServer.Resume());
    RecordField value{};
    EXPECT_EQ(RKGetValue(objects[0], "Stock", &value), 0);
}

struct ReleaseCase {
    const char* name;
    // Releases what the fixture made; true when that was the server.
    std::function<bool(RKSERVER_HDL, RKSESSION_HDL)> release;
};

TEST_F(CallDeadlineTest, AReleaseWhoseFirstRequestTimedOutFinishesLocally) {
    const ReleaseCase cases[] = {
        {"a session released with its root transaction open",
         [](RKSERVER_HDL, RKSESSION_HDL prmSession) {
             EXPECT_EQ(RKReleaseSession(prmSession), 0);
             return false;
         }},
        {"a server disconnected with a session open",
         [](RKSERVER_HDL prmServer, RKSESSION_HDL) {
             EXPECT_EQ(RKDisconnectServer(prmServer), 0);
             return true;
         }},
    };
    for (const ReleaseCase& release : cases) {
        SCOPED_TRACE(release.name);
        if (itsServerHdl == 0) {
            itsServerHdl = RKConnectServer(itsServer.Host().c_str(), itsServer.Name().c_str());
            ASSERT_NE(itsServerHdl, 0u);
        }
        const RKSESSION_HDL session = RKCreateSession(itsServerHdl, "admin", "secret", "Demo", "");
        ASSERT_NE(session, 0u);
        ASSERT_NE(RKGetRootTrn(session), 0u);
        theCommFailures = 0;
        ASSERT_TRUE(itsServer.Pause());

        const Clock::time_point start = Clock::now();
        if (release.release(itsServerHdl, session)) itsServerHdl = 0;
        const milliseconds took = ElapsedSince(start);

        // The first request's time-out is the release's one failure; the rest went
        // without a request, and without a failure of its own.
        EXPECT_LT(took, kBound) << took.count() << " ms";
        EXPECT_EQ(theCommFailures.load(), 1);
        EXPECT_EQ(RKGetRootTrn(session), 0u);
        ASSERT_TRUE(itsServer.Resume());
    }
    EXPECT_EQ(theOtherFailures.load(), 0);
}

}  // namespace
