// The library as a demanding application uses it, through the public header only and
// against the reference server: threads that create, use and release handles of every
// kind while other threads (or callbacks) release their parents, and progress,
// notification and failure callbacks that call back into the library to poll, release
// and disconnect. Every case is bounded (fixed rounds, bounded waits) and a watchdog
// ends the process when a case does not finish: a deadlock fails instead of hanging.
// What is asserted: no crash, no sanitizer report, no deadlock, and every result one
// that the header documents; a call on a handle whose parent was released before the
// call began gives that call's documented failure.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "RavikAPI.h"
#include "TestServerProcess.h"

namespace {

using rk::testing::TestServerProcess;
using namespace std::chrono_literals;

// ---- The server, the watchdog and bounded waits -----------------------------------------

// One reference server for the program, started at the first use and stopped at its end.
class StressServer : public ::testing::Environment {
public:
    static TestServerProcess& Process() {
        static TestServerProcess* const processP = [] {
            auto* made = new TestServerProcess();
            if (made->Start()) made->Control("log off");
            return made;
        }();
        return *processP;
    }
    static bool Usable() { return TestServerProcess::Available() && Process().Running(); }
    void TearDown() override {
        if (TestServerProcess::Available()) Process().Stop();
    }
};
::testing::Environment* const theServerEnvironment = ::testing::AddGlobalTestEnvironment(new StressServer);

// Shows what each thread waits for, when gdb is there to attach (best effort).
void PrintThreadStacks() {
    char exe[PATH_MAX] = {};
    if (access("/usr/bin/gdb", X_OK) != 0 || readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return;
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
    const std::string command =
        std::string("/usr/bin/gdb -nx -batch ") + exe + " -p " + std::to_string(getpid()) +
        " -ex 'set print frame-arguments none' -ex 'thread apply all bt' </dev/null >&2 2>/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "(no thread stacks)\n");
}

// Ends the process when a case has not finished within its bound.
class Watchdog {
public:
    Watchdog(std::string prmWhat, std::chrono::seconds prmBound)
        : itsThread([this, what = std::move(prmWhat), prmBound] {
              std::unique_lock<std::mutex> lock(itsLock);
              if (itsDone.wait_for(lock, prmBound, [this] { return itsFinished; })) return;
              std::fprintf(stderr, "%s: not finished after %lld s, a deadlock\n", what.c_str(),
                           static_cast<long long>(prmBound.count()));
              std::fflush(stderr);
              PrintThreadStacks();
              std::abort();
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(itsLock);
            itsFinished = true;
        }
        itsDone.notify_all();
        itsThread.join();
    }

private:
    std::mutex itsLock;
    std::condition_variable itsDone;
    bool itsFinished = false;
    std::thread itsThread;  // last: it starts once the members above exist
};

// Long enough for a loaded machine under the thread sanitizer; only a deadlock reaches it.
constexpr std::chrono::seconds kCaseBound{240};

bool WaitUntil(const std::function<bool()>& prmDone, std::chrono::milliseconds prmBound = 30s) {
    const auto end = std::chrono::steady_clock::now() + prmBound;
    while (!prmDone()) {
        if (std::chrono::steady_clock::now() > end) return prmDone();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::string UniqueName(const char* prmPrefixP) {
    static std::atomic<int> theCounter{0};
    return std::string(prmPrefixP) + "-" + std::to_string(getpid()) + "-" + std::to_string(theCounter.fetch_add(1));
}

// The statuses an export may give: success, the server's own status (positive), or one of
// the library's documented failures.
bool IsDocumentedStatus(int prmStatus) {
    switch (prmStatus) {
        case -2:   // a failure reported to the event callback, a refused argument
        case -3:   // unknown handle, or the transaction has ended
        case -4:   // a negative position with block fetch
        case -5:   // communication failure or server exception
        case -6:   // unknown condition
        case -10:  // commit already in progress
        case -11:  // inserted, but the cursor could not move to it
            return true;
        default: return prmStatus >= 0;
    }
}

RecordField TextValue(const char* prmTextP) {
    RecordField value{};
    value.valueType = RK_TYPE_STRING;
    value.value.stringVal = prmTextP;
    return value;
}

SvcArgVal TextArgument(const char* prmTextP) {
    SvcArgVal argument{};
    argument.valueType = RK_TYPE_STRING;
    argument.value.stringVal = prmTextP;
    return argument;
}

SvcArgVal IntegerArgument(int32_t prmValue) {
    SvcArgVal argument{};
    argument.valueType = RK_TYPE_INTEGER;
    argument.value.longVal = prmValue;
    return argument;
}

// ---- The process-wide event callback ----------------------------------------------------

// Counts the events that reach the process-wide callback and checks their kinds. It reads
// every value, as an application would; failure events may arrive on any calling thread.
struct EventTally {
    std::atomic<int> failures{0};
    std::atomic<int> systemFailures{0};  // kind 2 only
    std::atomic<int> notifications{0};
    std::atomic<int> unexpected{0};

    static void Callback(RKEvent* prmEventP, intptr_t prmUserData) {
        auto* tallyP = reinterpret_cast<EventTally*>(prmUserData);
        tallyP->Take(*prmEventP);
    }
    void Take(const RKEvent& prmEvent) {
        switch (prmEvent.kind) {
            case RK_EVENT_SYSTEM_FAILURE:
                systemFailures.fetch_add(1);
                failures.fetch_add(1);
                break;
            case RK_EVENT_COMM_FAILURE:
            case RK_EVENT_SERVER_EXCEPTION: failures.fetch_add(1); break;
            case RK_EVENT_NOTIFICATION:
            case RK_EVENT_NOTIFICATION_110: notifications.fetch_add(1); break;
            default: unexpected.fetch_add(1); break;
        }
        size_t length = 0;
        for (int32_t i = 0; i < prmEvent.count; ++i)
            if (prmEvent.values[i].valueType == RK_TYPE_STRING)
                length += std::strlen(prmEvent.values[i].value.stringVal);
        (void)length;
    }
};
EventTally theTally;

class StressTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!StressServer::Usable()) GTEST_SKIP() << "reference server not available";
        itsServer = &StressServer::Process();
        ASSERT_TRUE(itsServer->Control("clear").ok);
        RKRegisterEventCallback(0, &EventTally::Callback, reinterpret_cast<intptr_t>(&theTally));
    }
    void TearDown() override {
        if (itsServer != nullptr) itsServer->Control("clear");
        EXPECT_EQ(theTally.unexpected.load(), 0);
    }
    RKSERVER_HDL Connect() { return RKConnectServer(itsServer->Host().c_str(), itsServer->Name().c_str()); }

    TestServerProcess* itsServer = nullptr;
};

// ---- Threads that create, use and release handles while their parents go ---------------

enum class Level { kServer, kSession, kTransaction };

// What a round releases while its workers run, and who releases it.
enum class Release {
    kRootTransaction,         // a thread releases the first session's root transaction
    kSession,                 // a thread releases the first session
    kServer,                  // a thread disconnects the server
    kSessionFromItsCallback,  // the first session's notification callback releases it
    kServerFromACallback      // the first session's notification callback disconnects the server
};

const char* NameOf(Release prmRelease) {
    switch (prmRelease) {
        case Release::kRootTransaction: return "root transaction";
        case Release::kSession: return "session";
        case Release::kServer: return "server";
        case Release::kSessionFromItsCallback: return "session from its callback";
        case Release::kServerFromACallback: return "server from a callback";
    }
    return "?";
}

// The message that asks the first session's callback to release.
constexpr int kReleaseMessage = 999;

struct Round;
struct SessionTag {
    Round* roundP = nullptr;
    int index = 0;
};

struct Round {
    Release release = Release::kRootTransaction;
    RKSERVER_HDL server = 0;
    RKSESSION_HDL sessions[2] = {};
    RKTRN_HDL roots[2] = {};
    SessionTag tags[2];
    int32_t supplierId = -1;
    int32_t productId = -1;
    std::atomic<bool> released{false};      // set once the release call has returned
    std::atomic<bool> releaseTaken{false};  // the callback releases once
    std::atomic<int> opsDone{0};
    std::atomic<int> notifications{0};

