// Cursors against the reference server through the exports: order by index and by
// sort fields, filters, distinct fields, first match, child cursors over links,
// moves and reads in row and block mode, writes, inserts, deletes, comparisons,
// and what a short or shifted block, a refused insert and a failure leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CursorServer.h"
#include "RavikAPI.h"
#include "RecordFields.h"

namespace {

using rk::testing::CursorServerTest;
using rk::testing::IntegerField;
using rk::testing::TextField;

const auto* const theEnvironment = ::testing::AddGlobalTestEnvironment(new CursorServerTest::Environment);

std::string TextOf(const RKRecord& prmRecord, int32_t prmIndex) {
    if (prmIndex >= prmRecord.count || prmRecord.values[prmIndex].valueType != RK_TYPE_STRING) return "<none>";
    return prmRecord.values[prmIndex].value.stringVal;
}

// The first field (a text) of every record from the first on, read with
// RKGetCurrentValues and RKGetNextRecord.
std::vector<std::string> FirstTexts(RKCURSOR_HDL prmCursor) {
    std::vector<std::string> texts;
    RKRecord record{};
    if (RKGotoFirst(prmCursor) != 0 || RKGetCurrentValues(prmCursor, &record) != 0) return texts;
    do texts.push_back(TextOf(record, 0));
    while (RKGetNextRecord(prmCursor, &record) == 0);
    return texts;
}

RecordFieldEx NamedField(const char* prmNameP, RecordField prmValue) {
    RecordFieldEx field{};
    std::strncpy(field.fieldName, prmNameP, sizeof field.fieldName - 1);
    field.valueType = prmValue.valueType;
    field.value = prmValue.value;
    return field;
}

using Strings = std::vector<std::string>;

TEST_F(CursorServerTest, OrderByIndexOrSortFieldsOfTheSortHandle) {
    struct Case {
        const char* name;
        const char* index;
        std::vector<std::pair<const char*, int>> sortFields;
        int indexDirection;
        Strings expected;
        const char* sentOrder;
    };
    const std::vector<Case> cases = {
        {"index", "ByPrice", {}, 0, {"Apple", "Wrench", "Hammer", "Teddy", "Gift Box"}, "index \"ByPrice\" 0}"},
        {"index descending",
         "ByPrice",
         {},
         1,
         {"Gift Box", "Teddy", "Hammer", "Wrench", "Apple"},
         "index \"ByPrice\" 1}"},
        // Sort fields win over the index name and its direction.
        {"sort fields",
         "ByPrice",
         {{"Name", 1}},
         0,
         {"Wrench", "Teddy", "Hammer", "Gift Box", "Apple"},
         "sort \"Name\" 1}"},
        {"two sort fields",
         "",
         {{"Category", 0}, {"Price", 1}},
         1,
         {"Hammer", "Wrench", "Apple", "Gift Box", "Teddy"},
         "sort \"Category\" 0 \"Price\" 1}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RKSORT_HDL sort = RKGetNewSortHandle();
        ASSERT_EQ(RKSetIndexSortDirection(sort, c.indexDirection), 0);
        for (const auto& [field, direction] : c.sortFields) ASSERT_EQ(RKAddSortField(sort, field, direction), 0);
        // An empty field name is left out: the records carry two values.
        const RKCURSOR_HDL cursor = OpenCursor("Product", {"Name", "", "Price"}, c.index, sort);
        ASSERT_NE(cursor, 0u);
        // The cursor took what it needed: releasing the sort handle changes nothing.
        RKReleaseSortHandle(sort);
        EXPECT_EQ(FirstTexts(cursor), c.expected);
        RKRecord record{};
        ASSERT_EQ(RKGetCurrentValues(cursor, &record), 0);
        EXPECT_EQ(record.count, 2);
        EXPECT_EQ(record.values[1].valueType, RK_TYPE_DOUBLE);
        const std::string sent = LastLogged("Transaction.CreateCursor");
        EXPECT_NE(sent.find("[\"Name\", \"Price\"]"), std::string::npos) << sent;
        EXPECT_NE(sent.find(c.sentOrder), std::string::npos) << sent;
        EXPECT_EQ(RKReleaseCursor(cursor), 0);
    }
}

TEST_F(CursorServerTest, FilterAndDistinctFieldsOfTheSortHandle) {
    const RKSORT_HDL sort = RKGetNewSortHandle();
    RecordField limit = rk::testing::IntegerField(20);
    ASSERT_EQ(RKSetFilterCondition(sort, RKMakeNewCondition("Stock", RK_OPR_LESS, &limit, 0)), 0);
    RKCURSOR_HDL cursor = OpenCursor("Product", {"Name"}, "ByPrice", sort);
    ASSERT_NE(cursor, 0u);
    EXPECT_EQ(FirstTexts(cursor), (Strings{"Wrench", "Teddy", "Gift Box"}));
    EXPECT_EQ(RKGetCount(cursor), 3);
    RKReleaseCursor(cursor);

    // One record per category, the first in the cursor's order.
    ASSERT_EQ(RKAddDistinctField(sort, "Category"), 0);
    cursor = OpenCursor("Product", {"Name"}, "ByPrice", sort);
    ASSERT_NE(cursor, 0u);
    EXPECT_EQ(FirstTexts(cursor), (Strings{"Wrench", "Teddy"}));
    const std::string sent = LastLogged("Transaction.CreateCursor");
    EXPECT_NE(sent.find("[\"Category\"]"), std::string::npos) << sent;
    RKReleaseCursor(cursor);
    RKReleaseSortHandle(sort);
}

TEST_F(CursorServerTest, FirstMatchUsesUpTheCondition) {
    const RKCURSOR_HDL cursor = OpenCursor("Product", {"Name"}, "ByPrice");
    ASSERT_NE(cursor, 0u);
    RecordField teddy = TextField("Teddy");
    const RKCONDITION_HDL condition = RKMakeNewCondition("Name", RK_OPR_EQUAL, &teddy, 0);

    // An unknown cursor leaves the condition usable; an unknown condition gives -6.
    EXPECT_EQ(RKGotoFirstMatch(0x7777, condition), -3);
    EXPECT_STRNE(RKGetConditionAsString(condition), "");
    EXPECT_EQ(RKGotoFirstMatch(cursor, 0x7777), -6);
    EXPECT_EQ(RKGotoFirstMatch(0x7777, 0x7777), -6);

    ASSERT_EQ(RKGotoFirstMatch(cursor, condition), 0);
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), 3);
    RKRecord record{};
    ASSERT_EQ(RKGetCurrentValues(cursor, &record), 0);
    EXPECT_EQ(TextOf(record, 0), "Teddy");
    EXPECT_STREQ(RKGetConditionAsString(condition), "");  // used up

