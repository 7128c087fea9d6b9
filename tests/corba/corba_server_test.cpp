// The exports over the binding against the reference server: connecting,
// administration, message texts, and the failure frame.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "APIEvents.h"
#include "RavikAPI.h"
#include "TestServerProcess.h"
#include "orb/CORBA.h"

namespace {

using rk::testing::TestServerProcess;

// What the process-wide callback received.
struct SeenEvent {
    // The event's numbers are copied as they arrive. A test compares kind with an RK_EVENT_
    // constant and count with the number of texts it expects.
    int32_t kind = 0;
    int32_t code = 0;
    int32_t count = 0;
    // Owned copies of the event's strings, so a test can compare them after the callback has
    // returned, however long the event's own memory lives.
    std::vector<std::string> texts;
    intptr_t userData = 0;
};
// Filled without a lock. The tests that install RecordEvent make their failing calls from one
// thread, and the test with threads at work together installs CountEvent instead. It outlives a
// single test, so SetUp empties it.
std::vector<SeenEvent> theSeenEvents;

// Failure events of threads that work at once are only counted.
std::atomic<int> theCountedEvents{0};
// Ignores the event and the user data. One atomic increment is all it does, so several failing
// threads may be inside it together.
void CountEvent(RKEvent*, intptr_t) { ++theCountedEvents; }

// Copies the event while the callback runs. A value that is not a string is reported as a test
// failure here, since the failures these tests provoke carry only texts.
void RecordEvent(RKEvent* prmEventP, intptr_t prmUserData) {
    SeenEvent seen{prmEventP->kind, prmEventP->code, prmEventP->count, {}, prmUserData};
    for (int32_t i = 0; i < prmEventP->count; ++i) {
        EXPECT_EQ(prmEventP->values[i].valueType, RK_TYPE_STRING);
        seen.texts.emplace_back(prmEventP->values[i].value.stringVal);
    }
    theSeenEvents.push_back(seen);
}

// A substring search, not a comparison of whole lines. A short text therefore covers a family of
// requests: "SaveDatabase" also matches a "SaveDatabaseAsScript(" line, which makes an
// EXPECT_FALSE on it stricter.
bool Contains(const std::vector<std::string>& prmLines, const std::string& prmText) {
    return std::any_of(prmLines.begin(), prmLines.end(),
                       [&](const std::string& prmLine) { return prmLine.find(prmText) != std::string::npos; });
}

// A loopback port on which nothing listens.
int UnusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in address is still 0 from the initialisation, which makes the kernel choose a free
    // one.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    // Overwrites address with what was really bound. Without this step sin_port would still be 0.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The socket was bound but never put into the listening state, and it is closed before the
    // caller uses the number, so a connect to it is refused.
    close(fd);
    return ntohs(address.sin_port);
}

// The server is a member and GoogleTest builds a new fixture object for each test, so every test
// starts its own server. Faults, log lines and databases made by one test do not reach the next.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, and the test body is then not run. TearDown still
        // is.
        if (!TestServerProcess::Available()) GTEST_SKIP() << "reference server not built";
        ASSERT_TRUE(itsServer.Start()) << itsServer.Error();
        theSeenEvents.clear();
    }
    void TearDown() override {
        // The callback belongs to the process, not to the handle. If it stayed installed,
        // FailureWithoutCallbackIsThrown would get a callback where it expects an exception.
        SetGlobalEventCallback(nullptr, 0);
        // TearDown also runs after a skipped or failed SetUp, when no handle exists, hence the
        // test for 0.
        if (itsHandle != 0) RKDisconnectServer(itsHandle);
    }
    // Keeps the handle in the fixture so that TearDown can disconnect it even when an ASSERT
    // leaves the test early. Call it once per test: a second call would overwrite the first
    // handle.
    RKSERVER_HDL Connect() {
        itsHandle = RKConnectServer(itsServer.Host().c_str(), itsServer.Name().c_str());
        return itsHandle;
    }

    TestServerProcess itsServer;
    // 0 stands for "not connected", the same value RKConnectServer returns when it fails.
    RKSERVER_HDL itsHandle = 0;
};

