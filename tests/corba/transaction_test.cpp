// Transactions against the reference server through the exports: the life of a
// sub-transaction, errors and scripts, and every way of committing, with what the
// server received and what the application saw.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "APIEvents.h"
#include "APILog.h"
#include "Eventually.h"
#include "ProgressWait.h"
#include "RavikAPI.h"
#include "ServerSessionTest.h"
#include "TestServerProcess.h"

namespace {

using rk::testing::Eventually;
using rk::testing::TestServerProcess;

struct SeenEvent {
    int32_t kind;
    int32_t code;
};
struct SeenReport {
    int16_t percent;
    std::string message;
    int finished;
    RKTRN_HDL trn;
    std::thread::id thread;
};

std::mutex theSeenLock;
std::vector<SeenEvent> theEvents;
std::vector<SeenReport> theReports;

void RecordEvent(RKEvent* prmEventP, intptr_t) {
    std::lock_guard<std::mutex> lock(theSeenLock);
    theEvents.push_back(SeenEvent{prmEventP->kind, prmEventP->code});
}

void RecordReport(int16_t prmPercent, const char* prmMessageP, int prmFinished, RKTRN_HDL prmTrn) {
    std::lock_guard<std::mutex> lock(theSeenLock);
    theReports.push_back(SeenReport{prmPercent, prmMessageP, prmFinished, prmTrn, std::this_thread::get_id()});
}

std::vector<SeenEvent> Events() {
    std::lock_guard<std::mutex> lock(theSeenLock);
    return theEvents;
}

std::vector<SeenReport> Reports() {
    std::lock_guard<std::mutex> lock(theSeenLock);
    return theReports;
}

class TransactionsTest : public rk::testing::ServerSessionTest {
protected:
    TransactionsTest() : ServerSessionTest(RecordEvent) {}
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(theSeenLock);
            theEvents.clear();
            theReports.clear();
        }
        ServerSessionTest::SetUp();
    }

    RKTRN_HDL Start(const char* prmNameP) {
        const RKTRN_HDL trn = RKStartTransaction(itsRoot, 0, prmNameP);
        EXPECT_NE(trn, 0u) << prmNameP;
        return trn;
    }
    // Every failure event so far is a communication failure; there are prmCount, the
    // last with the minor code prmLastCode.
    static void ExpectCommunicationFailures(size_t prmCount, int32_t prmLastCode) {
        const auto events = Events();
        ASSERT_EQ(events.size(), prmCount);
        for (const SeenEvent& event : events) EXPECT_EQ(event.kind, RK_EVENT_COMM_FAILURE);
        EXPECT_EQ(events.back().code, prmLastCode);
    }
    // Polls an asynchronous commit until it has finished (bounded).
    static bool PollUntilFinished(RKTRN_HDL prmTrn) {
        return Eventually([prmTrn] { return RKAsyncCommitIsFinished(prmTrn) == 1; });
    }
};

// The state of a transaction after its commit, as the application sees it.
struct After {
    int result;
    bool open;                    // the server transaction is still held (SetDescription reaches it)
    std::vector<int32_t> errors;  // codes of RKGetLastErrors
    size_t releases;              // ReleaseTransaction requests the server received for it
    size_t events;                // failure events
};