    // Without a match the condition is used up too and the position stays.
    RecordField nobody = TextField("Nobody");
    const RKCONDITION_HDL missing = RKMakeNewCondition("Name", RK_OPR_EQUAL, &nobody, 0);
    EXPECT_NE(RKGotoFirstMatch(cursor, missing), 0);
    EXPECT_STREQ(RKGetConditionAsString(missing), "");
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), 3);
    RKReleaseCursor(cursor);
}

TEST_F(CursorServerTest, ChildCursorsOverLinksAndForeignKeys) {
    const RKCURSOR_HDL suppliers = OpenCursor("Supplier", {"Name"}, "");
    ASSERT_NE(suppliers, 0u);
    ASSERT_EQ(RKGotoFirst(suppliers), 0);
    const int32_t acme = RKGetCurrentRecordID(suppliers);
    ASSERT_GT(acme, 0);

    const char* fields[] = {"Name", "Price"};
    RKCURSOR_HDL children = RKCreateChildCursor(acme, itsTrn, "Supplies", "", fields, 2, 0);
    ASSERT_NE(children, 0u);
    EXPECT_EQ(RKGetCount(children), 2);
    EXPECT_EQ(FirstTexts(children), (Strings{"Hammer", "Wrench"}));
    std::string sent = LastLogged("Transaction.CreateChildCursor");
    // Unset texts go on the wire as empty texts.
    EXPECT_NE(sent.find("\"Supplies\", {[\"Name\", \"Price\"], \"\", [], \"\", sort}"), std::string::npos) << sent;
    EXPECT_EQ(RKGetCursorTransactionHandle(children), itsTrn);
    EXPECT_EQ(RKGetCursorSessionHandle(children), itsSession);
    RKReleaseCursor(children);

    // With a sort handle: its sort fields and filter; a foreign-key field as the link.
    const RKSORT_HDL sort = RKGetNewSortHandle();
    RKAddSortField(sort, "Name", 1);
    children = RKCreateChildCursor(acme, itsTrn, "Supplier", "Product", fields, 2, sort);
    ASSERT_NE(children, 0u);
    EXPECT_EQ(FirstTexts(children), (Strings{"Wrench", "Hammer"}));
    sent = LastLogged("Transaction.CreateChildCursor");
    EXPECT_NE(sent.find("\"Product\", sort \"Name\" 1}"), std::string::npos) << sent;
    RKReleaseCursor(children);
    RKReleaseSortHandle(sort);

    EXPECT_EQ(RKCreateChildCursor(acme, itsTrn, "NoSuchLink", "", fields, 2, 0), 0u);
    EXPECT_EQ(RKCreateChildCursor(acme, 0x7777, "Supplies", "", fields, 2, 0), 0u);
    RKReleaseCursor(suppliers);
}

