// The QA exports against the reference server: the schema as tab-joined texts and
// as attributes found by name, and a commit's errors read by index.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "APIEvents.h"
#include "APIResultCodes.h"
#include "ConditionTexts.h"
#include "RavikAPI.h"
#include "TCDateTime.h"
#include "TestServerProcess.h"

namespace {

using rk::testing::TestServerProcess;

// Each test gets its own reference server process, a connection, an admin session and that
// session's root transaction, opened in this order because each handle is made from the one
// before. The tests call the QA exports on these handles and compare the results with fixed
// values, with the RK function for the same data, or with the server's request log. Tests that
// change data work in a transaction started from the root and roll it back. Those that check what
// was sent clear the log just before the call, since Logged and LastStart read the whole log.
class QAWrappersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping or failing an assertion here keeps the test body from running, but TearDown
        // still runs, so it must cope with handles that were never set.
        if (!TestServerProcess::Available()) GTEST_SKIP() << "reference server not built";
        ASSERT_TRUE(itsServer.Start()) << itsServer.Error();
        SetGlobalEventCallback([](RKEvent*, intptr_t) {}, 0);
        itsServerHdl = QAConnectServer(itsServer.Host().c_str(), itsServer.Name().c_str());
        ASSERT_NE(itsServerHdl, 0u);
        itsSession = QACreateSession(itsServerHdl, "admin", "secret", "Demo", "");
        ASSERT_NE(itsSession, 0u);
        itsRoot = QAGetRootTrn(itsSession);
        ASSERT_NE(itsRoot, 0u);
    }
    void TearDown() override {
        // Zero means SetUp ended before the connection was made. The session and its transactions
        // are not released here one by one.
        if (itsServerHdl != 0) QADisconnectServer(itsServerHdl);
        // Cleared only after the disconnect, so an event raised while disconnecting still finds
        // the callback.
        SetGlobalEventCallback(nullptr, 0);
    }

    // How many lines of the server's request log hold prmText.
    size_t Logged(const std::string& prmText) {
        // Counts lines, not occurrences: a line that holds the text twice adds one.
        size_t count = 0;
        for (const std::string& line : itsServer.Log()) count += line.find(prmText) != std::string::npos ? 1 : 0;
        return count;
    }
    // The server's log line of the last service start.
    std::string LastStart() {
        // Each match overwrites the one before, so the last wins. The result is empty when no
        // start was logged.
        std::string last;
        for (const std::string& line : itsServer.Log())
            if (line.find("Service.Start") != std::string::npos) last = line;
        return last;
    }

    // Destroyed with the fixture, after TearDown, so the disconnect still has its server object.
    TestServerProcess itsServer;
    RKSERVER_HDL itsServerHdl = 0;
    RKSESSION_HDL itsSession = 0;
    RKTRN_HDL itsRoot = 0;
};

TEST_F(QAWrappersTest, SchemaListsAsTabJoinedTexts) {
    EXPECT_STREQ(QAGetAvailableDatabases(itsServerHdl), "Demo\tArchive");
    EXPECT_STREQ(QAGetTableNames(itsSession), "Item\tProduct\tSupplier\tOrder\tSpecialProduct");
    EXPECT_STREQ(QAGetFields(itsSession, "Supplier"), "Name\tCountry\tRating");
    EXPECT_STREQ(QAGetIndexFields(itsSession, "Product", "ByPrice", 0), "Price\tName");
    // Only the direct descendant is listed: SpecialProduct derives from Product and so from Item
    // as well, yet it does not appear.
    EXPECT_STREQ(QAGetDescendents(itsSession, "Item"), "Product");
    EXPECT_STREQ(QAGetDescendents(itsSession, "Supplier"), "");
    // An unknown table gives the same empty text as a table without descendants, not a null
    // pointer.
    EXPECT_STREQ(QAGetFields(itsSession, "NoSuchTable"), "");
    // The joined text is the array of the RK function, name by name.
    int32_t count = 0;
    const char** namesP = RKGetGlobalIndexes(itsSession, "Order", &count);
    std::string joined;
    // The tab goes in front of every name but the first, which is recognised by the text still
    // being empty. No indexes at all gives an empty text on both sides.
    for (int32_t i = 0; i < count; ++i) joined += (joined.empty() ? "" : "\t") + std::string(namesP[i]);
    EXPECT_EQ(QAGetGlobalIndexes(itsSession, "Order"), joined);
}