    // Whether the round's release takes what the session prmIndex reaches at prmLevel.
    bool Covers(int prmIndex, Level prmLevel) const {
        switch (release) {
            case Release::kRootTransaction: return prmIndex == 0 && prmLevel == Level::kTransaction;
            case Release::kSession:
            case Release::kSessionFromItsCallback: return prmIndex == 0 && prmLevel != Level::kServer;
            case Release::kServer:
            case Release::kServerFromACallback: return true;
        }
        return false;
    }
    // Whether it was released before now.
    bool Gone(int prmIndex, Level prmLevel) const { return Covers(prmIndex, prmLevel) && released.load(); }
};

// What one call reaches: a round's session (by index) at a level.
struct Scope {
    const Round& round;
    int index;
    Level level;
    bool Gone() const { return round.Gone(index, level); }
    // Arrays and texts that an object hands out end with its release, also a release on
    // another thread: they are read only where the round releases nothing they belong to.
    bool Lasting() const { return !round.Covers(index, level); }
};

// A status call: after its parent was released, exactly -3; before, a documented status.
template <class Call>
int Status(const Scope& prmScope, const char* prmWhatP, Call prmCall) {
    const bool gone = prmScope.Gone();  // read before the call begins
    const int result = prmCall();
    if (gone)
        EXPECT_EQ(result, -3) << prmWhatP << " after its parent was released";
    else
        EXPECT_TRUE(IsDocumentedStatus(result)) << prmWhatP << " gave " << result;
    return result;
}

// A call whose result, after its parent was released, is its unknown-handle result.
template <class Call, class Result = std::invoke_result_t<Call>>
Result Unknown(const Scope& prmScope, const char* prmWhatP, Result prmUnknown, Call prmCall) {
    const bool gone = prmScope.Gone();  // read before the call begins
    const Result result = prmCall();
    if (gone) {
        EXPECT_EQ(result, prmUnknown) << prmWhatP << " after its parent was released";
    }
    return result;
}

// A call that makes or hands out something: nothing after its parent was released.
template <class Call>
auto Made(const Scope& prmScope, const char* prmWhatP, Call prmCall) {
    return Unknown(prmScope, prmWhatP, std::invoke_result_t<Call>{}, prmCall);
}

std::atomic<int> theProgressReports{0};

// A progress callback that polls the transaction it reports on, as a final-report handler does.
void PollingProgress(int16_t, const char*, int prmFinished, RKTRN_HDL prmTrn) {
    theProgressReports.fetch_add(1);
    EXPECT_TRUE(prmFinished == 0 || prmFinished == 1) << prmFinished;
    RKAsyncCommitIsFinished(prmTrn);
    RKGetAsyncCommitReturnCode(prmTrn);
}

// The sessions' own notification callback: calls back into the library and, for the
// round's release message, releases the first session or disconnects the server.
void SessionCallback(RKEvent* prmEventP, intptr_t prmUserData) {
    const SessionTag& tag = *reinterpret_cast<const SessionTag*>(prmUserData);
    Round& round = *tag.roundP;
    EXPECT_TRUE(prmEventP->kind == RK_EVENT_NOTIFICATION || prmEventP->kind == RK_EVENT_NOTIFICATION_110)
        << prmEventP->kind;
    round.notifications.fetch_add(1);
    for (int32_t i = 0; i < prmEventP->count; ++i)
        if (prmEventP->values[i].valueType == RK_TYPE_STRING) {
            EXPECT_NE(prmEventP->values[i].value.stringVal, nullptr);
        }
    const bool releasing = round.release == Release::kSessionFromItsCallback ||
                           round.release == Release::kServerFromACallback;
    if (releasing && tag.index == 0 && prmEventP->kind == RK_EVENT_NOTIFICATION && prmEventP->info == kReleaseMessage &&
        !round.releaseTaken.exchange(true)) {
        if (round.release == Release::kSessionFromItsCallback)
            EXPECT_EQ(RKReleaseSession(round.sessions[0]), 0);
        else
            EXPECT_EQ(RKDisconnectServer(round.server), 0);
        round.released.store(true);
        return;
    }
    const Scope session{round, tag.index, Level::kSession};
    Made(session, "RKGetRootTrn in a callback", [&] { return RKGetRootTrn(round.sessions[tag.index]); });
    int32_t count = 0;
    Made(session, "RKGetConnectedUsers in a callback",
         [&] { return RKGetConnectedUsers(round.sessions[tag.index], 1, 0, &count); });
}

using Operation = void (*)(Round&, int, std::mt19937&);

void SubTransactionOperation(Round& prmRound, int prmIndex, std::mt19937& prmRandom) {
    const Scope trn{prmRound, prmIndex, Level::kTransaction};
    const std::string name = UniqueName("T");
    const RKTRN_HDL sub = Made(trn, "SubTransaction: RKStartTransaction",
                               [&] { return RKStartTransaction(prmRound.roots[prmIndex], 0, name.c_str()); });
    if (sub == 0) return;
    Status(trn, "SubTransaction: RKSetDescription", [&] { return RKSetDescription(sub, "stress"); });
    Made(trn, "SubTransaction: RKGetTransactionName", [&] { return RKGetTransactionName(sub); });
    const RKOBJECT_HDL object = Made(trn, "SubTransaction: RKGetNewObject",
                                     [&] { return RKGetNewObject(sub, "Item"); });
    if (object != 0) {
        const std::string itemName = UniqueName("S");
        Status(trn, "SubTransaction: QASetValueAsString",
               [&] { return QASetValueAsString(object, "Name", itemName.c_str()); });
    }
    switch (prmRandom() % 3) {
        case 0: Status(trn, "SubTransaction: QACommit", [&] { return QACommit(sub, 0); }); break;
        case 1: RKRollback(sub); break;
        default: Status(trn, "SubTransaction: RKReleaseTransaction", [&] { return RKReleaseTransaction(sub); }); break;
    }
    // Whatever ended it, the sub-transaction's handle is released or ended now.
    if (object != 0) RKReleaseObject(object);
    RKReleaseTransaction(sub);
}

void CursorOperation(Round& prmRound, int prmIndex, std::mt19937& prmRandom) {
    const Scope trn{prmRound, prmIndex, Level::kTransaction};
    const char* fields[] = {"Name", "Stock"};
    const RKCURSOR_HDL cursor = Made(trn, "Cursor: RKCreateCursor", [&] {
        return RKCreateCursor(prmRound.roots[prmIndex], "Product", fields, 2, "", 0);
    });
    if (cursor == 0) return;
    Status(trn, "Cursor: RKSetFetchBuffer", [&] { return RKSetFetchBuffer(cursor, prmRandom() % 2 == 0 ? 1 : 4); });
    Status(trn, "Cursor: RKGotoFirst", [&] { return RKGotoFirst(cursor); });
    for (int i = 0; i < 3; ++i) {
        RKRecord record{};
        const int moved = Status(trn, "Cursor: RKGetNextRecord", [&] { return RKGetNextRecord(cursor, &record); });
        if (moved != 0) break;
        ASSERT_NE(record.values, nullptr);
        ASSERT_EQ(record.count, 2);
        if (trn.Lasting() && record.values[0].valueType == RK_TYPE_STRING) {
            EXPECT_GT(std::strlen(record.values[0].value.stringVal), 0u);
        }
    }
    const RKOBJECT_HDL object = Made(trn, "Cursor: RKGetCurrentObjectPtr",
                                     [&] { return RKGetCurrentObjectPtr(cursor); });
    if (object != 0) {
        RecordField value{};
        Status(trn, "Cursor: RKGetValue", [&] { return RKGetValue(object, "Stock", &value); });
        Status(trn, "Cursor: RKReleaseObject", [&] { return RKReleaseObject(object); });
    }
    const RKCONDITION_HDL condition = QAMakeNewStringCondition("Name", RK_OPR_EQUAL, "Apple");
    EXPECT_NE(condition, 0u);
    Status(trn, "Cursor: RKGotoFirstMatch", [&] { return RKGotoFirstMatch(cursor, condition); });
    RKReleaseCondition(condition);  // used up when it was sent; left to the caller when not
    Status(trn, "Cursor: RKReleaseCursor", [&] { return RKReleaseCursor(cursor); });
}

void ObjectOperation(Round& prmRound, int prmIndex, std::mt19937& prmRandom) {
    const Scope trn{prmRound, prmIndex, Level::kTransaction};
    const RKTRN_HDL root = prmRound.roots[prmIndex];
    const RKOBJECT_HDL object = Made(trn, "Object: RKGetNewObject", [&] { return RKGetNewObject(root, "Item"); });
    if (object == 0) return;
    const std::string name = UniqueName("O");
    Status(trn, "Object: QASetValueAsString", [&] { return QASetValueAsString(object, "Name", name.c_str()); });
    const int32_t id = Unknown(trn, "Object: RKGetRecordID", -1, [&] { return RKGetRecordID(object); });
    if (id > 0) {
        const RKOBJECT_HDL again = Made(trn, "Object: RKGetObject", [&] { return RKGetObject(root, id); });
        if (again != 0) {
            RecordField value{};
            if (Status(trn, "Object: RKGetValue", [&] { return RKGetValue(again, "Name", &value); }) == 0 &&
                trn.Lasting() && value.valueType == RK_TYPE_STRING) {
                EXPECT_EQ(std::string(value.value.stringVal), name);
            }
            Status(trn, "Object: RKReleaseObject", [&] { return RKReleaseObject(again); });
        }
    }
    if (prmRandom() % 2 == 0 && Status(trn, "Object: RKDestroyObject", [&] { return RKDestroyObject(object); }) == 0)
        return;
    Status(trn, "Object: RKReleaseObject", [&] { return RKReleaseObject(object); });
}

void LinkOperation(Round& prmRound, int prmIndex, std::mt19937&) {
    const Scope trn{prmRound, prmIndex, Level::kTransaction};
    const RKTRN_HDL root = prmRound.roots[prmIndex];
    Status(trn, "Link: RKCreateNewLink",
           [&] { return RKCreateNewLink(root, prmRound.supplierId, "Supplies", prmRound.productId); });
    Status(trn, "Link: RKDestroyLink",
           [&] { return RKDestroyLink(root, prmRound.supplierId, "Supplies", prmRound.productId); });
}

void BatchOperation(Round& prmRound, int prmIndex, std::mt19937& prmRandom) {
    const Scope trn{prmRound, prmIndex, Level::kTransaction};
    const RKTRN_HDL root = prmRound.roots[prmIndex];
    const char* names[] = {"Name"};
    // A batch keeps its transaction's handle only: it is made and released whatever the
    // transaction does, and its save reports a transaction that went away.
    const RKBATCH_HDL records = RKBatchPrepare(root, "Item", names, 1);
    ASSERT_NE(records, 0u);
    for (int i = 0; i < 2; ++i) {
        const std::string name = UniqueName("B");
        const RecordField value = TextValue(name.c_str());
        EXPECT_EQ(RKBatchNewObject(records, &value, 1, 0), 0);
    }
    if (prmRandom() % 2 == 0) {
        EXPECT_EQ(RKBatchSetProgressCallback(records, PollingProgress), 0);
    }
    int32_t extra = 0;
    Status(trn, "Batch: RKBatchSaveRecords", [&] { return RKBatchSaveRecords(records, &extra); });
    EXPECT_EQ(RKReleaseBatch(records), 0);

    const RKBATCH_HDL links = RKBatchPrepareLinks(root, "Supplier", "Supplies", "Product", 0);
    ASSERT_NE(links, 0u);
    EXPECT_EQ(RKBatchNewLink(links, prmRound.supplierId, prmRound.productId), 0);
    Status(trn, "Batch: RKBatchSaveLinks", [&] { return RKBatchSaveLinks(links, &extra); });
    EXPECT_EQ(RKReleaseBatch(links), 0);
}

void ServiceOperation(Round& prmRound, int prmIndex, std::mt19937&) {
    const Scope trn{prmRound, prmIndex, Level::kTransaction};
    RKSERVICE_HDLS* service = nullptr;
    const bool gone = trn.Gone();
    Status(trn, "Service: RKCreateServiceInstance",
           [&] { return RKCreateServiceInstance(prmRound.roots[prmIndex], "RecountStock", &service); });
    if (gone) {
        EXPECT_EQ(service, nullptr);
    }
    if (service == nullptr) return;
    int32_t count = 0;
    Made(trn, "Service: RKGetServiceArgsDesc", [&] { return RKGetServiceArgsDesc(service, &count); });
    const SvcArgVal arguments[] = {TextArgument("Product"), IntegerArgument(10)};
    Status(trn, "Service: RKStartService", [&] { return RKStartService(service, arguments, 2); });
    Status(trn, "Service: RKGetServiceStatus", [&] { return RKGetServiceStatus(service); });
    Made(trn, "Service: RKGetServiceReturnValue", [&] { return RKGetServiceReturnValue(service); });
    Made(trn, "Service: RKGetLastCompletionText", [&] { return RKGetLastCompletionText(service); });
    Status(trn, "Service: RKReleaseService", [&] { return RKReleaseService(service); });
}

void SignalOperation(Round& prmRound, int prmIndex, std::mt19937& prmRandom) {
    const Scope session{prmRound, prmIndex, Level::kSession};
    const RKSESSION_HDL handle = prmRound.sessions[prmIndex];
    const SvcArgVal threshold[] = {IntegerArgument(1)};
    RKSIGNAL_HDLS* signal = Made(session, "Signal: RKInstanciateSignal",
                                 [&] { return RKInstanciateSignal(handle, "LowStock", threshold, 1, 0, 0); });
    if (signal == nullptr) return;
    Made(session, "Signal: RKGetSignalName", [&] { return RKGetSignalName(signal); });
    Made(session, "Signal: RKIsSignalRaised", [&] { return RKIsSignalRaised(signal); });
    int32_t count = 0;
    RKSIGNAL_HDLS** listed = Made(session, "Signal: RKGetInstanciatedSignals",
                                  [&] { return RKGetInstanciatedSignals(handle, &count, 0); });
    if (listed != nullptr && session.Lasting())
        for (int32_t i = 0; i < count; ++i) RKGetSignalID(listed[i]);  // another thread may release any of them
    if (prmRandom() % 2 == 0 && Status(session, "Signal: RKDeleteSignal", [&] { return RKDeleteSignal(signal); }) == 0)
        return;
    RKReleaseSignal(signal);  // -3 when a listing thread released it with the session
}

void ConditionAndSortOperation(Round& prmRound, int prmIndex, std::mt19937&) {
    // Conditions and sort handles belong to no parent: every call succeeds.
    const RKCONDITION_HDL stock = QAMakeNewIntCondition("Stock", RK_OPR_GREATER, 5);
    const RKCONDITION_HDL apple = RKMakeNewConditionFromString("Name = \"Apple\"");
    ASSERT_NE(stock, 0u);
    ASSERT_NE(apple, 0u);
    EXPECT_EQ(RKMakeORConditions(stock, apple), stock);
    EXPECT_NE(std::string(RKGetConditionAsString(stock)), "");
    const RKCONDITION_HDL copy = RKCloneCondition(stock);
    ASSERT_NE(copy, 0u);
    const RKSORT_HDL sort = RKGetNewSortHandle();
    ASSERT_NE(sort, 0u);
    EXPECT_EQ(RKAddSortField(sort, "Price", 1), 0);
    EXPECT_EQ(RKAddDistinctField(sort, "Name"), 0);
    EXPECT_EQ(RKSetFilterCondition(sort, copy), 0);
    EXPECT_STREQ(RKGetConditionAsString(copy), "");  // used up by the sort handle

    const Scope trn{prmRound, prmIndex, Level::kTransaction};
    const char* fields[] = {"Name"};
    const RKCURSOR_HDL cursor = Made(trn, "ConditionAndSort: RKCreateCursor with a sort handle", [&] {
        return RKCreateCursor(prmRound.roots[prmIndex], "Product", fields, 1, "", sort);
    });
    RKReleaseSortHandle(sort);
    EXPECT_EQ(RKAddSortField(sort, "Price", 0), -3);
    if (cursor != 0) {
        Status(trn, "ConditionAndSort: RKGotoFirst", [&] { return RKGotoFirst(cursor); });
        Status(trn, "ConditionAndSort: RKReleaseCursor", [&] { return RKReleaseCursor(cursor); });
    }
    RKReleaseCondition(stock);
    EXPECT_STREQ(RKGetConditionAsString(stock), "");
    EXPECT_STREQ(RKGetConditionAsString(apple), "");
}

void SchemaOperation(Round& prmRound, int prmIndex, std::mt19937&) {
    const Scope session{prmRound, prmIndex, Level::kSession};
    const RKSESSION_HDL handle = prmRound.sessions[prmIndex];
    int32_t count = -1;
    const char** tables = Made(session, "Schema: RKGetTableNames", [&] { return RKGetTableNames(handle, &count); });
    if (tables != nullptr && session.Lasting()) {
        EXPECT_EQ(count, 5);
        for (int32_t i = 0; i < count; ++i) EXPECT_GT(std::strlen(tables[i]), 0u);
    }
    const FieldInfo* fields = Made(session, "Schema: RKGetFields",
                                   [&] { return RKGetFields(handle, "Product", &count); });
    if (fields != nullptr && session.Lasting()) {
        for (int32_t i = 0; i < count; ++i) EXPECT_GT(std::strlen(fields[i].name), 0u);
    }
    const bool gone = session.Gone();
    const RKValueType stockType = QAGetFieldType(handle, "Product", "Stock");
    EXPECT_TRUE(gone ? stockType == 0 : stockType == RK_TYPE_INTEGER || stockType == 0) << stockType;
    Made(session, "Schema: RKGetHierTableNames", [&] { return RKGetHierTableNames(handle, &count); });
    Made(session, "Schema: RKGetDescendents", [&] { return RKGetDescendents(handle, "Item", &count); });
    EXPECT_NE(QAGetFields(handle, "Order"), nullptr);
    Made(session, "Schema: RKGetRecordCount", [&] { return RKGetRecordCount(handle, "Supplier"); });
}

void ServerOperation(Round& prmRound, int prmIndex, std::mt19937&) {
    const Scope server{prmRound, prmIndex, Level::kServer};
    int32_t count = -1;
    const char** databases = Made(server, "Server: RKGetAvailableDatabases",
                                  [&] { return RKGetAvailableDatabases(prmRound.server, &count); });
    if (databases != nullptr && server.Lasting()) {
        for (int32_t i = 0; i < count; ++i) EXPECT_NE(databases[i], nullptr);
    }
    EXPECT_NE(RKFormatMessage(prmRound.server, -3, "en", 0), nullptr);
    Made(server, "Server: RKGetAvailableServices", [&] { return RKGetAvailableServices(prmRound.server, &count, 1); });
    EXPECT_NE(QAGetAvailableServiceNames(prmRound.server), nullptr);
}

void MessageOperation(Round& prmRound, int prmIndex, std::mt19937&) {
    const Scope session{prmRound, prmIndex, Level::kSession};
    RecordField argument = TextValue("hello");
    RKPostMessage(prmRound.sessions[prmIndex], 7, &argument, 1);
    int32_t count = 0;
    Made(session, "Message: RKGetConnectedUsers",
         [&] { return RKGetConnectedUsers(prmRound.sessions[prmIndex], 1, 1, &count); });
}

void CommitOperation(Round& prmRound, int prmIndex, std::mt19937& prmRandom) {
    const Scope trn{prmRound, prmIndex, Level::kTransaction};
    const RKTRN_HDL sub = Made(trn, "Commit: RKStartTransaction",
                               [&] { return RKStartTransaction(prmRound.roots[prmIndex], 0, ""); });
    if (sub == 0) return;
    const RKOBJECT_HDL object = Made(trn, "Commit: RKGetNewObject", [&] { return RKGetNewObject(sub, "Item"); });
    if (object != 0) {
        const std::string name = UniqueName("C");
        Status(trn, "Commit: QASetValueAsString", [&] { return QASetValueAsString(object, "Name", name.c_str()); });
    }
    const bool async = prmRandom() % 2 == 0;
    const int started = Status(trn, "Commit: RKCommit",
                               [&] { return RKCommit(sub, 0, async ? 1 : 0, PollingProgress, 0); });
    if (async && started == 0) {
        EXPECT_TRUE(WaitUntil([&] { return RKAsyncCommitIsFinished(sub) == 1; }))
            << "an asynchronous commit never finished";
        Status(trn, "Commit: RKGetAsyncCommitReturnCode", [&] { return RKGetAsyncCommitReturnCode(sub); });
    }
    RKReleaseTransaction(sub);  // an ended transaction keeps its handle until released
}

constexpr Operation kOperations[] = {SubTransactionOperation, CursorOperation,
                                     ObjectOperation,         LinkOperation,
                                     BatchOperation,          ServiceOperation,
                                     SignalOperation,         ConditionAndSortOperation,
                                     SchemaOperation,         ServerOperation,
                                     MessageOperation,        CommitOperation};

constexpr int kWorkers = 4;
constexpr int kOperationsPerWorker = 20;

// Rounds outlive the test: a notification callback under way when its session goes may
// still read its round.
Round& NewRound(Release prmRelease) {
    static std::mutex theLock;
    static auto* const theRounds = new std::vector<std::unique_ptr<Round>>();
    std::lock_guard<std::mutex> lock(theLock);
    theRounds->push_back(std::make_unique<Round>());
    theRounds->back()->release = prmRelease;
    return *theRounds->back();
}

class ParentsReleasedTest : public StressTest, public ::testing::WithParamInterface<Release> {
protected:
    // The record IDs of a supplier and a product, for links.
    void FindLinkEnds(Round& prmRound) {
        const RKCURSOR_HDL suppliers = QACreateCursor(prmRound.roots[1], "Supplier", "", 0);
        const RKCURSOR_HDL products = QACreateCursor(prmRound.roots[1], "Product", "", 0);
        ASSERT_NE(suppliers, 0u);
        ASSERT_NE(products, 0u);
        EXPECT_EQ(QAGotoFirst(suppliers), 0);
        EXPECT_EQ(QAGotoFirst(products), 0);
        prmRound.supplierId = QAGetCurrentRecordID(suppliers);
        prmRound.productId = QAGetCurrentRecordID(products);
        EXPECT_EQ(QAReleaseCursor(suppliers), 0);
        EXPECT_EQ(QAReleaseCursor(products), 0);
    }