// A link index belongs to one table and points at another ("OrderLines": an index of
// Order whose target is Product). A link and a child cursor go from a record of the
// index's table to records of its target; the other way round there is no such index.
TEST_F(CursorServerTest, ALinkAndAChildCursorGoFromTheIndexsTableToItsTarget) {
    const int32_t order = RecordIdOf("Order", "Number", IntegerField(2));  // its line: Apple
    const int32_t teddy = RecordIdOf("Product", "Name", TextField("Teddy"));
    const int32_t hammer = RecordIdOf("Product", "Name", TextField("Hammer"));
    const int32_t acme = RecordIdOf("Supplier", "Name", TextField("Acme"));

    EXPECT_EQ(RKCreateNewLink(itsTrn, teddy, "OrderLines", order), 1006);  // Product has no "OrderLines"
    EXPECT_EQ(RKCreateNewLink(itsTrn, order, "OrderLines", acme), 1006);   // a supplier is no product
    EXPECT_EQ(RKCreateNewLink(itsTrn, order, "OrderLines", teddy), 0);
    EXPECT_EQ(RKCreateNewLink(itsTrn, order, "OrderLines", teddy), 1203);
    EXPECT_EQ(RKDestroyLink(itsTrn, teddy, "OrderLines", order), 1204);

    const char* fields[] = {"Name"};
    const RKCURSOR_HDL products = RKCreateChildCursor(order, itsTrn, "OrderLines", nullptr, fields, 1, 0);
    ASSERT_NE(products, 0u);
    Strings names = FirstTexts(products);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Strings{"Apple", "Teddy"}));
    RKReleaseCursor(products);
    EXPECT_EQ(RKCreateChildCursor(teddy, itsTrn, "OrderLines", nullptr, fields, 1, 0), 0u);

    // Through a foreign-key field: the records whose field names the parent.
    const char* customer[] = {"Customer"};
    const RKCURSOR_HDL orders = RKCreateChildCursor(hammer, itsTrn, "ProductRef", "Order", customer, 1, 0);
    ASSERT_NE(orders, 0u);
    names = FirstTexts(orders);
    EXPECT_NE(std::find(names.begin(), names.end(), "Smith"), names.end());  // order 1
    RKReleaseCursor(orders);
}

