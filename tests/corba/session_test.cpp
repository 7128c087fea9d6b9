// Sessions against the reference server: opening and closing, the requests they
// send, schema answers against the server's seed data, users, messages,
// subscriptions and the notifications that reach the callbacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "APIEvents.h"
#include "APIManager.h"
#include "APIResultCodes.h"
#include "APISession.h"
#include "APISession_CORBA.h"
#include "APITransaction_CORBA.h"
#include "Eventually.h"
#include "RavikAPI.h"
#include "RecordFields.h"
#include "ServerNotif_i.h"
#include "SessionServer.h"

namespace {

using rk::testing::EventRecorder;
using rk::testing::ReceivedEvent;
using rk::testing::SharedSessionServer;
using rk::testing::TestServerProcess;

::testing::Environment* const theServerEnvironment = ::testing::AddGlobalTestEnvironment(new SharedSessionServer);

// The count is read through its reference, after the call that writes it has run.
std::vector<std::string> Texts(const char** prmTextsP, const int32_t& prmCount) {
    // The texts are copied into strings, so the result no longer depends on the array the library
    // handed out. A count of zero or below gives an empty list without touching the pointer, so a
    // null array is fine with such a count.
    std::vector<std::string> texts;
    for (int32_t i = 0; i < prmCount; ++i) texts.emplace_back(prmTextsP[i]);
    return texts;
}

// Requests of the server's log whose name (the part before the arguments) is in the list.
std::vector<std::string> RequestNames(const std::vector<std::string>& prmLog) {
    // Each log line gives one name, in log order and with repeats, so a comparison with a list
    // checks order and number as well. "Session.GetTables(...)" becomes "Session.GetTables"; a
    // line without a parenthesis is taken whole, because find then answers npos.
    std::vector<std::string> names;
    for (const auto& line : prmLog) names.push_back(line.substr(0, line.find('(')));
    return names;
}

// Each case gets its own connection to the one shared server process, and the sessions it opens
// through Open are listed so that TearDown can release them. A case that releases a session or
// disconnects itself has to take it off the books first, with Forget or by zeroing itsServerHdl.
// The recorders are members, so they last until TearDown has finished.
class SessionTest : public ::testing::Test {
protected:
    // A skip or a failed assertion here still leads to TearDown, since GoogleTest runs it either
    // way. The members therefore start as null and 0, and TearDown tests for these values.
    void SetUp() override {
        if (!SharedSessionServer::Usable()) GTEST_SKIP() << "reference server not available";
        itsServer = &SharedSessionServer::Process();
        itsServer->Control("clear");
        // A session released while its callback ran ends on the server once the callback has
        // returned, which may be after its test: the cases count the server's sessions.
        TestServerProcess::Reply left;
        // The result of the wait is dropped on purpose: the last reply is kept in left, and the
        // assertion after it both decides and shows the first session still on the server.
        rk::testing::Eventually([&] {
            left = itsServer->Control("sessions");
            return left.status == "OK 0";
        });
        ASSERT_EQ(left.status, "OK 0") << "left by an earlier case: " << (left.lines.empty() ? "" : left.lines[0]);
        itsServerHdl = RKConnectServer(itsServer->Host().c_str(), itsServer->Name().c_str());
        ASSERT_NE(itsServerHdl, 0u);
    }
    // Runs in the order sessions, connection, wait for the servants, process-wide callback. Events
    // may still arrive until the servants are gone, so the recorders have to stay alive through
    // all of it.
    void TearDown() override {
        // The results are not checked, because a case may have stopped a session on its own way
        // out; a handle that is already gone answers -3.
        for (RKSESSION_HDL session : itsSessions) RKReleaseSession(session);
        // The handle is 0 when SetUp skipped or failed before connecting, or when the case
        // disconnected the server itself.
        if (itsServerHdl != 0) RKDisconnectServer(itsServerHdl);
        // A session that its own callback released goes once that callback has returned,
        // which may be after its test: the case ends once the library let go of every
        // session, so that none ends on a stopped server or while the process ends.
        EXPECT_TRUE(rk::testing::Eventually([] { return ServerNotif_i::GetInstanceCount() == 0; }))
            << ServerNotif_i::GetInstanceCount() << " sessions still held";
        // The process-wide callback belongs to the process and not to the fixture. It may still
        // carry the address of a recorder of this case, which is destroyed with the fixture, so it
        // must be cleared before the next case.
        SetGlobalEventCallback(nullptr, 0);
        if (itsServer != nullptr) itsServer->Control("clear");
    }
    // A failed open returns 0 and is not listed, so TearDown releases just the handles that were
    // really given out. The caller can read the reason with RKGetLastSessionError.
    RKSESSION_HDL Open(const char* prmUserP, const char* prmPasswordP, const char* prmDBNameP = "Demo") {
        const RKSESSION_HDL session = RKCreateSession(itsServerHdl, prmUserP, prmPasswordP, prmDBNameP, "1.0");
        if (session != 0) itsSessions.push_back(session);
        return session;
    }
    // For a session that the case releases itself, or that its callback releases: without this
    // TearDown would release the same handle a second time. A handle that is not listed changes
    // nothing.
    void Forget(RKSESSION_HDL prmSession) {
        itsSessions.erase(std::remove(itsSessions.begin(), itsSessions.end(), prmSession), itsSessions.end());
    }
    // True when the server accepted the command. Cases assert on it, because a refused command
    // would otherwise show up later as an event or a fault that does not come.
    bool Send(const std::string& prmCommand) { return itsServer->Control(prmCommand).ok; }
    // A recorder that outlives the test's sessions: events may reach it until they are released.
    EventRecorder& NewRecorder() { return itsRecorders.emplace_back(); }
    // A new recorder as the session's own event callback.
    EventRecorder& RecordEventsOf(RKSESSION_HDL prmSession) {
        // The recorder's address travels as the callback's user data, and EventRecorder::Callback
        // gets it back from there. Registering for a session also sets the process-wide callback
        // when there is none, as a later case shows.
        EventRecorder& recorder = NewRecorder();
        RKRegisterEventCallback(prmSession, &EventRecorder::Callback, reinterpret_cast<intptr_t>(&recorder));
        return recorder;
    }
    // The server reference of the session's root transaction, through which a test
    // commits the root into the database and keeps it open (RKCommit would end it).
    static ObjSrv::Transaction* RootRef(RKSESSION_HDL prmSession) {
        // A null transaction or one of another class ends as null through the dynamic_cast, so
        // callers assert on the result. The pointer returned is a plain one that keeps nothing
        // alive by itself; use it while the session is open.
        TCPtr<APITransaction> root = APITransaction::FindByHandle(RKGetRootTrn(prmSession));
        auto* bindingP = dynamic_cast<APITransaction_CORBA*>(root.Get());
        return bindingP != nullptr ? bindingP->GetRef() : nullptr;
    }