    void RunRound(Release prmRelease, unsigned prmSeed) {
        Round& round = NewRound(prmRelease);
        round.server = Connect();
        ASSERT_NE(round.server, 0u);
        const char* const users[2][2] = {{"admin", "secret"}, {"guest", "guest"}};
        for (int s = 0; s < 2; ++s) {
            round.sessions[s] = RKCreateSession(round.server, users[s][0], users[s][1], "Demo", "1.0");
            ASSERT_NE(round.sessions[s], 0u);
            round.roots[s] = RKGetRootTrn(round.sessions[s]);
            ASSERT_NE(round.roots[s], 0u);
            round.tags[s] = SessionTag{&round, s};
            RKRegisterEventCallback(round.sessions[s], &SessionCallback, reinterpret_cast<intptr_t>(&round.tags[s]));
        }
        FindLinkEnds(round);

        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([&round, w, prmSeed] {
                std::mt19937 random(prmSeed * 131u + static_cast<unsigned>(w));
                for (int i = 0; i < kOperationsPerWorker; ++i) {
                    kOperations[random() % std::size(kOperations)](round, w % 2, random);
                    round.opsDone.fetch_add(1);
                }
            });
        }
        // The release comes after a quarter, a half or three quarters of the work.
        const int threshold = kWorkers * kOperationsPerWorker * static_cast<int>(1 + prmSeed % 3) / 4;
        std::thread releaser([&round, threshold] {
            WaitUntil([&] { return round.opsDone.load() >= threshold; }, 120s);
            switch (round.release) {
                case Release::kRootTransaction: EXPECT_EQ(RKReleaseTransaction(round.roots[0]), 0); break;
                case Release::kSession: EXPECT_EQ(RKReleaseSession(round.sessions[0]), 0); break;
                case Release::kServer: EXPECT_EQ(RKDisconnectServer(round.server), 0); break;
                case Release::kSessionFromItsCallback:
                case Release::kServerFromACallback:
                    RKPostMessage(round.sessions[1], kReleaseMessage, nullptr, 0);
                    EXPECT_TRUE(WaitUntil([&] { return round.released.load(); }, 60s))
                        << "the release message never reached the first session";
                    return;
            }
            round.released.store(true);
        });
        for (auto& worker : workers) worker.join();
        releaser.join();

