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
#include <vector>

#include "APICursor.h"
#include "APIDBObject.h"
#include "APIEvents.h"
#include "APIResultCodes.h"
#include "APITransaction.h"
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

std::atomic<int> theCommFailures{0};
std::atomic<int> theSystemFailures{0};

void CountEvent(RKEvent* prmEventP, intptr_t) {
    ++theEvents;
    if (prmEventP->kind == RK_EVENT_COMM_FAILURE) ++theCommFailures;
    if (prmEventP->kind == RK_EVENT_SYSTEM_FAILURE) ++theSystemFailures;
}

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
        theCommFailures = 0;
        theSystemFailures = 0;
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
            // then ends only with the release that the notification's callback makes:
            // the limit is out of reach, however late the notification arrives.
            SetFinalReportLimit(std::chrono::hours(1));
        }
        Control(release.notification ? "progress reports 1 nofinal" : "progress reports 3 pace 50");
        const RKProgressCallback callback = release.notification ? CountReport : DisconnectOnReport;
        RunBounded(
            [&] {
                const int result = release.batch ? SaveEmptyBatch(trn, callback) : RKCommit(trn, 0, 0, callback, 0);
                // Released before the final report: -5; a final report that came first
                // keeps its result. Without a final report only the release ends the wait.
                if (release.notification) {
                    EXPECT_EQ(result, -5);
                } else {
                    EXPECT_TRUE(result == 0 || result == -5) << result;
                }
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

// ---- A wait whose server goes while other threads call it ----------------------------------

// The wait that a case runs.
enum class JobWait { kSyncCommit, kAsyncPoll, kBatchSave };

const char* NameOf(JobWait prmWait) {
    switch (prmWait) {
        case JobWait::kSyncCommit: return "a synchronous commit";
        case JobWait::kAsyncPoll: return "an asynchronous commit, polled";
        case JobWait::kBatchSave: return "a batch save";
    }
    return "?";
}

// Done by the progress callback on the first report, on the thread that waits or polls.
std::function<void()> theFirstReportAction;

void ActOnFirstReport(int16_t, const char*, int, RKTRN_HDL) {
    if (theReports++ == 0 && theFirstReportAction) theFirstReportAction();
}

class WaitTest : public CallLocksTest {
protected:
    // Runs the job of prmWait on prmTrn with ActOnFirstReport; gives the result of the
    // commit or save (for the poll: once it answered 1, the commit's return code).
    int RunJob(JobWait prmWait, RKTRN_HDL prmTrn) {
        switch (prmWait) {
            case JobWait::kSyncCommit: return RKCommit(prmTrn, 0, 0, ActOnFirstReport, 0);
            case JobWait::kBatchSave: return SaveEmptyBatch(prmTrn, ActOnFirstReport);
            case JobWait::kAsyncPoll: {
                const int started = RKCommit(prmTrn, 0, 1, ActOnFirstReport, 0);
                if (started != 0) return started;
                EXPECT_TRUE(rk::testing::Eventually([&] { return RKAsyncCommitIsFinished(prmTrn) == 1; }))
                    << "the poll never saw the commit end";
                return RKGetAsyncCommitReturnCode(prmTrn);
            }
        }
        return -100;
    }
    void TearDown() override {
        theFirstReportAction = nullptr;
        CallLocksTest::TearDown();
    }
};

struct ServerGoneCase {
    JobWait wait;
    bool dies;  // the server process ends mid-job; else it drops the connection of a call
};

// Other threads keep calling the server of the job, as request threads of an application
// server do; one of them notices first that the server went, and a new connection to the
// server may be open by the time the wait looks. The wait follows the connection its job's
// request went out on, so it ends with a communication failure at once, not at the
// final-report limit (an hour here).
TEST_F(WaitTest, AWaitEndsWhenItsServerGoesWhileOtherThreadsCallIt) {
    const ServerGoneCase cases[] = {
        {JobWait::kSyncCommit, true},  {JobWait::kAsyncPoll, true},  {JobWait::kBatchSave, true},
        {JobWait::kSyncCommit, false}, {JobWait::kAsyncPoll, false}, {JobWait::kBatchSave, false},
    };
    for (const ServerGoneCase& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.wait)) + (c.dies ? ", the server dies" : ", the connection is dropped"));
        ASSERT_NO_FATAL_FAILURE(ConnectAgain());
        const RKTRN_HDL trn = Start("server gone");
        theReports = 0;
        theSystemFailures = 0;
        SetFinalReportLimit(std::chrono::hours(1));
        Control(c.dies ? "progress reports 1 die" : "progress reports 1 nofinal");
        theCommFailures = 0;
        std::atomic<bool> stop{false};
        const RKSERVER_HDL server = itsServerHdl;
        const auto answered = [server] {
            int32_t count = 0;
            return RKGetAvailableDatabases(server, &count) != nullptr && count > 0;
        };
        // Before the wait looks again, other calls have found the server gone (and, for the
        // drop, a call after them has reached the server on a new connection).
        theFirstReportAction = [&] {
            if (!c.dies) Control("fault GetAvailableDatabases drop");
            EXPECT_TRUE(rk::testing::Eventually(
                [&] { return c.dies ? theCommFailures.load() >= 2 : theCommFailures.load() >= 1 && answered(); }));
        };
        std::vector<std::thread> callers;
        for (int k = 0; k < 3; ++k)
            callers.emplace_back([&] {
                while (!stop.load() && theCommFailures.load() < 100) {
                    answered();
                    std::this_thread::yield();
                }
            });
        RunBounded([&] { EXPECT_EQ(RunJob(c.wait, trn), -5); });
        stop = true;
        for (std::thread& caller : callers) caller.join();
        EXPECT_EQ(theReports.load(), 1);
        EXPECT_EQ(theSystemFailures.load(), 0);
        SetFinalReportLimit(kFinalReportLimit);
        theFirstReportAction = nullptr;
        if (c.dies) {
            itsServer.Stop();
            RKDisconnectServer(itsServerHdl);
            itsServerHdl = 0;
        } else {
            Control("clear");
            RKReleaseTransaction(trn);
        }
    }
}