// An index is named in any case; its links are one set, whichever spelling made or names them.
TEST_F(CursorServerTest, AnIndexNamedInAnyCaseReachesTheSameLinks) {
    const int32_t order = RecordIdOf("Order", "Number", IntegerField(2));  // its line: Apple
    const int32_t teddy = RecordIdOf("Product", "Name", TextField("Teddy"));

    ASSERT_EQ(RKCreateNewLink(itsTrn, order, "orderlines", teddy), 0);
    EXPECT_EQ(RKCreateNewLink(itsTrn, order, "OrderLines", teddy), 1203);
    const char* fields[] = {"Name"};
    for (const char* name : {"OrderLines", "ORDERLINES"}) {
        const RKCURSOR_HDL lines = RKCreateChildCursor(order, itsTrn, name, nullptr, fields, 1, 0);
        ASSERT_NE(lines, 0u) << name;
        Strings names = FirstTexts(lines);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (Strings{"Apple", "Teddy"})) << name;
        RKReleaseCursor(lines);
    }
    EXPECT_EQ(RKDestroyLink(itsTrn, order, "OrderLINES", teddy), 0);
    EXPECT_EQ(RKDestroyLink(itsTrn, order, "orderlines", teddy), 1204);
}

TEST_F(CursorServerTest, BlockModeMovesInsideTheBlockWithoutRequests) {
    const RKCURSOR_HDL cursor = OpenOrders();
    ASSERT_NE(cursor, 0u);
    ASSERT_EQ(RKSetFetchBuffer(cursor, 5), 0);
    ClearLog();
    // From position 0: the first move fetches 1 to 5, the next four ask nothing.
    ASSERT_EQ(RKGotoNext(cursor), 0);
    EXPECT_EQ(CursorRequests(), 1u);
    EXPECT_EQ(CursorRequests("GetNRecords(1, 5)"), 1u);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(RKGotoNext(cursor), 0);
    RKRecord record{};
    ASSERT_EQ(RKGetCurrentValues(cursor, &record), 0);
    EXPECT_EQ(record.values[0].value.longVal, 6);  // numbers start at 1
    const int32_t id5 = RKGetCurrentRecordID(cursor);
    ASSERT_EQ(RKGoto(cursor, 2), 0);
    const int32_t id2 = RKGetCurrentRecordID(cursor);
    // Two cached records compare from the cache; equal IDs are the same record.
    EXPECT_EQ(RKCursorIDCompare(cursor, id2, id5), 1);
    EXPECT_EQ(RKCursorIDCompare(cursor, id5, id2), 3);
    EXPECT_EQ(RKCursorIDCompare(cursor, id5, id5), 2);
    ASSERT_EQ(RKGotoRecordID(cursor, id5), 0);
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), 5);
    EXPECT_EQ(CursorRequests(), 1u);
    // Leaving the block fetches the next one, starting at the new position.
    ASSERT_EQ(RKGotoNext(cursor), 0);
    EXPECT_EQ(CursorRequests("GetNRecords(6, 5)"), 1u);
    // Backwards: the block that ends at the new position.
    ASSERT_EQ(RKGoto(cursor, 3), 0);
    EXPECT_EQ(CursorRequests("GetNRecords(0, 5)"), 1u);
    ASSERT_EQ(RKGotoLast(cursor), 0);
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), kOrders - 1);
    ASSERT_EQ(RKGotoPrevious(cursor), 0);
    EXPECT_EQ(CursorRequests("GetNRecords(" + std::to_string(kOrders - 6) + ", 5)"), 1u);
    RKReleaseCursor(cursor);
}

TEST_F(CursorServerTest, BlockModeEndAndNegativePositions) {
    const RKSORT_HDL sort = RKGetNewSortHandle();
    RecordField three = IntegerField(3);
    RKSetFilterCondition(sort, RKMakeNewCondition("Number", RK_OPR_LESS_EQUAL, &three, 0));
    const RKCURSOR_HDL cursor = OpenCursor("Order", {"Number"}, "ByNumber", sort);
    RKReleaseSortHandle(sort);
    ASSERT_NE(cursor, 0u);
    ASSERT_EQ(RKSetFetchBuffer(cursor, 10), 0);
    EXPECT_EQ(RKGotoPrevious(cursor), -4);
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), 0);
    EXPECT_EQ(RKGoto(cursor, -1), -4);
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), 0);
    ASSERT_EQ(RKGoto(cursor, 2), 0);
    ClearLog();
    EXPECT_EQ(RKGotoNext(cursor), 1011);  // the count (3) is known: no request
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), 2);
    EXPECT_EQ(CursorRequests(), 0u);
    // A read past the end asks for a block beyond it and keeps the position.
    RKRecord record{};
    EXPECT_EQ(RKGetNextRecord(cursor, &record), 1011);
    EXPECT_EQ(CursorRequests("GetNRecords(3, 10)"), 1u);
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), 2);
    RKReleaseCursor(cursor);
}