        const bool serverGone = round.release == Release::kServer || round.release == Release::kServerFromACallback;
        EXPECT_EQ(RKDisconnectServer(round.server), serverGone && round.released.load() ? -3 : 0);
        EXPECT_EQ(RKReleaseSession(round.sessions[1]), -3);  // released with its server
        EXPECT_EQ(RKGetRootTrn(round.sessions[0]), 0u);
    }
};

TEST_P(ParentsReleasedTest, HandlesOfEveryKindWhileAParentGoes) {
    Watchdog watchdog(std::string("parents released: ") + NameOf(GetParam()), kCaseBound);
    constexpr unsigned kRounds = 2;
    const int systemFailuresBefore = theTally.systemFailures.load();
    for (unsigned seed = 0; seed < kRounds && !HasFatalFailure(); ++seed) RunRound(GetParam(), seed);
    // An object that a release on another thread ended on the server is no failure of it.
    EXPECT_EQ(theTally.systemFailures.load(), systemFailuresBefore);
}

INSTANTIATE_TEST_SUITE_P(Stress, ParentsReleasedTest,
                         ::testing::Values(Release::kRootTransaction, Release::kSession, Release::kServer,
                                           Release::kSessionFromItsCallback, Release::kServerFromACallback),
                         [](const ::testing::TestParamInfo<Release>& prmInfo) {
                             switch (prmInfo.param) {
                                 case Release::kRootTransaction: return std::string("RootTransaction");
                                 case Release::kSession: return std::string("Session");
                                 case Release::kServer: return std::string("Server");
                                 case Release::kSessionFromItsCallback: return std::string("SessionFromItsCallback");
                                 case Release::kServerFromACallback: return std::string("ServerFromACallback");
                             }
                             return std::string("Unknown");
                         });