    // A list and not a vector: adding a recorder leaves the others where they are, and their
    // addresses are registered as user data and held as references by the cases.
    std::list<EventRecorder> itsRecorders;
    TestServerProcess* itsServer = nullptr;
    RKSERVER_HDL itsServerHdl = 0;
    std::vector<RKSESSION_HDL> itsSessions;
};

// ---- Opening and closing -------------------------------------------------------------

TEST_F(SessionTest, OpensByNameAndOnTheDefaultDatabase) {
    // The name, an empty name and a null pointer have to lead to the same database. The three
    // sessions stay open together until TearDown, which is why the server is expected to count 3
    // below.
    for (const char* databaseP : {"Demo", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(databaseP != nullptr ? databaseP : "(null)");
        const RKSESSION_HDL session = Open("guest", "guest", databaseP);
        ASSERT_NE(session, 0u);
        EXPECT_EQ(RKGetLastSessionError(), 0);
        EXPECT_EQ(RKGetSessionServer(session), itsServerHdl);
        EXPECT_NE(RKGetRootTrn(session), 0u);
    }
    const auto sessions = itsServer->Control("sessions");
    EXPECT_EQ(sessions.status, "OK 3");
    // rfind with position 0 is a test for a prefix. The sessions opened with an empty or null name
    // are listed under "Demo" too, which shows that it is the default database.
    for (const auto& line : sessions.lines) EXPECT_EQ(line.rfind("guest Demo ", 0), 0u) << line;
}

// The request list pins the cost of an open: a request added, dropped or moved in the library
// makes this case fail. The log is cleared right before each open, so that the requests of the
// connection do not count.
TEST_F(SessionTest, SuccessfulOpenSendsSixRequestsInOrderWithTheScrambledPasswordAndTheHostName) {
    itsServer->ClearLog();
    ASSERT_NE(Open("alice", "wonderland"), 0u);
    const auto log = itsServer->Log();
    EXPECT_EQ(RequestNames(log),
              (std::vector<std::string>{"DatabaseManager.SearchDatabaseName", "Database.CreateSession",
                                        "Session.GetTablesInfo", "Session._get_rootTransaction",
                                        "Transaction._get_name", "Session.GetTables"}));
    // Ends the case before log[1] is read from a shorter log. Index 1 is the CreateSession
    // request, the one that carries the password and the host name.
    ASSERT_EQ(log.size(), 6u);
    const std::string& create = log[1];
    EXPECT_EQ(create.find("wonderland"), std::string::npos) << create;
    EXPECT_NE(create.find("}\""), std::string::npos) << "a scrambled password ends with its marker: " << create;
    // The buffer is zeroed and one byte is held back from gethostname, so the name is terminated
    // even if it was cut off at the end of the buffer.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // The quotes are part of the search, so the host name must be a whole argument and not just a
    // piece of a longer one.
    EXPECT_NE(create.find(std::string("\"") + host + "\""), std::string::npos) << create;

    itsServer->ClearLog();
    // With an empty name there is nothing to search for, so the first request asks for the list of
    // databases instead.
    ASSERT_NE(Open("alice", "wonderland", ""), 0u);
    EXPECT_EQ(RequestNames(itsServer->Log()).front(), "DatabaseManager.GetAvailableDatabases");
}

TEST_F(SessionTest, UnknownDatabaseAnswersMinus9WithoutAskingForASession) {
    itsServer->ClearLog();
    EXPECT_EQ(Open("guest", "guest", "NoSuchDatabase"), 0u);
    EXPECT_EQ(RKGetLastSessionError(), -9);
    // The single request shows that the open stopped after the search: no CreateSession went out,
    // so there is nothing on the server to end.
    EXPECT_EQ(RequestNames(itsServer->Log()), std::vector<std::string>{"DatabaseManager.SearchDatabaseName"});
}

TEST_F(SessionTest, WrongPasswordIsRefusedWithTheServersCode) {
    EXPECT_EQ(Open("guest", "not-the-password"), 0u);
    // The server's own code, 1001, comes through as it is; the library's own failures in this file
    // have negative codes such as -3 and -9 or the APIResult constants.
    EXPECT_EQ(RKGetLastSessionError(), 1001);
    EXPECT_EQ(itsServer->Control("sessions").status, "OK 0");
    // A failed open takes no transaction handle: the next root follows the last one.
    const RKSESSION_HDL first = Open("guest", "guest");
    EXPECT_EQ(Open("guest", "nope"), 0u);
    const RKSESSION_HDL second = Open("guest", "guest");
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // Root handles are multiples of 4 and go up in steps of 4. If the first root is 8, the second
    // must be 12 although an open failed between them; a larger step would mean that the failed
    // open had used up a handle.
    EXPECT_EQ(RKGetRootTrn(second), RKGetRootTrn(first) + 4);
    EXPECT_EQ(RKGetRootTrn(first) % 4, 0u);
}

// One DestroySession request ends the session and its root transaction together. Afterwards both
// handles are unknown to the library: a second release answers -3, the session has no root any
// more, and the old root handle answers -1.
TEST_F(SessionTest, ClosingSendsOneRequestAndTheHandleGoes) {
    const RKSESSION_HDL session = Open("guest", "guest");
    ASSERT_NE(session, 0u);
    const RKTRN_HDL root = RKGetRootTrn(session);
    itsServer->ClearLog();
    EXPECT_EQ(RKReleaseSession(session), 0);
    Forget(session);
    EXPECT_EQ(RequestNames(itsServer->Log()), std::vector<std::string>{"Database.DestroySession"});
    EXPECT_EQ(RKReleaseSession(session), -3);
    EXPECT_EQ(RKGetRootTrn(session), 0u);
    EXPECT_EQ(RKTransactionGetUserData(root), -1);
    EXPECT_EQ(itsServer->Control("sessions").status, "OK 0");
}

// A request that fails after the server session exists fails the open: no handle,
// the failure's status as the last session result, and the server session ended.
TEST_F(SessionTest, AFailureAfterTheServerSessionExistsGivesNoHandleAndEndsIt) {
    // The command that sets the fault, and the last session result that the failed open must leave
    // behind.
    struct Case {
        const char* fault;
        int32_t lastResult;
    };
    const Case cases[] = {
        {"fault Session.GetTables tcexception 5 \"no tables\" \"detail\"", APIResult::kRemoteFailure},
        {"fault Session.GetTables system TRANSIENT 3", APIResult::kUndefinedError},
        {"fault GetTablesInfo system COMM_FAILURE 1 no", APIResult::kRemoteFailure},
    };
    EventRecorder& failures = NewRecorder();
    RKRegisterEventCallback(0, &EventRecorder::Callback, reinterpret_cast<intptr_t>(&failures));
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.fault);
        ASSERT_TRUE(Send(testCase.fault));
        itsServer->ClearLog();
        // Counts the library's own session objects and not those of the server. The number must be
        // the same after the failed open, or a half-opened session would have been left behind in
        // this process.
        const size_t sessionsBefore = APISession::Snapshot().size();
        EXPECT_EQ(Open("guest", "guest"), 0u);
        EXPECT_EQ(RKGetLastSessionError(), testCase.lastResult);
        EXPECT_EQ(APISession::Snapshot().size(), sessionsBefore);
        const auto names = RequestNames(itsServer->Log());
        ASSERT_FALSE(names.empty());
        // The cleanup request is the last thing sent, even in the COMM_FAILURE case: the failure
        // is staged by a server that keeps running, so the request to end the session still gets
        // through.
        EXPECT_EQ(names.back(), "Database.DestroySession");
        EXPECT_EQ(itsServer->Control("sessions").status, "OK 0");
        // The fault is taken away before the next round, so that each round meets just its own
        // fault and the open after the loop meets none.
        Send("clear");
    }
    // The next open, without a fault, opens.
    EXPECT_NE(Open("guest", "guest"), 0u);
    EXPECT_EQ(RKGetLastSessionError(), 0);
}

