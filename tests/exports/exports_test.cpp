// The exported frame over a scripted object model: results for known and unknown
// handles, out-parameters, and the call log lines of each log form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "APIFakes.h"
#include "APILog.h"
#include "ExportsTestSupport.h"
#include "RavikAPI.h"

namespace {

// A handle no registry map holds: released before use.
RKSERVER_HDL ReleasedServer() {
    // The value comes from a real connect, so the tests that use it hold a handle the library once
    // issued and then removed, not an invented number.
    RKSERVER_HDL server = RKConnectServer("host", "srv");
    EXPECT_EQ(RKDisconnectServer(server), 0);
    return server;
}

// Follows one handle from connect to disconnect. The second disconnect of the same value gives -3,
// which shows that the first one took the handle out of the registry.
TEST(ServerExports, ConnectListAndDisconnect) {
    RKSERVER_HDL server = RKConnectServer("host", "srv");
    ASSERT_NE(server, 0u);
    // Starts at -1 so that a count of 2 can only have been written by the call. The fatal check on
    // it comes before the names are indexed.
    int32_t count = -1;
    const char** namesP = RKGetAvailableDatabases(server, &count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(namesP[0], "alpha");
    EXPECT_STREQ(namesP[1], "beta");
    // NULL count: the names are still returned and nothing is written through it.
    EXPECT_NE(RKGetAvailableDatabases(server, nullptr), nullptr);
    // With a known handle even a NULL database name gives 0, so a -3 from this export points to
    // the handle and not to the name.
    EXPECT_EQ(RKSaveDB(server, nullptr), 0);
    EXPECT_EQ(RKDisconnectServer(server), 0);
    EXPECT_EQ(RKDisconnectServer(server), -3);
}

TEST(ServerExports, FailedConnectKeepsItsResult) {
    EXPECT_EQ(RKConnectServer("bad-host", "srv"), 0u);
    EXPECT_EQ(RKGetLastConnectError(), -8);
    RKSERVER_HDL server = RKConnectServer("host", "srv");
    EXPECT_NE(server, 0u);
    // A successful connect does not reset the stored result: -8 from the earlier failure is still
    // there. Whether a connect worked must therefore be read from its returned handle (0 on
    // failure), not from this value.
    EXPECT_EQ(RKGetLastConnectError(), -8);
    RKDisconnectServer(server);
}

TEST(ServerExports, NullNamesAreReadAsEmpty) {
    RKSERVER_HDL server = RKConnectServer(nullptr, nullptr);
    ASSERT_NE(server, 0u);
    // No export used here returns the names, so the test looks up the object behind the handle and
    // reads what the connect stored in it.
    TCPtr<APIServer> object = APIServer::FindByHandle(static_cast<APIHandle>(server));
    EXPECT_STREQ(object->GetHostName().CStr(), "");
    EXPECT_STREQ(object->GetServerName().CStr(), "");
    RKDisconnectServer(server);
}

// The text depends on the code, not on the server: -3 gives the same words while the handle is
// registered and after its disconnect, and handle 0 gets a text too.
TEST(ServerExports, FormatMessageForKnownAndUnknownServers) {
    RKSERVER_HDL server = RKConnectServer("host", "srv");
    EXPECT_STREQ(RKFormatMessage(server, -3, "en", 0), "Invalid handle.");
    RKDisconnectServer(server);
    const char* textP = RKFormatMessage(server, -3, nullptr, 1);
    EXPECT_STREQ(textP, "Invalid handle.");
    // A code without a text gives an empty string and not NULL, so a caller may print the result
    // without testing it.
    const char* emptyP = RKFormatMessage(server, -20, "en", 0);
    ASSERT_NE(emptyP, nullptr);
    EXPECT_STREQ(emptyP, "");
    EXPECT_STREQ(RKFormatMessage(0, -8, "en", 0), "Invalid Host or CORBA server name.");
}

TEST(ServerExports, TransactionNamesAndUnknownCount) {
    RKSERVER_HDL server = RKConnectServer("host", "srv");
    // The cast relies on the connect creating a FakeServer under this object model. It makes the
    // scripted name list reachable, which the APIServer type is not used for here.
    TCPtr<FakeServer> object(static_cast<FakeServer*>(APIServer::FindByHandle(static_cast<APIHandle>(server)).Get()));
    object->transactionNames = {TCString("t1")};
    int32_t count = 0;
    const char** namesP = RKGetAvailableTransactions(server, nullptr, 1, &count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(namesP[0], "t1");
    RKDisconnectServer(server);
    // 77 is a marker. For a handle that is no longer registered both list exports return NULL and
    // leave the count as it was, so a caller has to test the pointer before using the count.
    count = 77;
    EXPECT_EQ(RKGetAvailableTransactions(server, "db", 0, &count), nullptr);
    EXPECT_EQ(RKGetAvailableDatabases(server, &count), nullptr);
    EXPECT_EQ(count, 77);
}

// Every export of servers with a handle that is not registered: its result, and the
// line it writes.
TEST(UnknownHandles, ServerExportsSweep) {
    // Runs before the log scope opens. Otherwise the disconnect made inside the helper would add a
    // second RKDisconnectServer line, and the sweep expects exactly one per export.
    const RKSERVER_HDL server = ReleasedServer();
    ScopedCallLog log;
    // The name serves twice: as the label of a failure and as the start of the log line to look
    // for. The lambdas hide the differing argument lists and capture the local handle by
    // reference, so the table is usable only within this test.
    struct Case {
        const char* name;
        std::function<int()> call;
    };
    const std::vector<Case> statusCases = {
        {"RKDisconnectServer", [&] { return RKDisconnectServer(server); }},
        {"RKCreateEmptyDB", [&] { return RKCreateEmptyDB(server, "x"); }},
        {"RKShutdownDB", [&] { return RKShutdownDB(server, "x"); }},
        {"RKDestroyDB", [&] { return RKDestroyDB(server, "x"); }},
        {"RKRestoreDBFromArchive", [&] { return RKRestoreDBFromArchive(server, "x"); }},
        {"RKSaveDB", [&] { return RKSaveDB(server, "x"); }},
        {"RKCloneDB", [&] { return RKCloneDB(server, "x", "y"); }},
        {"RKSaveDBToAsciiFile", [&] { return RKSaveDBToAsciiFile(server, "x", "y"); }},
        {"RKCreateDBFromAsciiFile", [&] { return RKCreateDBFromAsciiFile(server, "x", "y"); }},
        {"RKCreateDBFromRDBMS", [&] { return RKCreateDBFromRDBMS(server, "x", "y", "z"); }},
        {"RKEnableJournal", [&] { return RKEnableJournal(server, "x", "y"); }},
        {"RKDisableJournal", [&] { return RKDisableJournal(server, "x", nullptr); }},
    };
    for (const Case& c : statusCases) {
        EXPECT_EQ(c.call(), -3) << c.name;
        // The colon and space keep one name from matching a longer one: "RKSaveDB: " does not
        // occur in a line that begins with "RKSaveDBToAsciiFile: ".
        const auto lines = LinesWith(log, std::string(c.name) + ": ");
        ASSERT_EQ(lines.size(), 1u) << c.name;
        // The disconnect export labels its handle prmServerHdl in the log, the other exports of
        // the table prmServer.
        const std::string handleName = std::string(c.name) == "RKDisconnectServer" ? "prmServerHdl" : "prmServer";
        // Position 0 means that the line starts with the export's name and the handle. What
        // follows, such as the database name, is left unchecked here.
        EXPECT_EQ(lines[0].find(std::string(c.name) + ": " + handleName + "=" + Hex(server)), 0u) << lines[0];
    }
    int32_t count = 5;
    EXPECT_EQ(RKGetAvailableDatabases(server, &count), nullptr);
    EXPECT_EQ(RKGetAvailableTransactions(server, "db", 1, &count), nullptr);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(LinesWith(log, "RKGetAvailableDatabases: ").size(), 1u);
    EXPECT_EQ(LinesWith(log, "RKGetAvailableTransactions: ").size(), 1u);
}

// For a handle that names no object, setting is silently ignored and getting returns -1. A stored
// datum of -1 would read the same, so -1 alone does not prove that a handle is unknown.
TEST(UnknownHandles, UserDataOfEveryKind) {
    ScopedCallLog log;
    const uintptr_t unknown = 0x7ffff0;
    RKServerSetUserData(unknown, 5);
    RKSessionSetUserData(unknown, 5);
    // Service and signal handles have pointer types while the others are integers. No object is
    // placed at this address, so the result has to come from looking the value up and not from
    // reading through it.
    RKServiceSetUserData(reinterpret_cast<RKSERVICE_HDLS*>(unknown), 5);
    RKTransactionSetUserData(unknown, 5);
    RKCursorSetUserData(unknown, 5);
    RKSignalSetUserData(reinterpret_cast<RKSIGNAL_HDLS*>(unknown), 5);
    RKObjectSetUserData(unknown, 5);
    RKBatchSetUserData(unknown, 5);
    EXPECT_EQ(RKServerGetUserData(unknown), -1);
    EXPECT_EQ(RKSessionGetUserData(unknown), -1);
    EXPECT_EQ(RKServiceGetUserData(reinterpret_cast<RKSERVICE_HDLS*>(unknown)), -1);
    EXPECT_EQ(RKTransactionGetUserData(unknown), -1);
    EXPECT_EQ(RKCursorGetUserData(unknown), -1);
    EXPECT_EQ(RKSignalGetUserData(reinterpret_cast<RKSIGNAL_HDLS*>(unknown)), -1);
    EXPECT_EQ(RKObjectGetUserData(unknown), -1);
    EXPECT_EQ(RKBatchGetUserData(unknown), -1);
    // The empty filter matches any line, so this asserts that none of the sixteen calls wrote one.
    // Calls with known handles do write lines, as EveryKindKeepsItsOwnDatum shows.
    EXPECT_TRUE(LinesWith(log, "").empty());
}

TEST(UnknownHandles, ValueBeyond32BitsNamesNoObject) {
    RKSERVER_HDL server = RKConnectServer("host", "srv");
    ASSERT_NE(server, 0u);
    // Sets bit 32 above a live handle: 0x10 would become 0x100000010. Cut to 32 bits, the value
    // would equal the live handle again and reach its object, so the lookup must refuse it before
    // narrowing. The shift needs a 64-bit uintptr_t.
    const uintptr_t widened = (uintptr_t{1} << 32) | server;
    EXPECT_EQ(RKSaveDB(widened, "db"), -3);
    EXPECT_EQ(RKServerGetUserData(widened), -1);
    // The plain handle still works, so the -3 above was caused by the high bit and not by a lost
    // connection.
    EXPECT_EQ(RKSaveDB(server, "db"), 0);
    RKDisconnectServer(server);
}

TEST(UserData, EveryKindKeepsItsOwnDatum) {
    TCPtr<APIServer> server = Connect();
    TCPtr<APISession> session = OpenSession(server);
    TCPtr<FakeTransaction> root = RootOf(session);
    TCPtr<FakeCursor> cursor = NewCursor(root.Get());
    TCPtr<FakeDBObject> object = NewObject(root.Get());
    TCPtr<APIService> service;
    ASSERT_EQ(root->CreateServiceInstance("svc", service), 0);
    TCPtr<APIBatchDBObject> batch;
    APIBatchDBObject::Create(batch, root->GetHandle(), "T");

    // Pairs the set and get exports of one handle kind, so that the same checks run over all kinds
    // in a loop.
    struct Kind {
        const char* name;
        std::function<void(intptr_t)> set;
        std::function<intptr_t()> get;
    };
    // The braces widen the object's handle to pointer size without narrowing; only then is it cast
    // to the pointer type the service exports take.
    auto* serviceHdl = reinterpret_cast<RKSERVICE_HDLS*>(uintptr_t{service->GetHandle()});
    const std::vector<Kind> kinds = {
        {"server", [&](intptr_t v) { RKServerSetUserData(server->GetHandle(), v); },
         [&] { return RKServerGetUserData(server->GetHandle()); }},
        {"session", [&](intptr_t v) { RKSessionSetUserData(session->GetHandle(), v); },
         [&] { return RKSessionGetUserData(session->GetHandle()); }},
        {"transaction", [&](intptr_t v) { RKTransactionSetUserData(root->GetHandle(), v); },
         [&] { return RKTransactionGetUserData(root->GetHandle()); }},
        {"cursor", [&](intptr_t v) { RKCursorSetUserData(cursor->GetHandle(), v); },
         [&] { return RKCursorGetUserData(cursor->GetHandle()); }},
        {"object", [&](intptr_t v) { RKObjectSetUserData(object->GetHandle(), v); },
         [&] { return RKObjectGetUserData(object->GetHandle()); }},
        {"service", [&](intptr_t v) { RKServiceSetUserData(serviceHdl, v); },
         [&] { return RKServiceGetUserData(serviceHdl); }},
        {"batch", [&](intptr_t v) { RKBatchSetUserData(batch->GetHandle(), v); },
         [&] { return RKBatchGetUserData(batch->GetHandle()); }},
    };
    // A fresh object reads 0, which differs from the -1 of an unknown handle.
    for (const Kind& kind : kinds) EXPECT_EQ(kind.get(), 0) << kind.name;
    // Every kind is written before one is read back, with values from 42 (server) to 48 (batch).
    // If two kinds shared storage, the later write would show in the earlier kind.
    intptr_t datum = 42;
    for (const Kind& kind : kinds) kind.set(datum++);
    // A pointer-sized datum is kept whole.
    const intptr_t wide = static_cast<intptr_t>(0x123456789abcLL);
    // Needs more than 32 bits. It replaces the server's 42, which is why the loop below starts at
    // index 1 and expects 43 there.
    kinds[0].set(wide);
    EXPECT_EQ(kinds[0].get(), wide);
    datum = 43;
    for (size_t i = 1; i < kinds.size(); ++i) EXPECT_EQ(kinds[i].get(), datum++) << kinds[i].name;

    // Opened only now, because the cursor calls made through the table write lines of the same
    // form and would spoil the counts of one.
    ScopedCallLog log;
    RKCursorSetUserData(cursor->GetHandle(), 9);
    RKCursorGetUserData(cursor->GetHandle());
    const auto setLines = LinesWith(log, "SetUserData: ");
    ASSERT_EQ(setLines.size(), 1u);
    EXPECT_EQ(setLines[0], "SetUserData: prmHdl=" + Hex(cursor->GetHandle()) + " prmUserData=9");
    const auto getLines = LinesWith(log, "GetUserData: ");
    ASSERT_EQ(getLines.size(), 1u);
    EXPECT_EQ(getLines[0], "GetUserData: prmHdl=" + Hex(cursor->GetHandle()) + " result=9");
    session->Release();
    server->Release();
}

TEST(CallLog, FormsOfTheServerExports) {
    // The banner belongs to the first log line of the process, whichever test wrote it.
    const bool bannerDue = APILogStream::BannerPending();
    ScopedCallLog log;
    RKSERVER_HDL server = RKConnectServer("host", "srv");
    RKSaveDBToAsciiFile(server, "db", nullptr);
    RKGetLastConnectError();
    RKFormatMessage(server, -3, "en", 1);
    RKDisconnectServer(server);
    RKConnectServer("bad-host", "srv");

    const auto connect = LinesWith(log, "RKConnectServer: ");
    // A connect writes two lines, its arguments on entry and then the resulting handle. Two
    // connects give four: 0 and 1 for the good one, 2 and 3 for the refused one, which ends in
    // handle 0.
    ASSERT_EQ(connect.size(), 4u);
    EXPECT_EQ(connect[0], "RKConnectServer: prmHostNameP=host prmCorbaServerP=srv");
    EXPECT_EQ(connect[1], "RKConnectServer: svrHdl=" + Hex(server));
    EXPECT_EQ(connect[3], "RKConnectServer: svrHdl=0");
    // A NULL text is marked and the line goes on to its end.
    const auto save = LinesWith(log, "RKSaveDBToAsciiFile: ");
    ASSERT_EQ(save.size(), 1u);
    EXPECT_EQ(save[0], "RKSaveDBToAsciiFile: prmServer=" + Hex(server) + " prmDBNameP=db prmScriptFileNameP=(null)");
    EXPECT_TRUE(LinesWith(log, "RKGetLastConnectError").empty());
    const auto format = LinesWith(log, "RKFormatMessage: ");
    ASSERT_EQ(format.size(), 1u);
    EXPECT_EQ(format[0],
              "RKFormatMessage: prmServer=" + Hex(server) + " prmRetCode=-3 prmLanguageCodeP=en prmAddUniqueCode=1");
    EXPECT_EQ(LinesWith(log, "RKDisconnectServer: ")[0], "RKDisconnectServer: prmServerHdl=" + Hex(server));
    // The banner comes first, once, when these are the process's first log lines.
    const auto lines = log.Lines();
    // Counts over the unfiltered lines, since the banner carries no export name to filter by.
    const auto banners = std::count_if(lines.begin(), lines.end(), [](const std::string& prmLine) {
        return prmLine.find("*** Start logging on ") != std::string::npos;
    });
    EXPECT_EQ(banners, bannerDue ? 1 : 0);
    if (bannerDue) {
        // Guards the index below and requires a line before the banner, the banner itself at index
        // 1, and at least one line after it.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_NE(lines[1].find("*** Start logging on "), std::string::npos);
    }
}

}  // namespace