// ---- Progress and notification callbacks that call back into the library ----------------

// The wait that the callback runs in.
enum class Wait { kSyncCommit, kAsyncCommit, kBatchSave };

// What the callback does.
enum class Reentry {
    kPoll,                         // polls the transaction on every report
    kReleaseTransaction,           // releases the transaction on the final report
    kReleaseSession,               // releases the session on the first report
    kDisconnect,                   // disconnects the server on the first report
    kReleaseBatch,                 // releases the batch on the first report (batch saves)
    kNotificationReleasesSession,  // a notification during the wait releases the session
    kNotificationDisconnects       // a notification during the wait disconnects the server
};

struct ReentryCase {
    Wait wait;
    Reentry reentry;
};

// What the callbacks of the current case reach. One case runs at a time.
struct ReentryState {
    std::atomic<Reentry> reentry{Reentry::kPoll};
    std::atomic<RKSERVER_HDL> server{0};
    std::atomic<RKSESSION_HDL> session{0};
    std::atomic<RKBATCH_HDL> batch{0};
    std::atomic<int> reports{0};
    std::atomic<bool> acted{false};     // the callback began its release
    std::atomic<bool> released{false};  // and the release returned
};
ReentryState theReentry;

constexpr int kReentryMessage = 998;

// The callback's release: once, noting when it has returned.
template <class Call>
void ReleaseOnce(const char* prmWhatP, Call prmCall) {
    if (theReentry.acted.exchange(true)) return;
    EXPECT_EQ(prmCall(), 0) << prmWhatP << " inside a callback";
    theReentry.released.store(true);
}

