// Round trips of every ObjSrv operation against the reference server, the Notif calls it makes,
// and the stub behaviours driven through its control channel.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Eventually.h"
#include "RKSettings.h"
#include "Scrambler.h"
#include "TestServerProcess.h"
#include "idl/ObjSrv.h"

namespace {

using rk::testing::TestServerProcess;

// One reference server for the whole test program.
class ServerEnvironment : public ::testing::Environment {
public:
    // Hands out the one server object, building it on the first call: the initialiser of a
    // function-local static runs once, so later callers get the same process. Nothing is started
    // here; SetUpTestSuite calls Start().
    static TestServerProcess& server() {
        static TestServerProcess* process = [] {
            // mkdtemp replaces the trailing X characters in place, so the pattern has to sit in a
            // writable array and not in a string literal.
            char directory[] = "/tmp/rk-idl-data-XXXXXX";
            // Null when the directory could not be created; the server is then pointed at /tmp
            // itself.
            const char* made = ::mkdtemp(directory);
            auto* p = new TestServerProcess({"--data-dir", made ? made : "/tmp"});
            ::testing::AddGlobalTestEnvironment(new ServerEnvironment(p));
            return p;
        }();
        return *process;
    }
    // The pointer is borrowed: this class calls Stop() on the process but does not delete it.
    explicit ServerEnvironment(TestServerProcess* prmProcess) : itsProcess(prmProcess) {}
    void TearDown() override { itsProcess->Stop(); }

private:
    TestServerProcess* itsProcess;
};

// Keeps a null string apart from an empty one in the expected texts: null prints as the bare word
// null, an empty string as two quotes. Nothing is escaped, so line breaks pass through as they
// are, which the ExecuteScript row relies on.
std::string text(const char* prmText) { return prmText ? std::string("\"") + prmText + "\"" : "null"; }
// For strings the caller must free, such as the results of attribute getters and char* out-values.
// The text is copied into the result before string_free, and the argument must not be used
// afterwards.
std::string owned(char* prmText) {
    std::string result = text(prmText);
    CORBA::string_free(prmText);
    return result;
}

// One row of an operation table: what is called, with which arguments, and what comes back.
struct Row {
    // A label for the failure trace. It does not select what runs; call does, so the two have to
    // be kept in step by hand.
    const char* operation;
    const char* arguments;
    // Runs when runTable reaches the row, not when the table is built. The lambdas capture by
    // reference, so a row can use references, ids and counts that earlier rows stored.
    std::function<std::string()> call;
    // Built together with the table, before any row has run. It therefore cannot contain an id the
    // server hands out; rows print a name such as Apple or 10:Acme in place of such ids.
    std::string expected;
};

// Fixture for all the cases. The references and the environment are new for each test, but the
// server and its databases are shared, so what one test commits is still there for the next.
class RoundTrip : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the cases share a single server start.
    static void SetUpTestSuite() {
        TestServerProcess& server = ServerEnvironment::server();
        // Returning here is enough: SetUp makes the same check and marks each test as skipped.
        if (!TestServerProcess::Available()) return;
        // Start() reports through its result, and Error() supplies the reason for the failure
        // message.
        ASSERT_TRUE(server.Start()) << server.Error();
    }

    // Gives each test a cleared server log and a freshly bound manager reference. Sessions are
    // left to openSession, because some tests need none or need one with a callback.
    void SetUp() override {
        // GTEST_SKIP leaves SetUp and keeps the test body from running, but googletest still calls
        // TearDown, which must therefore cope with empty references.
        if (!TestServerProcess::Available()) GTEST_SKIP() << "the reference server was not built";
        TestServerProcess& server = ServerEnvironment::server();
        server.Control("clear");
        // Tests compare exact call counts and search the log, so entries from the previous test
        // must be gone.
        server.ClearLog();
        // The text before the colon is the object marker and the text after it the server name;
        // with the marker left out, the bind names the server without asking for a particular
        // object. Passing itsEnv makes a failure show up there, where the next line checks it.
        itsManager = ObjSrv::DatabaseManager::_bind((":" + server.Name()).c_str(), server.Host().c_str(), itsEnv);
        ASSERT_FALSE(itsEnv);
        // Checked apart from the environment because every later step calls through this
        // reference.
        ASSERT_NE(itsManager.in(), nullptr);
    }

    // Opens a session on database Demo as admin.
    void openSession() {
        // A local reference holds the database until the session exists. itsDatabase is filled at
        // the end, so TearDown does not see a database whose session was refused.
        ObjSrv::Database_var database;
        ASSERT_EQ(itsManager->SearchDatabaseName("Demo", database.out(), itsEnv), 0);
        // Left without an agent, so this session has nowhere to receive notifications;
        // NotificationsFromTheServer fills the agent in instead.
        ObjSrv::CallbackInfo callback;
        // CreateSession takes the enciphered form of the password. The string is a named local so
        // that the c_str() pointer stays valid for the whole call.
        const std::string password = ts::Encipher("secret", RK_PASSWORD_KEY);
        // The host name given here comes back in the GetConnectedUsers row as admin@client-host.
        ASSERT_EQ(database->CreateSession("admin", password.c_str(), "", callback, "client-host", itsSession.out(),
                                          itsEnv),
                  0);
        ASSERT_FALSE(itsEnv);
        // _retn passes the reference on without an extra duplicate and leaves the local empty, so
        // it is released once, by itsDatabase.
        itsDatabase = database._retn();
        // The getter returns a reference the caller owns; itsRoot takes it over and releases it
        // with the fixture.
        itsRoot = itsSession->rootTransaction(itsEnv);
        ASSERT_NE(itsRoot.in(), nullptr);
    }
    // Ends the session on the server, which releasing the local proxies is not relied on to do. It
    // also runs after a skipped or failed SetUp, so both references are checked first.
    void TearDown() override {
        if (itsSession.in() != nullptr && itsDatabase.in() != nullptr) {
            // A separate environment, because itsEnv may still hold an exception from a test that
            // stopped early. The outcome of the call is not checked.
            CORBA::Environment env;
            itsDatabase->DestroySession(itsSession, env);
        }
    }

    // Runs the rows in order and goes on after a mismatch, since EXPECT does not return. Order is
    // part of a table's meaning: rows open, use and destroy objects that others depend on, so one
    // failure can bring on further ones below it.
    void runTable(const std::vector<Row>& prmRows) {
        for (const Row& row : prmRows) {
            // Adds the operation and its arguments to any failure reported in this pass of the
            // loop; without it, each mismatch would point at the same line.
            SCOPED_TRACE(std::string(row.operation) + "(" + row.arguments + ")");
            // The stub is called once per row. Its return code and out-values are folded into a
            // single string, so one comparison covers them all.
            EXPECT_EQ(row.call(), row.expected);
            // A row may not leave an exception behind, even when its text matches. Stubs return 0
            // after a failure, which looks just like the success code.
            EXPECT_FALSE(itsEnv) << (itsEnv ? itsEnv.exception_id() : "");
            // Empties the environment, so that an exception raised by one row is not reported
            // again by the next.
            itsEnv.exception_free();
        }
    }
    // Whether the server received prmCall (oneway calls are logged when the server gets to them).
    bool waitForLog(const std::string& prmCall) {
        // Polls instead of looking once, because a oneway call returns to the client before the
        // server has handled it.
        return rk::testing::Eventually([&] {
            // Fetched anew on every attempt; a copy taken outside the lambda would not show calls
            // that arrive later.
            const std::vector<std::string> calls = log();
            // The whole entry has to match, arguments included, so the expected text must follow
            // the server's own notation, such as true for 1 and ref for a non-nil reference.
            return std::find(calls.begin(), calls.end(), prmCall) != calls.end();
        });
    }
    // The server's log of received calls since the last clear.
    std::vector<std::string> log() { return ServerEnvironment::server().Log(); }
    TestServerProcess& server() { return ServerEnvironment::server(); }

    // Passed to nearly every stub call, which makes the stub store an exception instead of
    // throwing it. Tests that provoke a failure must call exception_free() before they go on, or
    // the next check sees the old exception.
    CORBA::Environment itsEnv;
    ObjSrv::DatabaseManager_var itsManager;
    // Set together with itsSession; TearDown needs both to end the session.
    ObjSrv::Database_var itsDatabase;
    ObjSrv::Session_var itsSession;
    // The session's root transaction. Tests start their own transactions from it or, where the
    // case is small, work in it directly.
    ObjSrv::Transaction_var itsRoot;
};

// Reports whether a raw out-reference was set and gives it back in the same step. The caller must
// not use the pointer afterwards, and this must not be applied to one that a _var owns.
template <class I>
std::string ref(I* prmRef) {
    const std::string result = prmRef ? "ref" : "nil";
    CORBA::release(prmRef);
    return result;
}

// Takes ownership of the sequence and deletes it. A null pointer and an empty sequence both print
// as [], while the fields Price and Name print as [Price,Name].
std::string strings(const _IDL_SEQUENCE_string* prmSeq) {
    std::string result = "[";
    // The null test is part of the loop condition, so a call that delivered no list falls straight
    // through to the closing bracket.
    for (CORBA::ULong i = 0; prmSeq && i < prmSeq->length(); ++i) result += (i ? "," : "") + std::string((*prmSeq)[i]);
    delete prmSeq;
    return result + "]";
}

// Writes a union as its discriminator, a colon and its member, so that two kinds with equal
// contents still differ: the string Apple gives 8:"Apple" and the double 0.5 gives 4:0.5. The
// stream keeps six significant digits, so longer fractions would be rounded.
std::string describe(const ObjSrv::Value& prmValue) {
    std::ostringstream out;
    out << prmValue._d() << ":";
    switch (prmValue._d()) {
        // CORBA::Boolean is a small integer type here, as the tests that store 9 in one show;
        // without the cast the stream could print it as a character.
        case ObjSrv::vtBool: out << int(prmValue.boolVal()); break;
        case ObjSrv::vtDouble:
        // Both floating kinds are read through the same accessor. The discriminator in front tells
        // them apart: 4:0.5 against 12:1.5.
        case ObjSrv::vtDouble2: out << prmValue.doubleVal(); break;
        case ObjSrv::vtULong:
        // Read as unsigned, because Serial holds 4000000000, which is above the signed 32-bit
        // limit of 2147483647.
        case ObjSrv::vtLong: out << prmValue.ulongVal(); break;
        // The union keeps its string, so this uses text() and not owned(), which would free it.
        case ObjSrv::vtString: out << text(prmValue.stringVal()); break;
        default:
            // The remaining kinds go through intVal(). A union whose member was not set prints the
            // discriminator and colon alone, which is how 11: arises for an unknown field.
            if (prmValue._isSet()) out << prmValue.intVal();
            break;
    }
    return out.str();
}

// Borrows the sequence, unlike strings(), so callers holding a pointer still have to delete it.
// Elements are separated by blanks, as in [2:41 12:1.5].
std::string describe(const ObjSrv::ValueSeq& prmValues) {
    std::string result = "[";
    for (CORBA::ULong i = 0; i < prmValues.length(); ++i) result += (i ? " " : "") + describe(prmValues[i]);
    return result + "]";
}