TEST_F(ServerTest, ConnectListAndDisconnect) {
    // Only a failed connect writes the last connect result (an earlier case may have failed one).
    const int32_t lastConnectError = RKGetLastConnectError();
    ASSERT_NE(Connect(), 0u);
    EXPECT_EQ(RKGetLastConnectError(), lastConnectError);
    int32_t count = 0;
    const char** namesP = RKGetAvailableDatabases(itsHandle, &count);
    // Must stop the test on a mismatch, because the next lines index the list up to 1.
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(namesP[0], "Demo");
    EXPECT_STREQ(namesP[1], "Archive");
    // A second list holds each name once.
    namesP = RKGetAvailableDatabases(itsHandle, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(RKDisconnectServer(itsHandle), 0);
    // The handle is dead after the first disconnect, so the second gets -3, the status whose text
    // is "Invalid handle.".
    EXPECT_EQ(RKDisconnectServer(itsHandle), -3);
    // Keeps TearDown from disconnecting the dead handle once more.
    itsHandle = 0;
}

TEST_F(ServerTest, OtherInterfaceVersionIsRefused) {
    // Two near misses of the accepted "3.97". "3.9" is a prefix of it, and "3.97000001" becomes
    // the same number as 3.97 when held as a float, so neither a prefix match nor a float
    // comparison would pass this test.
    for (const char* versionP : {"3.9", "3.97000001"}) {
        ASSERT_TRUE(itsServer.Control(std::string("idlversion ") + versionP).ok);
        EXPECT_EQ(RKConnectServer(itsServer.Host().c_str(), itsServer.Name().c_str()), 0u) << versionP;
        EXPECT_EQ(RKGetLastConnectError(), -7) << versionP;
    }
    ASSERT_TRUE(itsServer.Control("idlversion 3.97").ok);
    EXPECT_NE(Connect(), 0u);
    // The connect just made succeeded, yet -7 is still there: success does not reset the last
    // connect result, so callers must look at the handle first.
    EXPECT_EQ(RKGetLastConnectError(), -7);
}

TEST_F(ServerTest, NothingListeningGivesMinus8Quietly) {
    const std::string host = "127.0.0.1:" + std::to_string(UnusedPort());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RKConnectServer(host.c_str(), "RavikTest"), 0u);
    // A refused connection is an ordinary result, so nothing may be printed, unlike the failures
    // of later calls, which do write a report to stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(RKGetLastConnectError(), -8);
    // A host that cannot be parsed fails the same way and leaves nothing behind.
    EXPECT_EQ(RKConnectServer("127.0.0.1:notaport", "RavikTest"), 0u);
    EXPECT_EQ(RKGetLastConnectError(), -8);
    ASSERT_NE(Connect(), 0u);
    EXPECT_EQ(RKGetLastConnectError(), -8);
    int32_t count = 0;
    // Two connects have failed before this one. A working list request shows that they did not
    // spoil the state a good connection needs.
    EXPECT_NE(RKGetAvailableDatabases(itsHandle, &count), nullptr);
    EXPECT_EQ(count, 2);
}

TEST_F(ServerTest, NoServerInThisProcess) {
    // The flag is process-wide. It is read before the failing connect and compared after it, so
    // whatever a connect does with it, a failed one must leave it as it was found.
    const bool collocation = CORBA::Orbix.collocated() != 0;
    EXPECT_EQ(RKConnectServer("", ""), 0u);
    EXPECT_EQ(RKGetLastConnectError(), -8);
    EXPECT_EQ(CORBA::Orbix.collocated() != 0, collocation);
    // Null pointers are accepted and fail like empty strings, with handle 0.
    EXPECT_EQ(RKConnectServer(nullptr, nullptr), 0u);
    ASSERT_NE(Connect(), 0u);
}