// An open that fails at any step before the server session exists, the search for the database
// included, leaves the failure's status as the last session result: 0 from RKCreateSession never
// comes with a last result of 0. Each case follows a successful open, which left 0.
TEST_F(SessionTest, AFailureBeforeTheServerSessionExistsIsTheLastResult) {
    // The database decides which request comes first: "Demo" leads to SearchDatabaseName and an
    // empty name to GetAvailableDatabases, so each fault is paired with the name that reaches it.
    struct Case {
        const char* fault;
        const char* database;
        int32_t lastResult;
        int32_t eventKind;  // 0: none
    };
    // A server exception and a communication failure both end as kRemoteFailure, while TRANSIENT
    // ends as kUndefinedError; the kind of the event is what tells the first two apart. In the
    // last row CreateSession raises nothing and just answers without a session, so no event is
    // awaited.
    const Case cases[] = {
        {"fault SearchDatabaseName tcexception 4 \"no\" \"detail\"", "Demo", APIResult::kRemoteFailure,
         RK_EVENT_SERVER_EXCEPTION},
        {"fault SearchDatabaseName system TRANSIENT 3", "Demo", APIResult::kUndefinedError, RK_EVENT_SYSTEM_FAILURE},
        {"fault SearchDatabaseName system COMM_FAILURE 1 no", "Demo", APIResult::kRemoteFailure, RK_EVENT_COMM_FAILURE},
        {"fault GetAvailableDatabases system COMM_FAILURE 1 no", "", APIResult::kRemoteFailure, RK_EVENT_COMM_FAILURE},
        {"fault GetAvailableDatabases system TRANSIENT 3", "", APIResult::kUndefinedError, RK_EVENT_SYSTEM_FAILURE},
        {"fault CreateSession system TRANSIENT 3", "Demo", APIResult::kUndefinedError, RK_EVENT_SYSTEM_FAILURE},
        {"result CreateSession 0", "Demo", APIResult::kUndefinedError, 0},
    };
    EventRecorder& failures = NewRecorder();
    RKRegisterEventCallback(0, &EventRecorder::Callback, reinterpret_cast<intptr_t>(&failures));
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.fault);
        // The successful open sets the last result back to 0, so the code checked below cannot be
        // one left by the round before. These sessions stay open until TearDown.
        ASSERT_NE(Open("guest", "guest"), 0u);
        ASSERT_EQ(RKGetLastSessionError(), 0);
        ASSERT_TRUE(Send(testCase.fault));
        EXPECT_EQ(Open("guest", "guest", testCase.database), 0u);
        EXPECT_EQ(RKGetLastSessionError(), testCase.lastResult);
        if (testCase.eventKind != 0) {
            EXPECT_TRUE(
                failures.WaitFor([&](const ReceivedEvent& prmEvent) { return prmEvent.kind == testCase.eventKind; }));
        }
        Send("clear");
    }
}

// The server ended between two opens: the second fails as a communication failure.
TEST_F(SessionTest, AServerStoppedBetweenTwoOpensLeavesACommunicationFailure) {
    // A server process of its own, since the shared one has to go on running for the other cases.
    // Its sessions are opened with RKCreateSession directly, because Open uses the shared server's
    // handle.
    TestServerProcess stopped;
    ASSERT_TRUE(stopped.Start()) << stopped.Error();
    EventRecorder& failures = NewRecorder();
    RKRegisterEventCallback(0, &EventRecorder::Callback, reinterpret_cast<intptr_t>(&failures));
    const RKSERVER_HDL server = RKConnectServer(stopped.Host().c_str(), stopped.Name().c_str());
    ASSERT_NE(server, 0u);
    const RKSESSION_HDL first = RKCreateSession(server, "guest", "guest", "Demo", "1.0");
    ASSERT_NE(first, 0u);
    ASSERT_EQ(RKGetLastSessionError(), 0);
    stopped.Stop();
    EXPECT_EQ(RKCreateSession(server, "guest", "guest", "Demo", "1.0"), 0u);
    EXPECT_EQ(RKGetLastSessionError(), APIResult::kRemoteFailure);
    EXPECT_TRUE(failures.WaitFor([](const ReceivedEvent& prmEvent) { return prmEvent.kind == RK_EVENT_COMM_FAILURE; }));
    // This session is not in the fixture's list, so the case has to release it even though its
    // server is gone. TearDown waits until no session's servant is left, and one kept here would
    // make it fail.
    RKReleaseSession(first);
    RKDisconnectServer(server);
}

TEST_F(SessionTest, UnknownServerHandleOpensNothing) {
    // The handle 0x7fff0000 is used throughout these cases as one that the library has not given
    // out. The answer -3 comes without any server being named.
    EXPECT_EQ(RKCreateSession(0x7fff0000u, "guest", "guest", "Demo", ""), 0u);
    EXPECT_EQ(RKGetLastSessionError(), -3);
}

// ---- Schema ---------------------------------------------------------------------------

TEST_F(SessionTest, TablesMatchTheSeedData) {
    const RKSESSION_HDL session = Open("guest", "guest");
    ASSERT_NE(session, 0u);
    // Starts at -1 so that a call which does not set the count is noticed: Texts would then return
    // an empty list.
    int32_t count = -1;
    EXPECT_EQ(Texts(RKGetTableNames(session, &count), count),
              (std::vector<std::string>{"Item", "Product", "Supplier", "Order", "SpecialProduct"}));
    // The hierarchical order puts a derived table right after its base: SpecialProduct follows
    // Product here, while the plain list has it at the end.
    EXPECT_EQ(Texts(RKGetHierTableNames(session, &count), count),
              (std::vector<std::string>{"Item", "Product", "SpecialProduct", "Supplier", "Order"}));

    // One row for each table of the seed data. The base is an empty text, not null, for a table
    // without one, and "order" is written in lower case to show that table names are found without
    // regard to case.
    struct Expected {
        const char* table;
        int32_t classId;
        const char* base;
        int visibility;
        int32_t flags;
    };
    for (const Expected& row :
         {Expected{"Item", 100, "", 0, 1}, Expected{"Product", 101, "Item", 0, 5}, Expected{"Supplier", 102, "", 0, 2},
          Expected{"order", 103, "", 1, 0}, Expected{"SpecialProduct", 104, "Product", 0, 0}}) {
        SCOPED_TRACE(row.table);
        EXPECT_EQ(RKGetClassID(session, row.table), row.classId);
        EXPECT_STREQ(RKGetBaseClass(session, row.table), row.base);
        EXPECT_EQ(RKGetClassVisibility(session, row.table), row.visibility);
        EXPECT_EQ(RKGetClassFlags(session, row.table), row.flags);
        EXPECT_EQ(RKGetClassRootAccess(session, row.table), 4);
        EXPECT_EQ(RKGetClassVersionAccess(session, row.table), 2);
    }
    EXPECT_STREQ(RKGetClassName(session, 103), "Order");
    EXPECT_EQ(RKGetClassName(session, 999), nullptr);
    // Lists the direct children alone: SpecialProduct derives from Product and so does not appear
    // under Item. RKIsDescendentOf, checked next, follows the whole chain from SpecialProduct over
    // Product to Item.
    EXPECT_EQ(Texts(RKGetDescendents(session, "Item", &count), count), std::vector<std::string>{"Product"});
    EXPECT_EQ(RKIsDescendentOf(session, "SpecialProduct", "item"), 1);
    EXPECT_EQ(RKIsDescendentOf(session, "Supplier", "Item"), 0);
    EXPECT_EQ(RKGetRecordCount(session, "Product"), 5);
    // An unknown table counts 0 records, the same answer as for an empty table, so a caller cannot
    // tell the two apart by the count.
    EXPECT_EQ(RKGetRecordCount(session, "NoTable"), 0);
    EXPECT_EQ(RKIsVirtualFieldValid(session, "Product", "RecordID"), 1);
    EXPECT_EQ(RKIsVirtualFieldValid(session, "Product", "Nope"), 0);
    EXPECT_STREQ(RKGetDBVersion(session), "1.0");
    // Tables the session does not know, and an unknown session.
    EXPECT_EQ(RKGetClassVisibility(session, "NoTable"), 3);
    // An unknown session answers 2 and an unknown table 3, so visibility does tell the two apart.
    // The class ID and the base class answer -1 and an empty text for an unknown session.
    EXPECT_EQ(RKGetClassVisibility(0x7fff0000u, "Item"), 2);
    EXPECT_EQ(RKGetClassID(0x7fff0000u, "Item"), -1);
    EXPECT_STREQ(RKGetBaseClass(0x7fff0000u, "Item"), "");
}

