// Calls to one server while another hangs, waits for progress reports whose
// callbacks call the library back (poll the commit, release the server), and failure
// events of a cascade whose callbacks call a server. Run with
// the memory pool off, so that the address sanitizer sees a servant used after free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "APIEvents.h"
#include "Eventually.h"
#include "ProgressWait.h"
#include "RavikAPI.h"
#include "RecordFields.h"
#include "ServerSessionTest.h"
#include "TestServerProcess.h"
#include "orb/CORBA.h"

namespace {

using rk::testing::TestServerProcess;

// Fail-safe bounds only: a test never relies on them passing or not.
constexpr auto kCallTimeout = std::chrono::seconds(30);
constexpr auto kFinalReportLimit = std::chrono::seconds(30);
constexpr auto kDeadlockBound = std::chrono::seconds(120);

std::atomic<int> theEvents{0};
std::atomic<int> theReports{0};
std::atomic<RKSERVER_HDL> theServerToRelease{0};
std::atomic<int> theDisconnects{0};
std::atomic<int> theDisconnectResult{1};
std::atomic<int> thePollsInCallback{0};
std::atomic<int> thePollResult{-1};

void CountEvent(RKEvent*, intptr_t) { ++theEvents; }

void CountReport(int16_t, const char*, int, RKTRN_HDL) { ++theReports; }

void Disconnect() {
    const RKSERVER_HDL server = theServerToRelease.exchange(0);
    if (server == 0) return;
    theDisconnectResult = RKDisconnectServer(server);
    ++theDisconnects;
}

void DisconnectOnReport(int16_t, const char*, int, RKTRN_HDL) {
    ++theReports;
    Disconnect();
}

void DisconnectOnEvent(RKEvent*, intptr_t) { Disconnect(); }

void PollOnFinalReport(int16_t, const char*, int prmFinished, RKTRN_HDL prmTrn) {
    ++theReports;
    if (prmFinished == 0) return;
    thePollResult = RKAsyncCommitIsFinished(prmTrn);
    ++thePollsInCallback;
}

// Runs prmScenario on a thread of its own while prmMeanwhile runs on this one, and
// waits for the scenario up to a generous bound. A scenario still blocked then is
// taken for a deadlock: the program ends at once as failed, since the blocked thread
// can be neither joined nor left behind.
void RunBounded(
    const std::function<void()>& prmScenario, const std::function<void()>& prmMeanwhile = [] {}) {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> scenarioEnded = ended->get_future();
    std::thread([&prmScenario, ended] {
        prmScenario();
        ended->set_value();
    }).detach();
    prmMeanwhile();
    if (scenarioEnded.wait_for(kDeadlockBound) == std::future_status::ready) return;
    std::fprintf(stderr, "FAILED: the scenario is still blocked after %lld s: a deadlock\n",
                 static_cast<long long>(kDeadlockBound.count()));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

class CallLocksTest : public rk::testing::ServerSessionTest {
protected:
    CallLocksTest() : ServerSessionTest(CountEvent) {}
    void SetUp() override {
        theEvents = 0;
        theReports = 0;
        theServerToRelease = 0;
        theDisconnects = 0;
        theDisconnectResult = 1;
        thePollsInCallback = 0;
        thePollResult = -1;
        CORBA::Orbix.callTimeout(static_cast<CORBA::ULong>(kCallTimeout / std::chrono::milliseconds(1)));
        SetFinalReportLimit(kFinalReportLimit);
        ServerSessionTest::SetUp();
    }
    void TearDown() override {
        ServerSessionTest::TearDown();
        CORBA::Orbix.callTimeout(itsSavedCallTimeout);
    }

    // After the case before released the server (or stopped it): the server running
    // again, connected, with a session.
    void ConnectAgain() {
        if (itsServerHdl != 0) return;
        ASSERT_TRUE(itsServer.Start()) << itsServer.Error();
        itsServerHdl = RKConnectServer(itsServer.Host().c_str(), itsServer.Name().c_str());
        ASSERT_NE(itsServerHdl, 0u);
        itsSession = RKCreateSession(itsServerHdl, "admin", "secret", "Demo", "");
        ASSERT_NE(itsSession, 0u);
        itsRoot = RKGetRootTrn(itsSession);
    }

    RKTRN_HDL Start(const char* prmNameP) {
        const RKTRN_HDL trn = RKStartTransaction(itsRoot, 0, prmNameP);
        EXPECT_NE(trn, 0u) << prmNameP;
        return trn;
    }

    // An empty batch of records of the transaction, saved with a progress callback.
    static int SaveEmptyBatch(RKTRN_HDL prmTrn, RKProgressCallback prmCallback) {
        const char* names[] = {"Name"};
        const RKBATCH_HDL batch = RKBatchPrepare(prmTrn, "Product", names, 1);
        if (batch == 0 || RKBatchSetProgressCallback(batch, prmCallback) != 0) return -100;
        int32_t extra = -1;
        const int result = RKBatchSaveRecords(batch, &extra);
        RKReleaseBatch(batch);
        return result;
    }

private:
    const CORBA::ULong itsSavedCallTimeout = CORBA::Orbix.callTimeout();
};

// ---- One hung server holds up only the calls to itself ------------------------------------

// A second reference server, connected, with a session.
class TwoServersTest : public CallLocksTest {
protected:
    void SetUp() override {
        CallLocksTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(itsOther.Start()) << itsOther.Error();
        itsOtherServer = RKConnectServer(itsOther.Host().c_str(), itsOther.Name().c_str());
        ASSERT_NE(itsOtherServer, 0u);
        itsOtherSession = RKCreateSession(itsOtherServer, "admin", "secret", "Demo", "");
        ASSERT_NE(itsOtherSession, 0u);
    }
    void TearDown() override {
        if (itsOtherServer != 0) RKDisconnectServer(itsOtherServer);
        CallLocksTest::TearDown();
    }

    TestServerProcess itsOther;
    RKSERVER_HDL itsOtherServer = 0;
    RKSESSION_HDL itsOtherSession = 0;
};

using HungServerTest = TwoServersTest;

struct HangCase {
    const char* name;
    const char* fault;   // the control command that makes the first server hang
    const char* proof;   // logged by the server once the hung call has reached it
    const char* resume;  // the command that lets the call end; none: the server is stopped
};

TEST_F(HungServerTest, ACallToAHealthyServerCompletesWhileAnotherServerHangs) {
    const HangCase cases[] = {
        {"a call that gets no answer", "fault GetAvailableDatabases stall 120000", "GetAvailableDatabases", "unstall"},
        {"a commit whose final report never comes", "progress reports 1 nofinal", "ASYNCCommit", nullptr},
        {"a batch save whose final report never comes", "progress reports 1 nofinal", "AddNewObjectsEx", nullptr},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const HangCase& hang = cases[k];
        SCOPED_TRACE(hang.name);
        // The case before stopped the first server: a new one, with a session.
        ASSERT_NO_FATAL_FAILURE(ConnectAgain());
        const RKTRN_HDL hungTrn = Start("hung");
        itsServer.ClearLog();
        Control(hang.fault);
        std::atomic<bool> hungEnded{false};
        std::thread hung([&] {
            int32_t count = 0;
            if (k == 0) RKGetAvailableDatabases(itsServerHdl, &count);
            if (k == 1) RKCommit(hungTrn, 0, 0, CountReport, 0);
            if (k == 2) SaveEmptyBatch(hungTrn, CountReport);
            hungEnded = true;
        });
        ASSERT_TRUE(itsServer.WaitLogged(hang.proof));

        // The healthy server answers a call, and a commit with progress reports.
        int32_t count = 0;
        const char** namesP = RKGetAvailableDatabases(itsOtherServer, &count);
        EXPECT_NE(namesP, nullptr);
        EXPECT_GT(count, 0);
        ASSERT_TRUE(itsOther.Control("progress reports 2").ok);
        const RKTRN_HDL healthyTrn = RKStartTransaction(RKGetRootTrn(itsOtherSession), 0, "healthy");
        EXPECT_EQ(RKCommit(healthyTrn, 0, 0, CountReport, 0), 0);
        EXPECT_FALSE(hungEnded.load()) << "the healthy calls waited until the hung call gave up";

        if (hang.resume != nullptr) {
            Control(hang.resume);
        } else {
            itsServer.Stop();
        }
        hung.join();
        if (hang.resume == nullptr) {
            RKDisconnectServer(itsServerHdl);
            itsServerHdl = 0;
        }
    }
}

// ---- Callbacks that release the server during the wait ----------------------------------

struct ReleaseCase {
    const char* name;
    bool batch;         // a batch save instead of a commit
    bool notification;  // released by a notification delivered during the wait, not a report
};

TEST_F(CallLocksTest, ACallbackThatReleasesTheServerDuringAWaitDoesNotDeadlock) {
    const ReleaseCase cases[] = {
        {"a progress report of a synchronous commit", false, false},
        {"a progress report of a batch save", true, false},
        {"a notification during a synchronous commit", false, true},
    };
    for (const ReleaseCase& release : cases) {
        SCOPED_TRACE(release.name);
        ASSERT_NO_FATAL_FAILURE(ConnectAgain());
        const RKTRN_HDL trn = Start("released");
        itsServer.ClearLog();
        theDisconnects = 0;
        theServerToRelease = itsServerHdl;
        if (release.notification) {
            RKRegisterEventCallback(itsSession, DisconnectOnEvent, 0);
            // The server sends its callbacks one after the other: a notification comes
            // during the wait only when the job's final report never does. The wait
            // then ends at this limit.
            SetFinalReportLimit(std::chrono::seconds(3));
        }
        Control(release.notification ? "progress reports 1 nofinal" : "progress reports 3 pace 50");
        const RKProgressCallback callback = release.notification ? CountReport : DisconnectOnReport;
        RunBounded(
            [&] {
                const int result = release.batch ? SaveEmptyBatch(trn, callback) : RKCommit(trn, 0, 0, callback, 0);
                // The job ran; what follows it on a released server may fail (-5, -2).
                EXPECT_TRUE(result == 0 || result == -5 || result == -2) << result;
            },
            [&] {
                if (!release.notification) return;
                ASSERT_TRUE(itsServer.WaitLogged("ASYNCCommit"));
                Control("notify Demo 7 0 x");
            });
        SetFinalReportLimit(kFinalReportLimit);
        EXPECT_EQ(theDisconnects.load(), 1);
        EXPECT_EQ(theDisconnectResult.load(), 0);
        int32_t count = 0;
        EXPECT_EQ(RKGetAvailableDatabases(itsServerHdl, &count), nullptr);  // released
        itsServerHdl = 0;
    }
}

// ---- A release by another thread during a wait for progress ------------------------------

struct OwnerReleaseCase {
    const char* name;
    bool commit;  // a synchronous commit with progress, else a batch save
    bool server;  // the whole server released, not only the waiting transaction
};

// The server never reports the end of a job whose transaction is gone, so the wait
// must end with the release and not at the final-report limit (made very long here).
TEST_F(CallLocksTest, AProgressWaitEndsWhenAnotherThreadReleasesItsTransaction) {
    const OwnerReleaseCase cases[] = {{"batch, the transaction", false, false},
                                      {"batch, the server", false, true},
                                      {"commit, the transaction", true, false},
                                      {"commit, the server", true, true}};
    for (const OwnerReleaseCase& release : cases) {
        SCOPED_TRACE(release.name);
        ASSERT_NO_FATAL_FAILURE(ConnectAgain());
        const RKTRN_HDL trn = Start("abandoned");
        theReports = 0;
        SetFinalReportLimit(std::chrono::hours(1));
        Control("progress reports 1 nofinal");
        RunBounded(
            [&] {
                const int result = release.commit ? RKCommit(trn, 0, 0, CountReport, 0)
                                                  : SaveEmptyBatch(trn, CountReport);
                EXPECT_EQ(result, -5);
            },
            [&] {
                ASSERT_TRUE(rk::testing::Eventually([] { return theReports.load() >= 1; }));
                if (release.server) {
                    EXPECT_EQ(RKDisconnectServer(itsServerHdl), 0);
                    itsServerHdl = 0;
                } else {
                    EXPECT_EQ(RKReleaseTransaction(trn), 0);
                }
            });
        SetFinalReportLimit(kFinalReportLimit);
    }
}

// ---- A poll of the commit while its wait runs ---------------------------------------------

TEST_F(CallLocksTest, APollOfTheCommitDuringItsWaitLeavesTheWaitSound) {
    // From the callback of the final report, on the waiting thread.
    const RKTRN_HDL polledInCallback = Start("polled in callback");
    Control("progress reports 3 pace 20");
    RunBounded([&] { EXPECT_EQ(RKCommit(polledInCallback, 0, 0, PollOnFinalReport, 0), 0); });
    EXPECT_EQ(theReports.load(), 4);
    EXPECT_EQ(thePollsInCallback.load(), 1);
    EXPECT_EQ(thePollResult.load(), 1);

    // From another thread while the commit waits.
    theReports = 0;
    const RKTRN_HDL polledMeanwhile = Start("polled meanwhile");
    itsServer.ClearLog();
    Control("progress reports 5 pace 20");
    std::atomic<bool> committed{false};
    RunBounded(
        [&] {
            EXPECT_EQ(RKCommit(polledMeanwhile, 0, 0, CountReport, 0), 0);
            committed = true;
        },
        [&] {
            ASSERT_TRUE(itsServer.WaitLogged("ASYNCCommit"));
            while (!committed) {
                RKAsyncCommitIsFinished(polledMeanwhile);
                std::this_thread::yield();
            }
        });
    EXPECT_EQ(theReports.load(), 6);
    EXPECT_EQ(RKGetAsyncCommitReturnCode(polledMeanwhile), 0);
    EXPECT_EQ(theEvents.load(), 0);
}

// ---- Failure events of a cascade reach the callback outside every call lock --------------

// The ways a transaction that still holds an object and a service ends, each a
// cascade of nested remote calls (their releases) inside the frame of the ending call.
struct CascadeCase {
    const char* name;
    const char* before;  // a control command first, or none
    int (*end)(RKSERVER_HDL prmServer, RKSESSION_HDL prmSession, RKTRN_HDL prmTrn);
    enum Gone { kTransaction, kSession, kServer } gone;  // what goes with it
};

const CascadeCase kCascades[] = {
    {"rollback", nullptr,
     [](RKSERVER_HDL, RKSESSION_HDL, RKTRN_HDL prmTrn) {
         RKRollback(prmTrn);
         return 0;
     },
     CascadeCase::kTransaction},
    {"commit", nullptr,
     [](RKSERVER_HDL, RKSESSION_HDL, RKTRN_HDL prmTrn) { return RKCommit(prmTrn, 0, 0, nullptr, 0); },
     CascadeCase::kTransaction},
    {"commit with progress", "progress reports 1",
     [](RKSERVER_HDL, RKSESSION_HDL, RKTRN_HDL prmTrn) { return RKCommit(prmTrn, 0, 0, CountReport, 0); },
     CascadeCase::kTransaction},
    {"asynchronous commit, polled", "progress reports 1",
     [](RKSERVER_HDL, RKSESSION_HDL, RKTRN_HDL prmTrn) {
         const int sent = RKCommit(prmTrn, 0, 1, CountReport, 0);
         if (sent != 0) return sent;
         EXPECT_TRUE(rk::testing::Eventually([prmTrn] { return RKAsyncCommitIsFinished(prmTrn) != 0; }));
         return RKGetAsyncCommitReturnCode(prmTrn);
     },
     CascadeCase::kTransaction},
    {"release of the session", nullptr,
     [](RKSERVER_HDL, RKSESSION_HDL prmSession, RKTRN_HDL) { return RKReleaseSession(prmSession); },
     CascadeCase::kSession},
    {"disconnect of the server", nullptr,
     [](RKSERVER_HDL prmServer, RKSESSION_HDL, RKTRN_HDL) { return RKDisconnectServer(prmServer); },
     CascadeCase::kServer},
};

// A session of its own on prmServer with a sub-transaction that holds a service
// instance and one object, both made on the server.
struct CascadeSetup {
    RKSESSION_HDL session = 0;
    RKTRN_HDL trn = 0;

    explicit CascadeSetup(RKSERVER_HDL prmServer) {
        session = RKCreateSession(prmServer, "admin", "secret", "Demo", "");
        EXPECT_NE(session, 0u);
        trn = RKStartTransaction(RKGetRootTrn(session), 0, "cascade");
        EXPECT_NE(trn, 0u);
        RKSERVICE_HDLS* service = nullptr;
        EXPECT_EQ(RKCreateServiceInstance(trn, "RecountStock", &service), 0);
        RecordField name = rk::testing::TextField("Hammer");
        const RKOBJECT_HDL object = RKFindObject(trn, "Product", RKMakeNewCondition("Name", RK_OPR_EQUAL, &name, 0));
        EXPECT_NE(object, 0u);
    }
};

// The server refuses every release of an object or a service.
void RefuseReleases(TestServerProcess& prmServer) {
    for (const char* command : {"fault Transaction.ReleaseObject tcexception 9 refused detail always",
                                "fault Transaction.DestroyService tcexception 9 refused detail always"})
        ASSERT_TRUE(prmServer.Control(command).ok) << command;
}

// Two threads, two servers: each thread's callback asks the other thread's server.
// Each asks on the first refusal of its thread.
thread_local RKSERVER_HDL tOtherServer = 0;
std::atomic<int> theCallbacksIn{0};
std::atomic<int> theOtherServerAnswers{0};

void AskTheOtherServerOnRefusal(RKEvent* prmEventP, intptr_t) {
    if (prmEventP->kind != RK_EVENT_SERVER_EXCEPTION || tOtherServer == 0) return;
    const RKSERVER_HDL otherServer = std::exchange(tOtherServer, 0);
    // Both threads are in their callbacks before either asks: a callback that still
    // held its own server's call lock would wait for the other's for good.
    ++theCallbacksIn;
    EXPECT_TRUE(rk::testing::Eventually([] { return theCallbacksIn.load() >= 2; }));
    int32_t count = 0;
    if (RKGetAvailableDatabases(otherServer, &count) != nullptr && count > 0) ++theOtherServerAnswers;
}

// The thread that a callback starts to call the server meanwhile.
std::thread theCallerMeanwhile;

class CascadeTest : public TwoServersTest {
protected:
    void TearDown() override {
        if (theCallerMeanwhile.joinable()) theCallerMeanwhile.join();
        if (itsSameServer != 0) RKDisconnectServer(itsSameServer);
        TwoServersTest::TearDown();
    }

    // A connection of its own to the first server: it shares that server's call lock.
    RKSERVER_HDL itsSameServer = 0;
};

TEST_F(CascadeTest, CallbacksOfTwoCascadesMayCallEachOthersServer) {
    ASSERT_NO_FATAL_FAILURE(RefuseReleases(itsServer));
    ASSERT_NO_FATAL_FAILURE(RefuseReleases(itsOther));
    SetGlobalEventCallback(AskTheOtherServerOnRefusal, 0);
    for (const CascadeCase& cascade : kCascades) {
        if (cascade.gone != CascadeCase::kTransaction) continue;
        SCOPED_TRACE(cascade.name);
        theCallbacksIn = 0;
        theOtherServerAnswers = 0;
        if (cascade.before != nullptr) {
            Control(cascade.before);
            ASSERT_TRUE(itsOther.Control(cascade.before).ok);
        }
        const CascadeSetup first(itsServerHdl);
        const CascadeSetup second(itsOtherServer);
        auto endOn = [&cascade](RKSERVER_HDL prmOwn, const CascadeSetup& prmSetup, RKSERVER_HDL prmOther) {
            tOtherServer = prmOther;
            EXPECT_EQ(cascade.end(prmOwn, prmSetup.session, prmSetup.trn), 0);
            tOtherServer = 0;
        };
        RunBounded([&] {
            std::thread other([&] { endOn(itsOtherServer, second, itsServerHdl); });
            endOn(itsServerHdl, first, itsOtherServer);
            other.join();
        });
        EXPECT_EQ(theCallbacksIn.load(), 2);
        EXPECT_EQ(theOtherServerAnswers.load(), 2);
        RKReleaseSession(first.session);
        RKReleaseSession(second.session);
    }
}

// One server: the callback lets another thread call the same server (through a
// connection of its own, which shares the call lock) and waits for that call to end.
std::atomic<RKSERVER_HDL> theServerToAskMeanwhile{0};
std::atomic<int> theCallsSeenEnded{0};

void AwaitAnotherThreadsCall(RKEvent* prmEventP, intptr_t) {
    if (prmEventP->kind != RK_EVENT_SERVER_EXCEPTION) return;
    const RKSERVER_HDL server = theServerToAskMeanwhile.exchange(0);
    if (server == 0) return;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    theCallerMeanwhile = std::thread([server, answered] {
        int32_t count = 0;
        *answered = RKGetAvailableDatabases(server, &count) != nullptr;
    });
    if (rk::testing::Eventually([&] { return answered->load(); })) ++theCallsSeenEnded;
}

TEST_F(CascadeTest, ACallbackOfACascadeMayWaitForAnotherThreadsCallToTheSameServer) {
    itsSameServer = RKConnectServer(itsServer.Host().c_str(), itsServer.Name().c_str());
    ASSERT_NE(itsSameServer, 0u);
    SetGlobalEventCallback(AwaitAnotherThreadsCall, 0);
    for (const CascadeCase& cascade : kCascades) {
        SCOPED_TRACE(cascade.name);
        ASSERT_NO_FATAL_FAILURE(ConnectAgain());
        ASSERT_NO_FATAL_FAILURE(RefuseReleases(itsServer));
        if (cascade.before != nullptr) Control(cascade.before);
        const CascadeSetup setup(itsServerHdl);
        theCallsSeenEnded = 0;
        theServerToAskMeanwhile = itsSameServer;
        RunBounded([&] { EXPECT_EQ(cascade.end(itsServerHdl, setup.session, setup.trn), 0); });
        if (theCallerMeanwhile.joinable()) theCallerMeanwhile.join();
        EXPECT_EQ(theServerToAskMeanwhile.exchange(0), 0u) << "no refusal reached the callback";
        EXPECT_EQ(theCallsSeenEnded.load(), 1);
        if (cascade.gone == CascadeCase::kServer) itsServerHdl = 0;
        if (cascade.gone == CascadeCase::kTransaction) RKReleaseSession(setup.session);
    }
}

}  // namespace