TEST_F(ServerTest, EveryAdministrationExportReachesTheServer) {
    ASSERT_NE(Connect(), 0u);
    // Drops what connecting has logged, so each line found below comes from the calls of this
    // test.
    itsServer.ClearLog();
    // The calls build on one another by name: "Fresh" is created here and destroyed last,
    // "clone1.db" is cloned before it is restored, and "demo.script" is written before a database
    // is created from it. Keep that order when adding calls.
    EXPECT_EQ(RKCreateEmptyDB(itsHandle, "Fresh"), 0);
    EXPECT_EQ(RKSaveDB(itsHandle, "Demo"), 0);
    // The empty name stands for the default database. This call is what puts
    // "GetAvailableDatabases(" into the log, because the name has to be looked up first.
    EXPECT_EQ(RKSaveDB(itsHandle, ""), 0);
    // Cloning has no request of its own on the server. It arrives as SaveDatabase with the new
    // file name, where a plain save sends an empty one.
    EXPECT_EQ(RKCloneDB(itsHandle, "Demo", "clone1.db"), 0);
    EXPECT_EQ(RKSaveDBToAsciiFile(itsHandle, "Demo", "demo.script"), 0);
    EXPECT_EQ(RKCreateDBFromAsciiFile(itsHandle, "scripted.db", "demo.script"), 0);
    EXPECT_EQ(RKRestoreDBFromArchive(itsHandle, "clone1.db"), 0);
    EXPECT_EQ(RKEnableJournal(itsHandle, "Demo", "journal1"), 0);
    // A null journal name must reach the server as an empty string, which is the
    // "DisableJournal(ref, \"\")" line below.
    EXPECT_EQ(RKDisableJournal(itsHandle, "Demo", nullptr), 0);
    // The result is left unchecked; only the request matters. Its arguments change places on the
    // way: the database name, given last here, is sent first, followed by the journal and the
    // connect string.
    RKCreateDBFromRDBMS(itsHandle, "journal2", "connect", "rdbms.db");
    EXPECT_EQ(RKShutdownDB(itsHandle, "Archive"), 0);
    EXPECT_EQ(RKDestroyDB(itsHandle, "Fresh"), 0);
    const std::vector<std::string> log = itsServer.Log();
    for (const char* requestP :
         {"CreateEmptyDatabase(\"Fresh\"", "SearchDatabaseName(\"Demo\"", "SaveDatabase(ref, \"\")",
          "SaveDatabase(ref, \"clone1.db\")", "SaveDatabaseAsScript(ref, \"demo.script\")",
          "LoadDatabaseFromScript(\"scripted.db\", \"demo.script\"", "LoadDatabase(\"clone1.db\"",
          "EnableJournal(ref, \"journal1\")", "DisableJournal(ref, \"\")",
          "CreateDatabaseFromRdbms(\"rdbms.db\", \"journal2\", \"connect\"", "ShutdownDatabase(ref)",
          "DestroyDatabase(ref)", "GetAvailableDatabases("})
        EXPECT_TRUE(Contains(log, requestP)) << requestP;
    // An empty name never means the default database for shutting down and destroying.
    itsServer.ClearLog();
    // Both refusals are decided on the client: status -2 and, as the empty log shows, not even a
    // lookup request.
    EXPECT_EQ(RKShutdownDB(itsHandle, ""), -2);
    EXPECT_EQ(RKDestroyDB(itsHandle, nullptr), -2);
    EXPECT_TRUE(itsServer.Log().empty());
    // A name the server does not know: the search's result, and no save request.
    const int missing = RKSaveDBToAsciiFile(itsHandle, "NoSuchDb", "x.script");
    EXPECT_NE(missing, 0);
    EXPECT_FALSE(Contains(itsServer.Log(), "SaveDatabaseAsScript"));
}

TEST_F(ServerTest, OpenTransactionsOfADatabase) {
    ASSERT_NE(Connect(), 0u);
    // Starts at -1 so that the later check for 0 or more proves the call has written it, even when
    // no transaction is open.
    int32_t count = -1;
    const char** namesP = RKGetAvailableTransactions(itsHandle, "Demo", 0, &count);
    ASSERT_NE(namesP, nullptr);
    EXPECT_GE(count, 0);
    // The integer argument becomes a boolean in the request: 0 is logged as false and 1 as true.
    // The two texts differ, so the log need not be cleared between the calls.
    EXPECT_TRUE(Contains(itsServer.Log(), "GetOpenTransactions(false)"));
    // A null database name is accepted here and still gives a list.
    namesP = RKGetAvailableTransactions(itsHandle, nullptr, 1, &count);
    EXPECT_NE(namesP, nullptr);
    EXPECT_TRUE(Contains(itsServer.Log(), "GetOpenTransactions(true)"));
}

