// The progress servant and the waits for its final report, with reports sent to
// the servant through the protocol's own client stub over loopback.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ProgressWait.h"
#include "Progress_i.h"
#include "RKSettings.h"
#include "idl/Notif.h"
#include "orb/Orbix.h"

namespace {

struct Seen {
    int16_t percent;
    std::string message;
    int finished;
    RKTRN_HDL owner;
};
std::mutex theSeenLock;
std::vector<Seen> theSeen;

void Record(int16_t prmPercent, const char* prmMessageP, int prmFinished, RKTRN_HDL prmOwner) {
    std::lock_guard<std::mutex> lock(theSeenLock);
    theSeen.push_back(Seen{prmPercent, prmMessageP, prmFinished, prmOwner});
}

std::vector<Seen> SeenNow() {
    std::lock_guard<std::mutex> lock(theSeenLock);
    return theSeen;
}

// Serves requests until prmCount reports were seen, with a bound that only a hang reaches.
bool ServeUntilSeen(size_t prmCount) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (SeenNow().size() < prmCount && std::chrono::steady_clock::now() < deadline)
        ServeNextRequest(std::chrono::milliseconds(100));
    return SeenNow().size() >= prmCount;
}

struct ReleaseReference {
    void operator()(Notif::Progress* prmProxyP) const { CORBA::release(prmProxyP); }
};

// A client of the servant, as the server would call it.
std::unique_ptr<Notif::Progress, ReleaseReference> ClientOf(const Progress_i& prmServant) {
    return std::unique_ptr<Notif::Progress, ReleaseReference>(
        new Notif::Progress(prmServant.GetTIERef()->_object_to_string().c_str()));
}

class ProgressServant : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> lock(theSeenLock);
        theSeen.clear();
    }
    void TearDown() override {
        ReleaseProgressServant(itsServantP);
        SetFinalReportLimit(itsSavedLimit);
        ServePendingRequests();
    }

    Progress_i* itsServantP = new Progress_i(Record, 44);
    const std::chrono::milliseconds itsSavedLimit = FinalReportLimit();
};

TEST_F(ProgressServant, ReportsReachTheCallbackAndTheFinalOneRecordsItsResult) {
    EXPECT_FALSE(itsServantP->IsFinished());
    EXPECT_EQ(itsServantP->GetResult(), 0);
    EXPECT_EQ(itsServantP->GetExtra(), 0);
    auto client = ClientOf(*itsServantP);
    client->OnReport(0, "started", 0, 0, 0);
    client->OnReport(60, "", 0, 99, 98);  // a result before the end is not recorded
    client->OnReport(100, "done", 1, 7, 3);
    EXPECT_EQ(WaitForFinalReport(*itsServantP), ProgressWaitEnd::kFinished);
    EXPECT_TRUE(itsServantP->IsFinished());
    EXPECT_EQ(itsServantP->GetResult(), 7);
    EXPECT_EQ(itsServantP->GetExtra(), 3);
    const auto seen = SeenNow();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].message, "started");
    EXPECT_EQ(seen[1].percent, 60);
    EXPECT_EQ(seen[1].message, "");
    EXPECT_EQ(seen[1].finished, 0);
    EXPECT_EQ(seen[2].finished, 1);
    for (const Seen& one : seen) EXPECT_EQ(one.owner, 44u);
}

TEST_F(ProgressServant, WaitEndsWhenTheFinalReportDoesNotComeWithinTheLimit) {
    SetFinalReportLimit(std::chrono::milliseconds(300));
    auto client = ClientOf(*itsServantP);
    client->OnReport(50, "half", 0, 0, 0);
    // The report goes one way: on a busy machine the limit may pass before it is served.
    ASSERT_TRUE(ServeUntilSeen(1));
    EXPECT_EQ(WaitForFinalReport(*itsServantP), ProgressWaitEnd::kNoFinalReport);
    EXPECT_EQ(SeenNow().size(), 1u);
    EXPECT_FALSE(itsServantP->IsFinished());
    EXPECT_THROW(ThrowProgressWaitFailure(ProgressWaitEnd::kNoFinalReport), CORBA::COMM_FAILURE);
}