ObjSrv::StringSeq names(std::initializer_list<const char*> prmNames) {
    // The constructor argument is the maximum, not the length. The length is still zero at this
    // point and has to be set before elements are assigned.
    ObjSrv::StringSeq result(static_cast<CORBA::ULong>(prmNames.size()));
    result.length(static_cast<CORBA::ULong>(prmNames.size()));
    CORBA::ULong i = 0;
    for (const char* name : prmNames) result[i++] = name;
    return result;
}

// Builds a sequence with one element per setter. Each setter gets a reference to its own element
// and picks the union member there, so values of different kinds can be mixed in one call.
template <class... Setters>
ObjSrv::ValueSeq values(Setters... prmSetters) {
    ObjSrv::ValueSeq result(sizeof...(Setters));
    result.length(sizeof...(Setters));
    // The fold over the comma operator runs from left to right, so the first setter fills element
    // 0, the second element 1, and so on.
    CORBA::ULong i = 0;
    ((prmSetters(result[i++])), ...);
    return result;
}
// The lambda keeps the pointer, not a copy of the text, so the text must live until values() has
// run. The literals used in this file do.
auto str(const char* prmText) {
    // The union is given a string allocated with string_dup because it takes over a char* and
    // frees it later; a literal must not be handed to it directly.
    return [prmText](ObjSrv::Value& v) { v.stringVal(CORBA::string_dup(prmText)); };
}
// Sets the member whose discriminator prints as 2, so integer(3) would be described as 2:3.
auto integer(CORBA::Long prmNumber) {
    return [prmNumber](ObjSrv::Value& v) { v.intVal(prmNumber); };
}

// Needs no session, so TearDown has nothing to end. The rows depend on each other: Demo is looked
// up before it is saved, the copy and the script are written before they are loaded, and Scratch
// is created before it is shut down and destroyed.
TEST_F(RoundTrip, DatabaseManager) {
    // Filled by the GetAvailableDatabases row and checked after the table. That row has to come
    // before the ones that create or load databases, or the count would no longer be two.
    CORBA::ULong seen = 0;
    ObjSrv::ErrorMessage message;
    // The code and the argument are what the FormatMessage row depends on: 1003 with Gadget in
    // French becomes "Table Gadget introuvable."
    message.code = 1003;
    message.arguments = names({"Gadget"});
    message.text = "";
    // Set by the SearchDatabaseName row and used by the save, script and journal rows below it.
    ObjSrv::Database_var demo;
    runTable({
        {"_get_serverVersion", "", [&] { return owned(itsManager->serverVersion(itsEnv)); },
         "\"RavikAPI11 reference server 11.0\""},
        {"_get_serverIdlVersion", "", [&] { return std::to_string(itsManager->serverIdlVersion(itsEnv)); },
         std::to_string(3.97)},
        {"GetAvailableDatabases", "out",
         [&] {
             ObjSrv::DatabaseSeq* list = nullptr;
             const CORBA::Long r = itsManager->GetAvailableDatabases(list, itsEnv);
             std::string all;
             // name() returns a string to be freed, hence owned(). The database references
             // themselves belong to the sequence and go with it, so they are not released one by
             // one.
             for (CORBA::ULong i = 0; list && i < list->length(); ++i) all += " " + owned((*list)[i]->name(itsEnv));
             // Has to be read before the list is deleted on the next line.
             seen = list ? list->length() : 0;
             delete list;
             return std::to_string(r) + all;
         },
         "0 \"Demo\" \"Archive\""},
        {"SearchDatabaseName", "\"Demo\"",
         [&] {
             const CORBA::Long r = itsManager->SearchDatabaseName("Demo", demo.out(), itsEnv);
             return std::to_string(r) + " " + owned(demo->metaVersion(itsEnv));
         },
         "0 \"1.0\""},
        {"SearchDatabaseName", "\"Nowhere\"",
         [&] {
             // Starts as nil, so a failed search that leaves the out-value alone and one that
             // writes nil both print 1002 nil.
             ObjSrv::Database* none = nullptr;
             const CORBA::Long r = itsManager->SearchDatabaseName("Nowhere", none, itsEnv);
             return std::to_string(r) + " " + ref(none);
         },
         "1002 nil"},
        {"CreateEmptyDatabase", "\"Scratch\"",
         [&] {
             // ref() gives the client's reference back at once, but the database stays on the
             // server, and the last rows find it again by name.
             ObjSrv::Database* created = nullptr;
             const CORBA::Long r = itsManager->CreateEmptyDatabase("Scratch", created, itsEnv);
             return std::to_string(r) + " " + ref(created);
         },
         "0 ref"},
        {"SaveDatabase", "Demo, \"\"", [&] { return std::to_string(itsManager->SaveDatabase(demo, "", itsEnv)); }, "0"},
        {"SaveDatabase", "Demo, \"demo-copy.db\"",
         [&] { return std::to_string(itsManager->SaveDatabase(demo, "demo-copy.db", itsEnv)); }, "0"},
        {"SaveDatabaseAsScript", "Demo, \"demo.script\"",
         [&] { return std::to_string(itsManager->SaveDatabaseAsScript(demo, "demo.script", itsEnv)); }, "0"},
        {"LoadDatabase", "\"demo-copy.db\"",
         [&] {
             ObjSrv::Database* loaded = nullptr;
             const CORBA::Long r = itsManager->LoadDatabase("demo-copy.db", loaded, itsEnv);
             // Read before ref() releases the proxy. The database takes its name from the file
             // without the extension: demo-copy.db is reported as demo-copy.
             const std::string name = loaded ? owned(loaded->name(itsEnv)) : "nil";
             // The comma expression calls ref() for the release alone; its text is dropped and an
             // empty string is added.
             return std::to_string(r) + " " + name + (ref(loaded), "");
         },
         "0 \"demo-copy\""},
        {"LoadDatabaseFromScript", "\"fromscript.db\", \"demo.script\"",
         [&] {
             ObjSrv::Database* built = nullptr;
             const CORBA::Long r = itsManager->LoadDatabaseFromScript("fromscript.db", "demo.script", built, itsEnv);
             return std::to_string(r) + " " + ref(built);
         },
         "0 ref"},
        {"LoadDatabase", "\"../escape\"",
         [&] {
             // A name that climbs out of its directory is expected to be refused with 1501 and to
             // leave the reference nil.
             ObjSrv::Database* loaded = nullptr;
             const CORBA::Long r = itsManager->LoadDatabase("../escape", loaded, itsEnv);
             return std::to_string(r) + " " + ref(loaded);
         },
         "1501 nil"},
        {"EnableJournal", "Demo, \"demo.journal\"",
         [&] { return std::to_string(itsManager->EnableJournal(demo, "demo.journal", itsEnv)); }, "0"},
        {"DisableJournal", "Demo, \"\"", [&] { return std::to_string(itsManager->DisableJournal(demo, "", itsEnv)); },
         "0"},
        {"CreateDatabaseFromRdbms", "\"r.db\", \"\", \"dsn\"",
         [&] {
             ObjSrv::Database* built = nullptr;
             const CORBA::Long r = itsManager->CreateDatabaseFromRdbms("r.db", "", "dsn", built, itsEnv);
             return std::to_string(r) + " " + ref(built);
         },
         "1502 nil"},
        {"GetAvailableServices", "out, true",
         [&] {
             ObjSrv::StringSeq* list = nullptr;
             // With the flag set, Maintenance is missing from the list; the next row clears the
             // flag and gets it too. The Service test shows that Maintenance is the internal
             // service.
             const CORBA::Long r = itsManager->GetAvailableServices(list, 1, itsEnv);
             return std::to_string(r) + " " + strings(list);
         },
         "0 [RecountStock,LongJob,TimedJob,Echo]"},
        {"GetAvailableServices", "out, false",
         [&] {
             ObjSrv::StringSeq* list = nullptr;
             const CORBA::Long r = itsManager->GetAvailableServices(list, 0, itsEnv);
             return std::to_string(r) + " " + strings(list);
         },
         "0 [RecountStock,LongJob,Maintenance,TimedJob,Echo]"},
        {"FormatMessage", "{1003, [Gadget], 0, \"\"}, \"fr\", false",
         [&] { return owned(itsManager->FormatMessage(message, "fr", 0, itsEnv)); }, "\"Table Gadget introuvable.\""},
        {"GetValueListText", "1, 2, \"de\"", [&] { return owned(itsManager->GetValueListText(1, 2, "de", itsEnv)); },
         "\"Essen\""},
        {"ConvertMTTypeToAPI", "4, out",
         [&] {
             // Initialised so that the printed number is defined even if the call fails to write
             // it. Type 4 on the server's side is expected to come back as 3.
             ObjSrv::ValueType type = ObjSrv::vtRecId;
             const CORBA::Long r = itsManager->ConvertMTTypeToAPI(4, type, itsEnv);
             return std::to_string(r) + " " + std::to_string(type);
         },
         "0 3"},
        {"ShutdownDatabase", "Scratch",
         [&] {
             // Looked up by name because the reference from the creating row was already released.
             ObjSrv::Database_var scratch;
             itsManager->SearchDatabaseName("Scratch", scratch.out(), itsEnv);
             return std::to_string(itsManager->ShutdownDatabase(scratch, itsEnv));
         },
         "0"},
        {"DestroyDatabase", "Scratch",
         [&] {
             // Searched for again after the shutdown. A nil reference yields 1002, as the row
             // below shows, so the expected 0 also proves that the database could still be found.
             ObjSrv::Database_var scratch;
             itsManager->SearchDatabaseName("Scratch", scratch.out(), itsEnv);
             return std::to_string(itsManager->DestroyDatabase(scratch, itsEnv));
         },
         "0"},
        {"DestroyDatabase", "nil", [&] { return std::to_string(itsManager->DestroyDatabase(nullptr, itsEnv)); },
         "1002"},
    });
    // Checks the list's length separately from the names that the row compared.
    EXPECT_EQ(seen, 2u);
}