TEST_F(QAWrappersTest, FieldAttributesFoundByNameIgnoringCase) {
    // For a field that exists, an empty referenced table means it refers to none and a value list
    // of -1 means it has none. A field that is not found gives null and 0 instead, so the two
    // cases must not be merged.
    struct Row {
        const char* table;
        const char* field;
        RKValueType type;
        int required;
        int nnLink;
        const char* referenced;
        int32_t valueList;
    };
    const std::vector<Row> rows = {
        {"Item", "Name", RK_TYPE_STRING, 1, 0, "", -1},
        {"Item", "nAME", RK_TYPE_STRING, 1, 0, "", -1},
        {"ITEM", "name", RK_TYPE_STRING, 1, 0, "", -1},
        {"Item", "Created", RK_TYPE_DATETIME, 0, 0, "", -1},
        {"Product", "category", RK_TYPE_ENUM, 0, 0, "", 1},
        {"Product", "SUPPLIER", RK_TYPE_FOREIGN_KEY, 0, 0, "Supplier", -1},
        {"Product", "Price", RK_TYPE_DOUBLE, 0, 0, "", -1},
        {"Product", "Shelf", RK_TYPE_DURATION, 0, 0, "", -1},
        {"Supplier", "Rating", RK_TYPE_ENUM, 0, 0, "", 2},
        {"Order", "productref", RK_TYPE_RECORD_ID, 0, 0, "Product", -1},
        {"Order", "Number", RK_TYPE_INTEGER, 1, 0, "", -1},
    };
    for (const Row& row : rows) {
        const std::string what = std::string(row.table) + "." + row.field;
        EXPECT_EQ(QAGetFieldType(itsSession, row.table, row.field), row.type) << what;
        EXPECT_EQ(QAIsFieldRequired(itsSession, row.table, row.field), row.required) << what;
        EXPECT_EQ(QAIsFieldNNLink(itsSession, row.table, row.field), row.nnLink) << what;
        const char* referencedP = QAGetIndexFieldReferencedTable(itsSession, row.table, row.field);
        // Null is the answer for an unknown field, so this separates a failed lookup from a field
        // without a reference.
        ASSERT_NE(referencedP, nullptr) << what;
        EXPECT_STREQ(referencedP, row.referenced) << what;
        EXPECT_EQ(QAGetEnumFieldValueListID(itsSession, row.table, row.field), row.valueList) << what;
    }
    // The access modes differ from the default where the schema says so.
    EXPECT_NE(QAGetFieldRootAccess(itsSession, "Item", "code"), QAGetFieldRootAccess(itsSession, "Item", "Name"));
    EXPECT_NE(QAGetFieldVersionAccess(itsSession, "Item", "CREATED"),
              QAGetFieldVersionAccess(itsSession, "Item", "Name"));

    // A field or table that does not exist gives the documented values.
    for (const auto& [table, field] : std::vector<std::pair<const char*, const char*>>{
             {"Item", "Nam"}, {"Item", "Names"}, {"Item", ""}, {"Item", nullptr}, {"NoSuchTable", "Name"}}) {
        // "Nam" and "Names" are one letter short of and one letter beyond a real field. A
        // comparison that stopped at the shorter length would take either for "Name". The empty
        // and the null name must come out as not found too.
        EXPECT_EQ(QAGetFieldType(itsSession, table, field), 0);
        EXPECT_EQ(QAIsFieldRequired(itsSession, table, field), 0);
        // The access modes fall back to 1, while type, required, link and value list fall back to
        // 0.
        EXPECT_EQ(QAGetFieldRootAccess(itsSession, table, field), 1);
        EXPECT_EQ(QAGetFieldVersionAccess(itsSession, table, field), 1);
        EXPECT_EQ(QAIsFieldNNLink(itsSession, table, field), 0);
        EXPECT_EQ(QAGetIndexFieldReferencedTable(itsSession, table, field), nullptr);
        EXPECT_EQ(QAGetEnumFieldValueListID(itsSession, table, field), 0);
    }
}

TEST_F(QAWrappersTest, CommitErrorsReadByIndex) {
    const RKTRN_HDL trn = QAStartTransaction(itsRoot, 0, "qa-errors");
    ASSERT_NE(trn, 0u);
    // -2 stands for an index without an error record, here because nothing has been committed yet.
    EXPECT_EQ(QAGetLastErrorCode(trn, 0), -2);
    // Sets the server's answer to the commit: result 1038 with two records, warning 100 with two
    // arguments, then error 200. The commit returns the 1038, and indexes 0 and 1 give 100 and 200
    // in that order.
    ASSERT_TRUE(itsServer.Control("commit result 1038 warning 100 warned arg a arg b error 200 \"went wrong\"").ok);
    EXPECT_EQ(QACommit(trn, 1), 1038);
    ASSERT_EQ(QAGetLastErrorsCount(trn), 2);
    EXPECT_EQ(QAGetLastErrorCode(trn, 0), 100);
    EXPECT_EQ(QAGetLastErrorCode(trn, 1), 200);
    // With two records the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(QAGetLastErrorCode(trn, 2), -2);
    // The texts are those RKGetErrorText gives for the same records.
    int32_t count = 0;
    const RKErrorInfo* errorsP = RKGetLastErrors(trn, &count);
    ASSERT_EQ(count, 2);
    // Kept as a string of its own, so the comparison does not depend on what the next call does
    // with the returned text.
    const std::string expected = RKGetErrorText(trn, &errorsP[1], "en", 0);
    const char* textP = QAGetLastErrorsText(trn, 1, "en", 0);
    ASSERT_NE(textP, nullptr);
    EXPECT_EQ(textP, expected);
    EXPECT_EQ(QAGetLastErrorsText(trn, 2, "en", 0), nullptr);
    QARollback(trn);
    // The rollback takes the error records with it, and asking for the count on the handle
    // afterwards gives 0.
    EXPECT_EQ(QAGetLastErrorsCount(trn), 0);
}