TEST_F(TransactionsTest, CommitStateTable) {
    enum class Way { kSync, kAsyncPolled, kAsyncWithCallback, kSyncWithCallback };
    struct Row {
        const char* name;
        std::vector<std::string> script;  // control commands before the commit
        Way way;
        After expected;
    };
    const std::vector<Row> rows = {
        {"sync-ok", {}, Way::kSync, {0, false, {2001}, 1, 0}},
        {"sync-1038", {"commit result 1038 warning 100 kept arg a"}, Way::kSync, {1038, true, {100}, 0, 0}},
        {"sync-error", {"commit result 17 error 17 bad arg x warning 18 w"}, Way::kSync, {17, false, {17, 18}, 1, 0}},
        {"polled", {}, Way::kAsyncPolled, {0, false, {2001}, 1, 0}},
        // Without a callback the result never reaches the library: 1038 looks like 0.
        {"polled-1038", {"commit result 1038"}, Way::kAsyncPolled, {0, false, {}, 1, 0}},
        // Paced reports keep the commit under way while the -2 and -10 checks run, even on a busy machine.
        {"callback-ok", {"progress reports 3 pace 300"}, Way::kAsyncWithCallback, {0, false, {2001}, 1, 0}},
        {"callback-1038",
         {"commit result 1038 error 5 again", "progress pace 300"},
         Way::kAsyncWithCallback,
         {1038, true, {5}, 0, 0}},
        {"wait-ok", {"progress reports 4"}, Way::kSyncWithCallback, {0, false, {2001}, 1, 0}},
        {"wait-1038", {"commit result 1038"}, Way::kSyncWithCallback, {1038, true, {}, 0, 0}},
        {"wait-error", {"commit result 9 error 9 nine"}, Way::kSyncWithCallback, {9, false, {9}, 1, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RKTRN_HDL trn = Start(row.name);
        for (const std::string& command : row.script) Control(command);
        {
            std::lock_guard<std::mutex> lock(theSeenLock);
            theReports.clear();
        }
        int result = 0;
        switch (row.way) {
            case Way::kSync: result = RKCommit(trn, 0, 0, nullptr, 0); break;
            case Way::kAsyncPolled:
                EXPECT_EQ(RKCommit(trn, 0, 1, nullptr, 3), 0);
                EXPECT_EQ(RKGetAsyncCommitReturnCode(trn), 0);
                EXPECT_TRUE(PollUntilFinished(trn));
                result = RKGetAsyncCommitReturnCode(trn);
                break;
            case Way::kAsyncWithCallback:
                EXPECT_EQ(RKCommit(trn, 0, 1, RecordReport, 0), 0);
                EXPECT_EQ(RKGetAsyncCommitReturnCode(trn), -2);
                EXPECT_EQ(RKCommit(trn, 0, 0, nullptr, 0), -10);
                EXPECT_EQ(RKCommit(trn, 0, 1, RecordReport, 0), -10);
                EXPECT_TRUE(PollUntilFinished(trn));
                result = RKGetAsyncCommitReturnCode(trn);
                break;
            case Way::kSyncWithCallback: {
                result = RKCommit(trn, 0, 0, RecordReport, 0);
                // Every report has reached the callback when the call returns.
                const auto reports = Reports();
                ASSERT_FALSE(reports.empty());
                for (size_t i = 0; i < reports.size(); ++i) {
                    EXPECT_EQ(reports[i].trn, trn);
                    EXPECT_EQ(reports[i].finished, i + 1 == reports.size() ? 1 : 0);
                }
                EXPECT_EQ(reports.back().percent, 100);
                break;
            }
        }
        if (row.way == Way::kAsyncWithCallback) {
            const auto reports = Reports();
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](const SeenReport& r) { return r.finished; }), 1);
            for (const SeenReport& report : reports) EXPECT_EQ(report.trn, trn);
        }
        EXPECT_EQ(result, row.expected.result);
        // The handle stays valid after every commit.
        EXPECT_STREQ(RKGetTransactionName(trn), row.name);
        EXPECT_EQ(RKSetDescription(trn, "after") == 0, row.expected.open);
        int32_t count = -1;
        const RKErrorInfo* errorsP = RKGetLastErrors(trn, &count);
        std::vector<int32_t> codes;
        for (int32_t i = 0; errorsP != nullptr && i < count; ++i) codes.push_back(errorsP[i].errorCode);
        EXPECT_EQ(codes, row.expected.errors);
        EXPECT_EQ(Events().size(), row.expected.events);
        // An open transaction commits again; a closed one answers -3 and sends nothing.
        const size_t commitsBefore = Logged("Transaction.Commit(");
        EXPECT_EQ(RKCommit(trn, 0, 0, nullptr, 0), row.expected.open ? 0 : -3);
        EXPECT_EQ(Logged("Transaction.Commit("), commitsBefore + (row.expected.open ? 1 : 0));
        EXPECT_EQ(RKReleaseTransaction(trn), 0);
    }
    // ReleaseTransaction is oneway: the server may log it after later requests. An
    // open transaction is released on the server when the application releases it.
    size_t total = 0;
    for (const Row& row : rows) total += row.expected.releases + (row.expected.open ? 1 : 0);
    EXPECT_TRUE(Eventually([&] { return Logged("Session.ReleaseTransaction(") >= total; }));
    for (const Row& row : rows)
        EXPECT_EQ(Logged(std::string("Session.ReleaseTransaction(\"") + row.name + "\")"),
                  row.expected.releases + (row.expected.open ? 1 : 0))
            << row.name;
}

