// The QA exports over the scripted object model: tab-joined lists, per-thread
// result texts, errors by index, typed conditions, unknown handles, and that the
// wrappers write no log lines of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "APICondition.h"
#include "APIResultCodes.h"
#include "ConditionTexts.h"
#include "ExportsTestSupport.h"
#include "RavikAPI.h"
#include "RecordFields.h"
#include "SessionFixture.h"

namespace {

using namespace rk::testing;

// Adds to the session fixture a typed view of its server, through which tests script the name
// list, and short access to the handles the exports take.
class QAExports : public SessionFixture {
protected:
    // The base set-up has to run first, because it creates the server and the root used here. A
    // failed fatal check in SetUp keeps the test body from running, so tests may use root without
    // testing it.
    void SetUp() override {
        SessionFixture::SetUp();
        ASSERT_TRUE(root);
        // Points to the same object as server, so a change made through it is what the exports
        // see. The cast relies on the fixture having connected to a FakeServer.
        fakeServer = TCPtr<FakeServer>(static_cast<FakeServer*>(server.Get()));
    }
    RKSERVER_HDL Server() const { return server->GetHandle(); }
    RKTRN_HDL Root() const { return root->GetHandle(); }

    TCPtr<FakeServer> fakeServer;
};

std::vector<TCString> Names(std::initializer_list<const char*> prmNames) {
    std::vector<TCString> names;
    for (const char* nameP : prmNames) names.emplace_back(nameP);
    return names;
}

TEST_F(QAExports, ListsAreJoinedWithSingleTabs) {
    struct Row {
        std::vector<TCString> names;
        const char* joined;
    };
    // The rows fit one rule: a tab goes in front of an entry when the text joined so far is not
    // empty. For "a", "", "b" the text grows from "a" to "a\t" to "a\t\tb"; for "", "a", "" it
    // stays empty, then becomes "a" and "a\t". Splitting the result does not always give back the
    // list, as {"", "a", "b"} and {"a", "b"} join alike.
    const std::vector<Row> rows = {
        {Names({}), ""},
        {Names({"a"}), "a"},
        {Names({"a", "b", "c"}), "a\tb\tc"},
        // Empty entries before the first name add nothing; after it, their tab.
        {Names({"", "a", "b"}), "a\tb"},
        {Names({"", "", "a"}), "a"},
        {Names({"a", "", "b"}), "a\t\tb"},
        {Names({"a", ""}), "a\t"},
        {Names({"a", "", ""}), "a\t\t"},
        {Names({"", ""}), ""},
        {Names({"", "a", ""}), "a\t"},
    };
    for (const Row& row : rows) {
        fakeServer->transactionNames = row.names;
        // The text is compared before the next round, whose call replaces it.
        const char* textP = QAGetAvailableTransactions(Server(), "db", 0);
        ASSERT_NE(textP, nullptr);
        EXPECT_EQ(std::string(textP), row.joined) << "entries: " << row.names.size();
    }
    EXPECT_STREQ(QAGetAvailableDatabases(Server()), "alpha\tbeta");
}

TEST_F(QAExports, ListTextsBelongToTheCallingThreadAndTheirFunction) {
    fakeServer->transactionNames = Names({"mine", "ours"});
    // Both pointers are kept across the later calls on purpose; the test is about how long the
    // texts behind them stay as they are.
    const char* mineP = QAGetAvailableTransactions(Server(), "db", 0);
    const char* databasesP = QAGetAvailableDatabases(Server());
    std::thread other([&] {
        fakeServer->transactionNames = Names({"theirs"});
        const char* theirsP = QAGetAvailableTransactions(Server(), "db", 0);
        EXPECT_STREQ(theirsP, "theirs");
        // Both texts exist at this moment, so different addresses show that the threads do not
        // share one buffer.
        EXPECT_NE(theirsP, mineP);
    });
    // The join comes before this thread reads anything again. It orders the other thread's write
    // to the scripted list before the last call below.
    other.join();
    // Neither the other thread nor another list function replaced this thread's text.
    EXPECT_STREQ(mineP, "mine\tours");
    EXPECT_STREQ(databasesP, "alpha\tbeta");
    // The next call of the same function on this thread does.
    EXPECT_STREQ(QAGetAvailableTransactions(Server(), "db", 0), "theirs");
}

// The results for an unknown handle are not uniform. Lists give an empty text, but the referenced
// table and the error text give NULL. The two access queries give 1 while the other field queries
// give 0. Reading an error code gives -2, the commit and the sort direction -3.
TEST_F(QAExports, UnknownHandlesGiveTheDocumentedResults) {
    const RKSERVER_HDL unknownServer = 0x7ffff8;
    const RKSESSION_HDL unknownSession = 0x7ffff0;
    EXPECT_STREQ(QAGetAvailableDatabases(unknownServer), "");
    EXPECT_STREQ(QAGetAvailableTransactions(unknownServer, nullptr, 1), "");
    EXPECT_STREQ(QAGetTableNames(unknownSession), "");
    EXPECT_STREQ(QAGetGlobalIndexes(unknownSession, "t"), "");
    EXPECT_STREQ(QAGetIndexFields(unknownSession, "t", "i", 1), "");
    EXPECT_STREQ(QAGetDescendents(unknownSession, "t"), "");
    EXPECT_STREQ(QAGetFields(unknownSession, "t"), "");
    EXPECT_EQ(QAGetFieldType(unknownSession, "t", "f"), 0);
    EXPECT_EQ(QAIsFieldRequired(unknownSession, "t", "f"), 0);
    EXPECT_EQ(QAGetFieldRootAccess(unknownSession, "t", "f"), 1);
    EXPECT_EQ(QAGetFieldVersionAccess(unknownSession, "t", "f"), 1);
    EXPECT_EQ(QAIsFieldNNLink(unknownSession, "t", "f"), 0);
    EXPECT_EQ(QAGetIndexFieldReferencedTable(unknownSession, "t", "f"), nullptr);
    EXPECT_EQ(QAGetEnumFieldValueListID(unknownSession, "t", "f"), 0);
    EXPECT_EQ(QAGetLastErrorsCount(0x7ffff4), 0);
    EXPECT_EQ(QAGetLastErrorCode(0x7ffff4, 0), -2);
    EXPECT_EQ(QAGetLastErrorsText(0x7ffff4, 0, "en", 0), nullptr);
    EXPECT_EQ(QACommit(0x7ffff4, 0), -3);
    EXPECT_EQ(QASetIndexSortDirection(0x7ffff8, 0), -3);
}

// A condition text that is not understood whole finds and deletes nothing: nothing
// reaches the transaction. NULL is the same; the empty text matches every record.
TEST_F(QAExports, ConditionTextsNotUnderstoodFindAndDeleteNothing) {
    // Takes whatever the rejected texts print out of the test's own output. The capture has to be
    // ended by GetCapturedStderr, whose result is dropped here.
    testing::internal::CaptureStderr();
    // The second part of each pair says what is wrong with the text and is used only in failure
    // messages.
    for (const auto& [text, fault] : MisreadConditionTexts()) {
        EXPECT_EQ(QAFindObject(Root(), "Product", text), 0u) << text << ": " << fault;
        EXPECT_EQ(QADestroyAll(Root(), "Product", text), APIResult::kUnknownSearchCondition) << text << ": " << fault;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(QAFindObject(Root(), "Product", nullptr), 0u);
    EXPECT_EQ(QADestroyAll(Root(), "Product", nullptr), APIResult::kUnknownSearchCondition);
    // The counters matter more than the results: a delete that went on with an empty condition in
    // place of the misread one would match every record.
    EXPECT_EQ(root->findObjectCalls, 0);
    EXPECT_EQ(root->destroyAllCalls, 0);

    // This find returns 0 just like the rejected ones, since no object is found. Only the call
    // counter below shows that it reached the transaction.
    EXPECT_EQ(QAFindObject(Root(), "Product", "Name = Hammer"), 0u);
    EXPECT_EQ(QADestroyAll(Root(), "Product", "Name = Hammer"), APIResult::kSuccess);
    EXPECT_EQ(QADestroyAll(Root(), "Product", ""), APIResult::kSuccess);
    EXPECT_EQ(root->findObjectCalls, 1);
    // One call for the Hammer condition and one for the empty text.
    EXPECT_EQ(root->destroyAllCalls, 2);
}

TEST_F(QAExports, ErrorsAreReadByIndexFromTheLastFetchedList) {
    root->serverErrors = {APIError(100, 0, {TCString("a")}, "warn"), APIError(200, 1, {}, ""), APIError(-3, 2, {}, "")};
    // Nothing fetched yet: no record at any index.
    EXPECT_EQ(QAGetLastErrorCode(Root(), 0), -2);
    EXPECT_EQ(QAGetLastErrorsText(Root(), 0, "en", 0), nullptr);

    // Remembered so that the checks count only the loads made from here on, whatever happened
    // before.
    const int loadsBefore = root->errorLoads;
    EXPECT_EQ(QAGetLastErrorsCount(Root()), 3);
    EXPECT_EQ(root->errorLoads, loadsBefore + 1);
    struct Row {
        int32_t index;
        int32_t code;
    };
    // Indexes 0 to 2 name records; one past the end, negative and extreme values give -2. The -3
    // at index 2 is the code of the third record and not the result for an unknown handle.
    for (const Row row :
         {Row{0, 100}, Row{1, 200}, Row{2, -3}, Row{3, -2}, Row{-1, -2}, Row{INT32_MIN, -2}, Row{INT32_MAX, -2}})
        EXPECT_EQ(QAGetLastErrorCode(Root(), row.index), row.code) << row.index;
    EXPECT_STREQ(QAGetLastErrorsText(Root(), 2, "en", 1), "Invalid handle.");
    EXPECT_EQ(QAGetLastErrorsText(Root(), 3, "en", 0), nullptr);
    EXPECT_EQ(QAGetLastErrorsText(Root(), -1, "en", 0), nullptr);
    // Reading by index never asks the server again.
    EXPECT_EQ(root->errorLoads, loadsBefore + 1);

    // A new fetch replaces the list that the index reads.
    root->serverErrors = {APIError(7, 1, {}, "")};
    // The list has shrunk from three records to one, so index 1, which gave 200 before, now gives
    // -2.
    EXPECT_EQ(QAGetLastErrorsCount(Root()), 1);
    EXPECT_EQ(QAGetLastErrorCode(Root(), 0), 7);
    EXPECT_EQ(QAGetLastErrorCode(Root(), 1), -2);
}

TEST_F(QAExports, WrappersWriteOnlyTheLinesOfTheExportsTheyCall) {
    ScopedCallLog log;
    const RKTRN_HDL sub = QAStartTransaction(Root(), 0, "qa");
    ASSERT_NE(sub, 0u);
    EXPECT_EQ(QACommit(sub, 1), 0);
    QAGetTableNames(session->GetHandle());
    // Has no RK export of the same name behind it: the type is taken from the RKGetFields list,
    // whose single line is checked at the end.
    QAGetFieldType(session->GetHandle(), "t", "f");
    // Every call line (after its time stamp; the banner has none) is an RK export's.
    size_t callLines = 0;
    for (const std::string& line : log.Lines()) {
        // Skips the banner and blank lines, which do not begin with a time stamp in parentheses.
        if (line.empty() || line[0] != '(') continue;
        const size_t start = line.find(") ");
        ASSERT_NE(start, std::string::npos) << line;
        // The call text begins two characters after the closing parenthesis. A line written by a
        // wrapper itself would show QA there.
        EXPECT_EQ(line.compare(start + 2, 2, "RK"), 0) << line;
        ++callLines;
    }
    // Two lines for the start, two for the commit, one for the table names and one for the fields.
    EXPECT_EQ(callLines, 6u);
    // A synchronous commit without progress.
    const auto commit = LinesWith(log, "RKCommit: ");
    ASSERT_EQ(commit.size(), 2u);
    EXPECT_EQ(commit[0], "RKCommit: prmTrn=" + Hex(sub) + " prmRestartOnErrors=1 prmAsync=0");
    EXPECT_EQ(LinesWith(log, "RKGetTableNames: ").size(), 1u);
    EXPECT_EQ(LinesWith(log, "RKGetFields: ").size(), 1u);
}

// The condition a typed maker builds equals the one RKMakeNewCondition builds from
// a value record of the type the maker names.
std::string Serialised(RKCONDITION_HDL prmCondition) {
    // A handle that names no condition gives a fixed marker. Two such handles would compare equal,
    // so the table test first checks that the maker returned a handle other than 0.
    TCPtr<APICondition> condition = APICondition::FindByHandle(static_cast<APIHandle>(prmCondition));
    return condition ? condition->GetSerialisedText().CStr() : "<unknown>";
}

// The record is taken by value, so a temporary can be passed in; its address is valid only until
// this function returns.
RKCONDITION_HDL Reference(const char* prmFieldP, int prmOpr, RecordField prmValue, int prmRegExp = 0) {
    return RKMakeNewCondition(prmFieldP, prmOpr, &prmValue, prmRegExp);
}

TEST(QAConditions, EachMakerBuildsAValueOfItsType) {
    struct Row {
        const char* what;
        RKCONDITION_HDL made;
        RKCONDITION_HDL reference;
    };
    // Building the table already creates the conditions: each row owns two handles, which are
    // released at the end of the test. The double has 17 significant digits and an exponent of
    // -300, so passing it through a float or a shorter text would change it. The quote in Ham'mer
    // checks that both ways treat it alike.
    const std::vector<Row> rows = {
        {"string", QAMakeNewStringCondition("Name", RK_OPR_EQUAL, "Ham'mer"),
         Reference("Name", RK_OPR_EQUAL, TextField("Ham'mer"))},
        {"regexp", QAMakeNewRegExpCondition("Name", RK_OPR_EQUAL, "Ha.*"),
         Reference("Name", RK_OPR_EQUAL, TextField("Ha.*"), 1)},
        {"int", QAMakeNewIntCondition("Stock", RK_OPR_LESS, -42), Reference("Stock", RK_OPR_LESS, IntegerField(-42))},
        {"double", QAMakeNewDoubleCondition("Price", RK_OPR_GREATER, -1.2345678901234567e-300),
         Reference("Price", RK_OPR_GREATER, DoubleField(-1.2345678901234567e-300))},
        {"date-time", QAMakeNewDateTimeCondition("Created", RK_OPR_GREATER_EQUAL, 1000000000),
         Reference("Created", RK_OPR_GREATER_EQUAL, IntegerField(1000000000, RK_TYPE_DATETIME))},
        {"duration", QAMakeNewDurationCondition("Shelf", RK_OPR_NOT_EQUAL, 3600),
         Reference("Shelf", RK_OPR_NOT_EQUAL, IntegerField(3600, RK_TYPE_DURATION))},
        // A record ID is compared as a foreign-key ID (type 11), not as a record ID.
        {"record ID", QAMakeNewRECIDCondition("Supplier", RK_OPR_LESS_EQUAL, 77),
         Reference("Supplier", RK_OPR_LESS_EQUAL, IntegerField(77, RK_TYPE_FOREIGN_KEY))},
    };
    for (const Row& row : rows) {
        ASSERT_NE(row.made, 0u) << row.what;
        EXPECT_EQ(Serialised(row.made), Serialised(row.reference)) << row.what;
        EXPECT_STREQ(QAGetConditionAsString(row.made), RKGetConditionAsString(row.reference)) << row.what;
    }
    // The pattern flag and the foreign-key type make a difference the test can see:
    // only a foreign-key ID of -1 means "no record".
    const RKCONDITION_HDL plainText = Reference("Name", RK_OPR_EQUAL, TextField("Ha.*"));
    // Built by the maker with -1, then compared with references of both ID types to see which one
    // it used.
    const RKCONDITION_HDL noRecord = QAMakeNewRECIDCondition("Supplier", RK_OPR_EQUAL, -1);
    const RKCONDITION_HDL recordId = Reference("Supplier", RK_OPR_EQUAL, IntegerField(-1, RK_TYPE_RECORD_ID));
    const RKCONDITION_HDL foreignKey = Reference("Supplier", RK_OPR_EQUAL, IntegerField(-1, RK_TYPE_FOREIGN_KEY));
    // Row 1 is the pattern condition. It has the same field, operator and text as plainText and
    // differs only in the flag, so this index has to follow if rows are reordered.
    EXPECT_NE(Serialised(rows[1].made), Serialised(plainText));
    EXPECT_EQ(Serialised(noRecord), Serialised(foreignKey));
    // As a plain record ID, -1 stays an ordinary value and serialises differently.
    EXPECT_NE(Serialised(noRecord), Serialised(recordId));
    for (const RKCONDITION_HDL condition : {noRecord, recordId, foreignKey}) RKReleaseCondition(condition);
    for (const Row& row : rows) {
        RKReleaseCondition(row.made);
        RKReleaseCondition(row.reference);
    }
    RKReleaseCondition(plainText);
}

TEST(QAConditions, NoRecordAndNoDateCompareWithNull) {
    const RKCONDITION_HDL noRecord = QAMakeNewRECIDCondition("Supplier", RK_OPR_EQUAL, -1);
    const RKCONDITION_HDL noDate = QAMakeNewDateTimeCondition("Created", RK_OPR_EQUAL, 0);
    // An ordinary text condition whose value is the word NULL; the record ID -1 must serialise to
    // exactly the same.
    const RKCONDITION_HDL nullText = QAMakeNewStringCondition("Supplier", RK_OPR_EQUAL, "NULL");
    EXPECT_EQ(Serialised(noRecord), Serialised(nullText));
    const std::string dateText = QAGetConditionAsString(noDate);
    // Only the word NULL is looked for, so the test does not fix the rest of the wording for a
    // date-time of 0.
    EXPECT_NE(dateText.find("NULL"), std::string::npos) << dateText;
    for (const RKCONDITION_HDL condition : {noRecord, noDate, nullText}) RKReleaseCondition(condition);
}

}  // namespace