// A call of another thread that times out closes the connection the job's request went out
// on, while the server and the job are well: its reports keep coming to this process's
// listener, so the wait goes on and gives the job's result. The case chosen: such a time-out
// is not taken for the server's loss. A connection closed by a time-out tells nothing about
// its server, and ending a healthy job's wait would report a failure that did not happen
// (the commit goes on and commits on the server); the wait follows the next connection
// that is opened to the server instead, and the final-report limit still bounds a silence.
TEST_F(WaitTest, AnotherCallsTimeOutOnTheJobsConnectionDoesNotEndItsWait) {
    for (JobWait wait : {JobWait::kSyncCommit, JobWait::kAsyncPoll, JobWait::kBatchSave}) {
        SCOPED_TRACE(NameOf(wait));
        const RKTRN_HDL trn = Start("time-out meanwhile");
        theReports = 0;
        theSystemFailures = 0;
        SetFinalReportLimit(std::chrono::hours(1));
        // The final report comes a second after the first one, and only once the server
        // lock is free: the stalled call below holds it for three seconds, long after the
        // call gave up, so that the wait looks at the closed connection meanwhile.
        Control("progress reports 1 pace 1000");
        const RKSERVER_HDL server = itsServerHdl;
        std::atomic<bool> timedOut{false};
        theFirstReportAction = [&] {
            Control("fault GetAvailableDatabases stall 3000");
            CORBA::Orbix.callTimeout(300);
            int32_t count = 0;
            const int failuresBefore = theCommFailures.load();
            RKGetAvailableDatabases(server, &count);
            timedOut = theCommFailures.load() > failuresBefore;
            CORBA::Orbix.callTimeout(static_cast<CORBA::ULong>(kCallTimeout / std::chrono::milliseconds(1)));
        };
        RunBounded([&] { EXPECT_EQ(RunJob(wait, trn), 0); });
        theFirstReportAction = nullptr;
        EXPECT_TRUE(timedOut.load());
        EXPECT_EQ(theReports.load(), 2);
        EXPECT_EQ(theSystemFailures.load(), 0);
        SetFinalReportLimit(kFinalReportLimit);
        Control("clear");
    }
}

// ---- A callback of the final report that ends the job's transaction ---------------------

enum class Ender { kTransaction, kSession, kServer };

std::atomic<RKTRN_HDL> theTrnToEnd{0};
std::atomic<RKSESSION_HDL> theSessionToEnd{0};
std::atomic<Ender> theEnder{Ender::kTransaction};
std::atomic<int> theEndResult{1};

void EndOnFinalReport(int16_t, const char*, int prmFinished, RKTRN_HDL) {
    ++theReports;
    if (prmFinished == 0) return;
    switch (theEnder.load()) {
        case Ender::kTransaction: theEndResult = RKReleaseTransaction(theTrnToEnd.load()); break;
        case Ender::kSession: theEndResult = RKReleaseSession(theSessionToEnd.load()); break;
        case Ender::kServer: theEndResult = RKDisconnectServer(theServerToRelease.exchange(0)); break;
    }
}