// Covers the calls that need a session but no data changes. Several rows set up later ones: the
// language is set before messages are formatted, and the guest session is open while users are
// counted.
TEST_F(RoundTrip, DatabaseAndSession) {
    openSession();
    ObjSrv::Transaction_var found;
    ObjSrv::TableSeq_var tables;
    // The guest session. It must stay open for the GetConnectedUsers and PostMessage rows, and the
    // last row ends it, since TearDown closes itsSession alone.
    ObjSrv::Session_var second;
    runTable({
        {"Database._get_name", "", [&] { return owned(itsDatabase->name(itsEnv)); }, "\"Demo\""},
        {"Database.GetOpenTransactions", "out, false",
         [&] {
             ObjSrv::StringSeq* list = nullptr;
             const CORBA::Long r = itsDatabase->GetOpenTransactions(list, 0, itsEnv);
             // 99 stands in for a missing list, so a null pointer cannot be mistaken for a valid
             // count.
             const std::string count = std::to_string(list ? list->length() : 99);
             delete list;
             return std::to_string(r) + " " + count;
         },
         "0 1"},
        {"Database.CreateSession", "\"guest\", wrong password",
         [&] {
             ObjSrv::CallbackInfo callback;
             ObjSrv::Session* session = nullptr;
             // The password is sent as it stands, without Encipher, and the server answers 1001
             // with no session.
             const CORBA::Long r = itsDatabase->CreateSession("guest", "AAAA{}", "", callback, "h", session, itsEnv);
             return std::to_string(r) + " " + ref(session);
         },
         "1001 nil"},
        {"Database.CreateSession", "\"guest\"",
         [&] {
             ObjSrv::CallbackInfo callback;
             const std::string password = ts::Encipher("guest", RK_PASSWORD_KEY);
             // A different host name from admin's, so that the user list shows which entry belongs
             // to which session.
             const CORBA::Long r = itsDatabase->CreateSession("guest", password.c_str(), "", callback, "other-host",
                                                              second.out(), itsEnv);
             return std::to_string(r) + " " + (second.in() ? "ref" : "nil");
         },
         "0 ref"},
        {"_get_parentDatabase", "",
         [&] {
             // The getter returns an owned reference; the _var releases it at the end of the
             // lambda.
             ObjSrv::Database_var parent(itsSession->parentDatabase(itsEnv));
             return owned(parent->name(itsEnv));
         },
         "\"Demo\""},
        {"_set_languageCode", "\"fr\"",
         [&] {
             // The setter returns nothing, so the row yields a fixed dash. Its effect shows below:
             // the getter returns fr, and FormatMessage answers in French without being given a
             // language.
             itsSession->languageCode("fr", itsEnv);
             return std::string("-");
         },
         "-"},
        {"_get_languageCode", "", [&] { return owned(itsSession->languageCode(itsEnv)); }, "\"fr\""},
        {"FindTransaction", "root's name",
         [&] {
             // Takes over the returned name and frees it when the lambda ends, after
             // FindTransaction has used it.
             CORBA::String_mgr name(itsRoot->name(itsEnv));
             const CORBA::Long r = itsSession->FindTransaction(name, found.out(), itsEnv);
             // Compares addresses, not contents. The client side must hand back the existing proxy
             // for an object it already knows, which also lets callers test identity with ==.
             return std::to_string(r) + " " + (found.in() == itsRoot.in() ? "same proxy" : "other");
         },
         "0 same proxy"},
        {"GetConnectedUsers", "out, true",
         [&] {
             ObjSrv::UserInfoSeq* users = nullptr;
             // With the flag set, the list covers both sessions; the next row clears it and gets a
             // single entry.
             const CORBA::Long r = itsSession->GetConnectedUsers(users, 1, itsEnv);
             std::string all;
             for (CORBA::ULong i = 0; users && i < users->length(); ++i)
                 all += " " + std::string((*users)[i].name) + "@" + std::string((*users)[i].detail);
             delete users;
             return std::to_string(r) + all;
         },
         "0 admin@client-host guest@other-host"},
        {"GetConnectedUsers", "out, false",
         [&] {
             ObjSrv::UserInfoSeq* users = nullptr;
             const CORBA::Long r = itsSession->GetConnectedUsers(users, 0, itsEnv);
             const std::string count = std::to_string(users ? users->length() : 99);
             delete users;
             return std::to_string(r) + " " + count;
         },
         "0 1"},
        {"SubscribeToClassNotification", "\"Product\", 7, true",
         [&] { return std::to_string(itsSession->SubscribeToClassNotification("Product", 7, 1, itsEnv)); }, "0"},
        {"SubscribeToClassNotification", "\"Nothing\", 7, false",
         [&] { return std::to_string(itsSession->SubscribeToClassNotification("Nothing", 7, 0, itsEnv)); }, "1003"},
        {"SubscribeToOperNotification", "\"\", 3",
         [&] { return std::to_string(itsSession->SubscribeToOperNotification("", 3, itsEnv)); }, "0"},
        {"GetTablesInfo", "out",
         [&] {
             ObjSrv::TableDescriptionSeq* info = nullptr;
             const CORBA::Long r = itsSession->GetTablesInfo(info, itsEnv);
             std::string all;
             for (CORBA::ULong i = 0; info && i < info->length(); ++i) {
                 const ObjSrv::TableDescription& t = (*info)[i];
                 // Each table prints as name/parent/class id/flags/number of indexes, with an
                 // empty parent for a table without one. The three flags are packed into bits, so
                 // Product's 5 means flag1 and flag4 are set and flag2 is not, and Supplier's 2
                 // means flag2 alone.
                 all += " " + std::string(t.name) + "/" + std::string(t.inheritedTable) + "/" +
                        std::to_string(t.classId) + "/" + std::to_string(t.flag1 | t.flag2 << 1 | t.flag4 << 2) + "/" +
                        std::to_string(t.indexes.length());
             }
             delete info;
             return std::to_string(r) + all;
         },
         "0 Item//100/1/0 Product/Item/101/5/1 Supplier//102/2/1 Order//103/0/2 SpecialProduct/Product/104/0/0"},
        {"GetTables", "out",
         [&] {
             const CORBA::Long r = itsSession->GetTables(tables.out(), itsEnv);
             // Reads index 1, which relies on the order shown by GetTablesInfo, where Product
             // comes second. TransactionCursorAndTObject picks its tables by the same positions.
             return std::to_string(r) + " " + std::to_string(tables->length()) + " " +
                    owned((*tables.in())[1]->name(itsEnv));
         },
         "0 5 \"Product\""},
        {"GetTable", "\"Order\"",
         [&] {
             ObjSrv::Table_var table;
             const CORBA::Long r = itsSession->GetTable("Order", table.out(), itsEnv);
             return std::to_string(r) + " " + std::to_string(table->classID(itsEnv));
         },
         "0 103"},
        {"GetTablesHier", "out",
         [&] {
             ObjSrv::StringSeq* list = nullptr;
             // Derived tables follow their parent here: SpecialProduct comes right after Product,
             // whereas GetTablesInfo lists it last.
             const CORBA::Long r = itsSession->GetTablesHier(list, itsEnv);
             return std::to_string(r) + " " + strings(list);
         },
         "0 [Item,Product,SpecialProduct,Supplier,Order]"},
        {"FormatMessage", "{1004, [Weight], 1, \"\"}, false",
         [&] {
             ObjSrv::ErrorMessage message;
             message.code = 1004;
             message.arguments = names({"Weight"});
             message.isError = 1;
             // This form takes no language argument. The French answer depends on the row above
             // that set the session's language to fr.
             return owned(itsSession->FormatMessage(message, 0, itsEnv));
         },
         "\"Champ Weight introuvable.\""},
        {"PostMessage", "\"guest\", 5001, [\"admin\" \"hello\"]",
         [&] {
             // Oneway, so there is no reply to compare. Whether it arrived is checked through the
             // log after the table.
             itsSession->PostMessage("guest", 5001, values(str("admin"), str("hello")), itsEnv);
             return std::string("-");
         },
         "-"},
        {"GetServiceAccess", "\"LongJob\", out, out",
         [&] {
             // 9 is neither true nor false, so a value the call failed to write would show in the
             // result.
             CORBA::Boolean first = 9, second = 9;
             const CORBA::Long r = itsSession->GetServiceAccess("LongJob", first, second, itsEnv);
             return std::to_string(r) + " " + std::to_string(first) + " " + std::to_string(second);
         },
         "0 1 1"},
        {"GetServiceAccess", "\"Unknown\", out, out",
         [&] {
             CORBA::Boolean first = 9, second = 9;
             // For an unknown service the error code comes with both flags written as 0. Contrast
             // this with an exception, which leaves the 9s in place in a later test.
             const CORBA::Long r = itsSession->GetServiceAccess("Unknown", first, second, itsEnv);
             return std::to_string(r) + " " + std::to_string(first) + " " + std::to_string(second);
         },
         "1401 0 0"},
        {"GetAvailableSignals", "out",
         [&] {
             ObjSrv::SignalDescriptionSeq* signals = nullptr;
             const CORBA::Long r = itsSession->GetAvailableSignals(signals, itsEnv);
             std::string all;
             for (CORBA::ULong i = 0; signals && i < signals->length(); ++i) {
                 all += " " + std::string((*signals)[i].name) + "(";
                 // Arguments print as name:type with a closing semicolon each, giving
                 // PriceAbove(Limit:4;Note:8;). The SignalInstance test supplies its values in
                 // this order and with these types.
                 for (CORBA::ULong k = 0; k < (*signals)[i].arguments.length(); ++k)
                     all += std::string((*signals)[i].arguments[k].name) + ":" +
                            std::to_string((*signals)[i].arguments[k].type) + ";";
                 all += ")";
             }
             delete signals;
             return std::to_string(r) + all;
         },
         "0 LowStock(Threshold:2;) PriceAbove(Limit:4;Note:8;)"},
        {"GetInstanciatedSignals", "out",
         [&] {
             ObjSrv::SignalInstanceSeq* list = nullptr;
             const CORBA::Long r = itsSession->GetInstanciatedSignals(list, itsEnv);
             const std::string count = std::to_string(list ? list->length() : 99);
             delete list;
             return std::to_string(r) + " " + count;
         },
         "0 0"},
        {"AssignCallbackInfo", "{nil}",
         [&] {
             // A default CallbackInfo carries no agent, the same as the one openSession passed.
             itsSession->AssignCallbackInfo(ObjSrv::CallbackInfo(), itsEnv);
             return std::string("-");
         },
         "-"},
        {"ReleaseTransaction", "root",
         [&] {
             // Placed after FindTransaction, which needs the root transaction. Rows added below
             // this one should not call through itsRoot.
             itsSession->ReleaseTransaction(itsRoot, itsEnv);
             return std::string("-");
         },
         "-"},
        {"Database.DestroySession", "second",
         [&] { return std::to_string(itsDatabase->DestroySession(second, itsEnv)); }, "0"},
    });
    // The table could show only a dash for this call; the log proves that the receiver, the code
    // and both strings reached the server.
    EXPECT_TRUE(waitForLog("Session.PostMessage(\"guest\", 5001, [string:\"admin\", string:\"hello\"])"));
    // A return code alone would not show that the arguments were sent correctly. The entry does,
    // with the flag 1 appearing as true.
    EXPECT_TRUE(waitForLog("Session.SubscribeToClassNotification(\"Product\", 7, true)"));
}

// A record as its class and values; its id goes into prmIds under its first (string) value.
std::string describe(const ObjSrv::Record* prmRecord, std::map<std::string, CORBA::Long>& prmIds) {
    // Returns before anything is read or deleted, so a call that delivered no record prints none.
    if (prmRecord == nullptr) return "none";
    // The length is tested before element 0 is touched, and a null string is not used as a key.
    // Cursors in this file ask for Name first, so that name becomes the key.
    if (prmRecord->values.length() > 0 && prmRecord->values[0].stringVal())
        prmIds[prmRecord->values[0].stringVal()] = prmRecord->recordId;
    // The text has to be complete before the record, which owns the values, is deleted on the next
    // line.
    std::string result = std::to_string(prmRecord->classId) + " " + describe(prmRecord->values);
    delete prmRecord;
    return result;
}

