// Services and signals against the reference server: descriptions, starts with
// every kind of argument, progress, kill and results of every kind; signals
// instantiated, watched by the server's clock, changed, suspended and deleted; the
// session's lists of signals as the server changes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "APIEvents.h"
#include "APIResultCodes.h"
#include "Eventually.h"
#include "RavikAPI.h"
#include "SessionServer.h"

namespace {

using rk::testing::EventRecorder;
using rk::testing::ReceivedEvent;
using rk::testing::SharedSessionServer;
using rk::testing::TestServerProcess;

::testing::Environment* const theServerEnvironment = ::testing::AddGlobalTestEnvironment(new SharedSessionServer);

using rk::testing::Eventually;

// Every field not named here is zero, so a bare Argument serves as it stands for RK_TYPE_NULL and
// for a type number the library refuses. The other builders start from it and fill in only the
// union member or list fields that their kind needs.
SvcArgVal Argument(RKValueType prmType) {
    SvcArgVal argument{};
    argument.valueType = prmType;
    return argument;
}
// Every kind that travels in longVal is built here, with the type tag alone telling them apart:
// record IDs, booleans, durations, date-times, enums, foreign keys and unsigned values given as
// their signed bit pattern.
SvcArgVal Integer(int32_t prmValue, RKValueType prmType = RK_TYPE_INTEGER) {
    SvcArgVal argument = Argument(prmType);
    argument.value.longVal = prmValue;
    return argument;
}
SvcArgVal Double(double prmValue, RKValueType prmType = RK_TYPE_DOUBLE) {
    SvcArgVal argument = Argument(prmType);
    argument.value.doubleVal = prmValue;
    return argument;
}
// Only the pointer is stored, so the text must outlive the call that sends the argument. The tests
// pass string literals, which do.
SvcArgVal Text(const char* prmTextP) {
    SvcArgVal argument = Argument(RK_TYPE_STRING);
    argument.value.stringVal = prmTextP;
    return argument;
}
// The handle is carried as 32 bits. The argument does not keep the condition alive: a start that
// gets as far as the server uses it up, so one condition serves for one such start.
SvcArgVal Condition(RKCONDITION_HDL prmCondition) {
    SvcArgVal argument = Argument(RK_TYPE_CONDITION);
    argument.value.conditionHdl = static_cast<uint32_t>(prmCondition);
    return argument;
}
// The array is borrowed and neither pointer nor count is checked, which lets a test build a
// negative count or a null array with a positive count on purpose.
SvcArgVal Ids(int32_t* prmIdsP, int32_t prmCount) {
    SvcArgVal argument = Argument(RK_TYPE_ID_LIST);
    argument.recordIds = prmIdsP;
    argument.recordCount = prmCount;
    return argument;
}

// Makes the condition "field less than value". The tests later pass the handle to RKCloneCondition
// as a probe: 0 means the condition has been used up, anything else that it still exists.
RKCONDITION_HDL NewCondition(const char* prmFieldP, int32_t prmValue) {
    RecordField value{};
    value.valueType = RK_TYPE_INTEGER;
    value.value.longVal = prmValue;
    return RKMakeNewCondition(prmFieldP, RK_OPR_LESS, &value, 0);
}

// Counts log lines that contain the text, not occurrences, so a line holding it twice counts once.
// The match is by substring: a request's name without its arguments finds every call of it.
size_t CountOf(const std::vector<std::string>& prmLog, const std::string& prmText) {
    return static_cast<size_t>(std::count_if(prmLog.begin(), prmLog.end(), [&](const std::string& prmLine) {
        return prmLine.find(prmText) != std::string::npos;
    }));
}

// Gives each test its own connection, session and root transaction on the one shared server
// process. Handles start at 0 and the server pointer at null, so TearDown can tell how far SetUp
// came when it stopped early.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp at once but TearDown still runs, with itsServer null and
        // every handle 0.
        if (!SharedSessionServer::Usable()) GTEST_SKIP() << "reference server not available";
        itsServer = &SharedSessionServer::Process();
        itsServer->Control("clear");
        itsServerHdl = RKConnectServer(itsServer->Host().c_str(), itsServer->Name().c_str());
        ASSERT_NE(itsServerHdl, 0u);
        itsSession = RKCreateSession(itsServerHdl, "admin", "secret", "Demo", "1.0");
        ASSERT_NE(itsSession, 0u);
        itsRoot = RKGetRootTrn(itsSession);
        ASSERT_NE(itsRoot, 0u);
        // The recorder's address travels as the user data, so the callback must be taken off again
        // before this fixture is destroyed; TearDown does that.
        SetGlobalEventCallback(&EventRecorder::Callback, reinterpret_cast<intptr_t>(&itsFailures));
        // Cleared last, so the requests for connecting and opening the session do not enter the
        // counts the tests take from the log.
        itsServer->ClearLog();
    }
    void TearDown() override {
        // Released in the reverse order of creation, the session before its server connection. The
        // callback comes off only after both, so an event raised while they close still finds a
        // living recorder.
        if (itsSession != 0) RKReleaseSession(itsSession);
        if (itsServerHdl != 0) RKDisconnectServer(itsServerHdl);
        SetGlobalEventCallback(nullptr, 0);
        if (itsServer != nullptr) itsServer->Control("clear");
    }

    // A function that returns a value cannot use ASSERT, so a refused name is recorded as a
    // failure and the test goes on with what the call left in the pointer. Tests that would be
    // pointless without the service assert on it themselves.
    RKSERVICE_HDLS* Create(const char* prmNameP) {
        RKSERVICE_HDLS* service = nullptr;
        EXPECT_EQ(RKCreateServiceInstance(itsRoot, prmNameP, &service), 0) << prmNameP;
        return service;
    }
    bool Send(const std::string& prmCommand) { return itsServer->Control(prmCommand).ok; }
    std::vector<std::string> Log() { return itsServer->Log(); }

    TestServerProcess* itsServer = nullptr;
    RKSERVER_HDL itsServerHdl = 0;
    RKSESSION_HDL itsSession = 0;
    RKTRN_HDL itsRoot = 0;
    EventRecorder itsFailures;  // the process-wide callback's events
};

// ---- Services ---------------------------------------------------------------------------