TEST_F(CursorServerTest, RowModeMovesAskTheServer) {
    const RKCURSOR_HDL cursor = OpenOrders();
    ASSERT_NE(cursor, 0u);
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), 0);
    ClearLog();
    EXPECT_EQ(RKGetCount(cursor), kOrders);  // known from the creation
    EXPECT_EQ(CursorRequests(), 0u);
    RKRecord record{};
    ASSERT_EQ(RKGetNextRecord(cursor, &record), 0);
    EXPECT_EQ(record.values[0].value.longVal, 2);
    EXPECT_EQ(TextOf(record, 1), "Jones");
    EXPECT_EQ(record.count, 3);
    EXPECT_EQ(record.values[3].valueType, 0);  // the entry after the last is zeroed
    ASSERT_EQ(RKGotoLast(cursor), 0);
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), kOrders - 1);
    // At the end the server's status comes back and the position stays.
    EXPECT_EQ(RKGotoNext(cursor), 1011);
    EXPECT_EQ(RKGetNextRecord(cursor, &record), 1011);
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), kOrders - 1);
    ASSERT_EQ(RKGotoFirst(cursor), 0);
    EXPECT_EQ(RKGotoPrevious(cursor), 1012);
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), 0);
    EXPECT_EQ(CursorRequests("GetRecordCount"), 0u);
    // Comparisons ask the server in row mode, except for one ID with itself.
    ASSERT_EQ(RKGoto(cursor, 4), 0);
    const int32_t id4 = RKGetCurrentRecordID(cursor);
    ClearLog();
    EXPECT_EQ(RKCursorIDCompare(cursor, id4, id4), 2);
    EXPECT_EQ(CursorRequests(), 0u);
    ASSERT_EQ(RKGotoFirst(cursor), 0);
    EXPECT_EQ(RKCursorIDCompare(cursor, RKGetCurrentRecordID(cursor), id4), 1);
    EXPECT_EQ(CursorRequests("IDCompare"), 1u);
    RKReleaseCursor(cursor);
}

TEST_F(CursorServerTest, WritesInsertsAndDeletes) {
    for (const int blockSize : {1, 4}) {
        SCOPED_TRACE(blockSize);
        const RKCURSOR_HDL cursor = OpenOrders();
        ASSERT_NE(cursor, 0u);
        RKSetFetchBuffer(cursor, blockSize);
        ASSERT_EQ(RKGoto(cursor, 5), 0);
        const int32_t id = RKGetCurrentRecordID(cursor);
        const RecordFieldEx quantity = NamedField("Quantity", IntegerField(99));
        ClearLog();
        ASSERT_EQ(RKSetCurrentValues(cursor, &quantity, 1), 0);
        // In block mode the server's cursor is put on the client's position first.
        EXPECT_EQ(CursorRequests("GoToRecordSequence(5)"), blockSize > 1 ? 1u : 0u);
        EXPECT_EQ(RKGetCurrentRecordID(cursor), id);
        RKRecord record{};
        ASSERT_EQ(RKGetCurrentValues(cursor, &record), 0);
        EXPECT_EQ(record.values[2].value.longVal, 99);

        const RecordFieldEx fields[] = {NamedField("Number", IntegerField(1000 + blockSize)),
                                        NamedField("Customer", TextField("New"))};
        int32_t newId = 0;
        ASSERT_EQ(RKInsertNewRecord(cursor, fields, 2, nullptr, &newId), 0);
        EXPECT_GT(newId, 0);
        EXPECT_EQ(RKGetCurrentRecordID(cursor), newId);
        EXPECT_EQ(RKGetCurrentRecordPos(cursor), kOrders);
        ClearLog();
        EXPECT_EQ(RKGetCount(cursor), kOrders + 1);  // asked again
        EXPECT_EQ(CursorRequests("GetRecordCount"), 1u);

        ASSERT_EQ(RKDeleteCurrentRecord(cursor), 0);
        EXPECT_EQ(RKGetCount(cursor), kOrders);
        EXPECT_EQ(RKGotoRecordID(cursor, newId), 1005);
        // A refused insert passes the server's status on, with no move.
        ASSERT_EQ(RKGoto(cursor, 1), 0);
        const RecordFieldEx duplicate = NamedField("Number", IntegerField(7));
        newId = 0;
        EXPECT_EQ(RKInsertNewRecord(cursor, &duplicate, 1, "", &newId), 1202);
        EXPECT_EQ(newId, -1);
        EXPECT_EQ(RKGetCurrentRecordPos(cursor), 1);
        RKReleaseCursor(cursor);
    }
}