void ReentrantProgress(int16_t, const char*, int prmFinished, RKTRN_HDL prmTrn) {
    ReentryState& state = theReentry;
    state.reports.fetch_add(1);
    switch (state.reentry.load()) {
        case Reentry::kPoll:
            RKAsyncCommitIsFinished(prmTrn);
            RKGetAsyncCommitReturnCode(prmTrn);
            RKGetFlags(prmTrn);
            break;
        case Reentry::kReleaseTransaction:
            if (prmFinished == 1) ReleaseOnce("RKReleaseTransaction", [&] { return RKReleaseTransaction(prmTrn); });
            break;
        case Reentry::kReleaseSession:
            ReleaseOnce("RKReleaseSession", [&] { return RKReleaseSession(state.session.load()); });
            break;
        case Reentry::kDisconnect:
            ReleaseOnce("RKDisconnectServer", [&] { return RKDisconnectServer(state.server.load()); });
            break;
        case Reentry::kReleaseBatch:
            ReleaseOnce("RKReleaseBatch", [&] { return RKReleaseBatch(state.batch.load()); });
            break;
        case Reentry::kNotificationReleasesSession:
        case Reentry::kNotificationDisconnects: break;
    }
}

void ReentrantNotification(RKEvent* prmEventP, intptr_t) {
    ReentryState& state = theReentry;
    if (prmEventP->kind != RK_EVENT_NOTIFICATION || prmEventP->info != kReentryMessage) return;
    if (state.reentry.load() == Reentry::kNotificationReleasesSession)
        ReleaseOnce("RKReleaseSession", [&] { return RKReleaseSession(state.session.load()); });
    else
        ReleaseOnce("RKDisconnectServer", [&] { return RKDisconnectServer(state.server.load()); });
}