TEST_F(ServerTest, MessageTextsLocalAndRemote) {
    ASSERT_NE(Connect(), 0u);
    itsServer.ClearLog();
    EXPECT_STREQ(RKFormatMessage(itsHandle, -3, "en", 0), "Invalid handle.");
    // The text for -3 comes from the library itself, so the server must not have been asked.
    EXPECT_FALSE(Contains(itsServer.Log(), "FormatMessage"));
    const std::string remote = RKFormatMessage(itsHandle, 1001, "en", 0);
    EXPECT_FALSE(remote.empty());
    EXPECT_TRUE(Contains(itsServer.Log(), "FormatMessage("));
    // Only the last argument differs from the call before. The wording belongs to the server, so
    // the test asks just for a text that is not empty.
    const std::string withCode = RKFormatMessage(itsHandle, 1001, "en", 1);
    EXPECT_FALSE(withCode.empty());
    // -5 has no text of the library's own: the server is asked.
    itsServer.ClearLog();
    // The returned text does not matter here, only that a request was sent. The log was cleared
    // first because the two calls for 1001 had already left a matching line.
    RKFormatMessage(itsHandle, -5, "en", 0);
    EXPECT_TRUE(Contains(itsServer.Log(), "FormatMessage("));
}

// One provoked failure: the command that arms it in the server, and the event kind and return
// status it must lead to. The status applies only while a callback is installed, since otherwise
// the call throws and returns nothing.
struct FailureCase {
    const char* fault;
    int32_t kind;
    int32_t status;
};

// The statuses of the first and third case are both -5, so only the event kind tells a lost
// connection from an exception raised by the server.
const FailureCase kFailureCases[] = {
    {"fault SaveDatabase system COMM_FAILURE 7", RK_EVENT_COMM_FAILURE, -5},
    {"fault SaveDatabase system BAD_PARAM 9", RK_EVENT_SYSTEM_FAILURE, -2},
    {"fault SaveDatabase tcexception 12 \"the message\" \"the detail\"", RK_EVENT_SERVER_EXCEPTION, -5},
};

TEST_F(ServerTest, FailureGoesToTheCallbackAndOtherCallsGoOn) {
    ASSERT_NE(Connect(), 0u);
    // 77 has no meaning to the library. It must come back unchanged as the user data of each
    // event.
    SetGlobalEventCallback(&RecordEvent, 77);
    for (const FailureCase& failure : kFailureCases) {
        // Emptied for each case, so that a size of 1 below means exactly one event for one failing
        // call.
        theSeenEvents.clear();
        ASSERT_TRUE(itsServer.Control(failure.fault).ok) << failure.fault;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(RKSaveDB(itsHandle, "Demo"), failure.status) << failure.fault;
        const std::string report = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(theSeenEvents.size(), 1u) << failure.fault;
        const SeenEvent& event = theSeenEvents[0];
        EXPECT_EQ(event.kind, failure.kind);
        EXPECT_EQ(event.userData, 77);
        if (failure.kind == RK_EVENT_SERVER_EXCEPTION) {
            // The 12 in the fault command does not show up as the event's code: for a server
            // exception the code is 0, and the information is in the two texts.
            EXPECT_EQ(event.code, 0);
            ASSERT_EQ(event.count, 2);
            EXPECT_EQ(event.texts[0], "the message");
            EXPECT_EQ(event.texts[1], "the detail");
            // Only the first text is printed. The detail reaches the callback but not stderr.
            EXPECT_EQ(report, "ObjSrv::TCException: \nthe message\n");
        } else {
            // For system exceptions the number at the end of the fault command comes back as the
            // code: 7 for COMM_FAILURE, 9 for BAD_PARAM.
            EXPECT_EQ(event.code, failure.kind == RK_EVENT_COMM_FAILURE ? 7 : 9);
            ASSERT_EQ(event.count, 1);
            const char* headlineP = failure.kind == RK_EVENT_COMM_FAILURE ? "Communication failure: \n"
                                                                          : "Unexpected exception: \n";
            EXPECT_EQ(report.rfind(headlineP, 0), 0u) << report;
            // The wording of the text is left open, but the printed report and the event must
            // carry the same one, between the headline and a final newline.
            EXPECT_EQ(report, headlineP + event.texts[0] + "\n");
        }
        // Another thread's call still goes through.
        int32_t count = 0;
        // Uses the same handle from a second thread. The join comes before count is read, so a
        // plain integer is enough.
        std::thread other([&] { RKGetAvailableDatabases(itsHandle, &count); });
        other.join();
        EXPECT_EQ(count, 2);
    }
}