TEST_F(QAWrappersTest, ForwardsReachTheServer) {
    EXPECT_EQ(QAGetClassID(itsSession, "Product"), 101);
    EXPECT_STREQ(QAGetBaseClass(itsSession, "SpecialProduct"), "Product");
    EXPECT_EQ(QAIsDescendentOf(itsSession, "SpecialProduct", "Item"), 1);
    EXPECT_STREQ(QAGetValueListText(itsServerHdl, 1, 2, "fr"), "Nourriture");
    EXPECT_EQ(QAGetSessionServer(itsSession), itsServerHdl);
    const RKTRN_HDL trn = QAStartTransaction(itsRoot, 0, "qa-named");
    ASSERT_NE(trn, 0u);
    EXPECT_STREQ(QAGetTransactionName(trn), "qa-named");
    // The search by name gives back the very handle the start returned, not a second one for the
    // same transaction.
    EXPECT_EQ(QAFindTransaction(itsSession, "qa-named"), trn);
    EXPECT_NE(std::string(QAGetAvailableTransactions(itsServerHdl, "Demo", 0)).find("qa-named"), std::string::npos);
    EXPECT_EQ(QAReleaseTransaction(trn), 0);
    EXPECT_EQ(QAReleaseSession(itsSession), 0);
    // The session handle is dead from here on and yields no root. The server handle is still
    // connected, and TearDown disconnects it.
    EXPECT_EQ(QAGetRootTrn(itsSession), 0u);
}

TEST_F(QAWrappersTest, ServicesAndTheirArgumentsByName) {
    EXPECT_STREQ(QAGetAvailableServiceNames(itsServerHdl), "RecountStock\tLongJob\tMaintenance\tTimedJob\tEcho");
    EXPECT_EQ(QACreateServiceInstance(itsRoot, "Nope"), nullptr);
    RKSERVICE_HDLS* recount = QACreateServiceInstance(itsRoot, "RecountStock");
    ASSERT_NE(recount, nullptr);
    // The order of the names is the order of the argument positions, in which the later tests
    // expect the values to go out.
    EXPECT_STREQ(QAGetServiceArgsDesc(recount), "Table\tMinStock\tIds");
    EXPECT_EQ(QAGetServiceArgType(recount, "ids"), RK_TYPE_ID_LIST);
    EXPECT_EQ(QAGetServiceArgType(recount, "TABLE"), RK_TYPE_STRING);
    EXPECT_EQ(QAIsServiceArgMandatory(recount, "table"), 1);
    EXPECT_EQ(QAIsServiceArgMandatory(recount, "MinStock"), 0);
    // A beginning of a name is no match. An unmatched or null name gives 0, which for the
    // mandatory check looks the same as an optional argument.
    EXPECT_EQ(QAGetServiceArgType(recount, "Tabl"), 0);
    EXPECT_EQ(QAIsServiceArgMandatory(recount, nullptr), 0);
    EXPECT_EQ(QAReleaseService(recount), 0);
    // After the release the same handle gives an empty description and type 0, as if the service
    // had no arguments.
    EXPECT_STREQ(QAGetServiceArgsDesc(recount), "");
    EXPECT_EQ(QAGetServiceArgType(recount, "Table"), 0);
}