TEST_F(CursorServerTest, InsertThatCannotBeReachedGivesMinus11) {
    const RKCURSOR_HDL cursor = OpenOrders();
    ASSERT_NE(cursor, 0u);
    ASSERT_EQ(RKGoto(cursor, 3), 0);
    Control("result InsertNewRecord 0");  // success without a record ID
    const RecordFieldEx number = NamedField("Number", IntegerField(5000));
    int32_t newId = 0;
    EXPECT_EQ(RKInsertNewRecord(cursor, &number, 1, nullptr, &newId), -11);
    EXPECT_EQ(newId, -1);
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), 0);
    // A NULL output is fine; an unknown cursor leaves the caller's variable alone.
    Control("result InsertNewRecord 0");
    EXPECT_EQ(RKInsertNewRecord(cursor, &number, 1, nullptr, nullptr), -11);
    newId = 42;
    EXPECT_EQ(RKInsertNewRecord(0x7777, &number, 1, nullptr, &newId), -3);
    EXPECT_EQ(newId, 42);
    RKReleaseCursor(cursor);
}

// The block that arrives may hold fewer rows than the server declares, start
// elsewhere than asked, or come with a false first position: the cursor uses only
// the rows that arrived, and every read gives the record at the cursor's position.
TEST_F(CursorServerTest, ShortAndShiftedBlocks) {
    struct Case {
        const char* name;
        const char* plan;       // for the block fetched when moving to position 1
        size_t requestsForSix;  // cursor requests to read positions 0 to 5
    };
    // Position 0 is read from the server (1 request). A block that does not cover
    // position 1 costs the fetch, a move of the server's cursor and its read (3).
    const std::vector<Case> cases = {
        {"fewer rows than declared", "block rows 2 declared 8", 3},  // 1-2 cached, then 3-10
        {"fewer declared than sent", "block declared 1", 3},         // only 1 used, then 2-9
        {"no rows", "block rows 0 declared 5", 5},
        {"starts later", "block shift 3", 5},
        {"starts earlier", "block shift -1", 2},  // 0-7 covers 1 to 5
        {"said to start before 0", "block report -2", 5},
        {"said to start far on", "block report 2147483646", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RKCURSOR_HDL cursor = OpenOrders();
        ASSERT_NE(cursor, 0u);
        RKSetFetchBuffer(cursor, 8);
        Control(c.plan);
        ClearLog();
        RKRecord record{};
        ASSERT_EQ(RKGetCurrentValues(cursor, &record), 0);
        for (int32_t position = 0; position <= 5; ++position) {
            if (position > 0) {
                ASSERT_EQ(RKGetNextRecord(cursor, &record), 0);
            }
            ASSERT_EQ(RKGetCurrentRecordPos(cursor), position);
            ASSERT_EQ(record.count, 3);
            EXPECT_EQ(record.values[0].value.longVal, position + 1);
        }
        EXPECT_EQ(CursorRequests(), c.requestsForSix);
        Control("clear");
        RKReleaseCursor(cursor);
    }
}

// A record handed out stays valid while the cursor moves on, also when the move
// empties the block it came from; only the next read ends it.
TEST_F(CursorServerTest, HandedOutRecordOutlivesTheBlock) {
    const RKCURSOR_HDL cursor = OpenOrders();
    ASSERT_NE(cursor, 0u);
    RKSetFetchBuffer(cursor, 2);
    RKRecord record{};
    ASSERT_EQ(RKGetNextRecord(cursor, &record), 0);
    const std::string customer = TextOf(record, 1);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(RKGotoNext(cursor), 0);  // three blocks further
    ASSERT_EQ(RKDeleteCurrentRecord(cursor), 0);
    EXPECT_EQ(TextOf(record, 1), customer);
    EXPECT_EQ(record.values[0].value.longVal, 2);
    RKReleaseCursor(cursor);
}

// An object for the current record: in block mode made from the cached record, its
// values of the cursor's fields read without a request; in row mode fetched.
TEST_F(CursorServerTest, ObjectOfTheCurrentRecord) {
    for (const int blockSize : {1, 5}) {
        SCOPED_TRACE(blockSize);
        const RKCURSOR_HDL cursor = OpenOrders();
        ASSERT_NE(cursor, 0u);
        RKSetFetchBuffer(cursor, blockSize);
        ASSERT_EQ(RKGoto(cursor, 1), 0);
        const int32_t id = RKGetCurrentRecordID(cursor);
        ClearLog();
        const RKOBJECT_HDL object = RKGetCurrentObjectPtr(cursor);
        ASSERT_NE(object, 0u);
        EXPECT_EQ(RKGetRecordID(object), id);
        RecordField value{};
        ASSERT_EQ(RKGetValue(object, "Customer", &value), 0);
        ASSERT_EQ(value.valueType, RK_TYPE_STRING);
        EXPECT_STREQ(value.value.stringVal, "Jones");
        const auto lines = Server().Log();
        const size_t objectRequests = static_cast<size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [](const std::string& prmLine) { return prmLine.find("TObject") != std::string::npos; }));
        if (blockSize > 1) {
            EXPECT_EQ(objectRequests, 0u);
            EXPECT_STREQ(RKGetObjectTable(object), "Order");
        } else {
            EXPECT_GT(objectRequests, 0u);
        }
        // Every call makes a new object; each is released on its own.
        const RKOBJECT_HDL second = RKGetCurrentObjectPtr(cursor);
        EXPECT_NE(second, object);
        EXPECT_EQ(RKReleaseObject(object), 0);
        EXPECT_EQ(RKReleaseObject(second), 0);
        RKReleaseCursor(cursor);
    }
}

