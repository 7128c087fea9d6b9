// The QA exports against the reference server: the schema as tab-joined texts and
// as attributes found by name, and a commit's errors read by index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "APIEvents.h"
#include "RavikAPI.h"
#include "TestServerProcess.h"

namespace {

using rk::testing::TestServerProcess;

class QAWrappersTest : public ::testing::Test {
protected:
    void SetUp() override {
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
        if (itsServerHdl != 0) QADisconnectServer(itsServerHdl);
        SetGlobalEventCallback(nullptr, 0);
    }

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
    EXPECT_STREQ(QAGetDescendents(itsSession, "Item"), "Product");
    EXPECT_STREQ(QAGetDescendents(itsSession, "Supplier"), "");
    EXPECT_STREQ(QAGetFields(itsSession, "NoSuchTable"), "");
    // The joined text is the array of the RK function, name by name.
    int32_t count = 0;
    const char** namesP = RKGetGlobalIndexes(itsSession, "Order", &count);
    std::string joined;
    for (int32_t i = 0; i < count; ++i) joined += (joined.empty() ? "" : "\t") + std::string(namesP[i]);
    EXPECT_EQ(QAGetGlobalIndexes(itsSession, "Order"), joined);
}

TEST_F(QAWrappersTest, FieldAttributesFoundByNameIgnoringCase) {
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
        EXPECT_EQ(QAGetFieldType(itsSession, table, field), 0);
        EXPECT_EQ(QAIsFieldRequired(itsSession, table, field), 0);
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
    EXPECT_EQ(QAGetLastErrorCode(trn, 0), -2);
    ASSERT_TRUE(itsServer.Control("commit result 1038 warning 100 warned arg a arg b error 200 \"went wrong\"").ok);
    EXPECT_EQ(QACommit(trn, 1), 1038);
    ASSERT_EQ(QAGetLastErrorsCount(trn), 2);
    EXPECT_EQ(QAGetLastErrorCode(trn, 0), 100);
    EXPECT_EQ(QAGetLastErrorCode(trn, 1), 200);
    EXPECT_EQ(QAGetLastErrorCode(trn, 2), -2);
    // The texts are those RKGetErrorText gives for the same records.
    int32_t count = 0;
    const RKErrorInfo* errorsP = RKGetLastErrors(trn, &count);
    ASSERT_EQ(count, 2);
    const std::string expected = RKGetErrorText(trn, &errorsP[1], "en", 0);
    const char* textP = QAGetLastErrorsText(trn, 1, "en", 0);
    ASSERT_NE(textP, nullptr);
    EXPECT_EQ(textP, expected);
    EXPECT_EQ(QAGetLastErrorsText(trn, 2, "en", 0), nullptr);
    QARollback(trn);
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
    EXPECT_EQ(QAFindTransaction(itsSession, "qa-named"), trn);
    EXPECT_NE(std::string(QAGetAvailableTransactions(itsServerHdl, "Demo", 0)).find("qa-named"), std::string::npos);
    EXPECT_EQ(QAReleaseTransaction(trn), 0);
    EXPECT_EQ(QAReleaseSession(itsSession), 0);
    EXPECT_EQ(QAGetRootTrn(itsSession), 0u);
}

}  // namespace