// An operation on the default database ("") first asks the server for its databases:
// when that request fails, the operation reports that failure (its event, -5 or -2),
// never "no such database", and sends nothing further.
TEST_F(ServerTest, AFailedDefaultDatabaseLookupFailsTheOperation) {
    ASSERT_NE(Connect(), 0u);
    SetGlobalEventCallback(&RecordEvent, 0);
    // The exports take different arguments. Lambdas without captures convert to plain function
    // pointers, which gives them all one signature for the table.
    struct Operation {
        const char* name;
        int (*call)(RKSERVER_HDL);
    };
    const Operation operations[] = {
        {"RKSaveDB", [](RKSERVER_HDL prmServer) { return RKSaveDB(prmServer, ""); }},
        {"RKSaveDBToAsciiFile", [](RKSERVER_HDL prmServer) { return RKSaveDBToAsciiFile(prmServer, "", "d.script"); }},
        {"RKCloneDB", [](RKSERVER_HDL prmServer) { return RKCloneDB(prmServer, "", "d.db"); }},
        {"RKEnableJournal", [](RKSERVER_HDL prmServer) { return RKEnableJournal(prmServer, "", "j"); }},
        {"RKDisableJournal", [](RKSERVER_HDL prmServer) { return RKDisableJournal(prmServer, nullptr, "j"); }},
    };
    const FailureCase lookupFailures[] = {
        {"fault GetAvailableDatabases system COMM_FAILURE 7", RK_EVENT_COMM_FAILURE, -5},
        {"fault GetAvailableDatabases system BAD_PARAM 9", RK_EVENT_SYSTEM_FAILURE, -2},
        {"fault GetAvailableDatabases tcexception 12 \"m\" \"d\"", RK_EVENT_SERVER_EXCEPTION, -5},
    };
    for (const Operation& operation : operations) {
        for (const FailureCase& failure : lookupFailures) {
            const std::string what = std::string(operation.name) + " after " + failure.fault;
            theSeenEvents.clear();
            ASSERT_TRUE(itsServer.Control(failure.fault).ok) << what;
            // Cleared right before the call, so the log holds only what this one operation sends.
            itsServer.ClearLog();
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(operation.call(itsHandle), failure.status) << what;
            ::testing::internal::GetCapturedStderr();
            // One event and no more: the failed lookup must not be followed by a second report
            // about a database that was not found.
            ASSERT_EQ(theSeenEvents.size(), 1u) << what;
            EXPECT_EQ(theSeenEvents[0].kind, failure.kind) << what;
            const std::vector<std::string> log = itsServer.Log();
            EXPECT_TRUE(Contains(log, "GetAvailableDatabases(")) << what;
            // "Journal(" matches both EnableJournal( and DisableJournal(, and "SaveDatabase"
            // covers saving, cloning and the script export, so two texts rule out the follow-up
            // requests of all five operations.
            for (const char* requestP : {"SaveDatabase", "Journal("}) EXPECT_FALSE(Contains(log, requestP)) << what;
        }
        // Without a fault the default database is found and the operation runs.
        theSeenEvents.clear();
        // Nothing disarms the last fault before this call, so its success also shows that an armed
        // fault strikes one request only.
        EXPECT_EQ(operation.call(itsHandle), 0) << operation.name;
        EXPECT_TRUE(theSeenEvents.empty()) << operation.name;
    }
}

TEST_F(ServerTest, FailureWithoutCallbackIsThrown) {
    ASSERT_NE(Connect(), 0u);
    for (const FailureCase& failure : kFailureCases) {
        ASSERT_TRUE(itsServer.Control(failure.fault).ok);
        ::testing::internal::CaptureStderr();
        // Without this flag a call that returned normally would skip the catch block and pass
        // unnoticed.
        bool thrown = false;
        try {
            RKSaveDB(itsHandle, "Demo");
        } catch (const RKEvent& prmEvent) {
            thrown = true;
            EXPECT_EQ(prmEvent.kind, failure.kind);
            ASSERT_GE(prmEvent.count, 1);
            // The values stay readable after the event has left the library.
            EXPECT_NE(prmEvent.values[0].value.stringVal, nullptr);
            // Only a server exception has a second value, so index 1 may be read in this case
            // alone.
            if (failure.kind == RK_EVENT_SERVER_EXCEPTION) {
                EXPECT_STREQ(prmEvent.values[1].value.stringVal, "the detail");
            }
        }
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(thrown) << failure.fault;
    }
    std::atomic<int32_t> count{0};
    // After three thrown failures the handle must still work, and from a thread that has not seen
    // any of them.
    std::thread other([&] {
        int32_t n = 0;
        RKGetAvailableDatabases(itsHandle, &n);
        count = n;
    });
    other.join();
    EXPECT_EQ(count.load(), 2);
}