// A poll is meaningful only while an asynchronous commit is under way. Before one, or
// after one that kept the transaction open, the server would call "the commit"
// finished, and the transaction would end with its work uncommitted.
TEST_F(TransactionsTest, APollWithoutACommitUnderWayEndsNothing) {
    const RKTRN_HDL fresh = Start("fresh");
    const RKTRN_HDL keptOpen = Start("kept-open");
    Control("commit result 1038");
    ASSERT_EQ(RKCommit(keptOpen, 0, 1, RecordReport, 0), 0);
    ASSERT_TRUE(PollUntilFinished(keptOpen));
    ASSERT_EQ(RKGetAsyncCommitReturnCode(keptOpen), 1038);
    for (const RKTRN_HDL trn : {fresh, keptOpen, itsRoot}) {
        SCOPED_TRACE(trn);
        const RKOBJECT_HDL object = RKGetNewObject(trn, "Product");
        ASSERT_NE(object, 0u);
        itsServer.ClearLog();
        EXPECT_EQ(RKAsyncCommitIsFinished(trn), 1);
        EXPECT_EQ(RKAsyncCommitIsFinished(trn), 1);
        EXPECT_EQ(Logged("ASYNCIsCommitFinished"), 0u);
        // The transaction and what it holds are still there.
        EXPECT_STREQ(RKGetObjectTable(object), "Product");
        EXPECT_EQ(RKSetDescription(trn, "still open"), 0);
        EXPECT_EQ(RKReleaseObject(object), 0);
    }
    EXPECT_EQ(Logged("ReleaseTransaction("), 0u);
    EXPECT_EQ(RKCommit(fresh, 0, 0, nullptr, 0), 0);
    EXPECT_TRUE(Events().empty());
}

// An asynchronous commit is a oneway request, and the poll right behind it goes on the
// same connection: the server serves the poll after the commit. Served side by side,
// the poll could find no commit running, be told "finished", and the library would
// end the transaction before its commit ran. The first rounds hold the commit between
// the server's ORB and its servant (as a busy server might) until a later request is
// served, or for a while; the others send the two back to back as they are.
TEST_F(TransactionsTest, APollSentRightAfterAnAsynchronousCommitIsServedAfterIt) {
    constexpr int kHeldRounds = 2;
    constexpr int kRounds = 100;
    const auto startsWith = [](const char* prmPrefixP) {
        return [prmPrefixP](const std::string& prmLine) { return prmLine.rfind(prmPrefixP, 0) == 0; };
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const RKTRN_HDL trn = Start(("ordered-" + std::to_string(round)).c_str());
        if (round < kHeldRounds) Control("hold ASYNCCommit 1500");
        itsServer.ClearLog();
        ASSERT_EQ(RKCommit(trn, 0, 1, nullptr, 0), 0);
        ASSERT_TRUE(PollUntilFinished(trn));
        ASSERT_TRUE(itsServer.WaitLogged("Transaction.ASYNCCommit("));
        const auto log = itsServer.Log();
        const auto commit = std::find_if(log.begin(), log.end(), startsWith("Transaction.ASYNCCommit("));
        const auto poll = std::find_if(log.begin(), log.end(), startsWith("Transaction.ASYNCIsCommitFinished("));
        ASSERT_NE(poll, log.end());
        std::string served;
        for (const std::string& line : log) served += "\n  " + line;
        EXPECT_LT(commit - log.begin(), poll - log.begin()) << "served in this order:" << served;
        EXPECT_EQ(RKReleaseTransaction(trn), 0);
    }
    EXPECT_TRUE(Events().empty());
}