// One long sequence over the same data: a cursor collects record ids, later rows use them for
// objects and links, and the end covers commit, asynchronous commit and rollback. A row moved up
// may find its id missing or its transaction not started.
TEST_F(RoundTrip, TransactionCursorAndTObject) {
    openSession();
    ObjSrv::Transaction_var work;
    ObjSrv::TableSeq_var tables;
    ASSERT_EQ(itsSession->GetTables(tables.out(), itsEnv), 0);
    // Borrowed from the sequence and not duplicated, so tables must outlive product and order. The
    // positions 1 and 3 follow the order that GetTablesInfo reports.
    ObjSrv::Table* product = (*tables.in())[1];
    ObjSrv::Table* order = (*tables.in())[3];
    ObjSrv::Cursor_var cursor;
    ObjSrv::TObject_var object;
    // Ids by record name, filled as rows read records. Looking up a name that no row has stored
    // inserts 0, so a failure while reading shows up again in the rows that use the id.
    std::map<std::string, CORBA::Long> ids;
    runTable({
        {"_get_trnflags", "", [&] { return std::to_string(itsRoot->trnflags(itsEnv)); }, "0"},
        {"StartTransaction", "\"work\", 3",
         [&] {
             // The flags passed here are read back as 3, while the row above finds 0 on the root
             // transaction.
             const CORBA::Long r = itsRoot->StartTransaction("work", 3, work.out(), itsEnv);
             return std::to_string(r) + " " + owned(work->name(itsEnv)) + " " + std::to_string(work->trnflags(itsEnv));
         },
         "0 \"work\" 3"},
        {"_get_parentSession", "",
         [&] {
             ObjSrv::Session_var parent(work->parentSession(itsEnv));
             // The parent must be the very proxy that openSession stored, so addresses are
             // compared.
             return std::string(parent.in() == itsSession.in() ? "same proxy" : "other");
         },
         "same proxy"},
        {"SetDescription", "\"testing\"", [&] { return std::to_string(work->SetDescription("testing", itsEnv)); }, "0"},
        {"ExecuteScript", "echo, count, warning",
         [&] { return owned(work->ExecuteScript("echo hi\ncount Supplier\nwarning 2001 careful", itsEnv)); },
         "\"hi\n2\n\""},
        {"GetErrors", "out",
         [&] {
             // The entry comes from the script in the row above: its warning line added nothing to
             // the script's output but is listed here as 2001, with isError 0 and the text
             // careful.
             ObjSrv::ErrorMessageSeq* errors = nullptr;
             const CORBA::Long r = work->GetErrors(errors, itsEnv);
             std::string all;
             for (CORBA::ULong i = 0; errors && i < errors->length(); ++i)
                 all += " " + std::to_string((*errors)[i].code) + "/" + std::to_string((*errors)[i].isError) + "/" +
                        std::string((*errors)[i].text);
             delete errors;
             return std::to_string(r) + all;
         },
         "0 2001/0/careful"},
        {"CreateCursor", "Product, {[Name Price], \"\", [], index ByPrice asc}",
         [&] {
             ObjSrv::CursorDefinition definition;
             // The order of the names fixes the order of the values in each record. Name must stay
             // first, because describe() uses the first string as the key for the id.
             definition.base.fieldNames = names({"Name", "Price"});
             ObjSrv::CursorIndexOrder index;
             index.indexName = "ByPrice";
             // Choosing this member makes the cursor follow the ByPrice index, so rows arrive by
             // rising price: Apple at 0.5, Wrench at 8.25, then Hammer at 12.5. The positions
             // expected below depend on that.
             definition.order.indexOrder(index);
             CORBA::ULong count = 0;
             const CORBA::Long r = work->CreateCursor(product, definition, count, cursor.out(), itsEnv);
             return std::to_string(r) + " " + std::to_string(count);
         },
         "0 5"},
        {"Cursor.GoToFirstRecord", "", [&] { return std::to_string(cursor->GoToFirstRecord(itsEnv)); }, "0"},
        {"Cursor.GetCurrentRecord", "out, out, out",
         [&] {
             ObjSrv::Record* record = nullptr;
             // Positions count from 0, so -1 cannot be confused with the first record.
             CORBA::Long position = -1;
             CORBA::ULong count = 0;
             const CORBA::Long r = cursor->GetCurrentRecord(record, position, count, itsEnv);
             return std::to_string(r) + " " + std::to_string(position) + " " + describe(record, ids);
         },
         "0 0 101 [8:\"Apple\" 4:0.5]"},
        {"Cursor.GetNextRecord", "out, out, out",
         [&] {
             ObjSrv::Record* record = nullptr;
             CORBA::Long position = -1;
             CORBA::ULong count = 0;
             // Moves on and reads in one call: from Apple at position 0 to Wrench at position 1.
             // The call also stores Wrench's id for the IDCompare rows.
             const CORBA::Long r = cursor->GetNextRecord(record, position, count, itsEnv);
             return std::to_string(r) + " " + std::to_string(position) + " " + std::to_string(count) + " " +
                    describe(record, ids);
         },
         "0 1 5 101 [8:\"Wrench\" 4:8.25]"},
        {"Cursor.GetPreviousRecord", "out, out, out",
         [&] {
             ObjSrv::Record* record = nullptr;
             CORBA::Long position = -1;
             CORBA::ULong count = 0;
             const CORBA::Long r = cursor->GetPreviousRecord(record, position, count, itsEnv);
             return std::to_string(r) + " " + std::to_string(position) + " " + describe(record, ids);
         },
         "0 0 101 [8:\"Apple\" 4:0.5]"},
        {"Cursor.GetCurrentRecordID", "out",
         [&] {
             CORBA::Long id = 0;
             const CORBA::Long r = cursor->GetCurrentRecordID(id, itsEnv);
             // Prints the name when the id matches the one stored earlier, and the raw number
             // otherwise, which makes a mismatch readable.
             return std::to_string(r) + " " + (id == ids["Apple"] ? "Apple" : std::to_string(id));
         },
         "0 Apple"},
        {"Cursor.GetNRecords", "1, 3",
         [&] {
             ObjSrv::RecordSeq* block = nullptr;
             CORBA::Long first = -1, last = -1;
             CORBA::ULong delivered = 0;
             // Asks for three records from position 1: Wrench, Hammer and Teddy, with Apple at 0
             // left out. The last position is received but not compared.
             const CORBA::Long r = cursor->GetNRecords(1, 3, block, first, last, delivered, itsEnv);
             std::string all;
             for (CORBA::ULong i = 0; block && i < block->length(); ++i) {
                 all += " " + std::string((*block)[i].values[0].stringVal());
                 // Hammer and Teddy are read here for the first time; the object, link and
                 // IDCompare rows further down need these ids.
                 ids[(*block)[i].values[0].stringVal()] = (*block)[i].recordId;
             }
             delete block;
             return std::to_string(r) + " " + std::to_string(first) + " " + std::to_string(delivered) + all;
         },
         "0 1 3 Wrench Hammer Teddy"},
        {"Cursor.GetRecordCount", "out",
         [&] {
             CORBA::ULong count = 0;
             const CORBA::Long r = cursor->GetRecordCount(count, itsEnv);
             return std::to_string(r) + " " + std::to_string(count);
         },
         "0 5"},
        {"Cursor.GoToLastRecord", "", [&] { return std::to_string(cursor->GoToLastRecord(itsEnv)); }, "0"},
        {"Cursor.GoToPreviousRecord", "", [&] { return std::to_string(cursor->GoToPreviousRecord(itsEnv)); }, "0"},
        {"Cursor.GoToNextRecord", "", [&] { return std::to_string(cursor->GoToNextRecord(itsEnv)); }, "0"},
        {"Cursor.GoToNextRecord", "past the end", [&] { return std::to_string(cursor->GoToNextRecord(itsEnv)); },
         "1011"},
        {"Cursor.GoToRecordSequence", "2", [&] { return std::to_string(cursor->GoToRecordSequence(2, itsEnv)); }, "0"},
        {"Cursor.GetCurrentRecordValues", "out",
         [&] {
             ObjSrv::ValueSeq* current = nullptr;
             // The row above moved to sequence number 2, which counted from 0 is Hammer.
             const CORBA::Long r = cursor->GetCurrentRecordValues(current, itsEnv);
             const std::string text = current ? describe(*current) : "none";
             delete current;
             return std::to_string(r) + " " + text;
         },
         "0 [8:\"Hammer\" 4:12.5]"},
        {"Cursor.GoToRecordID", "Apple, out",
         [&] {
             CORBA::Long position = -1;
             // Makes Apple the current record again, so that the next row changes Apple's price
             // and no other.
             const CORBA::Long r = cursor->GoToRecordID(ids["Apple"], position, itsEnv);
             return std::to_string(r) + " " + std::to_string(position);
         },
         "0 0"},
        {"Cursor.SetCurrentRecordValues", "[Price], [4:0.75]",
         [&] {
             // Raising Apple from 0.5 to 0.75 keeps it below Wrench's 8.25, so its place in the
             // index does not change.
             ObjSrv::ValueSeq price = values([](ObjSrv::Value& v) { v.doubleVal(0.75); });
             return std::to_string(cursor->SetCurrentRecordValues(names({"Price"}), price, itsEnv));
         },
         "0"},
        {"Cursor.GoToFirstMatch", "\"\", out",
         [&] {
             CORBA::Long position = -1;
             const CORBA::Long r = cursor->GoToFirstMatch("", position, itsEnv);
             return std::to_string(r) + " " + std::to_string(position);
         },
         "0 0"},
        {"Cursor.InsertNewRecord", "[Name Price], [\"Saw\" 4:9], nil, out, out, out",
         [&] {
             CORBA::Long id = -1, position = -1;
             CORBA::ULong count = 0;
             // The price 9 falls between Wrench's 8.25 and Hammer's 12.5.
             ObjSrv::ValueSeq row = values(str("Saw"), [](ObjSrv::Value& v) { v.doubleVal(9); });
             const CORBA::Long r = cursor->InsertNewRecord(names({"Name", "Price"}), row, nullptr, id, position, count,
                                                           itsEnv);
             // The server picks the id, so the row checks that it is positive, not which number it
             // is. The row below then deletes the current record, while later rows go on using
             // Apple.
             return std::to_string(r) + " " + (id > 0 ? "new id" : "no id");
         },
         "0 new id"},
        {"Cursor.DeleteCurrentRecord", "", [&] { return std::to_string(cursor->DeleteCurrentRecord(itsEnv)); }, "0"},
        {"Cursor.IDCompare", "Apple, Wrench",
         [&] { return std::to_string(cursor->IDCompare(ids["Apple"], ids["Wrench"], itsEnv)); }, "1"},
        {"Cursor.IDCompare", "Teddy, Wrench",
         [&] { return std::to_string(cursor->IDCompare(ids["Teddy"], ids["Wrench"], itsEnv)); }, "3"},
        {"Cursor._get_parentTransaction", "",
         [&] {
             ObjSrv::Transaction_var parent(cursor->parentTransaction(itsEnv));
             return std::string(parent.in() == work.in() ? "same proxy" : "other");
         },
         "same proxy"},
        {"DestroyCursor", "cursor",
         [&] {
             // The call returns nothing, so its arrival is confirmed through the log. Later rows
             // must not use the cursor again.
             work->DestroyCursor(cursor, itsEnv);
             return std::string(waitForLog("Transaction.DestroyCursor(ref)") ? "received" : "lost");
         },
         "received"},
        {"CreateChildCursor", "acme, \"Supplies\", {[Name], null, [], target null, []}",
         [&] {
             ObjSrv::ChildCursorDefinition definition;
             definition.base.fieldNames = names({"Name"});
             CORBA::ULong count = 0;
             ObjSrv::Cursor_var children;
             ObjSrv::TObject_var hammer;
             // Reaches the supplier through a product: Hammer's Supplier field holds the id of the
             // record it refers to.
             work->GetTObject(ids["Hammer"], hammer.out(), itsEnv);
             ObjSrv::Value_var supplier;
             hammer->GetFieldValue("Supplier", supplier.out(), itsEnv);
             // Stored for the link rows and for GetNFieldValues, which both need Acme's id. It is
             // taken here because no cursor in this test reads suppliers.
             ids["Acme"] = supplier->fkId();
             // The count of 2 is the number of products linked to Acme through Supplies, before
             // the rows below add and remove a link.
             const CORBA::Long r = work->CreateChildCursor(supplier->fkId(), "Supplies", definition, count,
                                                           children.out(), itsEnv);
             return std::to_string(r) + " " + std::to_string(count);
         },
         "0 2"},
        {"GetTObject", "Hammer",
         [&] {
             // Fills the object that all the TObject rows use, up to ReleaseObject.
             const CORBA::Long r = work->GetTObject(ids["Hammer"], object.out(), itsEnv);
             return std::to_string(r) + " " + owned(object->itsTableName(itsEnv));
         },
         "0 \"Product\""},
        {"TObject._get_itsDefinition", "",
         [&] {
             ObjSrv::Table_var table(object->itsDefinition(itsEnv));
             return std::to_string(table->classID(itsEnv));
         },
         "101"},
        {"TObject.GetID", "out",
         [&] {
             CORBA::Long id = 0;
             const CORBA::Long r = object->GetID(id, itsEnv);
             return std::to_string(r) + " " + (id == ids["Hammer"] ? "Hammer" : std::to_string(id));
         },
         "0 Hammer"},
        {"TObject.GetFieldValue", "\"Serial\", out",
         [&] {
             ObjSrv::Value* value = nullptr;
             // The value 4000000000 does not fit a signed 32-bit integer, so this row would catch
             // a sign error on the way.
             const CORBA::Long r = object->GetFieldValue("Serial", value, itsEnv);
             const std::string text = value ? describe(*value) : "none";
             delete value;
             return std::to_string(r) + " " + text;
         },
         "0 6:4000000000"},
        {"TObject.SetFieldValue", "\"Stock\", 2:41",
         [&] {
             ObjSrv::Value stock;
             // The new stock is read back as 2:41 by the GetNFieldValues row.
             stock.intVal(41);
             return std::to_string(object->SetFieldValue("Stock", stock, itsEnv));
         },
         "0"},
        {"TObject.SetNFieldValues", "[Weight Active], [12:1.5 1:0]",
         [&] {
             // Uses the second floating kind and a boolean; they come back as 12:1.5 and 1:0, so
             // the kinds survive the trip as well as the numbers.
             ObjSrv::ValueSeq row = values([](ObjSrv::Value& v) { v.double2Val(1.5); },
                                           [](ObjSrv::Value& v) { v.boolVal(0); });
             return std::to_string(object->SetNFieldValues(names({"Weight", "Active"}), row, itsEnv));
         },
         "0"},
        {"TObject.GetNFieldValues", "[Stock Weight Active Shelf Barcode Created Supplier Category], out",
         [&] {
             ObjSrv::ValueSeq* read = nullptr;
             // The result follows the order of the names, not that of the table. The first three
             // are values set by the two rows above; the others were not written by this test.
             const CORBA::Long r = object->GetNFieldValues(names({"Stock", "Weight", "Active", "Shelf", "Barcode",
                                                                  "Created", "Supplier", "Category"}),
                                                           read, itsEnv);
             std::string text = read ? describe(*read) : "none";
             delete read;
             // The supplier's id varies, but the expected text was fixed when the table was built,
             // so the id is swapped for the name before comparing.
             const std::string acme = "10:" + std::to_string(ids["Acme"]);
             // The search result is tested first because replace() throws when given npos. If the
             // id is not there, the text stays as it is and the comparison fails with the real
             // value in view.
             if (text.find(acme) != std::string::npos) text.replace(text.find(acme), acme.size(), "10:Acme");
             return std::to_string(r) + " " + text;
         },
         "0 [2:41 12:1.5 1:0 3:3600 7:123456789 5:1000000000 10:Acme 9:1]"},
        {"TObject.GetFieldValue", "\"NoSuchField\", out",
         [&] {
             ObjSrv::Value* value = nullptr;
             const CORBA::Long r = object->GetFieldValue("NoSuchField", value, itsEnv);
             const std::string text = value ? describe(*value) : "none";
             delete value;
             return std::to_string(r) + " " + text;
         },
         "1004 11:"},  // a value without member comes back unset
        {"ReleaseObject", "object", [&] { return std::to_string(work->ReleaseObject(object, itsEnv)); }, "0"},
        {"AddNewObject", "\"Supplier\", [Name Country], [\"Initech\" \"DE\"], false",
         [&] {
             ObjSrv::TObject_var created;
             const CORBA::Long r = work->AddNewObject("Supplier", names({"Name", "Country"}),
                                                      values(str("Initech"), str("DE")), 0, created.out(), itsEnv);
             // Starts at 0, so a GetID call that delivers nothing is reported as no id.
             CORBA::Long id = 0;
             created->GetID(id, itsEnv);
             return std::to_string(r) + " " + (id > 0 ? "new id" : "no id");
         },
         "0 new id"},
        {"FindTObject", "\"Supplier\", condition",
         [&] {
             ObjSrv::TObject* foundObject = nullptr;
             const CORBA::Long r = work->FindTObject("Supplier", "", foundObject, itsEnv);
             return std::to_string(r) + " " + ref(foundObject);
         },
         "0 ref"},
        {"CreateNewLink", "Acme, \"Supplies\", Apple",
         [&] { return std::to_string(work->CreateNewLink(ids["Acme"], "Supplies", ids["Apple"], itsEnv)); }, "0"},
        {"DestroyLink", "Acme, \"Supplies\", Apple",
         [&] { return std::to_string(work->DestroyLink(ids["Acme"], "Supplies", ids["Apple"], itsEnv)); }, "0"},
        {"DestroyLink", "the same again",
         [&] { return std::to_string(work->DestroyLink(ids["Acme"], "Supplies", ids["Apple"], itsEnv)); }, "1204"},
        {"CreateNewLinkWithFind", "five strings, false",
         [&] {
             return std::to_string(work->CreateNewLinkWithFind("Supplier", "", "Supplies", "Product", "", 0, itsEnv));
         },
         "1203"},  // the first supplier already supplies the first product
        {"DestroyAllLinks", "Order, \"OrderLines\"",
         [&] { return std::to_string(work->DestroyAllLinks(order, "OrderLines", itsEnv)); }, "0"},
        {"AddNewObjects", "\"Order\", [Number Customer], 2 rows, [false false], out",
         [&] {
             // Room for three rows but a length of two, so the row checks that the length governs
             // what is sent, not the maximum.
             ObjSrv::ValueSeqSeq rows(3);
             rows.length(2);
             rows[0] = values(integer(10), str("Ann"));
             rows[1] = values(integer(11), str("Bob"));
             ObjSrv::BooleanSeq update(2);
             update.length(2);
             // One flag per row; the length must match that of rows.
             update[0] = update[1] = 0;
             CORBA::Long extra = -1;
             // The number delivered in extra is expected to be 2, the same as the number of rows
             // sent.
             const CORBA::Long r = work->AddNewObjects("Order", names({"Number", "Customer"}), rows, update, extra,
                                                       itsEnv);
             return std::to_string(r) + " " + std::to_string(extra);
         },
         "0 2"},
        {"AddNewLinks", "[\"\"], \"Supplier\", \"Supplies\", \"Product\", [\"\"], true, out",
         [&] {
             CORBA::ULong extra = 0;
             const CORBA::Long r = work->AddNewLinks(names({""}), "Supplier", "Supplies", "Product", names({""}), 1,
                                                     extra, itsEnv);
             return std::to_string(r) + " " + std::to_string(extra);
         },
         "0 11"},
        {"DeleteAllObjects", "\"Order\", \"\", out",
         [&] {
             CORBA::ULong count = 0;
             // Two of the four orders deleted are the ones AddNewObjects created above.
             const CORBA::Long r = work->DeleteAllObjects("Order", "", count, itsEnv);
             return std::to_string(r) + " " + std::to_string(count);
         },
         "0 4"},
        {"Commit", "false, out",
         [&] {
             ObjSrv::ErrorMessageSeq* errors = nullptr;
             const CORBA::Long r = work->Commit(0, errors, itsEnv);
             // A successful commit still delivers a list, an empty one; a null pointer would print
             // none and fail the row.
             const std::string count = errors ? std::to_string(errors->length()) : "none";
             delete errors;
             return std::to_string(r) + " " + count;
         },
         "0 0"},
        {"StartTransaction", "\"second\", 0",
         [&] { return std::to_string(itsRoot->StartTransaction("second", 0, work.out(), itsEnv)); }, "0"},
        {"ASYNCCommit", "false, 0, nil",
         [&] {
             // No progress object is passed, so the two rows below ask for the state instead. work
             // is the second transaction by now: its out() in the row above let go of the
             // committed one.
             work->ASYNCCommit(0, 0, nullptr, itsEnv);
             // Waiting for the log entry means that the server has received the commit before the
             // next rows ask how far it got.
             return std::string(waitForLog("Transaction.ASYNCCommit(false, 0, nil)") ? "received" : "lost");
         },
         "received"},
        {"ASYNCGetCurrentProgress", "out",
         [&] {
             // The message is a string to be freed, so it goes through owned().
             char* message = nullptr;
             const CORBA::Short r = work->ASYNCGetCurrentProgress(message, itsEnv);
             return std::to_string(r) + " " + owned(message);
         },
         "100 \"Commit finished\""},
        {"ASYNCIsCommitFinished", "out",
         [&] {
             ObjSrv::ErrorMessageSeq* errors = nullptr;
             const CORBA::Boolean r = work->ASYNCIsCommitFinished(errors, itsEnv);
             const std::string count = errors ? std::to_string(errors->length()) : "none";
             delete errors;
             return std::to_string(r) + " " + count;
         },
         "1 1"},
        {"Rollback", "",
         [&] {
             ObjSrv::Transaction_var third;
             // A transaction of its own, so the rollback does not touch work. The _var gives the
             // proxy back at the end of the row.
             itsRoot->StartTransaction("third", 0, third.out(), itsEnv);
             return std::to_string(third->Rollback(itsEnv));
         },
         "0"},
    });
}