TEST_F(ServerTest, DroppedConnectionIsACommunicationFailure) {
    ASSERT_NE(Connect(), 0u);
    SetGlobalEventCallback(&RecordEvent, 0);
    // This fault cuts the connection instead of answering with an exception, and the client must
    // report it just like a COMM_FAILURE.
    ASSERT_TRUE(itsServer.Control("fault SaveDatabase drop").ok);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RKSaveDB(itsHandle, "Demo"), -5);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(theSeenEvents.size(), 1u);
    EXPECT_EQ(theSeenEvents[0].kind, RK_EVENT_COMM_FAILURE);
    // The next call opens a new connection.
    EXPECT_EQ(RKSaveDB(itsHandle, "Demo"), 0);
}

// Repeated failures reuse the memory of the thread's failure event.
TEST_F(ServerTest, FailureEventsDoNotAccumulate) {
    ASSERT_NE(Connect(), 0u);
    // Addresses only. They are compared with each other and never read through, so it does not
    // matter what later events do to that memory.
    std::vector<const void*> valueBlocks;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i) {
        // The text changes each round, from "m0" to "m19", so an event that reused its memory
        // without refreshing it would be caught.
        ASSERT_TRUE(itsServer.Control("fault SaveDatabase tcexception 1 \"m" + std::to_string(i) + "\" d").ok);
        try {
            RKSaveDB(itsHandle, "Demo");
            ADD_FAILURE() << "no event";
        } catch (const RKEvent& prmEvent) {
            valueBlocks.push_back(prmEvent.values);
            EXPECT_EQ(std::string(prmEvent.values[0].value.stringVal), "m" + std::to_string(i));
        }
    }
    ::testing::internal::GetCapturedStderr();
    // The first address is counted too, so 20 means that all rounds used one and the same block.
    EXPECT_EQ(std::count(valueBlocks.begin(), valueBlocks.end(), valueBlocks.front()), 20);
}

// Threads that each connect to one server, work and disconnect again, all at once: one thread's
// disconnect never ends a connection that another thread's connect or call is using.
TEST_F(ServerTest, ConcurrentConnectsAndDisconnectsAllSucceed) {
    // 8 threads with 25 rounds make 200 connects and as many disconnects, enough for them to
    // overlap in many ways.
    constexpr int kThreads = 8;
    constexpr int kRounds = 25;
    SetGlobalEventCallback(&CountEvent, 0);
    theCountedEvents = 0;
    std::atomic<int> failedConnects{0};
    std::atomic<int> failedCalls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                // The handle stays local. The fixture's Connect() would store it in itsHandle,
                // which all threads would then overwrite.
                const RKSERVER_HDL server = RKConnectServer(itsServer.Host().c_str(), itsServer.Name().c_str());
                if (server == 0) {
                    ++failedConnects;
                    // Without a handle there is nothing to call or disconnect, so the round counts
                    // as one failed connect and not as failed calls too.
                    continue;
                }
                int32_t count = 0;
                RKGetAvailableDatabases(server, &count);
                if (count != 2) ++failedCalls;
                if (RKFormatMessage(server, 1001, "en", 0)[0] == '\0') ++failedCalls;
                if (RKSaveDB(server, "Demo") != 0) ++failedCalls;
                if (RKDisconnectServer(server) != 0) ++failedCalls;
            }
        });
    }
    // All threads must have ended before the counters are checked and before the server and the
    // atomics they refer to go away.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failedConnects.load(), 0) << "last connect error " << RKGetLastConnectError();
    EXPECT_EQ(failedCalls.load(), 0);
    EXPECT_EQ(theCountedEvents.load(), 0);
}

}  // namespace