TEST_F(ProgressServant, WaitingCostsNoProcessorTime) {
    // Reports a second apart: the waiting thread blocks between them.
    auto client = ClientOf(*itsServantP);
    std::thread sender([&client] {
        for (int16_t percent : {10, 20}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            client->OnReport(percent, "step", 0, 0, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        client->OnReport(100, "end", 1, 0, 0);
    });
    timespec before{}, after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    EXPECT_EQ(WaitForFinalReport(*itsServantP), ProgressWaitEnd::kFinished);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    sender.join();
    const double cpuSeconds = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) * 1e-9;
    EXPECT_LT(cpuSeconds, 0.3) << "the wait spent its time on the processor";
    EXPECT_EQ(SeenNow().size(), 3u);
}

TEST_F(ProgressServant, FinalReportDispatchedByAnotherThreadEndsTheWait) {
    auto client = ClientOf(*itsServantP);
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        EXPECT_EQ(WaitForFinalReport(*itsServantP), ProgressWaitEnd::kFinished);
        done = true;
    });
    client->OnReport(100, "end", 1, 5, 0);
    // Whichever thread takes the report, the waiter sees it.
    while (!done) CORBA::Orbix.processNextEvent(50);
    waiter.join();
    EXPECT_EQ(itsServantP->GetResult(), 5);
}

TEST_F(ProgressServant, AReportToAReleasedServantFindsNoServant) {
    auto client = ClientOf(*itsServantP);
    ReleaseProgressServant(itsServantP);
    EXPECT_EQ(itsServantP, nullptr);
    client->OnReport(100, "late", 1, 1, 1);
    for (int i = 0; i < 20; ++i) CORBA::Orbix.processNextEvent(20);
    EXPECT_TRUE(SeenNow().empty());
}

// Two threads serve one servant's reports, and their callbacks overlap: the callback
// of the first thread's report is still running when the second thread's report gets
// its turn, and ends while the second's callback runs. A report that the second thread
// then serves inside its own callback must go through at once.
struct Overlap {
    Progress_i* servantP = nullptr;
    std::atomic<bool> firstInCallback{false};
    std::atomic<int> step{0};
};
Overlap theOverlap;

bool WaitFor(const std::function<bool()>& prmDone) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!prmDone()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

void Report(int16_t prmPercent) {
    theOverlap.servantP->OnReport(prmPercent, "", 0, 0, 0, CORBA::IT_chooseDefaultEnv());
}

void OverlappingCallback(int16_t prmPercent, const char* prmMessageP, int prmFinished, RKTRN_HDL prmOwner) {
    Record(prmPercent, prmMessageP, prmFinished, prmOwner);
    switch (prmPercent) {
        case 10: {  // the first thread's report
            const auto arrived = theOverlap.servantP->GetLastReportTime();
            theOverlap.firstInCallback = true;
            // Until the second thread's report was taken in; it waits for this one.
            WaitFor([&] { return theOverlap.servantP->GetLastReportTime() != arrived; });
            Report(11);  // served inside this callback: lets the second one have its turn
            WaitFor([] { return theOverlap.step >= 1; });
            break;
        }
        case 20:  // the second thread's report, its turn given while the first still runs
            theOverlap.step = 1;
            WaitFor([] { return theOverlap.step >= 2; });  // the first callback has ended
            Report(21);
            theOverlap.step = 3;
            break;
        default: break;
    }
}

TEST_F(ProgressServant, AReportServedInsideItsOwnCallbackGoesThroughWhenCallbacksOfTwoThreadsOverlap) {
    theOverlap.servantP = new Progress_i(OverlappingCallback, 45);
    theOverlap.firstInCallback = false;
    theOverlap.step = 0;
    std::thread first([] {
        Report(10);
        theOverlap.step = 2;
    });
    ASSERT_TRUE(WaitFor([] { return theOverlap.firstInCallback.load(); }));
    std::thread second([] { Report(20); });
    const bool through = WaitFor([] { return theOverlap.step >= 3; });
    if (!through) {
        // A report that never gets its turn: the threads stay blocked on the servant.
        first.detach();
        second.detach();
        FAIL() << "the report served inside the callback waited for good";
    }
    first.join();
    second.join();
    EXPECT_EQ(SeenNow().size(), 4u);
    EXPECT_FALSE(theOverlap.servantP->HasCallbacksUnderWay());
    ReleaseProgressServant(theOverlap.servantP);
}

// A final report whose callback is still running on another thread: the job is not
// over yet for anyone but the callback itself.
struct HeldFinal {
    Progress_i* servantP = nullptr;
    std::atomic<bool> entered{false};
    std::atomic<bool> letGo{false};
    ProgressWaitEnd seenInside = ProgressWaitEnd::kRunning;
};
HeldFinal theHeldFinal;