// Reads the structure of Product alone and changes nothing. Its last row expects five records, so
// tests that commit must leave the number of products as they found it.
TEST_F(RoundTrip, Table) {
    openSession();
    ObjSrv::Table_var product;
    ASSERT_EQ(itsSession->GetTable("Product", product.out(), itsEnv), 0);
    runTable({
        {"_get_name", "", [&] { return owned(product->name(itsEnv)); }, "\"Product\""},
        {"_get_inheritedTable", "",
         [&] {
             ObjSrv::Table_var base(product->inheritedTable(itsEnv));
             // A table without a parent yields a nil reference, which must not be called through.
             return base.in() ? owned(base->name(itsEnv)) : std::string("nil");
         },
         "\"Item\""},
        {"_get_classID", "", [&] { return std::to_string(product->classID(itsEnv)); }, "101"},
        {"GetFieldDescriptions", "session, out",
         [&] {
             ObjSrv::FieldDescriptionSeq* fields = nullptr;
             const CORBA::Long r = product->GetFieldDescriptions(itsSession, fields, itsEnv);
             std::string all;
             for (CORBA::ULong i = 0; fields && i < fields->length(); ++i) {
                 const ObjSrv::FieldDescription& f = (*fields)[i];
                 // Converts to std::string first, so that contents are compared and not addresses.
                 // Just two fields are spelled out; the others are covered by the count of 12.
                 if (std::string(f.name) != "Category" && std::string(f.name) != "Supplier") continue;
                 // Category/9//0/1/3/9:1 reads as type 9, no referenced table, auxKind 0, value
                 // list 1 with three items and a default of 9:1. Supplier refers to a table
                 // instead and has list id -1 with no items.
                 all += " " + std::string(f.name) + "/" + std::to_string(f.type) + "/" +
                        std::string(f.referencedTable) + "/" + std::to_string(f.auxKind) + "/" +
                        std::to_string(f.valueListId) + "/" + std::to_string(f.valueListItems.length()) + "/" +
                        describe(f.defaultValue);
             }
             const std::string count = std::to_string(fields ? fields->length() : 0);
             delete fields;
             return std::to_string(r) + " " + count + all;
         },
         "0 12 Category/9//0/1/3/9:1 Supplier/10/Supplier/2/-1/0/10:0"},
        {"GetFieldDescriptions", "nil, out",
         [&] {
             ObjSrv::FieldDescriptionSeq_var fields;
             // A nil session is accepted. The list goes to a _var that frees it, since the return
             // code is all this row compares.
             return std::to_string(product->GetFieldDescriptions(nullptr, fields.out(), itsEnv));
         },
         "0"},
        {"IsDescendentOf", "\"Item\"", [&] { return std::to_string(product->IsDescendentOf("Item", itsEnv)); }, "1"},
        {"IsDescendentOf", "\"Order\"", [&] { return std::to_string(product->IsDescendentOf("Order", itsEnv)); }, "0"},
        {"IsFieldNameValid", "\"RecordID\"",
         [&] { return std::to_string(product->IsFieldNameValid("RecordID", itsEnv)); }, "1"},
        {"IsFieldNameValid", "\"Color\"", [&] { return std::to_string(product->IsFieldNameValid("Color", itsEnv)); },
         "0"},
        {"GetIndexFields", "\"ByPrice\", false, out",
         [&] {
             ObjSrv::StringSeq* list = nullptr;
             // The order is part of the result: ByPrice sorts by Price first and by Name second.
             const CORBA::Long r = product->GetIndexFields("ByPrice", 0, list, itsEnv);
             return std::to_string(r) + " " + strings(list);
         },
         "0 [Price,Name]"},
        {"IsIndexUnique", "\"Name\"", [&] { return std::to_string(product->IsIndexUnique("Name", itsEnv)); }, "1"},
        {"IsIndexUnique", "\"ByPrice\"", [&] { return std::to_string(product->IsIndexUnique("ByPrice", itsEnv)); },
         "0"},
        {"GetActualRecordCount", "", [&] { return std::to_string(product->GetActualRecordCount(itsEnv)); }, "5"},
    });
    // A plain read is enough. The calls above waited for their replies, so the server has logged
    // them.
    const std::vector<std::string> calls = log();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Table.GetIndexFields(\"ByPrice\", false)"), calls.end())
        << ::testing::PrintToString(calls);
}