TEST_F(SessionTest, IndexesAnswerFromTheTableDescriptionsWithoutARequest) {
    const RKSESSION_HDL session = Open("guest", "guest");
    ASSERT_NE(session, 0u);
    int32_t count = -1;
    EXPECT_EQ(Texts(RKGetGlobalIndexes(session, "Order", &count), count),
              (std::vector<std::string>{"ByNumber", "OrderLines"}));
    itsServer->ClearLog();
    // The index is asked for as "byprice" and found as ByPrice. The log was cleared before, so the
    // empty log below covers this call and both questions about uniqueness.
    EXPECT_EQ(Texts(RKGetIndexFields(session, "Product", "byprice", 0, &count), count),
              (std::vector<std::string>{"Price", "Name"}));
    EXPECT_EQ(RKIsIndexUnique(session, "Order", "ByNumber"), 1);
    EXPECT_EQ(RKIsIndexUnique(session, "Product", "ByPrice"), 0);
    EXPECT_TRUE(itsServer->Log().empty());
    // The long format is always asked of the server.
    RKGetIndexFields(session, "Product", "ByPrice", 1, &count);
    EXPECT_EQ(RequestNames(itsServer->Log()), std::vector<std::string>{"Table.GetIndexFields"});
}

TEST_F(SessionTest, FieldsOfEveryValueTypeMatchTheSeedData) {
    const RKSESSION_HDL session = Open("guest", "guest");
    ASSERT_NE(session, 0u);
    int32_t count = -1;
    // Has to come before the first RKGetFields: value list 1 is not known yet, which gives null
    // and a count of 0. The same question further down, after the fields were read, finds the
    // list.
    EXPECT_EQ(RKGetValueList(session, 1, &count), nullptr);
    EXPECT_EQ(count, 0);
    const FieldInfo* fieldsP = RKGetFields(session, "Product", &count);
    ASSERT_NE(fieldsP, nullptr);
    // The members follow the checks in the loop. A valueListId of -1 means that the field has no
    // value list; Category refers to list 1, the one asked for before and after the fields are
    // read.
    struct Expected {
        const char* name;
        int32_t type;
        int32_t required, rootAccess, versionAccess;
        const char* refTable;
        const char* secondName;
        int32_t valueListId, enumValue;
        const char* indexText;
        int32_t shortValue;
    };
    const Expected expected[] = {
        {"Name", RK_TYPE_STRING, 1, 2, 2, "", "", -1, 0, "Name of the item", 0},
        {"Code", RK_TYPE_STRING, 0, 3, 2, "", "ItemCode", -1, 0, "", 0},
        {"Created", RK_TYPE_DATETIME, 0, 2, 1, "", "", -1, 0, "", 0},
        {"Active", RK_TYPE_BOOLEAN, 0, 2, 2, "", "", -1, 0, "", 0},
        {"Price", RK_TYPE_DOUBLE, 0, 2, 2, "", "", -1, 0, "", 0},
        {"Stock", RK_TYPE_INTEGER, 0, 2, 2, "", "", -1, 0, "", 7},
        {"Category", RK_TYPE_ENUM, 0, 2, 2, "", "", 1, 0, "", 0},
        {"Weight", RK_TYPE_DOUBLE2, 0, 2, 2, "", "", -1, 0, "", 0},
        {"Shelf", RK_TYPE_DURATION, 0, 2, 2, "", "", -1, 0, "", 0},
        {"Serial", RK_TYPE_ULONG, 0, 2, 2, "", "", -1, 0, "", 0},
        {"Barcode", RK_TYPE_LONG, 0, 2, 2, "", "", -1, 0, "", 0},
        {"Supplier", RK_TYPE_FOREIGN_KEY, 0, 2, 2, "Supplier", "", -1, 2, "", 0},
    };
    // Must end the case on a wrong count, since the loop uses one index for both the library's
    // array and the expected rows.
    ASSERT_EQ(count, static_cast<int32_t>(std::size(expected)));
    for (int32_t i = 0; i < count; ++i) {
        const FieldInfo& field = fieldsP[i];
        const Expected& row = expected[i];
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(field.name, row.name);
        EXPECT_EQ(field.valueType, row.type);
        EXPECT_EQ(field.required, row.required);
        EXPECT_EQ(field.rootAccess, row.rootAccess);
        EXPECT_EQ(field.versionAccess, row.versionAccess);
        EXPECT_EQ(field.nnLink, 0);
        EXPECT_STREQ(field.refTableName, row.refTable);
        EXPECT_STREQ(field.secondName, row.secondName);
        EXPECT_EQ(field.valueListId, row.valueListId);
        EXPECT_EQ(field.enumValue, row.enumValue);
        EXPECT_STREQ(field.indexText, row.indexText);
        EXPECT_EQ(field.shortValue, row.shortValue);
    }
    // Defaults.
    const RecordField* activeP = RKGetFieldDefaultValue(session, "Product", "Active");
    ASSERT_NE(activeP, nullptr);
    EXPECT_EQ(activeP->valueType, RK_TYPE_BOOLEAN);
    EXPECT_EQ(activeP->value.longVal, 1);
    const RecordField* categoryP = RKGetFieldDefaultValue(session, "Product", "Category");
    ASSERT_NE(categoryP, nullptr);
    EXPECT_EQ(categoryP->valueType, RK_TYPE_ENUM);
    EXPECT_EQ(categoryP->value.longVal, 1);
    const RecordField* nameP = RKGetFieldDefaultValue(session, "Product", "Name");
    ASSERT_NE(nameP, nullptr);
    EXPECT_EQ(nameP->valueType, RK_TYPE_STRING);
    EXPECT_STREQ(nameP->value.stringVal, "");
    EXPECT_EQ(RKGetFieldDefaultValue(session, "Product", "Nope"), nullptr);
    // The fields' own indexes join the table's indexes, not as global ones.
    EXPECT_EQ(RKIsIndexUnique(session, "Product", "Name"), 1);
    // The index on Name was found just above, yet it is not listed here, because this list holds
    // the table's global indexes alone.
    EXPECT_EQ(Texts(RKGetGlobalIndexes(session, "Product", &count), count), std::vector<std::string>{"ByPrice"});
    // Value lists are known once the fields that use them were read.
    const int32_t* valuesP = RKGetValueList(session, 1, &count);
    ASSERT_NE(valuesP, nullptr);
    EXPECT_EQ(std::vector<int32_t>(valuesP, valuesP + count), (std::vector<int32_t>{1, 2, 3}));
    // A second read of the fields asks nothing.
    itsServer->ClearLog();
    // Compares the pointers, not the contents: the second call must hand out the very array of the
    // first one, so a pointer kept from an earlier read still refers to the current description.
    EXPECT_EQ(RKGetFields(session, "Product", &count), fieldsP);
    EXPECT_TRUE(itsServer->Log().empty());
    // A table the session does not know; an unknown session leaves the count alone.
    EXPECT_EQ(RKGetFields(session, "NoTable", &count), nullptr);
    EXPECT_EQ(count, 0);
    // The value 42 shows whether the count was written. For the unknown table it was set to 0, for
    // the unknown session it must still be 42, so a caller has to look at the null result before
    // using the count.
    count = 42;
    EXPECT_EQ(RKGetFields(0x7fff0000u, "Product", &count), nullptr);
    EXPECT_EQ(count, 42);
}