void HoldingCallback(int16_t prmPercent, const char* prmMessageP, int prmFinished, RKTRN_HDL prmOwner) {
    Record(prmPercent, prmMessageP, prmFinished, prmOwner);
    theHeldFinal.seenInside = CheckFinalReport(*theHeldFinal.servantP);
    theHeldFinal.entered = true;
    WaitFor([] { return theHeldFinal.letGo.load(); });
}

TEST_F(ProgressServant, AJobEndsOnlyOnceItsFinalReportIsThroughTheCallback) {
    theHeldFinal.servantP = new Progress_i(HoldingCallback, 46);
    theHeldFinal.entered = false;
    theHeldFinal.letGo = false;
    std::thread reporter([] { theHeldFinal.servantP->OnReport(100, "end", 1, 5, 0, CORBA::IT_chooseDefaultEnv()); });
    ASSERT_TRUE(WaitFor([] { return theHeldFinal.entered.load(); }));
    EXPECT_EQ(theHeldFinal.seenInside, ProgressWaitEnd::kFinished);  // the callback itself sees the end
    EXPECT_EQ(CheckFinalReport(*theHeldFinal.servantP), ProgressWaitEnd::kRunning);
    EXPECT_TRUE(theHeldFinal.servantP->HasCallbacksUnderWay());
    theHeldFinal.letGo = true;
    reporter.join();
    EXPECT_EQ(CheckFinalReport(*theHeldFinal.servantP), ProgressWaitEnd::kFinished);
    EXPECT_EQ(theHeldFinal.servantP->GetResult(), 5);
    ReleaseProgressServant(theHeldFinal.servantP);
}

}  // namespace

// The time-outs are read from the environment when the program is loaded: each case runs this
// program again with its own environment and reads what the child reports.
namespace {

TEST(LoadTimeSettings, DISABLED_ReportTimeouts) {
    std::printf("timeouts %u %u %lld\n", static_cast<unsigned>(CORBA::Orbix.connectTimeout()),
                static_cast<unsigned>(CORBA::Orbix.callTimeout()), static_cast<long long>(FinalReportLimit().count()));
}

std::string TimeoutsOfAChild(const std::string& prmEnvironment) {
    char path[4096] = {};
    if (readlink("/proc/self/exe", path, sizeof path - 1) <= 0) return "no program";
    const std::string command =
        "env -u RavikAPI_ConnectTimeoutMs -u RavikAPI_CallTimeoutMs "
        "-u RavikAPI_FinalReportTimeoutMs " +
        prmEnvironment + " '" + path +
        "' --gtest_also_run_disabled_tests "
        "--gtest_filter=LoadTimeSettings.DISABLED_ReportTimeouts 2>&1";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return "no child";
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, child) != nullptr) output += buffer;
    pclose(child);
    const size_t at = output.find("timeouts ");
    return at == std::string::npos ? output : output.substr(at, output.find('\n', at) - at);
}

TEST(LoadTimeSettings, EnvironmentChoosesTheTimeOutsAndBadValuesKeepTheBuildSettings) {
    const std::string defaults = "timeouts " + std::to_string(RK_CONNECT_TIMEOUT_MS) + " " +
                                 std::to_string(RK_CALL_TIMEOUT_MS) + " " + std::to_string(RK_FINAL_REPORT_TIMEOUT_MS);
    struct Case {
        std::string environment;
        std::string reported;
    };
    const Case cases[] = {
        {"", defaults},
        {"RavikAPI_ConnectTimeoutMs=2500 RavikAPI_CallTimeoutMs=30000 RavikAPI_FinalReportTimeoutMs=45000",
         "timeouts 2500 30000 45000"},
        // 0 waits for ever on a connect or call; a final report is always waited for a while.
        {"RavikAPI_ConnectTimeoutMs=0 RavikAPI_CallTimeoutMs=0 RavikAPI_FinalReportTimeoutMs=0",
         "timeouts 0 0 " + std::to_string(RK_FINAL_REPORT_TIMEOUT_MS)},
        {"RavikAPI_ConnectTimeoutMs=-5 RavikAPI_CallTimeoutMs=30s RavikAPI_FinalReportTimeoutMs=99999999999", defaults},
        {"RavikAPI_ConnectTimeoutMs= RavikAPI_CallTimeoutMs=abc RavikAPI_FinalReportTimeoutMs=86400001", defaults},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeoutsOfAChild(c.environment), c.reported) << c.environment;
}

}  // namespace