// Follows three services: RecountStock from its description to its result, LongJob while it is
// still running until it is killed, and Maintenance, which is internal and may not be executed.
TEST_F(RoundTrip, Service) {
    openSession();
    // The references live outside the table because each is created by one row and used by later
    // ones.
    ObjSrv::Service_var recount, longJob, maintenance;
    runTable({
        {"CreateServiceInstance", "\"RecountStock\"",
         [&] {
             const CORBA::Long r = itsRoot->CreateServiceInstance("RecountStock", recount.out(), itsEnv);
             return std::to_string(r) + " " + owned(recount->name(itsEnv));
         },
         "0 \"RecountStock\""},
        {"_get_isBlocking", "", [&] { return std::to_string(recount->isBlocking(itsEnv)); }, "1"},
        {"_get_hasReturnInfo", "", [&] { return std::to_string(recount->hasReturnInfo(itsEnv)); }, "1"},
        {"_get_isInternal", "", [&] { return std::to_string(recount->isInternal(itsEnv)); }, "0"},
        {"_get_canExecute", "", [&] { return std::to_string(recount->canExecute(itsEnv)); }, "1"},
        {"GetArgumentsDescription", "out",
         [&] {
             ObjSrv::ArgumentDescriptionSeq* arguments = nullptr;
             const CORBA::Long r = recount->GetArgumentsDescription(arguments, itsEnv);
             std::string all;
             for (CORBA::ULong i = 0; arguments && i < arguments->length(); ++i)
                 all += " " + std::string((*arguments)[i].name) + ":" + std::to_string((*arguments)[i].type) + ":" +
                        std::to_string((*arguments)[i].mandatory);
             delete arguments;
             return std::to_string(r) + all;
         },
         "0 Table:8:1 MinStock:2:0 Ids:11:0"},
        {"GetReturnDescription", "out",
         [&] {
             ObjSrv::ValueType type = ObjSrv::vtRecId;
             // Type 2 is also the discriminator of the value that GetReturnValue delivers further
             // down, 2:565.
             const CORBA::Long r = recount->GetReturnDescription(type, itsEnv);
             return std::to_string(r) + " " + std::to_string(type);
         },
         "0 2"},
        {"Start", "[12 \"Product\", 12 2:10, 11 []]",
         [&] {
             ObjSrv::ArgumentValueSeq arguments(3);
             arguments.length(3);
             ObjSrv::Value table, minimum;
             table.stringVal(CORBA::string_dup("Product"));
             minimum.intVal(10);
             // Each argument is itself a union: the first two hold a plain value, the third a list
             // of ids.
             arguments[0].value(table);
             arguments[1].value(minimum);
             // An empty list still selects the member, so the argument is sent as a list with no
             // ids.
             arguments[2].idList(ObjSrv::IdList());
             return std::to_string(recount->Start(arguments, itsEnv));
         },
         "0"},
        {"GetStatus", "", [&] { return std::to_string(recount->GetStatus(itsEnv)); }, "2"},
        {"GetReturnValue", "out",
         [&] {
             ObjSrv::Value* value = nullptr;
             const CORBA::Long r = recount->GetReturnValue(value, itsEnv);
             const std::string text = value ? describe(*value) : "none";
             delete value;
             return std::to_string(r) + " " + text;
         },
         "0 2:565"},
        {"CreateServiceInstance", "\"LongJob\"",
         [&] { return std::to_string(itsRoot->CreateServiceInstance("LongJob", longJob.out(), itsEnv)); }, "0"},
        {"Start", "[12 2:3]",
         [&] {
             ObjSrv::ArgumentValueSeq arguments(1);
             arguments.length(1);
             ObjSrv::Value steps;
             // Three steps, which the progress row below reports as step 1 of 3.
             steps.intVal(3);
             arguments[0].value(steps);
             return std::to_string(longJob->Start(arguments, itsEnv));
         },
         "0"},
        {"GetPercentageCompleted", "out",
         [&] {
             char* message = nullptr;
             // The number 33 is 100 divided by 3 with the fraction dropped.
             const CORBA::Short r = longJob->GetPercentageCompleted(message, itsEnv);
             return std::to_string(r) + " " + owned(message);
         },
         "33 \"step 1 of 3\""},
        {"GetLockStatus", "out",
         [&] {
             char* message = nullptr;
             const ObjSrv::LockStatus r = longJob->GetLockStatus(message, itsEnv);
             return std::to_string(r) + " " + owned(message);
         },
         "1 \"locked by LongJob\""},
        {"Kill", "",
         [&] {
             longJob->Kill(itsEnv);
             // Kill delivers no result, so the row waits until the server has logged it. The next
             // row reads the status, which must already be that of a killed job.
             return std::string(waitForLog("Service.Kill()") ? "received" : "lost");
         },
         "received"},
        {"GetStatus", "after Kill", [&] { return std::to_string(longJob->GetStatus(itsEnv)); }, "4"},
        {"CreateServiceInstance", "\"Maintenance\"",
         [&] {
             const CORBA::Long r = itsRoot->CreateServiceInstance("Maintenance", maintenance.out(), itsEnv);
             // The two flags are written without a separator: the expected 0 10 means return code
             // 0, isInternal 1 and canExecute 0.
             return std::to_string(r) + " " + std::to_string(maintenance->isInternal(itsEnv)) +
                    std::to_string(maintenance->canExecute(itsEnv));
         },
         "0 10"},
        {"CreateServiceInstance", "\"Nothing\"",
         [&] {
             ObjSrv::Service* none = nullptr;
             const CORBA::Long r = itsRoot->CreateServiceInstance("Nothing", none, itsEnv);
             return std::to_string(r) + " " + ref(none);
         },
         "1401 nil"},
        {"DestroyService", "LongJob",
         [&] {
             // Releases the service on the server; the local proxy stays with longJob until the
             // test ends, and no later row calls it.
             itsRoot->DestroyService(longJob, itsEnv);
             return std::string("-");
         },
         "-"},
    });
    EXPECT_TRUE(waitForLog("Transaction.DestroyService(ref)"));
}