TEST_F(SessionTest, ValueListTextsAndNativeTypes) {
    const RKSESSION_HDL session = Open("guest", "guest");
    ASSERT_NE(session, 0u);
    // These texts are asked of the server handle, with list, value and language; no session is
    // involved. An unknown list gives an empty text, an unknown server null.
    EXPECT_STREQ(RKGetValueListText(itsServerHdl, 1, 2, "fr"), "Nourriture");
    EXPECT_STREQ(RKGetValueListText(itsServerHdl, 2, 3, "de"), "Hoch");
    EXPECT_STREQ(RKGetValueListText(itsServerHdl, 9, 1, "en"), "");
    EXPECT_EQ(RKGetValueListText(0x7fff0000u, 1, 1, "en"), nullptr);
    EXPECT_EQ(RKConvertNativeFieldType(session, 9), RK_TYPE_STRING);
    EXPECT_EQ(RKConvertNativeFieldType(session, 12), RK_TYPE_ID_LIST);
    // An unknown native type and an unknown session both give 0, so 0 means no conversion without
    // saying why.
    EXPECT_EQ(RKConvertNativeFieldType(session, 99), 0);
    EXPECT_EQ(RKConvertNativeFieldType(0x7fff0000u, 9), 0);
}

// ---- Users, transactions, messages and notifications ------------------------------------

TEST_F(SessionTest, ConnectedUsersWithAndWithoutSelfAndHosts) {
    const RKSESSION_HDL guest = Open("guest", "guest");
    ASSERT_NE(guest, 0u);
    int32_t count = -1;
    // The first flag adds the asking session's own user, the second the host after each name. With
    // guest alone and both flags at 0 the list is empty; with both at 1 the entries read like
    // "alice (host)".
    RKGetConnectedUsers(guest, 0, 0, &count);
    EXPECT_EQ(count, 0);
    ASSERT_NE(Open("alice", "wonderland"), 0u);
    EXPECT_EQ(Texts(RKGetConnectedUsers(guest, 0, 0, &count), count), std::vector<std::string>{"alice"});
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(Texts(RKGetConnectedUsers(guest, 1, 1, &count), count),
              (std::vector<std::string>{std::string("guest (") + host + ")", std::string("alice (") + host + ")"}));
}

TEST_F(SessionTest, FindsTransactionsByNameOnceUnderOneHandle) {
    const RKSESSION_HDL guest = Open("guest", "guest");
    const RKSESSION_HDL alice = Open("alice", "wonderland");
    ASSERT_NE(guest, 0u);
    ASSERT_NE(alice, 0u);
    int32_t count = 0;
    const auto names = Texts(RKGetAvailableTransactions(itsServerHdl, "Demo", 0, &count), count);
    // The server completes the root's name after "root-guest-", so it is looked up by this prefix
    // and then used as it was found.
    auto guestRoot = std::find_if(names.begin(), names.end(),
                                  [](const std::string& prmName) { return prmName.rfind("root-guest-", 0) == 0; });
    ASSERT_NE(guestRoot, names.end());
    // Found from the other session: the same server transaction, so guest's own root wrapper.
    const RKTRN_HDL found = RKFindTransaction(alice, guestRoot->c_str());
    // The library knows this server transaction already, as guest's root, and must answer with
    // that handle. A second wrapper would give one transaction two handles with separate states.
    EXPECT_EQ(found, RKGetRootTrn(guest));
    EXPECT_EQ(RKFindTransaction(alice, guestRoot->c_str()), found);
    EXPECT_EQ(RKFindTransaction(alice, "no such transaction"), 0u);
    EXPECT_EQ(RKFindTransaction(0x7fff0000u, guestRoot->c_str()), 0u);

    TCPtr<APITransaction> root = APITransaction::FindByHandle(RKGetRootTrn(alice));
    auto* wrapperP = dynamic_cast<APITransaction_CORBA*>(root.Get());
    ASSERT_NE(wrapperP, nullptr);
    // The lookup by server reference must end at the same object, not at an equal one; a null
    // reference finds nothing.
    EXPECT_EQ(APITransaction_CORBA::FindByRef(wrapperP->GetRef()).Get(), wrapperP);
    EXPECT_FALSE(APITransaction_CORBA::FindByRef(nullptr));
    // Building a std::string on one side makes this a comparison of the texts; two plain character
    // pointers would be compared by address.
    EXPECT_NE(wrapperP->GetName().CStr(), std::string("ROOT"));
}

TEST_F(SessionTest, NotificationsReachTheSessionCallbackAsTheServerSentThem) {
    const RKSESSION_HDL session = Open("guest", "guest");
    ASSERT_NE(session, 0u);
    EventRecorder& recorder = NewRecorder();
    RKRegisterEventCallback(session, &EventRecorder::Callback, reinterpret_cast<intptr_t>(&recorder));

    ReceivedEvent event;
    // The command reads: user, code, declared count, info, then the texts. This one is code 7 with
    // count 2, info 99 and the texts "a" and "de", and all of them must arrive unchanged.
    ASSERT_TRUE(Send("event guest 7 2 99 a de"));
    ASSERT_TRUE(recorder.WaitForCode(RK_EVENT_NOTIFICATION, 7, &event));
    EXPECT_EQ(event.info, 99);
    EXPECT_EQ(event.count, 2);
    EXPECT_EQ(event.texts, (std::vector<std::string>{"a", "de"}));
    EXPECT_EQ(event.userData, reinterpret_cast<intptr_t>(&recorder));

    // Code 110 arrives as an event kind of its own with code 0 and one number read from the first
    // text. "42" gives 42, "x" gives 0, "-12abc" gives -12, 99999999999 is held at INT32_MAX, and
    // with no text at all the event still carries one number, 0.
    struct Integer {
        const char* command;
        int32_t info;
        int32_t value;
    };
    for (const Integer& row :
         {Integer{"event guest 110 1 5 42", 5, 42}, Integer{"event guest 110 1 6 x", 6, 0},
          Integer{"event guest 110 1 7 -12abc", 7, -12}, Integer{"event guest 110 1 8 99999999999", 8, INT32_MAX},
          Integer{"event guest 110 3 9", 9, 0}}) {
        SCOPED_TRACE(row.command);
        ASSERT_TRUE(Send(row.command));
        // Each row has its own info value, 5 to 9, and the wait matches on it, so an event of one
        // row cannot pass for that of another.
        ASSERT_TRUE(recorder.WaitFor(
            [&](const ReceivedEvent& prmEvent) {
                return prmEvent.kind == RK_EVENT_NOTIFICATION_110 && prmEvent.info == row.info;
            },
            &event));
        EXPECT_EQ(event.code, 0);
        EXPECT_EQ(event.count, 1);
        EXPECT_EQ(event.numbers, std::vector<int32_t>{row.value});
    }

    // The declared count is believed only as far as texts arrived.
    struct Declared {
        const char* command;
        int32_t code;
        std::vector<std::string> texts;
    };
    for (const Declared& row :
         {Declared{"event guest 20 0 0 a b", 20, {}}, Declared{"event guest 21 5 0 a b", 21, {"a", "b"}},
          Declared{"event guest 22 -1 0 a", 22, {}}, Declared{"event guest 23 1 0 a b", 23, {"a"}},
          Declared{"event guest 24 1 0 \"\"", 24, {""}}}) {
        SCOPED_TRACE(row.command);
        ASSERT_TRUE(Send(row.command));
        ASSERT_TRUE(recorder.WaitForCode(RK_EVENT_NOTIFICATION, row.code, &event));
        EXPECT_EQ(event.count, static_cast<int32_t>(row.texts.size()));
        EXPECT_EQ(event.texts, row.texts);
    }
}