TEST_F(TransactionsTest, ErrorRecordsOfACommitAndTheirTexts) {
    const RKTRN_HDL trn = Start("errors");
    Control("commit result 1038 warning 100 warned arg a arg b error 200 \"went wrong\"");
    EXPECT_EQ(RKCommit(trn, 1, 0, nullptr, 0), 1038);
    EXPECT_EQ(RKHasWarnings(trn), 1);
    EXPECT_EQ(RKHasErrors(trn), 1);
    int32_t count = 0;
    const RKErrorInfo* errorsP = RKGetLastErrors(trn, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(errorsP[0].errorCode, 100);
    EXPECT_EQ(errorsP[0].severity, 0);
    ASSERT_EQ(errorsP[0].argCount, 2);
    EXPECT_STREQ(errorsP[0].args[0], "a");
    EXPECT_STREQ(errorsP[0].args[1], "b");
    EXPECT_STREQ(errorsP[0].text, "warned");
    EXPECT_NE(errorsP[1].severity, 0);
    EXPECT_EQ(errorsP[1].argCount, 0);
    EXPECT_STREQ(errorsP[1].text, "went wrong");
    // The commit's errors are kept: no further request for them.
    itsServer.ClearLog();
    RKGetLastErrors(trn, &count);
    EXPECT_EQ(Logged("GetErrors"), 0u);
    // Texts: the library's own for its codes, the server's otherwise.
    RKErrorInfo own{};
    own.errorCode = -3;
    EXPECT_STREQ(RKGetErrorText(trn, &own, "en", 0), "Invalid handle.");
    const char* textP = RKGetErrorText(trn, &errorsP[0], "en", 0);
    ASSERT_NE(textP, nullptr);
    EXPECT_EQ(RKGetErrorText(trn, nullptr, "en", 0), nullptr);
}

TEST_F(TransactionsTest, ScriptsDescriptionsFlagsStartsAndRollback) {
    const RKTRN_HDL trn = RKStartTransaction(itsRoot, 5, "scripted");
    ASSERT_NE(trn, 0u);
    EXPECT_EQ(RKGetFlags(trn), 5);
    EXPECT_EQ(RKGetTransactionSession(trn), itsSession);
    EXPECT_EQ(RKGetStartTransactionError(trn), 0);
    EXPECT_EQ(RKSetDescription(trn, "a description"), 0);
    EXPECT_EQ(Logged("Transaction.SetDescription(\"a description\")"), 1u);
    EXPECT_STREQ(RKExecuteScript(trn, "echo hello\nwarning 7 careful\nerror 8 broken"), "hello\n");
    EXPECT_STREQ(RKExecuteScript(trn, ""), "");
    EXPECT_STREQ(RKExecuteScript(trn, "echo again\nwarning 7 careful\nerror 8 broken"), "again\n");
    // The errors of an open transaction are asked from the server.
    int32_t count = 0;
    const RKErrorInfo* errorsP = RKGetLastErrors(trn, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(errorsP[0].errorCode, 7);
    EXPECT_EQ(errorsP[0].severity, 0);
    EXPECT_EQ(errorsP[1].errorCode, 8);
    EXPECT_NE(errorsP[1].severity, 0);

    // A refused start leaves no handle and its result in the parent.
    Control("result StartTransaction 17");
    EXPECT_EQ(RKStartTransaction(trn, 0, "refused"), 0u);
    EXPECT_EQ(RKGetStartTransactionError(trn), 17);

    // Rolling back ends the transaction on the server and its handle at once: the
    // server is told to release it by its own reference (the log names it), as after
    // a commit, so it does not keep the transaction until the session ends.
    RKRollback(trn);
    EXPECT_EQ(RKGetTransactionName(trn), nullptr);
    EXPECT_EQ(RKReleaseTransaction(trn), -3);
    EXPECT_EQ(Logged("Transaction.Rollback("), 1u);
    EXPECT_TRUE(itsServer.WaitLogged("Session.ReleaseTransaction(\"scripted\")"));  // oneway: may come late
    EXPECT_EQ(RKFindTransaction(itsSession, "scripted"), 0u);
    EXPECT_EQ(Logged("ReleaseTransaction(nil)"), 0u);

    // A transaction whose commit ended it: nothing goes to the server any more.
    const RKTRN_HDL closed = Start("closed");
    EXPECT_EQ(RKCommit(closed, 0, 0, nullptr, 0), 0);
    EXPECT_TRUE(itsServer.WaitLogged("Session.ReleaseTransaction(\"closed\")"));
    itsServer.ClearLog();
    EXPECT_EQ(RKStartTransaction(closed, 0, "under a closed one"), 0u);
    EXPECT_EQ(RKGetStartTransactionError(closed), -3);
    EXPECT_STREQ(RKExecuteScript(closed, "echo x"), "");
    EXPECT_EQ(RKGetFlags(closed), 0);
    EXPECT_EQ(RKSetDescription(closed, "late"), -3);
    EXPECT_EQ(RKAsyncCommitIsFinished(closed), 1);
    EXPECT_EQ(RKCommit(closed, 0, 1, RecordReport, 0), -3);
    EXPECT_EQ(RKGetAsyncCommitReturnCode(closed), 0);
    EXPECT_TRUE(itsServer.Log().empty());
    EXPECT_STREQ(RKGetTransactionName(closed), "closed");
    EXPECT_TRUE(Events().empty());
}

// The limit is shortened only once the reports that do come were seen: on a busy machine they
// may take longer than a short limit to arrive.
TEST_F(TransactionsTest, AFinalReportThatNeverComesEndsTheWaitsAsACommunicationFailure) {
    const std::chrono::milliseconds generous = FinalReportLimit();
    const RKTRN_HDL waited = Start("silent");
    Control("progress reports 2 nofinal");
    int32_t result = 0;
    std::thread committer([&] { result = RKCommit(waited, 0, 0, RecordReport, 0); });
    const bool reported = Eventually([] { return Reports().size() == 2; });
    SetFinalReportLimit(std::chrono::milliseconds(300));
    committer.join();
    ASSERT_TRUE(reported);
    EXPECT_EQ(result, -5);
    ExpectCommunicationFailures(1, 10607);
    EXPECT_EQ(Reports().size(), 2u);
    // Nothing stays pending, and the transaction is still open.
    EXPECT_EQ(RKGetAsyncCommitReturnCode(waited), -5);
    EXPECT_EQ(RKCommit(waited, 0, 0, nullptr, 0), 0);

    SetFinalReportLimit(generous);
    const RKTRN_HDL polled = Start("silent-async");
    Control("progress reports 1 nofinal");
    EXPECT_EQ(RKCommit(polled, 0, 1, RecordReport, 0), 0);
    EXPECT_EQ(RKGetAsyncCommitReturnCode(polled), -2);
    ASSERT_TRUE(Eventually([&] { return RKAsyncCommitIsFinished(polled) == 0 && Reports().size() == 3; }));
    SetFinalReportLimit(std::chrono::milliseconds(300));
    EXPECT_TRUE(PollUntilFinished(polled));
    ExpectCommunicationFailures(2, 10607);
    EXPECT_EQ(RKGetAsyncCommitReturnCode(polled), -5);
    EXPECT_EQ(RKSetDescription(polled, "still open"), 0);
    EXPECT_EQ(RKCommit(polled, 0, 0, nullptr, 0), 0);
}

TEST_F(TransactionsTest, TheServerDyingInTheMiddleOfACommitEndsTheWait) {
    const RKTRN_HDL trn = Start("dying");
    Control("progress reports 2 pace 20 die");
    EXPECT_EQ(RKCommit(trn, 0, 0, RecordReport, 0), -5);
    ExpectCommunicationFailures(1, 10602);
    EXPECT_EQ(Reports().size(), 2u);
    EXPECT_EQ(RKGetAsyncCommitReturnCode(trn), -5);
    // A commit that cannot even be sent leaves no servant behind: no -10, no -2.
    EXPECT_EQ(RKCommit(trn, 0, 1, RecordReport, 0), -5);
    EXPECT_NE(RKGetAsyncCommitReturnCode(trn), -2);
    EXPECT_EQ(RKCommit(trn, 0, 1, RecordReport, 0), -5);
    EXPECT_EQ(RKAsyncCommitIsFinished(trn), 1);
    ExpectCommunicationFailures(Events().size(), Events().back().code);
}

TEST_F(TransactionsTest, OtherThreadsCallTheServerDuringAndAfterAnAsynchronousCommit) {
    const RKTRN_HDL committing = Start("long");
    const RKTRN_HDL other = Start("other");
    Control("progress reports 5 pace 60");
    ASSERT_EQ(RKCommit(committing, 0, 1, RecordReport, 0), 0);
    std::atomic<bool> finished{false};
    std::atomic<int> succeeded{0}, failed{0};
    std::thread caller([&] {
        while (!finished) {
            const char* textP = RKExecuteScript(other, "echo x");
            (textP != nullptr && std::string(textP) == "x\n" ? succeeded : failed)++;
        }
        (RKSetDescription(other, "after") == 0 ? succeeded : failed)++;
    });
    EXPECT_TRUE(PollUntilFinished(committing));
    finished = true;
    caller.join();
    EXPECT_GT(succeeded.load(), 1);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(RKGetAsyncCommitReturnCode(committing), 0);
    EXPECT_EQ(Reports().size(), 6u);
    EXPECT_TRUE(Events().empty());
}

TEST_F(TransactionsTest, ATransactionReleasedWhileItsCommitIsPendingLeavesNoServant) {
    const RKTRN_HDL trn = Start("dropped");
    Control("progress reports 3 pace 30");
    ASSERT_EQ(RKCommit(trn, 0, 1, RecordReport, 0), 0);
    EXPECT_EQ(RKReleaseTransaction(trn), 0);
    // The reports still come; they find no servant.
    itsServer.Sync();
    for (int i = 0; i < 20; ++i) {
        RKAsyncCommitIsFinished(itsRoot);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(Events().empty());
}

TEST_F(TransactionsTest, ReleasingASessionReleasesItsTransactionsInOrder) {
    const RKTRN_HDL one = Start("one");
    const RKTRN_HDL oneChild = RKStartTransaction(one, 0, "one-child");
    const RKTRN_HDL two = Start("two");
    ASSERT_NE(oneChild, 0u);
    const std::string logPath = "/tmp/rk_transaction_log_" + std::to_string(::getpid());
    SetAPILogFileName(logPath.c_str());
    EXPECT_EQ(RKReleaseSession(itsSession), 0);
    SetAPILogFileName(nullptr);
    for (RKTRN_HDL trn : {itsRoot, one, oneChild, two}) EXPECT_EQ(RKGetTransactionName(trn), nullptr) << trn;
    // Depth first, in the order of starting: the root's children, then the child's.
    std::ifstream file(logPath);
    std::vector<std::string> forgotten;
    for (std::string line; std::getline(file, line);)
        if (line.find("***TRN_ForgotToReleaseSubTrn") != std::string::npos) forgotten.push_back(line);
    std::remove(logPath.c_str());
    ASSERT_EQ(forgotten.size(), 2u);
    EXPECT_NE(forgotten[0].find("itsChildV.size()=2"), std::string::npos) << forgotten[0];
    EXPECT_NE(forgotten[1].find("itsChildV.size()=1"), std::string::npos) << forgotten[1];
    // The server ends the session's transactions with the session.
    EXPECT_TRUE(itsServer.WaitLogged("DestroySession"));
    EXPECT_EQ(Logged("ReleaseTransaction"), 0u);
    EXPECT_TRUE(Events().empty());
}

}  // namespace