// The final report says that the job succeeded; its callback then releases the
// transaction, its session or its server. The wait gives what the report said and asks
// the server nothing more about a transaction that is released (the release of the
// session or server has ended it there): no failure is reported.
TEST_F(WaitTest, AFinalReportWhoseCallbackEndsTheTransactionGivesTheReportsResult) {
    for (JobWait wait : {JobWait::kSyncCommit, JobWait::kAsyncPoll, JobWait::kBatchSave})
        for (Ender ender : {Ender::kTransaction, Ender::kSession, Ender::kServer}) {
            SCOPED_TRACE(std::string(NameOf(wait)) + ", ended: " + std::to_string(static_cast<int>(ender)));
            ASSERT_NO_FATAL_FAILURE(ConnectAgain());
            const RKTRN_HDL trn = Start("ended by its final report");
            theReports = 0;
            theEvents = 0;
            theEndResult = 1;
            theEnder = ender;
            theTrnToEnd = trn;
            theSessionToEnd = itsSession;
            theServerToRelease = itsServerHdl;
            Control("progress reports 2");
            RunBounded([&] {
                int result = -100;
                switch (wait) {
                    case JobWait::kSyncCommit: result = RKCommit(trn, 0, 0, EndOnFinalReport, 0); break;
                    case JobWait::kBatchSave: result = SaveEmptyBatch(trn, EndOnFinalReport); break;
                    case JobWait::kAsyncPoll:
                        ASSERT_EQ(RKCommit(trn, 0, 1, EndOnFinalReport, 0), 0);
                        EXPECT_TRUE(rk::testing::Eventually([&] { return RKAsyncCommitIsFinished(trn) == 1; }));
                        result = 0;  // the handle is gone: the poll's 1 is all there is to see
                        break;
                }
                EXPECT_EQ(result, 0);
            });
            EXPECT_EQ(theReports.load(), 3);
            // The event thread may serve a poll's reports: the poll then answers 1 for the
            // handle that the callback released, maybe before the release has returned.
            EXPECT_TRUE(rk::testing::Eventually([] { return theEndResult.load() != 1; }));
            EXPECT_EQ(theEndResult.load(), 0);
            EXPECT_EQ(theEvents.load(), 0) << "a failure was reported";
            if (ender == Ender::kServer) {
                itsServerHdl = 0;
            } else if (ender == Ender::kSession) {
                itsSession = RKCreateSession(itsServerHdl, "admin", "secret", "Demo", "");
                ASSERT_NE(itsSession, 0u);
                itsRoot = RKGetRootTrn(itsSession);
            }
        }
}

// ---- A call that meets its session ended by another thread ------------------------------

// A call on an object that began before another thread released the object's session,
// and reaches the server only after the release has ended the session there, meets an
// object that this library ended itself: it gives the result of an ended object (-3)
// and reports no failure.
TEST_F(CallLocksTest, ACallThatMeetsItsSessionEndedByAnotherThreadGivesTheEndedResult) {
    const RKTRN_HDL sub = Start("held");
    const char* fields[] = {"Name"};
    const RKCURSOR_HDL cursor = RKCreateCursor(itsRoot, "Product", fields, 1, "", 0);
    ASSERT_NE(cursor, 0u);
    const RKOBJECT_HDL object = RKGetNewObject(itsRoot, "Product");
    ASSERT_NE(object, 0u);
    ASSERT_EQ(QASetValueAsString(object, "Name", "held"), 0);

    // Held as the calls hold them once they found their handles, before the release.
    const TCPtr<APITransaction> root = APITransaction::FindByHandle(itsRoot);
    const TCPtr<APITransaction> held = APITransaction::FindByHandle(sub);
    const TCPtr<APICursor> heldCursor = APICursor::FindByHandle(cursor);
    const TCPtr<APIDBObject> heldObject = APIDBObject::FindByHandle(object);
    ASSERT_TRUE(root && held && heldCursor && heldObject);

    ASSERT_EQ(RKReleaseSession(itsSession), 0);
    itsSession = 0;
    theEvents = 0;
    const struct {
        const char* name;
        std::function<int32_t()> call;
    } calls[] = {
        {"a description of the sub-transaction", [&] { return held->SetDescription("after"); }},
        {"a link in the root transaction", [&] { return root->CreateNewLink(1, "Supplies", 2); }},
        {"a move of the cursor", [&] { return heldCursor->GotoFirst(); }},
        {"a value of the object",
         [&] {
             RecordField value{};
             value.valueType = RK_TYPE_STRING;
             value.value.stringVal = "after";
             return heldObject->SetValue("Name", value);
         }},
    };
    for (const auto& c : calls) {
        EXPECT_EQ(c.call(), APIResult::kInvalidHandle) << c.name;
        EXPECT_EQ(theEvents.load(), 0) << c.name << ": a failure was reported";
    }
}

}  // namespace