TEST_F(SessionTest, NotificationsWithoutASessionCallbackGoToTheProcessWideOneOrAreDropped) {
    const RKSESSION_HDL session = Open("guest", "guest");
    const RKSESSION_HDL marker = Open("alice", "wonderland");
    ASSERT_NE(session, 0u);
    ASSERT_NE(marker, 0u);
    EventRecorder& markers = NewRecorder();
    RKRegisterEventCallback(marker, &EventRecorder::Callback, reinterpret_cast<intptr_t>(&markers));
    // Must come after the marker's registration, which made the marker's callback the process-wide
    // one as none was set. Without this line the event "lost" would reach that callback instead of
    // being dropped.
    RKRegisterEventCallback(0, nullptr, 0);
    // Nobody takes it: dropped. Requests are served in their order of arrival, so once
    // the marker sent after it has arrived, it was served.
    ASSERT_TRUE(Send("event guest 30 1 0 lost"));
    ASSERT_TRUE(Send("event alice 33 0 0"));
    ASSERT_TRUE(markers.WaitForCode(RK_EVENT_NOTIFICATION, 33));
    EventRecorder& global = NewRecorder();
    RKRegisterEventCallback(0, &EventRecorder::Callback, reinterpret_cast<intptr_t>(&global));
    ASSERT_TRUE(Send("event guest 31 1 0 found"));
    ReceivedEvent event;
    ASSERT_TRUE(global.WaitForCode(RK_EVENT_NOTIFICATION, 31, &event));
    EXPECT_EQ(event.texts, std::vector<std::string>{"found"});
    ASSERT_TRUE(Send("event guest 110 1 34 17"));
    ASSERT_TRUE(global.WaitFor(
        [](const ReceivedEvent& prmEvent) { return prmEvent.kind == RK_EVENT_NOTIFICATION_110 && prmEvent.info == 34; },
        &event));
    EXPECT_EQ(event.numbers, std::vector<int32_t>{17});
    // The dropped event must not have been kept and delivered once a process-wide callback was
    // there. Code 31 has arrived by now, and it was sent later than 30.
    EXPECT_EQ(global.Count([](const ReceivedEvent& prmEvent) { return prmEvent.code == 30; }), 0u);

    // A session's own callback takes its notifications from then on.
    EventRecorder& own = NewRecorder();
    RKRegisterEventCallback(session, &EventRecorder::Callback, reinterpret_cast<intptr_t>(&own));
    ASSERT_TRUE(Send("event guest 32 0 0"));
    EXPECT_TRUE(own.WaitForCode(RK_EVENT_NOTIFICATION, 32));
    RKRegisterEventCallback(0, nullptr, 0);
    // The session's own callback is still registered at this point; the query tells of the
    // process-wide one alone.
    EXPECT_FALSE(HasGlobalEventCallback());
}

TEST_F(SessionTest, SessionCallbackBecomesTheProcessWideOneWhenNoneIsSet) {
    const RKSESSION_HDL session = Open("guest", "guest");
    ASSERT_NE(session, 0u);
    EXPECT_FALSE(HasGlobalEventCallback());
    EventRecorder& recorder = NewRecorder();
    // The registration for an unknown session must have no side effect, or the process would be
    // left with a callback that no known session asked for.
    RKRegisterEventCallback(0x7fff0000u, &EventRecorder::Callback, reinterpret_cast<intptr_t>(&recorder));
    EXPECT_FALSE(HasGlobalEventCallback()) << "an unknown session changes nothing";
    RKRegisterEventCallback(session, &EventRecorder::Callback, reinterpret_cast<intptr_t>(&recorder));
    EXPECT_TRUE(HasGlobalEventCallback());
    // A failure event now reaches it as the process-wide callback.
    ASSERT_TRUE(Send("fault GetActualRecordCount tcexception 1 \"m\" \"d\""));
    // A failed count answers 0, as an empty table does. The failure is visible in the event alone,
    // whose texts are the message and the detail given in the fault.
    EXPECT_EQ(RKGetRecordCount(session, "Item"), 0);
    ReceivedEvent event;
    ASSERT_TRUE(recorder.WaitForCode(RK_EVENT_SERVER_EXCEPTION, 0, &event));
    EXPECT_EQ(event.texts, (std::vector<std::string>{"m", "d"}));
    RKRegisterEventCallback(0, nullptr, 0);
    EXPECT_FALSE(HasGlobalEventCallback());
}

TEST_F(SessionTest, MessagesGoToAllUsersOrToOne) {
    const RKSESSION_HDL guest = Open("guest", "guest");
    const RKSESSION_HDL alice = Open("alice", "wonderland");
    ASSERT_NE(guest, 0u);
    ASSERT_NE(alice, 0u);
    EventRecorder& toGuest = NewRecorder();
    EventRecorder& toAlice = NewRecorder();
    RKRegisterEventCallback(guest, &EventRecorder::Callback, reinterpret_cast<intptr_t>(&toGuest));
    RKRegisterEventCallback(alice, &EventRecorder::Callback, reinterpret_cast<intptr_t>(&toAlice));

    // Arguments travel as texts: the integer 5 arrives as "5". The receiver gets the sender's name
    // and the message number in front of them, so two arguments make four texts, and the number is
    // also in info.
    RecordField arguments[2] = {rk::testing::TextField("hello"), rk::testing::IntegerField(5)};
    RKPostMessage(guest, 77, arguments, 2);
    ReceivedEvent event;
    ASSERT_TRUE(toAlice.WaitForCode(RK_EVENT_NOTIFICATION, 100, &event));
    EXPECT_EQ(event.info, 77);
    EXPECT_EQ(event.texts, (std::vector<std::string>{"guest", "77", "hello", "5"}));
    // A message to all users comes back to its sender as well. WaitForCode takes the event out of
    // the recorder, so the count of code 100 further down covers what came after this message.
    ASSERT_TRUE(toGuest.WaitForCode(RK_EVENT_NOTIFICATION, 100, &event));
    // A message to all is the same request with an empty user name as its first argument.
    EXPECT_TRUE(itsServer->WaitLogged("Session.PostMessage(\"\", 77"));

    RKPostMessageToUser(guest, 78, nullptr, 0, "alice");
    ASSERT_TRUE(toAlice.WaitForCode(RK_EVENT_NOTIFICATION, 100, &event));
    EXPECT_EQ(event.texts, (std::vector<std::string>{"guest", "78"}));
    // Guest got nothing: a marker sent after the message arrives alone.
    ASSERT_TRUE(Send("event guest 40 0 0"));
    ASSERT_TRUE(toGuest.WaitForCode(RK_EVENT_NOTIFICATION, 40));
    EXPECT_EQ(toGuest.Count([](const ReceivedEvent& prmEvent) { return prmEvent.code == 100; }), 0u);
    RKPostMessage(0x7fff0000u, 1, nullptr, 0);  // unknown session: nothing happens
}