// Follows one signal from creation to Delete. It is raised at a limit of 15, gets a limit of 50
// and is evaluated again, after which it must no longer be raised.
TEST_F(RoundTrip, SignalInstance) {
    openSession();
    ObjSrv::SignalInstance_var signal;
    CORBA::Long id = 0;
    runTable({
        {"Session.InstanciateSignal", "\"PriceAbove\", [4:15 8:\"pricey\"], root, 60, out",
         [&] {
             // Matches the description of PriceAbove: Limit as a double, then Note as a string.
             ObjSrv::ValueSeq arguments = values([](ObjSrv::Value& v) { v.doubleVal(15); }, str("pricey"));
             const CORBA::Long r = itsSession->InstanciateSignal("PriceAbove", arguments, itsRoot, 60, signal.out(),
                                                                 itsEnv);
             return std::to_string(r) + " " + (signal.in() ? "ref" : "nil");
         },
         "0 ref"},
        {"_get_instanceId", "",
         [&] {
             // The number is the server's choice, so it is checked for being positive.
             id = signal->instanceId(itsEnv);
             return std::string(id > 0 ? "positive" : "not positive");
         },
         "positive"},
        {"_get_signalName", "", [&] { return owned(signal->signalName(itsEnv)); }, "\"PriceAbove\""},
        {"_get_timeInterval", "", [&] { return std::to_string(signal->timeInterval(itsEnv)); }, "60"},
        {"_set_timeInterval", "90",
         [&] {
             signal->timeInterval(90, itsEnv);
             // Reading back shows that the setter reached the server; the setter itself returns
             // nothing.
             return std::to_string(signal->timeInterval(itsEnv));
         },
         "90"},
        {"_get_versionTrn", "",
         [&] {
             ObjSrv::Transaction_var version(signal->versionTrn(itsEnv));
             // The signal must report the transaction passed to InstanciateSignal, and as the same
             // proxy.
             return std::string(version.in() == itsRoot.in() ? "root" : "other");
         },
         "root"},
        {"_get_bSendUserEventOnRaise", "", [&] { return std::to_string(signal->bSendUserEventOnRaise(itsEnv)); }, "1"},
        {"_set_bSendUserEventOnRaise", "false",
         [&] {
             signal->bSendUserEventOnRaise(0, itsEnv);
             return std::to_string(signal->bSendUserEventOnRaise(itsEnv));
         },
         "0"},
        {"GetStartupArguments", "out",
         [&] {
             ObjSrv::ValueSeq* arguments = nullptr;
             // Has to run before ChangeArguments, since the expected text holds the values given
             // at creation.
             const CORBA::Long r = signal->GetStartupArguments(arguments, itsEnv);
             const std::string text = arguments ? describe(*arguments) : "none";
             delete arguments;
             return std::to_string(r) + " " + text;
         },
         "0 [4:15 8:\"pricey\"]"},
        {"IsRaised", "", [&] { return std::to_string(signal->IsRaised(itsEnv)); }, "1"},
        {"ChangeArguments", "[4:50 8:\"\"]",
         [&] {
             // The limit goes up from 15 to 50, but IsRaised is not asked again until EvaluateNow
             // has run.
             ObjSrv::ValueSeq arguments = values([](ObjSrv::Value& v) { v.doubleVal(50); }, str(""));
             return std::to_string(signal->ChangeArguments(arguments, itsEnv));
         },
         "0"},
        {"EvaluateNow", "",
         [&] {
             signal->EvaluateNow(itsEnv);
             // EvaluateNow has no result. Without the wait, the IsRaised row could be asked before
             // the evaluation was received.
             return std::string(waitForLog("SignalInstance.EvaluateNow()") ? "received" : "lost");
         },
         "received"},
        {"IsRaised", "after EvaluateNow", [&] { return std::to_string(signal->IsRaised(itsEnv)); }, "0"},
        {"Suspend", "", [&] { return std::to_string(signal->Suspend(itsEnv)); }, "0"},
        {"IsSuspended", "", [&] { return std::to_string(signal->IsSuspended(itsEnv)); }, "1"},
        {"Resume", "", [&] { return std::to_string(signal->Resume(itsEnv)); }, "0"},
        {"IsSuspended", "after Resume", [&] { return std::to_string(signal->IsSuspended(itsEnv)); }, "0"},
        {"Session.GetInstanciatedSignals", "out",
         [&] {
             ObjSrv::SignalInstanceSeq_var list;
             const CORBA::Long r = itsSession->GetInstanciatedSignals(list.out(), itsEnv);
             // Element 0 is read directly, so the list must hold at least one instance. It is
             // expected to be the same proxy that InstanciateSignal returned.
             return std::to_string(r) + " " + std::to_string(list->length()) + " " +
                    ((*list.in())[0].in() == signal.in() ? "same proxy" : "other");
         },
         "0 1 same proxy"},
        {"Delete", "", [&] { return std::to_string(signal->Delete(itsEnv)); }, "0"},
    });
}

// ------------------------------------------------------------------ calls from the server

struct AgentServant {
    // Borrowed from the test, so the vector must outlive the object that holds this servant; the
    // test declares it first for that reason.
    std::vector<std::string>* events;
    // There is no base class: the tie template forwards incoming calls to this member, so the name
    // and parameters must fit what the template calls.
    void OnEvent(CORBA::Long prmType, _IDL_SEQUENCE_string prmArguments, CORBA::Long prmCount, CORBA::Long prmInfo,
                 CORBA::Environment&) {
        // An event becomes one line of type, arguments, count and info, for instance 7
        // [first,second] 2 42.
        std::string event = std::to_string(prmType) + " [";
        for (CORBA::ULong i = 0; i < prmArguments.length(); ++i) event += (i ? "," : "") + std::string(prmArguments[i]);
        events->push_back(event + "] " + std::to_string(prmCount) + " " + std::to_string(prmInfo));
    }
};

struct ProgressServant {
    std::vector<std::string>* reports;
    // Writes percent, message, finished flag, result and extra, as in 100 Batch finished 1 0 2.
    // The message is appended as text, so it must not be null.
    void OnReport(CORBA::Short prmPercent, const char* prmMessage, CORBA::Boolean prmFinished, CORBA::Long prmResult,
                  CORBA::Long prmExtra, CORBA::Environment&) {
        reports->push_back(std::to_string(prmPercent) + " " + prmMessage + " " + std::to_string(prmFinished) + " " +
                           std::to_string(prmResult) + " " + std::to_string(prmExtra));
    }
};

// Dispatches incoming calls until prmCount items arrived (bounded; the server sent them already).
void receive(const std::vector<std::string>& prmItems, size_t prmCount) {
    // The servants append to the same vector while an event is being processed, so its size is
    // read again on each pass. After 50 attempts the function returns without complaint, and
    // callers must check the size themselves.
    for (int attempt = 0; attempt < 50 && prmItems.size() < prmCount; ++attempt)
        CORBA::Orbix.processNextEvent(CORBA::ORB::DEFAULT_TIMEOUT);
}

// Opens its own session instead of calling openSession, because the agent has to be known when the
// session is created. Three events from three sources are expected, in the order in which they
// were caused.
TEST_F(RoundTrip, NotificationsFromTheServer) {
    // Declared before the agent, so it is destroyed after it.
    std::vector<std::string> events;
    Notif::NotificationAgent_var agent(new Notif::NotificationAgentTie<AgentServant>(new AgentServant{&events}));
    ObjSrv::Database_var database;
    ASSERT_EQ(itsManager->SearchDatabaseName("Demo", database.out(), itsEnv), 0);
    ObjSrv::CallbackInfo callback;
    // The callback owns and releases its reference, so it gets a duplicate and agent keeps its
    // own.
    callback.agent = Notif::NotificationAgent::_duplicate(agent);
    const std::string password = ts::Encipher("wonderland", RK_PASSWORD_KEY);
    ASSERT_EQ(database->CreateSession("alice", password.c_str(), "", callback, "alice-host", itsSession.out(), itsEnv),
              0);
    // From here on, TearDown can end this session as it does the others.
    itsDatabase = database._retn();
    itsRoot = itsSession->rootTransaction(itsEnv);

    // The server is told to send type 7 with info 42 and two strings. These numbers come back
    // unchanged in events[0].
    ASSERT_TRUE(server().Control("notify Demo 7 42 first second").ok);
    itsSession->PostMessage("", 5001, values(str("hi"), integer(3)), itsEnv);
    // Subscribed before the supplier is added, so that the insertion falls within the
    // subscription.
    ASSERT_EQ(itsSession->SubscribeToClassNotification("Supplier", 7, 0, itsEnv), 0);
    ObjSrv::TObject_var created;
    ASSERT_EQ(itsRoot->AddNewObject("Supplier", names({"Name"}), values(str("Umbrella")), 0, created.out(), itsEnv), 0);
    ObjSrv::ErrorMessageSeq_var errors;
    ASSERT_EQ(itsRoot->Commit(0, errors.out(), itsEnv), 0);
    CORBA::Long createdId = 0;
    // The id forms part of the third event's text and is not known in advance.
    created->GetID(createdId, itsEnv);
    // Comes before receive(), which assumes that the server has already sent its calls and gives
    // up after a fixed number of attempts.
    server().Sync();
    receive(events, 3);

    // Fatal on a mismatch, because the lines below index three elements.
    ASSERT_EQ(events.size(), 3u) << ::testing::PrintToString(events);
    EXPECT_EQ(events[0], "7 [first,second] 2 42");
    // The sender and the code are placed before the posted values, so two values arrive as four
    // arguments, and the code is repeated as info.
    EXPECT_EQ(events[1], "100 [alice,5001,hi,3] 4 5001");
    // An insertion arrives as the table, the kind of change and the record id: three arguments in
    // all.
    EXPECT_EQ(events[2], "101 [Supplier,insert," + std::to_string(createdId) + "] 3 1");
    ASSERT_FALSE(itsEnv);
    // The database is shared with the other cases, which count the seed data's suppliers.
    EXPECT_EQ(created->Destroy(itsEnv), 0);
    // The removal has to be committed too, or the extra supplier would not be taken out of the
    // shared data. out() frees the list from the first commit before taking the new one.
    EXPECT_EQ(itsRoot->Commit(0, errors.out(), itsEnv), 0);
    ASSERT_FALSE(itsEnv);
}

// Covers the calls that report through a progress object instead of a return value. Each is
// expected to send three reports, so nine arrive in all.
TEST_F(RoundTrip, ProgressReportsFromTheServer) {
    openSession();
    std::vector<std::string> reports;
    Notif::Progress_var progress(new Notif::ProgressTie<ProgressServant>(new ProgressServant{&reports}));
    ObjSrv::Transaction_var work;
    // A transaction of its own, since it is committed at the end.
    ASSERT_EQ(itsRoot->StartTransaction("batch", 0, work.out(), itsEnv), 0);

    ObjSrv::ValueSeqSeq rows(3);
    rows.length(2);
    rows[0] = values(integer(21), str("Carl"));
    rows[1] = values(integer(22), str("Dora"));
    ObjSrv::BooleanSeq update(2);
    update.length(2);
    update[0] = update[1] = 0;
    // The call itself delivers nothing to compare; success shows in the absence of an exception
    // and in the reports.
    work->AddNewObjectsEx("Order", names({"Number", "Customer"}), rows, update, progress, itsEnv);
    server().Sync();
    // Counts are totals, not increments: 3, then 6, then 9. Collecting after every call keeps the
    // reports in a known order, so they can be checked by index.
    receive(reports, 3);
    work->AddNewLinksEx(names({""}), "Order", "OrderLines", "Product", names({""}), 0, progress, itsEnv);
    server().Sync();
    receive(reports, 6);
    work->ASYNCCommit(0, 3, progress, itsEnv);
    server().Sync();
    receive(reports, 9);
    ASSERT_FALSE(itsEnv);

    ASSERT_EQ(reports.size(), 9u) << ::testing::PrintToString(reports);
    EXPECT_EQ(reports[0], "0 Batch started 0 0 0");
    // The last number is 2, the count of rows sent.
    EXPECT_EQ(reports[2], "100 Batch finished 1 0 2");
    EXPECT_EQ(reports[6], "0 Commit started 0 0 0");
    EXPECT_EQ(reports[7], "50 Commit in progress 0 0 0");
    // The finished flag is 1 in the closing report, while the two before it carry 0.
    EXPECT_EQ(reports[8], "100 Commit finished 1 0 0");
    // Here the progress reference is logged as ref and the second argument as 3, where the earlier
    // commit without one was logged with 0 and nil.
    EXPECT_TRUE(waitForLog("Transaction.ASYNCCommit(false, 3, ref)"));
}