class CallbackReentryTest : public StressTest, public ::testing::WithParamInterface<ReentryCase> {
protected:
    void RunCase() {
        const ReentryCase c = GetParam();
        const RKSERVER_HDL server = Connect();
        ASSERT_NE(server, 0u);
        const RKSESSION_HDL session = RKCreateSession(server, "admin", "secret", "Demo", "1.0");
        ASSERT_NE(session, 0u);
        const RKSESSION_HDL poster = RKCreateSession(server, "guest", "guest", "Demo", "1.0");
        ASSERT_NE(poster, 0u);
        const RKTRN_HDL sub = RKStartTransaction(RKGetRootTrn(session), 0, "");
        ASSERT_NE(sub, 0u);
        const RKOBJECT_HDL object = RKGetNewObject(sub, "Item");
        ASSERT_NE(object, 0u);
        EXPECT_EQ(QASetValueAsString(object, "Name", UniqueName("R").c_str()), 0);

        const bool byNotification = c.reentry == Reentry::kNotificationReleasesSession ||
                                    c.reentry == Reentry::kNotificationDisconnects;
        theReentry.reentry.store(c.reentry);
        theReentry.server.store(server);
        theReentry.session.store(session);
        theReentry.batch.store(0);
        theReentry.reports.store(0);
        theReentry.acted.store(false);
        theReentry.released.store(false);
        if (byNotification) RKRegisterEventCallback(session, &ReentrantNotification, 0);
        // Slow enough that the notification arrives while the wait runs.
        ASSERT_TRUE(itsServer->Control(byNotification ? "progress reports 6 pace 30" : "progress reports 4 pace 5").ok);
        std::thread notifier;
        if (byNotification) {
            notifier = std::thread([poster] {
                WaitUntil([] { return theReentry.reports.load() >= 1; });
                RKPostMessage(poster, kReentryMessage, nullptr, 0);  // -3 inside when the server went first
            });
        }

        RKBATCH_HDL batch = 0;
        int result = 0;
        switch (c.wait) {
            case Wait::kSyncCommit: result = RKCommit(sub, 0, 0, ReentrantProgress, 0); break;
            case Wait::kAsyncCommit: {
                ASSERT_EQ(RKCommit(sub, 0, 1, ReentrantProgress, 0), 0);
                // Polled from two threads at once: the callback runs inside either poll.
                auto poll = [sub] {
                    EXPECT_TRUE(WaitUntil([sub] { return RKAsyncCommitIsFinished(sub) == 1; }))
                        << "an asynchronous commit never finished";
                };
                std::thread second(poll);
                poll();
                second.join();
                result = RKGetAsyncCommitReturnCode(sub);
                break;
            }
            case Wait::kBatchSave: {
                const char* names[] = {"Name"};
                batch = RKBatchPrepare(sub, "Item", names, 1);
                ASSERT_NE(batch, 0u);
                for (int i = 0; i < 3; ++i) {
                    const std::string name = UniqueName("R");
                    const RecordField value = TextValue(name.c_str());
                    EXPECT_EQ(RKBatchNewObject(batch, &value, 1, 0), 0);
                }
                theReentry.batch.store(batch);
                EXPECT_EQ(RKBatchSetProgressCallback(batch, ReentrantProgress), 0);
                int32_t extra = 0;
                result = RKBatchSaveRecords(batch, &extra);
                break;
            }
        }
        if (notifier.joinable()) notifier.join();
        if (byNotification) {
            EXPECT_TRUE(WaitUntil([] { return theReentry.acted.load(); })) << "the notification never came";
        }
        if (theReentry.acted.load()) {
            EXPECT_TRUE(WaitUntil([] { return theReentry.released.load(); }))
                << "a release inside a callback did not return";
        }
        EXPECT_GE(theReentry.reports.load(), 1);

        // The wait's result: a polling callback changes nothing; a release inside the wait
        // leaves the commit's result or the documented failure of what went away.
        // A release on the final report leaves the result that the report gave.
        const bool releasedAfterFinal = c.reentry == Reentry::kReleaseTransaction && c.wait != Wait::kAsyncCommit;
        if (c.reentry == Reentry::kPoll || releasedAfterFinal)
            EXPECT_EQ(result, 0);
        else
            EXPECT_TRUE(result == 0 || result == -2 || result == -3 || result == -5) << result;

        // What was released inside stays released; the rest is released now.
        const bool serverGone = c.reentry == Reentry::kDisconnect || c.reentry == Reentry::kNotificationDisconnects;
        const bool sessionGone = serverGone || c.reentry == Reentry::kReleaseSession ||
                                 c.reentry == Reentry::kNotificationReleasesSession;
        if (c.reentry == Reentry::kReleaseTransaction || sessionGone) {
            EXPECT_EQ(RKReleaseTransaction(sub), -3);
        }
        if (batch != 0) {
            EXPECT_EQ(RKReleaseBatch(batch), c.reentry == Reentry::kReleaseBatch ? -3 : 0);
        }
        EXPECT_EQ(RKReleaseSession(session), sessionGone ? -3 : 0);
        EXPECT_EQ(RKDisconnectServer(server), serverGone ? -3 : 0);
        EXPECT_EQ(RKReleaseSession(poster), -3);
    }
};

TEST_P(CallbackReentryTest, CallbackCallsBackIntoTheLibrary) {
    Watchdog watchdog("callback reentry", kCaseBound);
    constexpr int kRepeats = 2;
    for (int i = 0; i < kRepeats && !HasFailure(); ++i) RunCase();
}