TEST_F(CursorServerTest, FailuresTakenByTheCallback) {
    struct Seen {
        static void Callback(RKEvent* prmEventP, intptr_t prmUserData) {
            reinterpret_cast<std::vector<int32_t>*>(prmUserData)->push_back(prmEventP->kind);
        }
    };
    std::vector<int32_t> events;
    RKRegisterEventCallback(0, Seen::Callback, reinterpret_cast<intptr_t>(&events));
    const RKCURSOR_HDL cursor = OpenOrders();
    ASSERT_NE(cursor, 0u);
    // Row mode: the failed move keeps the position it gave.
    Control("fault GoToNextRecord tcexception 3 boom detail");
    EXPECT_EQ(RKGotoNext(cursor), -5);
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), 1);
    // Block mode: the failed fetch puts the old position back.
    RKSetFetchBuffer(cursor, 4);
    Control("fault GetNRecords system BAD_PARAM 7");
    EXPECT_EQ(RKGotoNext(cursor), -2);
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), 1);
    Control("fault IDCompare tcexception 3 boom detail");
    EXPECT_EQ(RKCursorIDCompare(cursor, 1, 2), 0);
    Control("fault GetRecordCount tcexception 3 boom detail");
    RKRecord record{};
    ASSERT_EQ(RKGotoNext(cursor), 0);
    ASSERT_EQ(RKDeleteCurrentRecord(cursor), 0);  // the count is forgotten
    EXPECT_EQ(RKGetCount(cursor), 0);
    EXPECT_EQ(events, (std::vector<int32_t>{RK_EVENT_SERVER_EXCEPTION, RK_EVENT_SYSTEM_FAILURE,
                                            RK_EVENT_SERVER_EXCEPTION, RK_EVENT_SERVER_EXCEPTION}));
    EXPECT_EQ(RKGetCurrentValues(cursor, &record), 0);
    RKReleaseCursor(cursor);
    RKRegisterEventCallback(0, nullptr, 0);
}