// ------------------------------------------------------------------ stub behaviours

TEST_F(RoundTrip, UndeliveredRequestsAreSentOnceMore) {
    openSession();
    // Counts exact entries in the current log. No waiting is needed for calls that have a reply,
    // and faulted attempts are counted too, because the server logs them.
    const auto count = [&](const std::string& prmCall) {
        const std::vector<std::string> calls = log();
        return std::count(calls.begin(), calls.end(), prmCall);
    };
    // Completion NO with minor 10601: one more attempt, whose reply counts.
    ASSERT_TRUE(server().Control("fault Rollback system COMM_FAILURE 10601 no times 1").ok);
    EXPECT_EQ(itsRoot->Rollback(itsEnv), 0);
    EXPECT_FALSE(itsEnv);
    // One entry for the attempt that failed and one for the repeat.
    EXPECT_EQ(count("Transaction.Rollback()"), 2);

    // Two in a row: the call ends with the second failure; never a third attempt.
    server().ClearLog();
    ASSERT_TRUE(server().Control("fault Rollback system COMM_FAILURE 10601 no times 2").ok);
    // 0 is returned after a failure as well as after a success, so the environment alone tells the
    // two apart.
    EXPECT_EQ(itsRoot->Rollback(itsEnv), 0);
    ASSERT_TRUE(itsEnv);
    // The environment still owns the exception. The pointer may be used only until
    // exception_free() below.
    const CORBA::SystemException* failure = CORBA::SystemException::_narrow(itsEnv.exception());
    ASSERT_NE(failure, nullptr);
    EXPECT_STREQ(itsEnv.exception_id(), "CORBA::StExcep::COMM_FAILURE");
    EXPECT_EQ(failure->minor(), 10601u);
    // Two faults were armed and two attempts made, so the caller sees the second one.
    EXPECT_EQ(count("Transaction.Rollback()"), 2);
    itsEnv.exception_free();

    // A request that may have been carried out is not repeated, nor is another minor code.
    for (const char* fault :
         {"fault Rollback system COMM_FAILURE 10601 maybe", "fault Rollback system COMM_FAILURE 7 no"}) {
        SCOPED_TRACE(fault);
        // Cleared on every pass, so that the count of 1 refers to this fault alone.
        server().ClearLog();
        ASSERT_TRUE(server().Control(fault).ok);
        EXPECT_EQ(itsRoot->Rollback(itsEnv), 0);
        EXPECT_TRUE(itsEnv);
        EXPECT_EQ(count("Transaction.Rollback()"), 1);
        // Needed before the next pass, whose check of the environment would otherwise succeed
        // because of this exception.
        itsEnv.exception_free();
    }

    // A retried setter sends its value again.
    ObjSrv::SignalInstance_var signal;
    ASSERT_EQ(itsSession->InstanciateSignal("LowStock", values(integer(1)), nullptr, 10, signal.out(), itsEnv), 0);
    // Comes after the signal is created, leaving the log with nothing but the setter calls and
    // what follows them.
    server().ClearLog();
    ASSERT_TRUE(server().Control("fault _set_timeInterval system COMM_FAILURE 10601 no times 1").ok);
    signal->timeInterval(77, itsEnv);
    EXPECT_FALSE(itsEnv);
    // Both entries show 77, so the repeated request was built with its argument and not sent
    // empty.
    EXPECT_EQ(count("SignalInstance._set_timeInterval(77)"), 2);
    // A separate read confirms that the value took effect.
    EXPECT_EQ(signal->timeInterval(itsEnv), 77);

    // A dropped connection is a failure of its own; the next call gets a new connection.
    server().ClearLog();
    ASSERT_TRUE(server().Control("fault Rollback drop").ok);
    EXPECT_EQ(itsRoot->Rollback(itsEnv), 0);
    ASSERT_TRUE(itsEnv);
    EXPECT_STREQ(itsEnv.exception_id(), "CORBA::StExcep::COMM_FAILURE");
    // Dropping the connection raises the same class of exception, but without the minor code that
    // makes the stub repeat a request.
    EXPECT_NE(CORBA::SystemException::_narrow(itsEnv.exception())->minor(), 10601u);
    itsEnv.exception_free();
    // No step reconnects explicitly: the same proxy is used again and must work. The fault named
    // no number of times and has been used up by the first call.
    EXPECT_EQ(itsRoot->Rollback(itsEnv), 0);
    EXPECT_FALSE(itsEnv);
}

TEST_F(RoundTrip, ServerExceptionsAndSystemExceptionsReachTheCaller) {
    openSession();
    // TCException: decoded with its three members; out-values untouched.
    ASSERT_TRUE(server().Control("fault Commit tcexception 7 \"no commit\" \"locked by admin\"").ok);
    // A made-up address that is compared but not dereferenced. Starting from null would not show
    // whether the stub had left the pointer alone or set it to null.
    ObjSrv::ErrorMessageSeq* const untouched = reinterpret_cast<ObjSrv::ErrorMessageSeq*>(0x10);
    ObjSrv::ErrorMessageSeq* errors = untouched;
    EXPECT_EQ(itsRoot->Commit(0, errors, itsEnv), 0);
    EXPECT_EQ(errors, untouched);
    // Borrowed from the environment; its members must be read before exception_free().
    ObjSrv::TCException* raised = ObjSrv::TCException::_narrow(itsEnv.exception());
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(raised->code, 7);
    EXPECT_STREQ(raised->message, "no commit");
    EXPECT_STREQ(raised->detail, "locked by admin");
    itsEnv.exception_free();

    // Through the default environment the exception is thrown when the stub returns.
    ASSERT_TRUE(server().Control("fault CreateCursor tcexception -3 \"bad\" \"cursor\"").ok);
    // 99 is checked after the exception to show that the count was not written.
    CORBA::ULong count = 99;
    ObjSrv::Cursor* cursor = nullptr;
    ObjSrv::CursorDefinition definition;
    definition.order.indexOrder(ObjSrv::CursorIndexOrder());
    try {
        // Without an environment argument the stub uses the default one, which turns the same kind
        // of fault into a C++ exception.
        itsRoot->CreateCursor(nullptr, definition, count, cursor);
        // Reached only if the stub returned normally, which would otherwise pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const ObjSrv::TCException& prmRaised) {
        EXPECT_EQ(prmRaised.code, -3);
        EXPECT_STREQ(prmRaised.message, "bad");
        EXPECT_STREQ(prmRaised.detail, "cursor");
    }
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(cursor, nullptr);
    // Throwing must also leave the default environment empty, or later calls through it would be
    // affected.
    EXPECT_FALSE(CORBA::IT_chooseDefaultEnv());

    // A system exception keeps its class and minor code.
    ASSERT_TRUE(server().Control("fault GetTablesHier system NO_PERMISSION 33 yes").ok);
    ObjSrv::StringSeq* hierarchy = nullptr;
    EXPECT_EQ(itsSession->GetTablesHier(hierarchy, itsEnv), 0);
    EXPECT_EQ(hierarchy, nullptr);
    ASSERT_TRUE(itsEnv);
    EXPECT_STREQ(itsEnv.exception_id(), "CORBA::StExcep::NO_PERMISSION");
    EXPECT_EQ(CORBA::SystemException::_narrow(itsEnv.exception())->minor(), 33u);
    // The last word of the fault sets the completion status, so yes must come back as
    // COMPLETED_YES next to minor code 33.
    EXPECT_EQ(CORBA::SystemException::_narrow(itsEnv.exception())->completed(), CORBA::COMPLETED_YES);
    itsEnv.exception_free();
    ASSERT_TRUE(server().Control("fault GetTablesHier system TRANSIENT 5").ok);
    try {
        // The same operation through the default environment: the exception is thrown as its own
        // class, so it can be caught as TRANSIENT.
        itsSession->GetTablesHier(hierarchy);
        ADD_FAILURE() << "no exception";
    } catch (const CORBA::TRANSIENT& prmFailure) {
        EXPECT_EQ(prmFailure.minor(), 5u);
    }

    // An operation without a raises clause: the server's ORB turns the exception into UNKNOWN;
    // the out-values stay as they were.
    ASSERT_TRUE(server().Control("fault GetServiceAccess tcexception 1 \"x\" \"y\"").ok);
    // 9 is neither true nor false, so any write by the stub would show.
    CORBA::Boolean first = 9, second = 9;
    EXPECT_EQ(itsSession->GetServiceAccess("LongJob", first, second, itsEnv), 0);
    EXPECT_EQ(first, 9);
    EXPECT_EQ(second, 9);
    ASSERT_TRUE(itsEnv);
    // The narrowing must fail, because the caller no longer gets the server's own exception type
    // and its members are lost.
    EXPECT_EQ(ObjSrv::TCException::_narrow(itsEnv.exception()), nullptr);
    EXPECT_STREQ(itsEnv.exception_id(), "CORBA::StExcep::UNKNOWN");
    itsEnv.exception_free();

    // A oneway operation never hears of the server's exception.
    ASSERT_TRUE(server().Control("fault PostMessage tcexception 1 \"x\" \"y\"").ok);
    itsSession->PostMessage("", 5001, values(str("a")), itsEnv);
    // The call returns without waiting for an answer, so there is nothing through which the
    // failure could come back.
    EXPECT_FALSE(itsEnv);

    // A value without its member is refused before anything is sent.
    server().ClearLog();
    ObjSrv::TObject_var object;
    // Gives SetFieldValue a valid object to work on, so that the value is the one thing wrong with
    // the next call.
    ASSERT_EQ(itsRoot->AddNewObject("Supplier", names({"Name"}), values(str("Stark")), 0, object.out(), itsEnv), 0);
    // A default-built Value has no member selected. The stub reports this as MARSHAL through the
    // environment and returns 0.
    EXPECT_EQ(object->SetFieldValue("Country", ObjSrv::Value(), itsEnv), 0);
    ASSERT_TRUE(itsEnv);
    EXPECT_STREQ(itsEnv.exception_id(), "CORBA::StExcep::MARSHAL");
    itsEnv.exception_free();
    const std::vector<std::string> calls = log();
    // Matches on the start of the entry, so a request would be found whatever arguments it was
    // logged with. The log was cleared before the object was added, and that call is expected in
    // it.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& prmCall) { return prmCall.rfind("TObject.SetFieldValue", 0) == 0; }),
              0);
}

}  // namespace