TEST_F(SessionTest, TableAndOperationSubscriptionsBringTheServersNotifications) {
    const RKSESSION_HDL watcher = Open("guest", "guest");
    const RKSESSION_HDL writer = Open("alice", "wonderland");
    ASSERT_NE(watcher, 0u);
    ASSERT_NE(writer, 0u);
    EventRecorder& recorder = RecordEventsOf(watcher);
    // The last argument, 1, goes out as true in the request. Registering the recorder before
    // subscribing means that a notification sent right after the subscription finds its callback.
    EXPECT_EQ(RKSubscribeToTableTriggers(watcher, "Item", 1, 1), 0);
    EXPECT_TRUE(itsServer->WaitLogged("Session.SubscribeToClassNotification(\"Item\", 1, true)"));
    // The unknown table is refused by the server with its own code 1003, while the unknown session
    // further down is refused by the library with -3.
    EXPECT_EQ(RKSubscribeToTableTriggers(watcher, "NoTable", 1, 0), 1003);
    EXPECT_EQ(RKSubscribeToTableTriggers(0x7fff0000u, "Item", 1, 0), -3);
    TCPtr<APISession> session = APISession::FindByHandle(watcher);
    EXPECT_EQ(session->SubscribeToOperNotification("Commit", 1), 0);

    // The writer commits a new item through its root transaction's server reference.
    ObjSrv::Transaction* const writerRootP = RootRef(writer);
    ASSERT_NE(writerRootP, nullptr);
    // What is committed here stays in the data of the shared server, so the name is made unique by
    // the process ID and a counter that goes on when the case is repeated in the same process.
    static std::atomic<int> theItemNumber{0};
    const std::string itemName = "Subscribed-" + std::to_string(getpid()) + "-" + std::to_string(++theItemNumber);
    ObjSrv::StringSeq fieldNames;
    fieldNames.length(1);
    // In the CORBA C++ mapping a string element copies what is assigned as const char* and takes
    // over what is assigned as char*, so the cast asks for a copy of the literal. The value below
    // takes over its text, hence the string_dup.
    fieldNames[0] = static_cast<const char*>("Name");
    ObjSrv::ValueSeq values;
    values.length(1);
    values[0].stringVal(CORBA::string_dup(itemName.c_str()));
    ObjSrv::TObject_var object;
    ASSERT_EQ(writerRootP->AddNewObject("Item", fieldNames, values, 0, object.out()), 0);
    rk::idl::Var<ObjSrv::ErrorMessageSeq> errors;
    ASSERT_EQ(writerRootP->Commit(0, errors.out()), 0);

    ReceivedEvent event;
    ASSERT_TRUE(recorder.WaitForCode(RK_EVENT_NOTIFICATION, 101, &event));
    // The size is asserted before the texts are read by index. They are the table, the kind of
    // change and the record ID.
    ASSERT_EQ(event.texts.size(), 3u);
    EXPECT_EQ(event.texts[0], "Item");
    EXPECT_EQ(event.texts[1], "insert");
    // The subscription to the operation brings its own event for the same commit, with the
    // operation's name and the user who ran it.
    ASSERT_TRUE(recorder.WaitForCode(RK_EVENT_NOTIFICATION, 104, &event));
    EXPECT_EQ(event.texts, (std::vector<std::string>{"Commit", "alice"}));
}

// The notifications of changes come from a root transaction's commit into the database,
// to the sessions subscribed to the changed record's table or a base table of it, for
// the kinds of change that the subscription's mask selects (1 insert, 2 update, 4
// delete); a later subscription to the table replaces the earlier one. The opening and
// the end of a session are told to the other sessions of the database unasked.
TEST_F(SessionTest, NotificationsOfChangesFollowTheSubscriptionsMaskAndThoseOfSessionsNeedNone) {
    const RKSESSION_HDL watcher = Open("guest", "guest");
    const RKSESSION_HDL writer = Open("alice", "wonderland");
    ASSERT_NE(watcher, 0u);
    ASSERT_NE(writer, 0u);
    EventRecorder& recorder = RecordEventsOf(watcher);
    ObjSrv::Transaction* const writerRootP = RootRef(writer);
    ASSERT_NE(writerRootP, nullptr);

    // The notifications of changes that reached the watcher since the last call: those
    // that came before a marker event sent now.
    int marker = 1000;
    const auto changesSeen = [&] {
        const int code = ++marker;
        EXPECT_TRUE(Send("event guest " + std::to_string(code) + " 0 0"));
        EXPECT_TRUE(recorder.WaitForCode(RK_EVENT_NOTIFICATION, code));
        std::vector<ReceivedEvent> seen;
        ReceivedEvent event;
        // Counts first, so that WaitForCode is called just when an event is there and does not run
        // into its time limit. Each wait takes one event out, which ends the loop.
        while (recorder.Count([](const ReceivedEvent& prmEvent) { return prmEvent.code == 101; }) > 0 &&
               recorder.WaitForCode(RK_EVENT_NOTIFICATION, 101, &event))
            seen.push_back(event);
        return seen;
    };
    // One change in a sub-transaction of the writer's root, committed into the root, then
    // the root's commit into the database (the root stays open).
    const auto commitChange = [&](const std::function<void(RKTRN_HDL)>& prmChange) {
        const RKTRN_HDL trn = RKStartTransaction(RKGetRootTrn(writer), 0, "");
        ASSERT_NE(trn, 0u);
        prmChange(trn);
        ASSERT_EQ(RKCommit(trn, 0, 0, nullptr, 0), 0);
        // Besides its check this empties the recorder, so the events that the caller reads
        // afterwards belong to the root's commit below.
        EXPECT_TRUE(changesSeen().empty()) << "a sub-transaction's commit into its parent is told to nobody";
        rk::idl::Var<ObjSrv::ErrorMessageSeq> errors;
        ASSERT_EQ(writerRootP->Commit(0, errors.out()), 0);
    };
    static std::atomic<int> theProductNumber{0};
    const std::string name = "Watched-" + std::to_string(getpid()) + "-" + std::to_string(++theProductNumber);
    // Written by insert and read by update, remove and expectOne, so an insert has to be committed
    // before the other two kinds of change. The case runs insert, update, remove twice with a new
    // record each time.
    int32_t id = 0;
    const auto insert = [&](RKTRN_HDL prmTrn) {
        const RKOBJECT_HDL object = RKGetNewObject(prmTrn, "SpecialProduct");
        // Zeroed first, and the copy stops one byte before the end of the name, so fieldName is
        // terminated whatever its length.
        RecordFieldEx field{};
        std::strncpy(field.fieldName, "Name", sizeof field.fieldName - 1);
        field.valueType = RK_TYPE_STRING;
        field.value.stringVal = name.c_str();
        ASSERT_EQ(RKSetValues(object, &field, 1), 0);
        id = RKGetRecordID(object);
    };
    const auto update = [&](RKTRN_HDL prmTrn) {
        // The object is fetched anew by its record ID in the transaction passed in, because each
        // change runs in a sub-transaction of its own that has ended by the next one.
        const RKOBJECT_HDL object = RKGetObject(prmTrn, id);
        RecordField stock = rk::testing::IntegerField(5);
        ASSERT_EQ(RKSetValue(object, "Stock", &stock), 0);
    };
    const auto remove = [&](RKTRN_HDL prmTrn) { ASSERT_EQ(RKDestroyObject(RKGetObject(prmTrn, id)), 0); };
    const auto expectOne = [&](int32_t prmInfo, const char* prmKindP) {
        // Exactly one event per commit. Its info is the mask bit of the change (1, 2 or 4), and it
        // names the record's own table, SpecialProduct, even where the subscription was to the
        // base table Product.
        const auto seen = changesSeen();
        ASSERT_EQ(seen.size(), 1u) << prmKindP;
        EXPECT_EQ(seen[0].info, prmInfo);
        EXPECT_EQ(seen[0].texts, (std::vector<std::string>{"SpecialProduct", prmKindP, std::to_string(id)}));
    };

    // Updates and deletes of Product and the tables derived from it.
    ASSERT_EQ(RKSubscribeToTableTriggers(watcher, "Product", 2 | 4, 0), 0);
    commitChange(insert);
    EXPECT_TRUE(changesSeen().empty()) << "inserts are not in the mask";
    commitChange(update);
    expectOne(2, "update");
    // Inserts only, in place of the earlier subscription.
    ASSERT_EQ(RKSubscribeToTableTriggers(watcher, "Product", 1, 0), 0);
    commitChange(remove);
    EXPECT_TRUE(changesSeen().empty()) << "deletes are no longer in the mask";
    commitChange(insert);
    expectOne(1, "insert");
    // Every table, deletes only; mask 0 ends the subscription to Product.
    ASSERT_EQ(RKSubscribeToTableTriggers(watcher, "", 4, 0), 0);
    ASSERT_EQ(RKSubscribeToTableTriggers(watcher, "Product", 0, 0), 0);
    commitChange(update);
    EXPECT_TRUE(changesSeen().empty());
    commitChange(remove);
    expectOne(4, "delete");

    // Sessions opening and ending, told to the other sessions of the database.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const RKSESSION_HDL visitor = Open("alice", "wonderland");
    ASSERT_NE(visitor, 0u);
    ReceivedEvent event;
    ASSERT_TRUE(recorder.WaitForCode(RK_EVENT_NOTIFICATION, 102, &event));
    EXPECT_EQ(event.info, 0);
    EXPECT_EQ(event.texts, (std::vector<std::string>{"alice", host}));
    // Taken off the list before the release, so that TearDown does not release the handle again,
    // even if the assertion fails.
    Forget(visitor);
    ASSERT_EQ(RKReleaseSession(visitor), 0);
    ASSERT_TRUE(recorder.WaitForCode(RK_EVENT_NOTIFICATION, 103, &event));
    EXPECT_EQ(event.texts, (std::vector<std::string>{"alice", host}));
}