TEST_F(ServiceTest, NamesAndDescriptionsComeFromTheServer) {
    // The count starts at -1 so that a call which leaves it unwritten cannot pass for an empty
    // list.
    int32_t count = -1;
    const char** namesP = RKGetAvailableServices(itsServerHdl, &count, 0);
    ASSERT_EQ(count, 5);
    EXPECT_STREQ(namesP[2], "Maintenance");
    // With the last argument 1 the list shrinks from five names to four, and the one missing is
    // Maintenance, the service that RKCanExecuteService answers with 0 further down.
    namesP = RKGetAvailableServices(itsServerHdl, &count, 1);
    ASSERT_EQ(count, 4);
    for (int32_t i = 0; i < count; ++i) EXPECT_STRNE(namesP[i], "Maintenance");

    RKSERVICE_HDLS* recount = Create("RecountStock");
    ASSERT_NE(recount, nullptr);
    int32_t described = 0;
    const SvcArgDesc* descriptionsP = RKGetServiceArgsDesc(recount, &described);
    // Must be fatal: the loop below indexes the three expected entries by this count.
    ASSERT_EQ(described, 3);
    struct Expected {
        const char* name;
        int32_t mandatory;
        int32_t type;
    };
    const Expected expected[] = {{"Table", 1, RK_TYPE_STRING},
                                 {"MinStock", 0, RK_TYPE_INTEGER},
                                 {"Ids", 0, RK_TYPE_ID_LIST}};
    for (int32_t i = 0; i < described; ++i) {
        EXPECT_STREQ(descriptionsP[i].name, expected[i].name);
        EXPECT_EQ(descriptionsP[i].mandatory, expected[i].mandatory);
        EXPECT_EQ(descriptionsP[i].valueType, expected[i].type);
    }
    // Asked once: the same array and count afterwards, without a request.
    int32_t again = 0;
    EXPECT_EQ(RKGetServiceArgsDesc(recount, &again), descriptionsP);
    EXPECT_EQ(again, 3);
    EXPECT_EQ(CountOf(Log(), "Service.GetArgumentsDescription"), 1u);
    EXPECT_EQ(RKIsServiceBlockingMode(recount), 1);
    EXPECT_EQ(RKIsServiceHasReturns(recount), 1);
    EXPECT_EQ(RKIsServicePrivate(recount), 0);
    EXPECT_EQ(RKCanExecuteService(recount), 1);
    EXPECT_EQ(RKGetServiceReturnType(recount), RK_TYPE_INTEGER);

    // A service without arguments has no array and asks each time.
    RKSERVICE_HDLS* maintenance = Create("Maintenance");
    ASSERT_NE(maintenance, nullptr);
    EXPECT_EQ(RKGetServiceArgsDesc(maintenance, &described), nullptr);
    EXPECT_EQ(described, 0);
    EXPECT_EQ(RKGetServiceArgsDesc(maintenance, &described), nullptr);
    // The log has not been cleared since SetUp: one request came from RecountStock, whose second
    // question was answered from memory, and two from Maintenance, which makes three.
    EXPECT_EQ(CountOf(Log(), "Service.GetArgumentsDescription"), 3u);
    EXPECT_EQ(RKIsServicePrivate(maintenance), 1);
    EXPECT_EQ(RKCanExecuteService(maintenance), 0);
    EXPECT_EQ(RKIsServiceHasReturns(maintenance), 0);
    EXPECT_EQ(RKGetServiceReturnType(maintenance), RK_TYPE_NONE);

    // Access flags: 1 where the server's answer is false.
    int first = 9, second = 9;
    EXPECT_EQ(RKGetServiceAccess(itsSession, "LongJob", &first, &second), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(RKGetServiceAccess(itsSession, "Maintenance", &first, &second), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    // A name the server refuses: its result, no handle, nothing left behind.
    RKSERVICE_HDLS* none = reinterpret_cast<RKSERVICE_HDLS*>(uintptr_t{1});
    EXPECT_EQ(RKCreateServiceInstance(itsRoot, "Nope", &none), 1401);
    EXPECT_EQ(none, nullptr);

    EXPECT_EQ(RKReleaseService(maintenance), 0);
    EXPECT_TRUE(itsServer->WaitLogged("Transaction.DestroyService(ref)"));
    EXPECT_EQ(RKReleaseService(recount), 0);
    // The released handle is no longer known, so even the description array that was kept for it
    // is out of reach. Pointers obtained through a service must not be used after its release.
    EXPECT_EQ(RKGetServiceArgsDesc(recount, &described), nullptr);
}

TEST_F(ServiceTest, StartsWithEveryKindOfArgumentAndReturnsEveryKind) {
    // A service that adds up stock: a text, an integer, a list of record IDs.
    RKSERVICE_HDLS* recount = Create("RecountStock");
    // Only gives the empty list a valid address. With a count of 0 no element is sent, and the log
    // shows "ids()".
    int32_t noIds = 0;
    const SvcArgVal recountArgs[] = {Text("Product"), Integer(10), Ids(&noIds, 0)};
    ASSERT_EQ(RKStartService(recount, recountArgs, 3), 0);
    EXPECT_TRUE(itsServer->WaitLogged("Service.Start([12/string:\"Product\", 12/int:10, ids()])"));
    // Asked without waiting: RecountStock runs in blocking mode, so RKStartService returns only
    // when the service has ended.
    EXPECT_EQ(RKGetServiceStatus(recount), 2);  // finished
    RecordField* resultP = RKGetServiceReturnValue(recount);
    ASSERT_NE(resultP, nullptr);
    EXPECT_EQ(resultP->valueType, RK_TYPE_INTEGER);
    // The expected sum is 565, and the argument 10 is part of it, so a result that ignored the
    // second argument would differ.
    EXPECT_EQ(resultP->value.longVal, 40 + 15 + 500 + 10);

    // Echo returns its argument number Which: every kind goes out and comes back.
    struct Case {
        // The argument is what goes out, the type is what must come back, and the check reads the
        // value. The two types are listed apart because NULL and a condition come back as a kind
        // other than their own.
        SvcArgVal argument;
        RKValueType returned;
        std::function<void(const RecordField&)> check;
    };
    // One condition is enough because one case alone sends it, and that start uses it up.
    const RKCONDITION_HDL condition = NewCondition("Stock", 5);
    int32_t ids[] = {4, 5, 6};
    // The unsigned case needs a value above the signed range: 3000000000 - 4294967296 =
    // -1294967296 is what goes into longVal, and casting the answer back to uint32_t gives
    // 3000000000 again.
    const std::vector<Case> cases = {
        {Integer(17, RK_TYPE_RECORD_ID), RK_TYPE_RECORD_ID,
         [](const RecordField& v) { EXPECT_EQ(v.value.longVal, 17); }},
        {Integer(1, RK_TYPE_BOOLEAN), RK_TYPE_BOOLEAN, [](const RecordField& v) { EXPECT_EQ(v.value.longVal, 1); }},
        {Integer(-42), RK_TYPE_INTEGER, [](const RecordField& v) { EXPECT_EQ(v.value.longVal, -42); }},
        {Integer(3600, RK_TYPE_DURATION), RK_TYPE_DURATION,
         [](const RecordField& v) { EXPECT_EQ(v.value.longVal, 3600); }},
        {Double(2.5), RK_TYPE_DOUBLE, [](const RecordField& v) { EXPECT_EQ(v.value.doubleVal, 2.5); }},
        {Integer(1700000000, RK_TYPE_DATETIME), RK_TYPE_DATETIME,
         [](const RecordField& v) { EXPECT_EQ(v.value.longVal, 1700000000); }},
        {Integer(-1294967296, RK_TYPE_ULONG), RK_TYPE_ULONG,
         [](const RecordField& v) { EXPECT_EQ(static_cast<uint32_t>(v.value.longVal), 3000000000u); }},
        {Integer(7, RK_TYPE_LONG), RK_TYPE_LONG, [](const RecordField& v) { EXPECT_EQ(v.value.longVal, 7); }},
        {Text("echo"), RK_TYPE_STRING, [](const RecordField& v) { EXPECT_STREQ(v.value.stringVal, "echo"); }},
        {Integer(3, RK_TYPE_ENUM), RK_TYPE_ENUM, [](const RecordField& v) { EXPECT_EQ(v.value.longVal, 3); }},
        {Integer(99, RK_TYPE_FOREIGN_KEY), RK_TYPE_FOREIGN_KEY,
         [](const RecordField& v) { EXPECT_EQ(v.value.longVal, 99); }},
        {Double(-0.125, RK_TYPE_DOUBLE2), RK_TYPE_DOUBLE2,
         [](const RecordField& v) { EXPECT_EQ(v.value.doubleVal, -0.125); }},
        // NULL goes out as a foreign key -1 and comes back so.
        {Argument(RK_TYPE_NULL), RK_TYPE_FOREIGN_KEY, [](const RecordField& v) { EXPECT_EQ(v.value.longVal, -1); }},
        // A condition goes out as its serialised text, and is used up.
        {Condition(condition), RK_TYPE_STRING, [](const RecordField& v) { EXPECT_EQ(v.value.stringVal[0], '@'); }},
    };
    // Echo's argument positions: Which, then RecId ... FkId (1 to 11), Ids 12, Double2 13.
    auto positionOf = [](RKValueType prmType) -> int32_t {
        // For the remaining kinds the type's own number is the position. The three exceptions go
        // where their sent form belongs: NULL to the foreign key at 11 and a condition, being text
        // by then, to the string at 9.
        if (prmType == RK_TYPE_DOUBLE2) return 13;
        if (prmType == RK_TYPE_NULL) return 11;
        if (prmType == RK_TYPE_CONDITION) return 9;
        return prmType;
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.argument.valueType);
        RKSERVICE_HDLS* echo = Create("Echo");
        const int32_t which = positionOf(entry.argument.valueType);
        // The array ends with the argument under test. For Double2 it has 14 entries: 13 in front,
        // fillers at 1 to 12 and the value itself at 13. An integer record ID at position 1 needs
        // just two entries and no filler.
        std::vector<SvcArgVal> arguments(static_cast<size_t>(which) + 1, Argument(RK_TYPE_NULL));
        arguments[0] = Integer(which);
        for (int32_t k = 1; k < which; ++k) {
            // Fillers take a kind their position accepts: the ID list at 12, a text at 9, integers
            // elsewhere. Position 5 is a double and is put right on the next line.
            arguments[static_cast<size_t>(k)] = k == 12 ? Ids(ids, 3) : k == 9 ? Text("x") : Integer(k);
            if (k == 5) arguments[5] = Double(k);
        }
        arguments[static_cast<size_t>(which)] = entry.argument;
        // The record exists from the creation of the service, before any start, which is why it
        // can be read here without a null check.
        EXPECT_EQ(RKGetServiceReturnValue(echo)->valueType, RK_TYPE_NONE);  // nothing received yet
        EXPECT_EQ(RKGetServiceReturnType(echo), RK_TYPE_NONE);              // not known before the start
        ASSERT_EQ(RKStartService(echo, arguments.data(), static_cast<int>(arguments.size())), 0);
        // Echo's return type depends on the argument chosen by Which, so it can be asked for only
        // after the start. RecountStock, by contrast, reports its type without having been
        // started.
        EXPECT_EQ(RKGetServiceReturnType(echo), entry.returned);
        RecordField* valueP = RKGetServiceReturnValue(echo);
        ASSERT_EQ(valueP->valueType, entry.returned);
        entry.check(*valueP);
        EXPECT_EQ(RKReleaseService(echo), 0);
    }
    EXPECT_EQ(RKCloneCondition(condition), 0u);   // used up
    EXPECT_EQ(CountOf(Log(), "ids(4 5 6)"), 1u);  // the list stands before Double2 only
}

TEST_F(ServiceTest, UnsendableArgumentsSendNothingAndUseNothingUp) {
    RKSERVICE_HDLS* echo = Create("Echo");
    const RKCONDITION_HDL condition = NewCondition("Stock", 5);
    // In the first three arrays the condition stands before the argument that cannot be sent. A
    // library that used conditions up while walking through the array would have lost it by the
    // time it reached the third entry, and the clone below would return 0.
    const SvcArgVal negative[] = {Integer(9), Condition(condition), Ids(nullptr, -1)};
    const SvcArgVal missingIds[] = {Integer(12), Condition(condition), Ids(nullptr, 2)};
    const SvcArgVal unknownType[] = {Integer(1), Condition(condition), Argument(16)};
    const SvcArgVal unknownCondition[] = {Integer(9), Condition(condition + 1000)};
    // These arrays all have three entries, so one loop with a fixed count can take them. The array
    // with the unknown condition has two and is started on its own.
    for (const SvcArgVal* argumentsP : {negative, missingIds, unknownType})
        EXPECT_EQ(RKStartService(echo, argumentsP, 3), -2);
    EXPECT_EQ(RKStartService(echo, unknownCondition, 2), -2);
    EXPECT_EQ(CountOf(Log(), "Service.Start"), 0u);
    EXPECT_NE(RKCloneCondition(condition), 0u);  // still there

    // A start the server fails still uses the condition up.
    ASSERT_TRUE(Send("fault Start tcexception 3 \"busy\" \"detail\""));
    const SvcArgVal valid[] = {Integer(9), Condition(condition)};
    EXPECT_EQ(RKStartService(echo, valid, 2), -5);
    EXPECT_TRUE(itsFailures.WaitForCode(RK_EVENT_SERVER_EXCEPTION, 0));
    EXPECT_EQ(RKCloneCondition(condition), 0u);
}

TEST_F(ServiceTest, TimedServiceReportsProgressUntilItEndsOrIsKilled) {
    RKSERVICE_HDLS* quick = Create("TimedJob");
    const SvcArgVal quickArgs[] = {Integer(30)};
    ASSERT_EQ(RKStartService(quick, quickArgs, 1), 0);
    int16_t last = 0;
    ASSERT_TRUE(Eventually([&] {
        // Progress must not go backwards between polls. Since last starts at 0, a negative
        // percentage would fail as well. The figure is read before the status, so it may still be
        // below 100 in the round that finds the service ended; it is therefore read afresh after
        // the loop.
        const int16_t percent = RKGetCompletionPercentage(quick);
        EXPECT_GE(percent, last);
        last = percent;
        return RKGetServiceStatus(quick) == 2;
    }));
    EXPECT_EQ(RKGetCompletionPercentage(quick), 100);
    EXPECT_STREQ(RKGetLastCompletionText(quick), "30 of 30 ms");
    EXPECT_EQ(RKGetServiceReturnType(quick), RK_TYPE_STRING);
    RecordField* resultP = RKGetServiceReturnValue(quick);
    ASSERT_EQ(resultP->valueType, RK_TYPE_STRING);
    EXPECT_STREQ(resultP->value.stringVal, "finished after 30 ms");
    // Asked again: the same record, the text replaced.
    EXPECT_EQ(RKGetServiceReturnValue(quick), resultP);
    EXPECT_STREQ(resultP->value.stringVal, "finished after 30 ms");

    RKSERVICE_HDLS* slow = Create("TimedJob");
    // 600000 ms are ten minutes, far longer than the test runs, so the service can leave its
    // running state only through the kill.
    const SvcArgVal slowArgs[] = {Integer(600000)};
    ASSERT_EQ(RKStartService(slow, slowArgs, 1), 0);
    int32_t lockStatus = 0;
    EXPECT_STREQ(RKGetLockStatusInfo(slow, &lockStatus), "locked by TimedJob");
    EXPECT_EQ(lockStatus, 1);
    EXPECT_EQ(RKGetServiceStatus(slow), 1);  // running
    EXPECT_EQ(RKKillService(slow), 0);
    // Waited for rather than expected at once, as the status need not have changed yet when
    // RKKillService returns.
    ASSERT_TRUE(Eventually([&] { return RKGetServiceStatus(slow) == 4; }));  // killed
    const int16_t stopped = RKGetCompletionPercentage(slow);
    EXPECT_LT(stopped, 100);
    // Asked twice to show that progress stands still after the kill: a clock that ran on would
    // still stay below 100 here, but could move between the calls.
    EXPECT_EQ(RKGetCompletionPercentage(slow), stopped);
    EXPECT_STREQ(RKGetLockStatusInfo(slow, &lockStatus), "");
    EXPECT_EQ(lockStatus, 0);
    // No value after a kill: the record keeps what it held (nothing).
    EXPECT_EQ(RKGetServiceReturnValue(slow)->valueType, RK_TYPE_NONE);

    // A lock status the library does not know reads as 0, its text all the same.
    ASSERT_TRUE(Send("result GetLockStatus 4"));
    EXPECT_STREQ(RKGetLockStatusInfo(slow, &lockStatus), "scripted");
    EXPECT_EQ(lockStatus, 0);
    // A failed poll: the event goes to the callback, the text stays that of the thread's last call.
    EXPECT_STREQ(RKGetLastCompletionText(quick), "30 of 30 ms");
    // Armed only after the successful call on the line before. That call leaves "30 of 30 ms" as
    // this thread's text, so getting it back for the other service shows the buffer belongs to the
    // thread and not to the service.
    ASSERT_TRUE(Send("fault GetPercentageCompleted system COMM_FAILURE 1"));
    EXPECT_STREQ(RKGetLastCompletionText(slow), "30 of 30 ms");
    EXPECT_TRUE(itsFailures.WaitForCode(RK_EVENT_COMM_FAILURE, 1));
}

TEST_F(ServiceTest, ThreadsPollAServiceWhileItIsKilledAndReleased) {
    RKSERVICE_HDLS* job = Create("TimedJob");
    const SvcArgVal longRun[] = {Integer(600000)};
    ASSERT_EQ(RKStartService(job, longRun, 1), 0);
    // The order counts: the pollers compare stages with >=, and the values index the array of poll
    // counts.
    enum Stage { kRunning, kKilled, kReleased };
    std::atomic<int> stage{kRunning};
    std::atomic<int> polls[3] = {0, 0, 0};  // per stage, over all pollers
    std::atomic<int> faults{0};
    // The pollers only count what fails. The test's own thread checks the total once, after all of
    // them have been joined.
    auto expect = [&](bool prmHolds) {
        if (!prmHolds) ++faults;
    };
    // Pollers share this lock while they read the result record, and the release takes it
    // exclusively, so the record cannot vanish between fetching the pointer and reading through
    // it.
    std::shared_mutex recordInUse;
    auto poller = [&] {
        for (;;) {
            // The stage is read on both sides of the calls. The later reading decides which
            // answers are allowed, since the state may have moved on in between; the earlier one
            // decides which stage the round is counted for.
            const int before = stage.load();
            const int32_t status = RKGetServiceStatus(job);
            const int16_t percent = RKGetCompletionPercentage(job);
            const char* textP = RKGetLastCompletionText(job);
            int32_t lockStatus = -1;
            const char* lockP = RKGetLockStatusInfo(job, &lockStatus);
            bool valueHolds = false;
            {
                // The record belongs to the service: read only while its handle is held.
                std::shared_lock<std::shared_mutex> recordLock(recordInUse);
                RecordField* valueP = RKGetServiceReturnValue(job);
                // The stage moves to kReleased only under the exclusive lock, so while the shared
                // lock is held it cannot change to that. A null record is therefore right only if
                // the release was already complete when the lock was obtained.
                valueHolds = valueP != nullptr ? valueP->valueType == RK_TYPE_NONE : stage.load() == kReleased;
            }
            const int after = stage.load();
            // Each answer is that of a running or killed service, or of an unknown handle
            // once its release has begun.
            expect(status == 1 || (status == 4 && after >= kKilled) ||
                   (status == APIResult::kInvalidHandle && after == kReleased));
            // Holds for an unknown handle too, for which a number from 0 to 99 must still come
            // back. A job of ten minutes cannot have reached 100.
            expect(percent >= 0 && percent < 100);
            expect(textP != nullptr ? std::string(textP).find(" ms") != std::string::npos : after == kReleased);
            // Unlike the completion text, the lock text must be non-null even for a released
            // handle. The -1 set before the call has to be overwritten with 0 or 1.
            expect(lockP != nullptr && lockStatus >= 0 && lockStatus <= 1);
            expect(valueHolds);
            // A poller leaves only after a round that lay wholly behind the release, and only once
            // more than ten such rounds have been counted over all pollers, so the unknown handle
            // is questioned repeatedly and not just once.
            if (before == kReleased && status == APIResult::kInvalidHandle && polls[kReleased] > 10) return;
            ++polls[before];
        }
    };
    std::vector<std::thread> pollers;
    for (int i = 0; i < 3; ++i) pollers.emplace_back(poller);
    // Ten rounds begun in the given stage, by whichever pollers, are enough to go on. Without this
    // wait the test could kill and release the job before a poller had seen it running.
    auto waitForPolls = [&](Stage prmStage) { return Eventually([&] { return polls[prmStage].load() >= 10; }); };
    EXPECT_TRUE(waitForPolls(kRunning));
    // Set before the kill, not after: a poller may see status 4 while RKKillService is still under
    // way, and its later reading of the stage must already allow that.
    stage = kKilled;
    EXPECT_EQ(RKKillService(job), 0);
    EXPECT_TRUE(waitForPolls(kKilled));
    {
        // Waits for pollers that are reading the record and holds off new ones. Inside, the stage
        // again changes before the call, because the status and text calls run without this lock
        // and may meet the unknown handle during the release.
        std::unique_lock<std::shared_mutex> recordLock(recordInUse);
        stage = kReleased;
        EXPECT_EQ(RKReleaseService(job), 0);
    }
    for (std::thread& thread : pollers) thread.join();
    EXPECT_EQ(faults.load(), 0);
    // Destroyed once on the server, by whichever thread held it last.
    EXPECT_TRUE(itsServer->WaitLogged("Transaction.DestroyService(ref)"));
    EXPECT_EQ(CountOf(Log(), "Transaction.DestroyService"), 1u);
}

// ---- Signals ----------------------------------------------------------------------------

class SignalTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function only. Without
        // this line the registration would run with a session handle of 0.
        if (IsSkipped() || HasFatalFailure()) return;
        RKRegisterEventCallback(itsSession, &EventRecorder::Callback, reinterpret_cast<intptr_t>(&itsEvents));
    }
    // The threshold decides whether the signal fires: nothing has less than 1 in stock, while
    // Teddy's three are below 5. With prmVersion left at 0 no transaction is sent, and the request
    // is logged with "nil".
    RKSIGNAL_HDLS* LowStock(int32_t prmThreshold, int32_t prmInterval, RKTRN_HDL prmVersion = 0) {
        const SvcArgVal threshold[] = {Integer(prmThreshold)};
        return RKInstanciateSignal(itsSession, "LowStock", threshold, 1, prmInterval, prmVersion);
    }
    bool RaisedEventOf(RKSIGNAL_HDLS* prmSignal) {
        // The ID is read before the wait, while the handle is known. The event names the instance
        // by this server ID and not by the client's handle.
        const int32_t id = RKGetSignalID(prmSignal);
        ReceivedEvent event;
        if (!itsEvents.WaitFor(
                [&](const ReceivedEvent& prmEvent) {
                    return prmEvent.kind == RK_EVENT_NOTIFICATION_110 && prmEvent.info == id;
                },
                &event))
            return false;
        // Besides the matching ID the event must carry exactly one number, which is that ID again.
        // A timeout returned false above.
        return event.count == 1 && event.numbers.size() == 1 && event.numbers[0] == id;
    }
    // Copies the handles out and sorts them, so tests can compare whole lists. New handles have
    // higher numbers than earlier ones, which makes the sorted order that of creation. A count
    // left at -1 yields an empty vector.
    std::vector<uintptr_t> Instanciated(RKTRN_HDL prmVersion = 0) {
        int32_t count = -1;
        RKSIGNAL_HDLS** handlesP = RKGetInstanciatedSignals(itsSession, &count, prmVersion);
        std::vector<uintptr_t> handles;
        for (int32_t i = 0; i < count; ++i) handles.push_back(reinterpret_cast<uintptr_t>(handlesP[i]));
        std::sort(handles.begin(), handles.end());
        return handles;
    }

    // Receives the session's events, kept apart from itsFailures, which records those of the
    // process-wide callback.
    EventRecorder itsEvents;
};