// Echo returns its argument number Which; its arguments stand at the positions of
// the value types (RecId 1 ... FkId 11), Ids at 12.
TEST_F(QAWrappersTest, StagedArgumentsGoOutAtTheirPositionsAndComeBackByType) {
    // One round trip: stage puts a value under argument, which is the position Echo is asked to
    // return, and check reads the result. The names are spelled in varying case because the lookup
    // ignores it.
    struct Row {
        const char* argument;
        int32_t which;
        std::function<void(RKSERVICE_HDLS*, const char*)> stage;
        std::function<void(RKSERVICE_HDLS*)> check;
    };
    const std::vector<Row> rows = {
        {"recid", 1, [](RKSERVICE_HDLS* s, const char* a) { QASetStartArgumentAsRECID(s, a, 17); },
         [](RKSERVICE_HDLS* s) {
             EXPECT_EQ(QAGetServiceReturnValueAsRECID(s), 17);
             // The value is not converted for a getter of another type. Such a getter gives its
             // own empty value: 0 for numbers, -1 for a record ID and null for text.
             EXPECT_EQ(QAGetServiceReturnValueAsInt(s), 0);
         }},
        {"INT", 3, [](RKSERVICE_HDLS* s, const char* a) { QASetStartArgumentAsInt(s, a, -42); },
         [](RKSERVICE_HDLS* s) {
             EXPECT_EQ(QAGetServiceReturnValueAsInt(s), -42);
             EXPECT_EQ(QAGetServiceReturnValueAsLong(s), 0);
             EXPECT_EQ(QAGetServiceReturnValueAsRECID(s), -1);
         }},
        {"Duration", 4, [](RKSERVICE_HDLS* s, const char* a) { QASetStartArgumentAsDuration(s, a, 3600); },
         [](RKSERVICE_HDLS* s) {
             EXPECT_EQ(QAGetServiceReturnValueAsDuration(s), 3600);
             EXPECT_EQ(QAGetServiceReturnValueAsDateTime(s), 0);
         }},
        {"double", 5,
         [](RKSERVICE_HDLS* s, const char* a) { QASetStartArgumentAsDouble(s, a, -1.2345678901234567e-300); },
         [](RKSERVICE_HDLS* s) {
             // Seventeen significant digits identify one double exactly, so plain equality shows
             // that no precision is lost on the way to the server and back.
             EXPECT_EQ(QAGetServiceReturnValueAsDouble(s), -1.2345678901234567e-300);
             EXPECT_EQ(QAGetServiceReturnValueAsString(s), nullptr);
         }},
        {"DateTime", 6, [](RKSERVICE_HDLS* s, const char* a) { QASetStartArgumentAsDateTime(s, a, 1700000000); },
         [](RKSERVICE_HDLS* s) {
             EXPECT_EQ(QAGetServiceReturnValueAsDateTime(s), 1700000000);
             EXPECT_EQ(QAGetServiceReturnValueAsDuration(s), 0);
         }},
        {"long", 8, [](RKSERVICE_HDLS* s, const char* a) { QASetStartArgumentAsLong(s, a, 7); },
         [](RKSERVICE_HDLS* s) {
             EXPECT_EQ(QAGetServiceReturnValueAsLong(s), 7);
             EXPECT_EQ(QAGetServiceReturnValueAsInt(s), 0);
         }},
        // Staging again replaces the value; the text is a copy.
        {"String", 9,
         [](RKSERVICE_HDLS* s, const char* a) {
             std::string text = "first";
             QASetStartArgumentAsString(s, a, text.c_str());
             text = "second";
             QASetStartArgumentAsString(s, a, text.c_str());
             // Changed after the last staging, and gone altogether before the service starts, so a
             // setter that kept the pointer could not return "second".
             text = "overwritten";
         },
         [](RKSERVICE_HDLS* s) {
             EXPECT_STREQ(QAGetServiceReturnValueAsString(s), "second");
             EXPECT_EQ(QAGetServiceReturnValueAsDouble(s), 0.0);
         }},
        // NULL goes out as a foreign key -1, which reads as a record ID.
        {"fkid", 11, [](RKSERVICE_HDLS* s, const char* a) { QASetStartArgumentAsNULL(s, a); },
         [](RKSERVICE_HDLS* s) { EXPECT_EQ(QAGetServiceReturnValueAsRECID(s), -1); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.argument);
        // A new instance for each row, so that nothing staged for the row before can take part.
        RKSERVICE_HDLS* echo = QACreateServiceInstance(itsRoot, "Echo");
        ASSERT_NE(echo, nullptr);
        // Staged out of order: they go out by position.
        row.stage(echo, row.argument);
        // Staged as 0 first and then again under another spelling. Both must reach the same
        // argument, with the later value replacing the 0.
        QASetStartArgumentAsInt(echo, "which", 0);
        QASetStartArgumentAsInt(echo, "Which", row.which);
        // The index is the argument's position. Entry 0 only fills the place, as the loop below
        // stops at 1, and the highest entry read is 10, for the row whose position is 11.
        static const char* const kBefore[] = {"",         "RecId", "Bool", "Int",    "Duration", "Double",
                                              "DateTime", "ULong", "Long", "String", "Enum"};
        // Fills every position before the tested one, from the highest down. For Duration at 4 it
        // stages Int as 3, Bool as 2 and RecId as 1, while for RecId at 1 it stages nothing. The
        // values are never 0, which keeps the log check below unambiguous.
        for (int32_t k = row.which - 1; k >= 1; --k) QASetStartArgumentAsInt(echo, kBefore[k], k);
        itsServer.ClearLog();
        ASSERT_EQ(QAStartService(echo), 0);
        const std::string start = LastStart();
        // Only the first staging of "which" used 0, so finding it in the request would mean that
        // it was sent beside or instead of its replacement.
        EXPECT_EQ(start.find("int:0,"), std::string::npos) << start;
        row.check(echo);
        EXPECT_EQ(QAReleaseService(echo), 0);
    }
}

TEST_F(QAWrappersTest, ListArgumentsCollectRecordIdsAndStartsForgetWhatWasStaged) {
    RKSERVICE_HDLS* recount = QACreateServiceInstance(itsRoot, "RecountStock");
    ASSERT_NE(recount, nullptr);
    QASetStartArgumentAsString(recount, "Table", "Product");
    QASetStartArgumentAsInt(recount, "MinStock", 0);
    // For a list argument each call adds an element, where for a plain argument it would replace
    // the value. The IDs keep the order of the calls.
    for (int32_t id = 1; id <= 12; ++id) QASetStartArgumentAsRECID(recount, "IDS", id);
    // Values that are no record IDs do not join the list.
    QASetStartArgumentAsString(recount, "Ids", "not an id");
    QASetStartArgumentAsDouble(recount, "Ids", 2.5);
    QASetStartArgumentAsNULL(recount, "Ids");
    // Unknown names and handles stage nothing.
    QASetStartArgumentAsInt(recount, "NoSuchArgument", 1);
    // A handle that no create call returned. The call has to ignore it and leave the values staged
    // for recount as they are.
    QASetStartArgumentAsInt(reinterpret_cast<RKSERVICE_HDLS*>(0x7ffff8), "Table", 1);
    itsServer.ClearLog();
    ASSERT_EQ(QAStartService(recount), 0);
    // The text runs up to the closing bracket, so it also shows that the string, the 2.5 and the
    // NULL added nothing after 12 and that the unknown argument was not sent.
    EXPECT_NE(LastStart().find("int:0, ids(1 2 3 4 5 6 7 8 9 10 11 12)]"), std::string::npos) << LastStart();
    RKSERVICE_HDLS* echo = recount;
    // The entry is gone: the next start goes without arguments.
    itsServer.ClearLog();
    // The result is left unchecked because only the request matters here: its argument list must
    // be empty.
    QAStartService(echo);
    EXPECT_NE(LastStart().find("Service.Start([])"), std::string::npos) << LastStart();

    // Also when the start fails.
    QASetStartArgumentAsString(echo, "Table", "Product");
    ASSERT_TRUE(itsServer.Control("fault Start tcexception 3 \"busy\" \"detail\"").ok);
    // The server's exception comes back as -5. The staged table name is dropped although the
    // service never ran, as the next start shows.
    EXPECT_EQ(QAStartService(echo), -5);
    // Without this, LastStart could return the line of an earlier start.
    itsServer.ClearLog();
    QAStartService(echo);
    EXPECT_NE(LastStart().find("Service.Start([])"), std::string::npos) << LastStart();

    // Values staged for a released service go with it; its handle stages and starts nothing.
    QASetStartArgumentAsString(echo, "Table", "left behind");
    QASetStartArgumentAsRECID(echo, "Ids", 7);
    EXPECT_EQ(QAReleaseService(echo), 0);
    QASetStartArgumentAsString(echo, "Table", "after release");
    itsServer.ClearLog();
    // -3 is the answer for a handle that is no longer known. The call ends in the library, so the
    // log holds no start at all.
    EXPECT_EQ(QAStartService(echo), -3);
    EXPECT_EQ(Logged("Service.Start"), 0u);
}

TEST_F(QAWrappersTest, ArgumentsLeftOutBetweenStagedOnesGoOutAsNoValue) {
    const RKTRN_HDL trn = QAStartTransaction(itsRoot, 0, "qa-gap");
    int32_t ids[2] = {};
    const char* const names[2] = {"Hammer", "Wrench"};
    for (int k = 0; k < 2; ++k) {
        const RKCONDITION_HDL byName = QAMakeNewStringCondition("Name", RK_OPR_EQUAL, names[k]);
        // Copied before the condition is released, because the returned text need not outlive it.
        const std::string text = QAGetConditionAsString(byName);
        RKReleaseCondition(byName);
        const RKOBJECT_HDL product = QAFindObject(trn, "Product", text.c_str());
        ASSERT_NE(product, 0u) << names[k];
        ids[k] = QAGetRecordID(product);
    }
    RKSERVICE_HDLS* recount = QACreateServiceInstance(itsRoot, "RecountStock");
    // Wrench is staged before Hammer, and the log must show the IDs in that order, so the list is
    // not sorted.
    QASetStartArgumentAsRECID(recount, "Ids", ids[1]);
    QASetStartArgumentAsRECID(recount, "Ids", ids[0]);
    // MinStock, which stands between Table and Ids, is never staged. It is optional, so the start
    // still succeeds, and Ids must not move up into its place.
    QASetStartArgumentAsString(recount, "Table", "Product");
    itsServer.ClearLog();
    ASSERT_EQ(QAStartService(recount), 0);
    EXPECT_NE(LastStart().find("ids(" + std::to_string(ids[1]) + " " + std::to_string(ids[0]) + ")"), std::string::npos)
        << LastStart();
    EXPECT_EQ(QAGetServiceReturnValueAsInt(recount), 40 + 15);
    // Only the list staged, before the mandatory text: refused by the server, nothing read
    // beyond what was staged.
    QASetStartArgumentAsRECID(recount, "Ids", ids[0]);
    // The start above forgot its staged values, the table name included, so this one carries
    // nothing but the list.
    EXPECT_NE(QAStartService(recount), 0);
    QAReleaseService(recount);
    QARollback(trn);
}

// Every typed setter against a field of every value type, and every getter on what
// came back: the setter sends what RKSetValue sends for a record of its type, and
// each getter gives the raw bits of what RKGetValue reads.
TEST_F(QAWrappersTest, TypedSettersAndGettersAgainstEveryValueType) {
    const RKTRN_HDL trn = QAStartTransaction(itsRoot, 0, "qa-values");
    ASSERT_NE(trn, 0u);
    // The record and the call inside set must carry the same type and value, since the test
    // compares their effects. A change to one needs the same change to the other.
    struct Setter {
        const char* name;
        RecordField record;
        std::function<int(RKOBJECT_HDL, const char*)> set;
    };
    // Integers, longs, foreign keys, date-times and durations all travel in longVal, so one helper
    // builds the records for all of them and only the type tag differs.
    auto word = [](RKValueType prmType, int32_t prmValue) {
        RecordField field{};
        field.valueType = prmType;
        field.value.longVal = prmValue;
        return field;
    };
    RecordField text{};
    text.valueType = RK_TYPE_STRING;
    text.value.stringVal = "Chisel";
    RecordField real{};
    real.valueType = RK_TYPE_DOUBLE;
    real.value.doubleVal = -1.2345678901234567e-300;
    const std::vector<Setter> setters = {
        {"string", text, [](RKOBJECT_HDL o, const char* f) { return QASetValueAsString(o, f, "Chisel"); }},
        {"int", word(RK_TYPE_INTEGER, 41), [](RKOBJECT_HDL o, const char* f) { return QASetValueAsInt(o, f, 41); }},
        {"long", word(RK_TYPE_LONG, 123), [](RKOBJECT_HDL o, const char* f) { return QASetValueAsLong(o, f, 123); }},
        {"double", real,
         [](RKOBJECT_HDL o, const char* f) { return QASetValueAsDouble(o, f, -1.2345678901234567e-300); }},
        {"fkid", word(RK_TYPE_FOREIGN_KEY, 2), [](RKOBJECT_HDL o, const char* f) { return QASetValueAsFkId(o, f, 2); }},
        {"date-time", word(RK_TYPE_DATETIME, 1000000000),
         [](RKOBJECT_HDL o, const char* f) { return QASetValueAsDateTime(o, f, 1000000000); }},
        {"duration", word(RK_TYPE_DURATION, 7200),
         [](RKOBJECT_HDL o, const char* f) { return QASetValueAsDuration(o, f, 7200); }},
    };
    // One field of every value type the schema has.
    const std::vector<std::pair<const char*, const char*>> fields = {{"Order", "Customer"},   {"Product", "Stock"},
                                                                     {"Product", "Price"},    {"Product", "Category"},
                                                                     {"Product", "Weight"},   {"Product", "Shelf"},
                                                                     {"Product", "Serial"},   {"Product", "Barcode"},
                                                                     {"Product", "Supplier"}, {"Product", "Created"},
                                                                     {"Product", "Active"},   {"Order", "ProductRef"}};
    // New records are made with a unique key of their own first.
    int32_t made = 0;
    // Each call raises the shared counter, so the two objects of one comparison never have the
    // same key. The first call gives the name "qa-1", or the number 1001 if the table is Order.
    auto newObject = [&](const char* prmTableP) {
        const RKOBJECT_HDL object = QAGetNewObject(trn, prmTableP);
        const std::string name = "qa-" + std::to_string(++made);
        RecordFieldEx key{};
        if (std::string(prmTableP) == "Order") {
            std::strcpy(key.fieldName, "Number");
            key.valueType = RK_TYPE_INTEGER;
            key.value.longVal = 1000 + made;
        } else {
            std::strcpy(key.fieldName, "Name");
            key.valueType = RK_TYPE_STRING;
            // The record only points at the text, so name has to live until RKSetValues has
            // returned.
            key.value.stringVal = name.c_str();
        }
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and would not
        // compile in a lambda that returns a handle.
        EXPECT_EQ(RKSetValues(object, &key, 1), 0);
        return object;
    };
    for (const Setter& setter : setters) {
        for (const auto& [table, field] : fields) {
            SCOPED_TRACE(std::string(setter.name) + " into " + table + "." + field);
            const RKOBJECT_HDL viaQA = newObject(table);
            const RKOBJECT_HDL viaRK = newObject(table);
            ASSERT_NE(viaQA, 0u);
            // The statuses only have to agree. A field that refuses the type passes as well, as
            // long as both ways refuse it with the same code.
            EXPECT_EQ(setter.set(viaQA, field), RKSetValue(viaRK, field, &setter.record));
            RecordField qaValue{}, rkValue{};
            const int read = RKGetValue(viaQA, field, &qaValue);
            ASSERT_EQ(read, RKGetValue(viaRK, field, &rkValue));
            EXPECT_EQ(qaValue.valueType, rkValue.valueType);
            // Both reads failed with the same status, so there is no value left to compare.
            if (read != 0) continue;
            // The two objects may hold their texts at different addresses, so strings are compared
            // by content and everything else by its bytes.
            if (qaValue.valueType == RK_TYPE_STRING) {
                EXPECT_STREQ(qaValue.value.stringVal, rkValue.value.stringVal);
            } else {
                EXPECT_EQ(std::memcmp(&qaValue.value, &rkValue.value, sizeof qaValue.value), 0);
            }
            // The getters give the raw bits, whatever the type.
            for (auto getter : {QAGetValueAsInt, QAGetValueAsLong, QAGetValueAsDateTime, QAGetValueAsDuration,
                                QAGetValueAsFkId, QAGetValueAsRecId})
                EXPECT_EQ(getter(viaQA, field), qaValue.value.longVal);
            // The double getter is checked only where the field holds a double, since the expected
            // value comes from doubleVal.
            if (qaValue.valueType == RK_TYPE_DOUBLE || qaValue.valueType == RK_TYPE_DOUBLE2) {
                EXPECT_EQ(QAGetValueAsDouble(viaQA, field), qaValue.value.doubleVal);
            }
            EXPECT_EQ(QAReleaseObject(viaQA), 0);
            EXPECT_EQ(QAReleaseObject(viaRK), 0);
        }
    }
    QARollback(trn);
}

TEST_F(QAWrappersTest, ValuesAsText) {
    const RKTRN_HDL trn = QAStartTransaction(itsRoot, 0, "qa-text");
    const RKOBJECT_HDL product = QAGetNewObject(trn, "Product");
    ASSERT_EQ(QASetValueAsString(product, "Name", "Chisel"), 0);
    ASSERT_EQ(QASetValueAsInt(product, "Stock", -41), 0);
    ASSERT_EQ(QASetValueAsDouble(product, "Price", -1.2345678901234567e-300), 0);
    ASSERT_EQ(QASetValueAsDuration(product, "Shelf", 7200), 0);
    ASSERT_EQ(QASetValueAsDateTime(product, "Created", 1000000000), 0);
    EXPECT_STREQ(QAGetValueAsString(product, "Name"), "Chisel");
    EXPECT_STREQ(QAGetValueAsString(product, "Stock"), "-41");
    // The text carries 15 significant digits, so the ending 234567 is rounded to 2346. The full
    // value is available only through the double getter.
    EXPECT_STREQ(QAGetValueAsString(product, "Price"), "-1.23456789012346e-300");
    // A duration is given as its plain number, not as hours and minutes.
    EXPECT_STREQ(QAGetValueAsString(product, "Shelf"), "7200");
    EXPECT_EQ(std::string(QAGetValueAsString(product, "Created")), TCDateTime(1000000000).Format("%Y/%m/%d %H:%M:%S"));
    EXPECT_EQ(QAGetValueAsString(product, "NoSuchField"), nullptr);
    // A string read as a number gives the low word of its text pointer.
    RecordField name{};
    ASSERT_EQ(RKGetValue(product, "Name", &name), 0);
    // Holds only while both reads hand out the same address for the stored text.
    EXPECT_EQ(QAGetValueAsInt(product, "Name"), name.value.longVal);

    const RKOBJECT_HDL unknown = 0x7ffff8;
    EXPECT_EQ(QAGetValueAsString(unknown, "Name"), nullptr);
    EXPECT_EQ(QAGetValueAsInt(unknown, "Stock"), 0);
    // The ID getters fail with -1 and the other number getters with 0, so a caller cannot use one
    // test for both.
    EXPECT_EQ(QAGetValueAsFkId(unknown, "Supplier"), -1);
    EXPECT_EQ(QAGetValueAsRecId(unknown, "Supplier"), -1);
    EXPECT_EQ(QAGetValueAsDouble(unknown, "Price"), 0.0);
    EXPECT_EQ(QASetValueAsInt(unknown, "Stock", 1), -3);
    QARollback(trn);
}

TEST_F(QAWrappersTest, ObjectsFoundAndDestroyedByConditionText) {
    const RKTRN_HDL trn = QAStartTransaction(itsRoot, 0, "qa-find");
    const RKCONDITION_HDL byName = QAMakeNewStringCondition("Name", RK_OPR_EQUAL, "Hammer");
    const std::string text = QAGetConditionAsString(byName);
    RKReleaseCondition(byName);
    const RKOBJECT_HDL hammer = QAFindObject(trn, "Product", text.c_str());
    ASSERT_NE(hammer, 0u);
    EXPECT_STREQ(QAGetValueAsString(hammer, "Name"), "Hammer");
    EXPECT_STREQ(QAGetObjectTable(hammer), "Product");
    EXPECT_EQ(QAFindObject(trn, "Product", nullptr), 0u);
    EXPECT_EQ(QAFindObject(0x7ffff4, "Product", text.c_str()), 0u);
    // A null condition is refused with -6 and does not mean every object. An unknown transaction
    // gives -3 instead.
    EXPECT_EQ(QADestroyAll(trn, "Product", nullptr), -6);
    EXPECT_EQ(QADestroyAll(0x7ffff4, "Product", text.c_str()), -3);
    EXPECT_EQ(QADestroyAll(trn, "Product", text.c_str()), 0);
    // The deletion is visible inside its own transaction without a commit, and the rollback then
    // discards it.
    EXPECT_EQ(QAFindObject(trn, "Product", text.c_str()), 0u);
    QARollback(trn);
}

// A condition text with a part that is not understood reaches no server operation:
// QADestroyAll deletes nothing, QAFindObject finds nothing.
TEST_F(QAWrappersTest, ConditionTextsNotUnderstoodDeleteNothing) {
    const RKTRN_HDL trn = QAStartTransaction(itsRoot, 0, "qa-garbage");
    // Opens a new cursor for every count, so that deletions made in between show up. Here a null
    // condition is accepted, unlike in QADestroyAll.
    auto productCount = [&] {
        const RKCURSOR_HDL cursor = QACreateCursor(trn, "Product", nullptr, 0);
        const int32_t count = QAGetCount(cursor);
        QAReleaseCursor(cursor);
        return count;
    };
    const int32_t products = productCount();
    // With at least two products, the deletion at the end can be told from one that empties the
    // table.
    ASSERT_GT(products, 1);
    itsServer.ClearLog();
    // Holds back what is written to stderr during the loop. The capture has to be ended by the
    // matching call below, which discards the text.
    testing::internal::CaptureStderr();
    for (const auto& [text, fault] : rk::testing::MisreadConditionTexts()) {
        EXPECT_EQ(QADestroyAll(trn, "Product", text), APIResult::kUnknownSearchCondition) << text << ": " << fault;
        EXPECT_EQ(QAFindObject(trn, "Product", text), 0u) << text << ": " << fault;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Logged("DeleteAllObjects"), 0u);
    EXPECT_EQ(Logged("FindTObject"), 0u);
    EXPECT_EQ(productCount(), products);
    // A text read whole deletes what it names.
    EXPECT_EQ(QADestroyAll(trn, "Product", "Name = Hammer"), 0);
    // Exactly one product fewer: the condition was applied, and the refused texts before it left
    // no trace.
    EXPECT_EQ(productCount(), products - 1);
    QARollback(trn);
}

// The reference server refuses a text that is not a number for a number field; the
// status reaches the caller and the field keeps its value.
TEST_F(QAWrappersTest, ATextThatIsNoNumberIsRefusedByANumberField) {
    constexpr int kServerBadValue = 1007;  // the reference server's refusal of a value
    const RKTRN_HDL trn = QAStartTransaction(itsRoot, 0, "qa-not-a-number");
    const RKOBJECT_HDL hammer = QAFindObject(trn, "Product", "Name = Hammer");
    ASSERT_NE(hammer, 0u);
    // Read before the attempts, as the value that every refusal must leave in place.
    const double price = QAGetValueAsDouble(hammer, "Price");
    // A text without a number, a number followed by something else, and an empty text. "12.5x"
    // must not be stored as 12.5, nor the empty text as 0.
    for (const char* text : {"not a number", "12.5x", ""}) {
        EXPECT_EQ(QASetValueAsString(hammer, "Price", text), kServerBadValue) << text;
        EXPECT_EQ(QAGetValueAsDouble(hammer, "Price"), price) << text;
    }
    EXPECT_EQ(QASetValueAsString(hammer, "Stock", "many"), kServerBadValue);
    // The same setter with a well-formed number succeeds, so the refusals above depend on the
    // content and not on sending a string. 13.25 is exact in binary, so the equality below is too.
    EXPECT_EQ(QASetValueAsString(hammer, "Price", "13.25"), 0);
    EXPECT_EQ(QAGetValueAsDouble(hammer, "Price"), 13.25);
    QARollback(trn);
}

TEST_F(QAWrappersTest, CursorsOpenWithTheIdFieldOnly) {
    const RKTRN_HDL trn = QAStartTransaction(itsRoot, 0, "qa-cursor");
    itsServer.ClearLog();
    const RKCURSOR_HDL cursor = QACreateCursor(trn, "Supplier", nullptr, 0);
    ASSERT_NE(cursor, 0u);
    EXPECT_EQ(Logged("\"id\""), 1u);
    EXPECT_EQ(QAGetCount(cursor), 2);
    EXPECT_EQ(QAGotoFirst(cursor), 0);
    const int32_t first = QAGetCurrentRecordID(cursor);
    EXPECT_GT(first, 0);
    // Positions count from 0, while the record ID read above is greater than 0.
    EXPECT_EQ(QAGetCurrentRecordPos(cursor), 0);
    const RKOBJECT_HDL current = QAGetCurrentObjectPtr(cursor);
    ASSERT_NE(current, 0u);
    // The object handed out for the current row must be the same record whose ID the cursor
    // reports.
    EXPECT_EQ(QAGetRecordID(current), first);
    const RKCURSOR_HDL children = QACreateChildCursor(first, trn, "Supplies", "Product", 0);
    ASSERT_NE(children, 0u);
    EXPECT_EQ(QAGetCount(children), 2);
    EXPECT_EQ(QAReleaseCursor(children), 0);
    EXPECT_EQ(QAReleaseCursor(cursor), 0);
    // The handle is released by now. No fixed value is expected, only that the QA function returns
    // what the RK function does.
    EXPECT_EQ(QAGetCount(cursor), RKGetCount(cursor));
    QARollback(trn);
}

}  // namespace