// A callback that the event thread is running holds back the release of its session:
// once RKReleaseSession has returned, the application may free what the callback uses.
TEST_F(SessionTest, ReleaseReturnsOnlyAfterTheSessionsRunningCallbackHasReturned) {
    const RKSESSION_HDL session = Open("guest", "guest");
    ASSERT_NE(session, 0u);
    // Shared by the test and the event thread through the user data, as the lambda can capture
    // nothing when it is passed as a plain function pointer. opened is made from open, so open has
    // to be declared before it.
    struct Gate {
        std::promise<void> entered;
        std::promise<void> open;
        std::shared_future<void> opened{open.get_future().share()};
        std::atomic<int> calls{0};
    } gate;
    RKRegisterEventCallback(
        session,
        [](RKEvent*, intptr_t prmUserData) {
            auto* gateP = reinterpret_cast<Gate*>(prmUserData);
            // Just the first call signals and waits. A second set_value on the same promise would
            // throw, here on the event thread.
            if (gateP->calls.fetch_add(1) == 0) {
                gateP->entered.set_value();
                gateP->opened.wait();
            }
        },
        reinterpret_cast<intptr_t>(&gate));
    ASSERT_TRUE(Send("event guest 7 0 1"));
    ASSERT_EQ(gate.entered.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

    Forget(session);
    // The release runs on another thread because it is meant to block until the gate opens; called
    // directly, it would keep the test from ever opening it.
    auto released = std::async(std::launch::async, [session] { return RKReleaseSession(session); });
    // The callback is known to be inside its wait by now, so a release that finishes within these
    // 200 ms has not waited for it. The later waits of 20 seconds are just bounds against a hang.
    EXPECT_EQ(released.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    gate.open.set_value();
    ASSERT_EQ(released.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(released.get(), 0);
    EXPECT_EQ(gate.calls.load(), 1);
}

// A callback may release its own session without waiting for itself.
TEST_F(SessionTest, ACallbackReleasesItsOwnSession) {
    const RKSESSION_HDL session = Open("guest", "guest");
    ASSERT_NE(session, 0u);
    // Done before the event is sent, since from then on the callback may release the session at
    // any moment.
    Forget(session);
    struct Context {
        RKSESSION_HDL session;
        std::promise<int> result;
    } context{session, {}};
    RKRegisterEventCallback(
        session,
        [](RKEvent*, intptr_t prmUserData) {
            auto* contextP = reinterpret_cast<Context*>(prmUserData);
            // Runs on the event thread inside the session's own callback. Waiting for that
            // callback to return would be a deadlock, so the release has to answer 0 at once; the
            // session itself goes after the return.
            contextP->result.set_value(RKReleaseSession(contextP->session));
        },
        reinterpret_cast<intptr_t>(&context));
    auto result = context.result.get_future();
    ASSERT_TRUE(Send("event guest 7 0 1"));
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
}

TEST_F(SessionTest, NotificationEventsAreFreedAfterTheirCallbackReturns) {
    const RKSESSION_HDL session = Open("guest", "guest");
    ASSERT_NE(session, 0u);
    // Each event's values live in the call only: a callback that keeps the pointers
    // would read freed memory under AddressSanitizer; here they are read in the call.
    EventRecorder& recorder = NewRecorder();
    RKRegisterEventCallback(session, &EventRecorder::Callback, reinterpret_cast<intptr_t>(&recorder));
    // Sends all 200 events before the first is looked for, so that they pile up while callbacks
    // run. Each has the code 50, three texts and its own number as info.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(Send("event guest 50 3 " + std::to_string(i) + " x y z"));
    for (int i = 0; i < 200; ++i) {
        // Looks for each info from 0 to 199 in turn, so a lost event fails at its own number.
        ASSERT_TRUE(
            recorder.WaitFor([&](const ReceivedEvent& prmEvent) { return prmEvent.code == 50 && prmEvent.info == i; }));
    }
}

// The loop of a new event thread counts once it serves, and a notification already on its
// way holds its servant until its upcall returns; a test waits for such counts with a bound.
bool CountBecomes(int32_t (*prmCount)(), int32_t prmWanted) {
    // Asks for the exact number, so a count that passes the wanted value and stays there fails as
    // well. The answer is false once the time limit of Eventually is reached.
    return rk::testing::Eventually([&] { return prmCount() == prmWanted; });
}

TEST_F(SessionTest, OneEventThreadWhileServantsLiveAndNoneAfterTheServerIsReleased) {
    const RKSESSION_HDL first = Open("guest", "guest");
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(CountBecomes(&ServerNotif_i::GetRunningLoopCount, 1));
    ASSERT_NE(Open("alice", "wonderland"), 0u);
    // The second session is served by the loop already running: there are two servants, one for
    // each session, and still one thread. This can be checked without waiting, as the loop was
    // counted above.
    EXPECT_EQ(ServerNotif_i::GetRunningLoopCount(), 1);
    EXPECT_EQ(ServerNotif_i::GetInstanceCount(), 2);
    // The sessions are not released first: disconnecting the server has to end them too.
    EXPECT_EQ(RKDisconnectServer(itsServerHdl), 0);
    // Handle and list are emptied so that TearDown does not disconnect or release again what has
    // already gone.
    itsServerHdl = 0;
    itsSessions.clear();
    EXPECT_TRUE(CountBecomes(&ServerNotif_i::GetInstanceCount, 0)) << ServerNotif_i::GetInstanceCount();
    EXPECT_TRUE(CountBecomes(&ServerNotif_i::GetRunningLoopCount, 0)) << ServerNotif_i::GetRunningLoopCount();
}

}  // namespace