TEST_F(SignalTest, TheServersClockRaisesASignalAndTheEventReachesTheCallback) {
    int32_t count = 0;
    const char** namesP = RKGetAvailableSignals(itsSession, &count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(namesP[1], "PriceAbove");
    const SigArgInfo* argumentsP = RKGetSignalArgsInfo(itsSession, "PriceAbove", &count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(argumentsP[0].name, "Limit");
    EXPECT_EQ(argumentsP[0].valueType, RK_TYPE_DOUBLE);
    EXPECT_EQ(argumentsP[1].valueType, RK_TYPE_STRING);

    // Nothing has less than one in stock: not raised.
    RKSIGNAL_HDLS* low = LowStock(1, 5, itsRoot);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(RKGetLastSignalInstanciateError(), 0);
    EXPECT_TRUE(itsServer->WaitLogged("Session.InstanciateSignal(\"LowStock\", [int:1], ref, 5)"));
    EXPECT_GT(RKGetSignalID(low), 0);
    EXPECT_STREQ(RKGetSignalName(low), "LowStock");
    EXPECT_EQ(RKGetSignalCheckInterval(low), 5);
    EXPECT_EQ(RKGetSignalRootTransaction(low), itsRoot);
    EXPECT_EQ(RKIsSignalRaised(low), 0);
    EXPECT_EQ(RKDoesSignalSendEvent(low), 1);
    int32_t held = 0;
    // Fetching the arguments here, before the change, matters: the array obtained now is the one
    // compared after it, by address and by its value 1.
    RecordField* startP = RKGetSignalArguments(low, &held);
    ASSERT_EQ(held, 1);
    EXPECT_EQ(startP[0].valueType, RK_TYPE_INTEGER);
    EXPECT_EQ(startP[0].value.longVal, 1);

    // Changed so that Teddy (three in stock) is below: only the clock evaluates it.
    const SvcArgVal five[] = {Integer(5)};
    ASSERT_EQ(RKChangeSignalArguments(low, five, 1), 0);
    EXPECT_TRUE(RaisedEventOf(low));
    EXPECT_EQ(RKIsSignalRaised(low), 1);
    // The kept start arguments are those fetched before the change.
    EXPECT_EQ(RKGetSignalArguments(low, &held), startP);
    EXPECT_EQ(startP[0].value.longVal, 1);

    // Evaluated on demand it is raised again.
    RKEvaluateSignalNow(low);
    EXPECT_TRUE(RaisedEventOf(low));

    ASSERT_EQ(RKSuspendSignal(low), 0);
    EXPECT_EQ(RKIsSignalSuspended(low), 1);
    ASSERT_EQ(RKResumeSignal(low), 0);
    EXPECT_EQ(RKIsSignalSuspended(low), 0);
    EXPECT_EQ(RKSetSignalSendEvent(low, 0), 0);
    EXPECT_EQ(RKDoesSignalSendEvent(low), 0);
    EXPECT_EQ(RKSetSignalCheckInterval(low, 50), 0);
    EXPECT_EQ(RKGetSignalCheckInterval(low), 50);
    EXPECT_TRUE(itsServer->WaitLogged("SignalInstance._set_timeInterval(50)"));

    EXPECT_EQ(RKDeleteSignal(low), 0);
    // After the deletion the handle is unknown, so its ID reads as -1 and a second deletion
    // returns -3.
    EXPECT_EQ(RKGetSignalID(low), -1);
    EXPECT_EQ(RKDeleteSignal(low), -3);
}

TEST_F(SignalTest, RefusedAndUnsendableInstantiationsLeaveTheirResult) {
    // Serves twice: as an existing signal whose arguments can be refused in a change, and as the
    // handle from which the number of the next one is reckoned at the end.
    RKSIGNAL_HDLS* first = LowStock(1, 0);
    ASSERT_NE(first, nullptr);
    const SvcArgVal none[] = {Integer(1)};
    EXPECT_EQ(RKInstanciateSignal(itsSession, "Nope", none, 1, 5, 0), nullptr);
    EXPECT_EQ(RKGetLastSignalInstanciateError(), 1410);

    // A list of record IDs has no form for signals: nothing is sent or used up.
    int32_t ids[] = {1};
    const RKCONDITION_HDL condition = NewCondition("Stock", 5);
    const SvcArgVal withList[] = {Condition(condition), Ids(ids, 1)};
    // The instantiation of first and the refused "Nope" have both been logged already and would
    // spoil the count of 0 below.
    itsServer->ClearLog();
    EXPECT_EQ(RKInstanciateSignal(itsSession, "PriceAbove", withList, 2, 5, 0), nullptr);
    EXPECT_EQ(RKGetLastSignalInstanciateError(), -2);
    // Goes through the other call that takes arguments. The condition is checked only afterwards,
    // so it must have survived both refusals.
    EXPECT_EQ(RKChangeSignalArguments(first, withList, 2), -2);
    EXPECT_EQ(CountOf(Log(), "InstanciateSignal") + CountOf(Log(), "ChangeArguments"), 0u);
    EXPECT_NE(RKCloneCondition(condition), 0u);

    // A failure reported to the callback: no handle, the result 0.
    ASSERT_TRUE(Send("fault InstanciateSignal system COMM_FAILURE 1"));
    EXPECT_EQ(LowStock(1, 0), nullptr);
    // The stored result alone therefore does not tell success from failure: a caller must look at
    // the returned handle as well.
    EXPECT_EQ(RKGetLastSignalInstanciateError(), 0);
    EXPECT_TRUE(itsFailures.WaitForCode(RK_EVENT_COMM_FAILURE, 1));

    // The next handle is one higher than the last one given out.
    RKSIGNAL_HDLS* next = LowStock(1, 0);
    // Three attempts failed in between, one refused by the server, one not sendable and one broken
    // off, and none of them took a handle number.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(next), reinterpret_cast<uintptr_t>(first) + 1);
}

TEST_F(SignalTest, TheSessionsListsFollowTheServer) {
    RKSIGNAL_HDLS* first = LowStock(1, 0, itsRoot);
    RKSIGNAL_HDLS* second = LowStock(2, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::vector<uintptr_t> both = {reinterpret_cast<uintptr_t>(first), reinterpret_cast<uintptr_t>(second)};
    EXPECT_EQ(Instanciated(), both);
    EXPECT_EQ(RKGetLastSessionError(), 0);
    EXPECT_EQ(Instanciated(), both);  // the same list: nothing made, nothing released

    // A released handle: the instance stays on the server and is wrapped anew.
    const int32_t firstId = RKGetSignalID(first);
    EXPECT_EQ(RKReleaseSignal(first), 0);
    const std::vector<uintptr_t> listed = Instanciated();
    ASSERT_EQ(listed.size(), 2u);
    // Sorted, the list now holds second at index 0 and the new wrapper at index 1, because the
    // wrapper gets a fresh, higher number instead of the old one of first.
    RKSIGNAL_HDLS* wrapped = reinterpret_cast<RKSIGNAL_HDLS*>(listed[1]);
    EXPECT_GT(listed[1], reinterpret_cast<uintptr_t>(second));
    EXPECT_EQ(RKGetSignalID(wrapped), firstId);
    // Its name, interval and version transaction are read from the server once.
    itsServer->ClearLog();
    EXPECT_STREQ(RKGetSignalName(wrapped), "LowStock");
    EXPECT_EQ(RKGetSignalCheckInterval(wrapped), 0);
    EXPECT_EQ(RKGetSignalRootTransaction(wrapped), itsRoot);
    EXPECT_EQ(CountOf(Log(), "_get_signalName"), 1u);
    // The filter by version transaction: one instantiated without one records the root.
    EXPECT_EQ(Instanciated(itsRoot), listed);

    // The server drops an instance behind the client's back: its handle goes.
    ASSERT_TRUE(Send("signal drop " + std::to_string(RKGetSignalID(second))));
    EXPECT_EQ(Instanciated(), (std::vector<uintptr_t>{listed[1]}));
    EXPECT_EQ(RKGetSignalID(second), -1);

    // A refresh the server answers with a code: the code is kept, the list processed.
    ASSERT_TRUE(Send("result GetInstanciatedSignals 7"));
    // The expected list is empty, so the remaining wrapper has disappeared as well: a non-zero
    // code does not stop the refresh from taking the list at its word.
    EXPECT_EQ(Instanciated(), std::vector<uintptr_t>{});
    EXPECT_EQ(RKGetLastSessionError(), 7);
}

TEST_F(SignalTest, WrappersReportTheVersionTransactionTheServerNames) {
    const RKTRN_HDL version = RKStartTransaction(itsRoot, 0, "Version");
    ASSERT_NE(version, 0u);
    RKSIGNAL_HDLS* inVersion = LowStock(1, 0, version);
    RKSIGNAL_HDLS* committed = LowStock(2, 0);  // the server is sent no transaction
    ASSERT_NE(inVersion, nullptr);
    ASSERT_NE(committed, nullptr);
    EXPECT_TRUE(itsServer->WaitLogged("Session.InstanciateSignal(\"LowStock\", [int:1], ref, 0)"));
    EXPECT_TRUE(itsServer->WaitLogged("Session.InstanciateSignal(\"LowStock\", [int:2], nil, 0)"));
    EXPECT_EQ(RKGetSignalRootTransaction(inVersion), version);
    EXPECT_EQ(RKGetSignalRootTransaction(committed), itsRoot);

    // Listed anew, both are wrapped and ask the server which transaction they watch.
    const int32_t inVersionId = RKGetSignalID(inVersion);
    const int32_t committedId = RKGetSignalID(committed);
    EXPECT_EQ(RKReleaseSignal(inVersion), 0);
    EXPECT_EQ(RKReleaseSignal(committed), 0);
    RKSIGNAL_HDLS* wrappedVersion = nullptr;
    RKSIGNAL_HDLS* wrappedCommitted = nullptr;
    // One listing wraps both instances, in an order the test does not rely on: each is recognised
    // by its ID.
    for (uintptr_t handle : Instanciated()) {
        auto* signal = reinterpret_cast<RKSIGNAL_HDLS*>(handle);
        if (RKGetSignalID(signal) == inVersionId) wrappedVersion = signal;
        if (RKGetSignalID(signal) == committedId) wrappedCommitted = signal;
    }
    ASSERT_NE(wrappedVersion, nullptr);
    ASSERT_NE(wrappedCommitted, nullptr);
    // The transaction object the process has for that server transaction, no new one.
    EXPECT_EQ(RKGetSignalRootTransaction(wrappedVersion), version);
    // None named: the committed data, the session's root transaction as for the maker.
    EXPECT_EQ(RKGetSignalRootTransaction(wrappedCommitted), itsRoot);
    // The filter separates the two wrappers by the transaction each reports: the one made in the
    // version is not listed for the root, nor the other way round.
    EXPECT_EQ(Instanciated(version), std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(wrappedVersion)});
    EXPECT_EQ(Instanciated(itsRoot), std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(wrappedCommitted)});
}

TEST_F(SignalTest, ArgumentDescriptionsAreKeptAsTheyFitTheirRecords) {
    // Offered before the session first asks: an argument name longer than its field.
    const std::string longName(80, 'n');
    // Three name and type pairs follow the signal's name. The type numbers 2, 11 and 8 in the
    // command must come back as RK_TYPE_INTEGER, RK_TYPE_ID_LIST and RK_TYPE_STRING.
    ASSERT_TRUE(Send("signal offer Described " + longName + " 2 Ids 11 Last 8"));
    struct Withdraw {
        TestServerProcess* serverP;
        // A destructor withdraws the offer, so it also happens when one of the ASSERTs below
        // leaves the test early. It runs before TearDown, while itsServer is still set.
        ~Withdraw() { serverP->Control("signal withdraw Described"); }
    } withdraw{itsServer};
    int32_t count = 0;
    // Asked in lower case although offered as "Described", so signal names are matched without
    // regard to case. The later call with the exact spelling must return the very same records.
    const SigArgInfo* argumentsP = RKGetSignalArgsInfo(itsSession, "described", &count);
    ASSERT_EQ(count, 3);
    // The name of 80 characters is cut to the 75 its field can hold, and the arguments after it
    // are not disturbed.
    EXPECT_EQ(std::string(argumentsP[0].name), longName.substr(0, 75));
    EXPECT_EQ(argumentsP[0].valueType, RK_TYPE_INTEGER);
    EXPECT_STREQ(argumentsP[1].name, "Ids");
    EXPECT_EQ(argumentsP[1].valueType, RK_TYPE_ID_LIST);
    EXPECT_STREQ(argumentsP[2].name, "Last");
    EXPECT_EQ(argumentsP[2].valueType, RK_TYPE_STRING);
    // Kept for the session's life: asked again, the same records and no request.
    itsServer->ClearLog();
    int32_t again = 0;
    EXPECT_EQ(RKGetSignalArgsInfo(itsSession, "Described", &again), argumentsP);
    EXPECT_EQ(RKGetAvailableSignals(itsSession, &again) != nullptr, true);
    // The two signals the server has anyway, and Described.
    EXPECT_EQ(again, 3);
    EXPECT_EQ(CountOf(Log(), "GetAvailableSignals"), 0u);
    EXPECT_EQ(RKGetSignalArgsInfo(itsSession, "Nope", &again), nullptr);
    // The count held 3 from the call before, so 0 here shows that an unknown name resets it.
    EXPECT_EQ(again, 0);
}

TEST_F(SignalTest, EventsOfReleasedSignalsAndCallbacksThatDeleteTheirSignal) {
    // The handle is released while the server is about to raise the instance.
    RKSIGNAL_HDLS* released = LowStock(1, 5);
    // Kept because the handle is gone by the time the event arrives. The instance lives on at the
    // server, and its event must still reach the session's callback.
    const int32_t releasedId = RKGetSignalID(released);
    const SvcArgVal five[] = {Integer(5)};
    ASSERT_EQ(RKChangeSignalArguments(released, five, 1), 0);
    EXPECT_EQ(RKReleaseSignal(released), 0);
    EXPECT_TRUE(itsEvents.WaitFor([&](const ReceivedEvent& prmEvent) { return prmEvent.info == releasedId; }));

    // A callback that deletes the signal whose event it receives.
    struct Deleter {
        // Both members are atomic because the callback and the test's own thread use them at the
        // same time. The result 1 stands for "not deleted yet"; a successful deletion stores 0.
        std::atomic<RKSIGNAL_HDLS*> signal{nullptr};
        std::atomic<int> result{1};
        static void Callback(RKEvent* prmEventP, intptr_t prmUserData) {
            auto* selfP = reinterpret_cast<Deleter*>(prmUserData);
            if (prmEventP->kind != RK_EVENT_NOTIFICATION_110) return;
            RKSIGNAL_HDLS* signal = selfP->signal.exchange(nullptr);
            if (signal != nullptr && RKGetSignalID(signal) == prmEventP->info) selfP->result = RKDeleteSignal(signal);
        }
    };
    static Deleter deleter;  // outlives the test: an event may still be under way at its end
    deleter.result = 1;      // as a repeated run finds it
    RKRegisterEventCallback(itsSession, &Deleter::Callback, reinterpret_cast<intptr_t>(&deleter));
    RKSIGNAL_HDLS* raised = LowStock(1, 5);
    // Stored before the arguments change. With the threshold 1 the signal is not raised, so its
    // first event cannot arrive until the callback knows the handle.
    deleter.signal = raised;
    ASSERT_EQ(RKChangeSignalArguments(raised, five, 1), 0);
    // Any value other than 1 ends the wait, so a failed deletion shows up as its own code in the
    // next check instead of as a timeout.
    ASSERT_TRUE(Eventually([&] { return deleter.result.load() != 1; }));
    EXPECT_EQ(deleter.result.load(), 0);
    EXPECT_EQ(RKGetSignalID(raised), -1);
    // Puts back the recorder registered in SetUp, so that later events of the session no longer go
    // to the deleter.
    RKRegisterEventCallback(itsSession, &EventRecorder::Callback, reinterpret_cast<intptr_t>(&itsEvents));
}

TEST_F(SignalTest, ThreadsShareASessionsSignalsWhileTheServerRaisesThem) {
    RKSIGNAL_HDLS* watched = LowStock(5, 1);  // raised by the clock at once
    RKSIGNAL_HDLS* quiet = LowStock(1, 0);
    ASSERT_NE(watched, nullptr);
    ASSERT_NE(quiet, nullptr);
    const std::vector<uintptr_t> kept = {reinterpret_cast<uintptr_t>(watched), reinterpret_cast<uintptr_t>(quiet)};
    constexpr int kRounds = 25;
    std::atomic<int> faults{0};
    // Counted here and checked after the join, as the threads themselves report nothing.
    auto expect = [&](bool prmHolds) {
        if (!prmHolds) ++faults;
    };
    // A list handed to one thread stays as it was while others list and change signals.
    auto lister = [&](RKTRN_HDL prmVersion) {
        for (int round = 0; round < kRounds; ++round) {
            int32_t count = -1;
            RKSIGNAL_HDLS** handlesP = RKGetInstanciatedSignals(itsSession, &count, prmVersion);
            // At least two, for both filters: watched and quiet live through the whole test, and
            // being made without a version they also belong to the root transaction. The thread
            // that makes passing signals can only add to that.
            expect(count >= 2 && handlesP != nullptr);
            // A failed call would leave the count at -1. Taking at least 0 gives an empty range
            // then, rather than an end that lies before its beginning.
            const std::vector<RKSIGNAL_HDLS*> copy(handlesP, handlesP + std::max(count, 0));
            expect(RKIsSignalRaised(quiet) == 0);
            // Compares the array with the copy after a further library call. The other threads may
            // have listed, added or removed signals meanwhile, yet this thread's array must not
            // have moved or changed.
            expect(std::equal(copy.begin(), copy.end(), handlesP));
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(lister, RKTRN_HDL{0});
    threads.emplace_back(lister, itsRoot);
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            // Runs through 1 to 5 and starts over, for example 1 in round 0, 5 in round 4 and 1
            // again in round 5. No other thread sets it, so a reading outside that range would be
            // a torn or foreign value.
            expect(RKSetSignalCheckInterval(watched, 1 + round % 5) == 0);
            const int32_t interval = RKGetSignalCheckInterval(watched);
            expect(interval >= 1 && interval <= 5);
        }
    });
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            int32_t count = 0;
            const char** namesP = RKGetAvailableSignals(itsSession, &count);
            expect(count == 2 && std::string(namesP[0]) == "LowStock");
            const SigArgInfo* argumentsP = RKGetSignalArgsInfo(itsSession, "PriceAbove", &count);
            expect(count == 2 && argumentsP != nullptr && std::string(argumentsP[1].name) != "");
            RecordField* startP = RKGetSignalArguments(watched, &count);
            // The threshold is not changed in this test, so the kept start argument must read 5 in
            // every round.
            expect(count == 1 && startP != nullptr && startP->value.longVal == 5);
            expect(std::string(RKGetSignalName(quiet)) == "LowStock");
        }
    });
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            RKSIGNAL_HDLS* passing = LowStock(1, 0);
            expect(passing != nullptr);
            // Even rounds drop only the handle, odd rounds delete the instance on the server. The
            // difference shows in the final count.
            expect((round % 2 == 0 ? RKReleaseSignal(passing) : RKDeleteSignal(passing)) == 0);
        }
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_TRUE(RaisedEventOf(watched));
    // Released handles come back as wrappers of instances still on the server; the
    // deleted ones are gone.
    const std::vector<uintptr_t> listed = Instanciated();
    // Of the 25 rounds, 0 to 24, the 13 even ones leave their instance behind: (25 + 1) / 2 = 13,
    // which with watched and quiet makes 15.
    EXPECT_EQ(listed.size(), kept.size() + (kRounds + 1) / 2);
    // The two signals held throughout must keep their original handles. Being listed under new
    // numbers would mean that they had been lost and wrapped again.
    for (uintptr_t handle : kept) EXPECT_NE(std::find(listed.begin(), listed.end(), handle), listed.end());
}

}  // namespace