std::vector<ReentryCase> ReentryCases() {
    std::vector<ReentryCase> cases;
    for (Wait wait : {Wait::kSyncCommit, Wait::kAsyncCommit, Wait::kBatchSave})
        for (Reentry reentry :
             {Reentry::kPoll, Reentry::kReleaseTransaction, Reentry::kReleaseSession, Reentry::kDisconnect,
              Reentry::kNotificationReleasesSession, Reentry::kNotificationDisconnects})
            cases.push_back({wait, reentry});
    cases.push_back({Wait::kBatchSave, Reentry::kReleaseBatch});
    return cases;
}

std::string ReentryCaseName(const ::testing::TestParamInfo<ReentryCase>& prmInfo) {
    static const char* const waits[] = {"SyncCommit", "AsyncCommit", "BatchSave"};
    static const char* const reentries[] = {
        "Polls",         "ReleasesTransaction",         "ReleasesSession",        "Disconnects",
        "ReleasesBatch", "NotificationReleasesSession", "NotificationDisconnects"};
    return std::string(waits[static_cast<int>(prmInfo.param.wait)]) +
           reentries[static_cast<int>(prmInfo.param.reentry)];
}

INSTANTIATE_TEST_SUITE_P(Stress, CallbackReentryTest, ::testing::ValuesIn(ReentryCases()), ReentryCaseName);

// ---- Failure callbacks that call back into the library -----------------------------------

// A remote failure whose event callback asks the server again and then releases the
// session or disconnects the server that failed.
struct FailureCase {
    const char* name;
    const char* fault;  // the control command that makes the call fail
    bool disconnects;   // else releases the session
    int (*call)(RKSERVER_HDL, RKSESSION_HDL, RKTRN_HDL);
};

struct FailureState {
    std::atomic<RKSERVER_HDL> server{0};
    std::atomic<RKSESSION_HDL> session{0};
    std::atomic<RKTRN_HDL> root{0};
    std::atomic<bool> disconnects{false};
    std::atomic<int> failures{0};
    std::atomic<bool> acted{false};
};
FailureState theFailure;
thread_local int tFailureDepth = 0;

void ReentrantFailure(RKEvent* prmEventP, intptr_t) {
    FailureState& state = theFailure;
    // The process-wide callback also gets the notifications of sessions without a
    // callback of their own, such as a broadcast of an earlier case still on its way.
    if (prmEventP->kind == RK_EVENT_NOTIFICATION || prmEventP->kind == RK_EVENT_NOTIFICATION_110) return;
    EXPECT_TRUE(prmEventP->kind == RK_EVENT_COMM_FAILURE || prmEventP->kind == RK_EVENT_SYSTEM_FAILURE ||
                prmEventP->kind == RK_EVENT_SERVER_EXCEPTION)
        << prmEventP->kind;
    state.failures.fetch_add(1);
    if (tFailureDepth > 0) return;  // a failure of the calls below does not call again
    ++tFailureDepth;
    EXPECT_NE(RKFormatMessage(state.server.load(), 3, "en", 0), nullptr);
    int32_t count = 0;
    RKGetAvailableDatabases(state.server.load(), &count);
    if (!state.acted.exchange(true)) {
        if (state.disconnects.load())
            EXPECT_EQ(RKDisconnectServer(state.server.load()), 0);
        else
            EXPECT_EQ(RKReleaseSession(state.session.load()), 0);
        // Gone with its session at once, although the failing call still holds the session.
        EXPECT_EQ(RKGetTransactionSession(state.root.load()), 0u);
    }
    --tFailureDepth;
}

class FailureReentryTest : public StressTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureReentryTest, FailureCallbackCallsBackIntoTheLibrary) {
    Watchdog watchdog(std::string("failure reentry: ") + GetParam().name, kCaseBound);
    const FailureCase& c = GetParam();
    const RKSERVER_HDL server = Connect();
    ASSERT_NE(server, 0u);
    const RKSESSION_HDL session = RKCreateSession(server, "admin", "secret", "Demo", "1.0");
    ASSERT_NE(session, 0u);
    const RKTRN_HDL root = RKGetRootTrn(session);
    theFailure.server.store(server);
    theFailure.session.store(session);
    theFailure.root.store(root);
    theFailure.disconnects.store(c.disconnects);
    theFailure.failures.store(0);
    theFailure.acted.store(false);
    ASSERT_TRUE(itsServer->Control(c.fault).ok) << c.fault;
    RKRegisterEventCallback(0, &ReentrantFailure, 0);
    const int result = c.call(server, session, root);
    RKRegisterEventCallback(0, &EventTally::Callback, reinterpret_cast<intptr_t>(&theTally));
    EXPECT_GE(theFailure.failures.load(), 1);
    EXPECT_TRUE(theFailure.acted.load());
    EXPECT_TRUE(result == -5 || result == -2 || result == 0) << result;
    EXPECT_EQ(RKReleaseSession(session), -3);
    EXPECT_EQ(RKDisconnectServer(server), c.disconnects ? -3 : 0);
    itsServer->Control("clear");
}

const FailureCase kFailureCases[] = {
    {"SaveDatabase", "fault SaveDatabase tcexception 3 \"refused\" \"by the test\"", true,
     [](RKSERVER_HDL prmServer, RKSESSION_HDL, RKTRN_HDL) { return RKSaveDB(prmServer, "Demo"); }},
    {"CreateCursor", "fault CreateCursor tcexception 3 \"refused\" \"by the test\"", false,
     [](RKSERVER_HDL, RKSESSION_HDL, RKTRN_HDL prmRoot) {
         return static_cast<int>(QACreateCursor(prmRoot, "Product", "", 0));
     }},
    {"CommitDropped", "fault Commit drop", true,
     [](RKSERVER_HDL, RKSESSION_HDL, RKTRN_HDL prmRoot) { return QACommit(prmRoot, 0); }},
    {"RecordCountSystemFailure", "fault GetActualRecordCount system NO_RESOURCES 7", false,
     [](RKSERVER_HDL, RKSESSION_HDL prmSession, RKTRN_HDL) { return RKGetRecordCount(prmSession, "Supplier"); }},
};

INSTANTIATE_TEST_SUITE_P(Stress, FailureReentryTest, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& prmInfo) {
                             return std::string(prmInfo.param.name);
                         });

}  // namespace