TEST_F(CursorServerTest, ReleaseDestroysTheServerCursor) {
    const RKCURSOR_HDL cursor = OpenOrders();
    ASSERT_NE(cursor, 0u);
    EXPECT_EQ(RKReleaseCursor(cursor), 0);
    EXPECT_TRUE(Server().WaitLogged("Transaction.DestroyCursor(ref)"));
    EXPECT_EQ(RKReleaseCursor(cursor), -3);
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), -1);
    // A refused cursor gives no handle; so does an unknown transaction.
    EXPECT_EQ(OpenCursor("NoSuchTable", {"Name"}, ""), 0u);
    EXPECT_EQ(OpenCursor("Order", {"NoSuchField"}, ""), 0u);
    const char* fields[] = {"Name"};
    EXPECT_EQ(RKCreateCursor(0x7777, "Product", fields, 1, "", 0), 0u);
    // A cursor left open goes with its transaction.
    const RKCURSOR_HDL left = OpenOrders();
    ASSERT_NE(left, 0u);
    RKRollback(itsTrn);
    itsTrn = 0;
    EXPECT_EQ(RKGetCurrentRecordPos(left), -1);
}

TEST_F(CursorServerTest, UnknownCursorHandles) {
    const RKCURSOR_HDL unknown = 0x7777;
    RKRecord record{};
    RecordFieldEx field{};
    EXPECT_EQ(RKSetFetchBuffer(unknown, 5), -3);
    EXPECT_EQ(RKGetCount(unknown), 0);
    EXPECT_EQ(RKGotoFirst(unknown), -3);
    EXPECT_EQ(RKGotoPrevious(unknown), -3);
    EXPECT_EQ(RKGotoNext(unknown), -3);
    EXPECT_EQ(RKGotoLast(unknown), -3);
    EXPECT_EQ(RKGoto(unknown, 1), -3);
    EXPECT_EQ(RKGotoRecordID(unknown, 1), -3);
    EXPECT_EQ(RKGetCurrentRecordPos(unknown), -1);
    EXPECT_EQ(RKGetCurrentRecordID(unknown), -1);
    EXPECT_EQ(RKGetCurrentValues(unknown, &record), -3);
    EXPECT_EQ(RKGetNextRecord(unknown, &record), -3);
    EXPECT_EQ(RKGetPreviousRecord(unknown, &record), -3);
    EXPECT_EQ(RKSetCurrentValues(unknown, &field, 1), -3);
    EXPECT_EQ(RKDeleteCurrentRecord(unknown), -3);
    EXPECT_EQ(RKGetCurrentObjectPtr(unknown), 0u);
    EXPECT_EQ(RKCursorIDCompare(unknown, 1, 2), 0);
    EXPECT_EQ(RKGetCursorTransactionHandle(unknown), 0u);
    EXPECT_EQ(RKGetCursorSessionHandle(unknown), 0u);
    EXPECT_EQ(RKReleaseCursor(unknown), -3);
    // A NULL record is refused before anything moves.
    const RKCURSOR_HDL cursor = OpenOrders();
    ASSERT_NE(cursor, 0u);
    EXPECT_EQ(RKGetNextRecord(cursor, nullptr), -2);
    EXPECT_EQ(RKGetCurrentRecordPos(cursor), 0);
    RKReleaseCursor(cursor);
}

}  // namespace
