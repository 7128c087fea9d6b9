// Database objects, links and batches against the reference server through the
// exports: what the server received (its request log), what it stored (read back
// through fresh objects), and what the application saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "APICondition.h"
#include "APIDBObject_CORBA.h"
#include "APIEvents.h"
#include "APITransaction.h"
#include "ProgressWait.h"
#include "RavikAPI.h"
#include "RecordFields.h"
#include "ServerSessionTest.h"
#include "platform/HandleKeys.h"

namespace {

using rk::testing::DoubleField;
using rk::testing::IntegerField;
using rk::testing::TextField;

std::mutex theSeenLock;
std::vector<int32_t> theEventKinds;
struct SeenReport {
    int16_t percent;
    int finished;
    RKTRN_HDL trn;
};
std::vector<SeenReport> theReports;

void RecordEvent(RKEvent* prmEventP, intptr_t) {
    std::lock_guard<std::mutex> lock(theSeenLock);
    theEventKinds.push_back(prmEventP->kind);
}

void RecordReport(int16_t prmPercent, const char*, int prmFinished, RKTRN_HDL prmTrn) {
    std::lock_guard<std::mutex> lock(theSeenLock);
    theReports.push_back(SeenReport{prmPercent, prmFinished, prmTrn});
}

std::vector<int32_t> EventKinds() {
    std::lock_guard<std::mutex> lock(theSeenLock);
    return theEventKinds;
}

std::vector<SeenReport> Reports() {
    std::lock_guard<std::mutex> lock(theSeenLock);
    return theReports;
}

RecordField ConditionField(RKCONDITION_HDL prmCondition) {
    RecordField field{};
    field.valueType = RK_TYPE_CONDITION;
    field.value.conditionHdl = static_cast<uint32_t>(prmCondition);
    return field;
}

RecordFieldEx Named(const char* prmNameP, const RecordField& prmValue) {
    RecordFieldEx field{};
    std::strncpy(field.fieldName, prmNameP, sizeof field.fieldName - 1);
    field.valueType = prmValue.valueType;
    field.value = prmValue.value;
    return field;
}

// A text as the server's request log quotes it.
std::string LogQuoted(const std::string& prmText) {
    std::string quoted = "\"";
    for (const char c : prmText) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

RKCONDITION_HDL FieldIs(const char* prmFieldP, RecordField prmValue, int prmOperator = RK_OPR_EQUAL) {
    return RKMakeNewCondition(prmFieldP, prmOperator, &prmValue, 0);
}

RKCONDITION_HDL NameIs(const char* prmNameP) { return FieldIs("Name", TextField(prmNameP)); }

bool ConditionIsRegistered(RKCONDITION_HDL prmCondition) {
    return APICondition::IsRegistered(static_cast<APIHandle>(prmCondition));
}

// Two values are the same as the application sees them.
void ExpectSameValue(const RecordField& prmGot, const RecordField& prmExpected) {
    ASSERT_EQ(prmGot.valueType, prmExpected.valueType);
    switch (prmExpected.valueType) {
        case RK_TYPE_STRING:
            ASSERT_NE(prmGot.value.stringVal, nullptr);
            EXPECT_STREQ(prmGot.value.stringVal, prmExpected.value.stringVal);
            break;
        case RK_TYPE_DOUBLE:
        case RK_TYPE_DOUBLE2: EXPECT_EQ(prmGot.value.doubleVal, prmExpected.value.doubleVal); break;
        default: EXPECT_EQ(prmGot.value.longVal, prmExpected.value.longVal); break;
    }
}

class ObjectsTest : public rk::testing::ServerSessionTest {
protected:
    ObjectsTest() : ServerSessionTest(RecordEvent) {}
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(theSeenLock);
            theEventKinds.clear();
            theReports.clear();
        }
        ServerSessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        itsTrn = RKStartTransaction(itsRoot, 0, "objects");
        ASSERT_NE(itsTrn, 0u);
    }

    // The requests the server received since the log was last cleared.
    std::vector<std::string> Log() { return itsServer.Log(); }

    // The record ID of the record that the condition finds.
    int32_t IdOf(const char* prmTableP, RKCONDITION_HDL prmCondition) {
        const RKOBJECT_HDL object = RKFindObject(itsTrn, prmTableP, prmCondition);
        EXPECT_NE(object, 0u) << prmTableP;
        const int32_t id = RKGetRecordID(object);
        RKReleaseObject(object);
        return id;
    }
    // A field of the record as the server has it now, read through a fresh object.
    RecordField Stored(int32_t prmRecordId, const char* prmFieldP, std::string& prmTextOut) {
        RecordField value{};
        const RKOBJECT_HDL object = RKGetObject(itsTrn, prmRecordId);
        EXPECT_NE(object, 0u) << prmRecordId;
        EXPECT_EQ(RKGetValue(object, prmFieldP, &value), 0) << prmFieldP;
        if (value.valueType == RK_TYPE_STRING && value.value.stringVal != nullptr) {
            prmTextOut = value.value.stringVal;
            value.value.stringVal = prmTextOut.c_str();
        }
        RKReleaseObject(object);
        return value;
    }
    static APIDBObject_CORBA* Binding(RKOBJECT_HDL prmObject) {
        return dynamic_cast<APIDBObject_CORBA*>(APIDBObject::FindByHandle(static_cast<APIHandle>(prmObject)).Get());
    }

    RKTRN_HDL itsTrn = 0;
};

// ---- Objects ------------------------------------------------------------------------

TEST_F(ObjectsTest, ANewObjectSendsNothingUntilItsFirstUseAndCreatesItsRecordOnce) {
    itsServer.ClearLog();
    const RKOBJECT_HDL unused = RKGetNewObject(itsTrn, "Item");
    ASSERT_NE(unused, 0u);
    EXPECT_STREQ(RKGetObjectTable(unused), "Item");
    EXPECT_EQ(RKReleaseObject(unused), 0);
    EXPECT_EQ(RKGetRecordID(unused), -1);
    EXPECT_TRUE(Log().empty());

    struct Use {
        const char* name;
        std::function<int(RKOBJECT_HDL)> call;
        const char* request;
        size_t requests;  // of two calls
    };
    const std::vector<Use> uses = {
        {"record ID", [](RKOBJECT_HDL o) { return RKGetRecordID(o) > 0 ? 0 : -1; }, "TObject.GetID(", 1},
        {"read",
         [](RKOBJECT_HDL o) {
             RecordField v{};
             return RKGetValue(o, "Stock", &v);
         },
         "TObject.GetFieldValue(", 2},
        {"write",
         [](RKOBJECT_HDL o) {
             const RecordField v = IntegerField(5);
             return RKSetValue(o, "Stock", &v);
         },
         "TObject.SetFieldValue(", 2},
        {"read several",
         [](RKOBJECT_HDL o) {
             const char* names[] = {"Stock", "Price"};
             RecordField* valuesP = nullptr;
             return RKGetValues(o, names, 2, &valuesP);
         },
         "TObject.GetNFieldValues(", 2},
    };
    for (const Use& use : uses) {
        SCOPED_TRACE(use.name);
        const RKOBJECT_HDL object = RKGetNewObject(itsTrn, "Product");
        itsServer.ClearLog();
        EXPECT_EQ(use.call(object), 0);
        EXPECT_EQ(use.call(object), 0);
        const auto log = Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "Transaction.AddNewObject(\"Product\", [], [], false)");
        EXPECT_EQ(Logged("AddNewObject"), 1u);
        EXPECT_EQ(Logged(use.request), use.requests);
        // Empty records of one table would clash on its unique name.
        EXPECT_EQ(RKDestroyObject(object), 0);
    }

    // The record ID and the table are asked once; a given table name never.
    const RKOBJECT_HDL counted = RKGetNewObject(itsTrn, "Product");
    const int32_t id = RKGetRecordID(counted);
    itsServer.ClearLog();
    EXPECT_EQ(RKGetRecordID(counted), id);
    EXPECT_STREQ(RKGetObjectTable(counted), "Product");
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(RKDestroyObject(counted), 0);

    // A new object that is destroyed at once is created and deleted.
    const RKOBJECT_HDL doomed = RKGetNewObject(itsTrn, "Product");
    itsServer.ClearLog();
    EXPECT_EQ(RKDestroyObject(doomed), 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Transaction.AddNewObject(\"Product\", [], [], false)",
                                               "TObject.Destroy()", "Transaction.ReleaseObject(ref)"}));
    EXPECT_TRUE(EventKinds().empty());
}

// A process that runs for months comes to the end of the keys: objects and cursors
// made there, and after the numbering came round, work like any other.
TEST_F(ObjectsTest, ObjectsAndCursorsMadeAtTheEndOfTheKeysWork) {
    using rk::platform::HandleSeries;
    const uint32_t lastKey = UINT32_MAX / rk::platform::kHandleKeyStep * rk::platform::kHandleKeyStep;
    const char* fields[] = {"Name"};
    struct Kind {
        const char* name;
        std::function<int()> makeAndUse;
    };
    const std::vector<Kind> kinds = {
        {"object",
         [&] {
             const RKOBJECT_HDL object = RKGetNewObject(itsTrn, "Product");
             if (object == 0) return -100;
             const RecordField stock = IntegerField(4);
             const int set = RKSetValue(object, "Stock", &stock);
             if (set != 0) return set;
             RecordField value{};
             const int got = RKGetValue(object, "Stock", &value);
             if (got != 0 || value.value.longVal != 4) return got != 0 ? got : -101;
             return RKDestroyObject(object);
         }},
        {"cursor",
         [&] {
             const RKCURSOR_HDL cursor = RKCreateCursor(itsTrn, "Product", fields, 1, "", 0);
             if (cursor == 0) return -100;
             if (RKGetCount(cursor) <= 0) return -101;
             const int first = RKGotoFirst(cursor);
             if (first != 0) return first;
             return RKReleaseCursor(cursor);
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        rk::platform::SetNextHandleForTests(HandleSeries::Key, lastKey - 2 * rk::platform::kHandleKeyStep);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(kind.makeAndUse(), 0) << i;
    }
    // The session, the server and the transaction made before keep their handles.
    EXPECT_EQ(RKGetSessionServer(itsSession), itsServerHdl);
    EXPECT_EQ(RKGetRootTrn(itsSession), itsRoot);
    EXPECT_TRUE(EventKinds().empty());
}

TEST_F(ObjectsTest, SeveralValuesOnANewObjectCreateItsRecordInOneRequest) {
    const RKOBJECT_HDL object = RKGetNewObject(itsTrn, "Product");
    const RecordFieldEx fields[] = {Named("Name", TextField("Anvil")), Named("Price", DoubleField(99.5)),
                                    Named("Stock", IntegerField(3))};
    itsServer.ClearLog();
    ASSERT_EQ(RKSetValues(object, fields, 3), 0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Transaction.AddNewObject(\"Product\", [\"Name\", \"Price\", "
                                               "\"Stock\"], [string:\"Anvil\", double:99.5, int:3], false)"}));
    // The same handle, now with a server object: the next write is a write.
    const RecordFieldEx more[] = {Named("Stock", IntegerField(4))};
    EXPECT_EQ(RKSetValues(object, more, 1), 0);
    EXPECT_EQ(Logged("TObject.SetNFieldValues([\"Stock\"], [int:4])"), 1u);
    EXPECT_EQ(Logged("AddNewObject"), 1u);
    const int32_t id = RKGetRecordID(object);
    std::string text;
    ExpectSameValue(Stored(id, "Name", text), TextField("Anvil"));
    ExpectSameValue(Stored(id, "Stock", text), IntegerField(4));
}

TEST_F(ObjectsTest, ObjectsByRecordIdAndByConditionAndTheirTables) {
    const RKCONDITION_HDL hammer = NameIs("Hammer");
    itsServer.ClearLog();
    const RKOBJECT_HDL found = RKFindObject(itsTrn, "Product", hammer);
    ASSERT_NE(found, 0u);
    EXPECT_FALSE(ConditionIsRegistered(hammer));  // used up
    ASSERT_EQ(Logged("Transaction.FindTObject(\"Product\", \"@@"), 1u);
    const int32_t id = RKGetRecordID(found);
    ASSERT_GT(id, 0);

    // Every call makes a new object; the table of one got by ID is asked once.
    const RKOBJECT_HDL first = RKGetObject(itsTrn, id);
    const RKOBJECT_HDL second = RKGetObject(itsTrn, id);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_NE(first, found);
    itsServer.ClearLog();
    EXPECT_STREQ(RKGetObjectTable(first), "Product");
    EXPECT_STREQ(RKGetObjectTable(first), "Product");
    EXPECT_EQ(RKGetRecordID(first), id);
    EXPECT_EQ(Log(), std::vector<std::string>{"TObject._get_itsTableName()"});

    // Nothing found: no object, and the condition is used up all the same.
    const RKCONDITION_HDL nobody = NameIs("Nobody");
    EXPECT_EQ(RKFindObject(itsTrn, "Product", nobody), 0u);
    EXPECT_FALSE(ConditionIsRegistered(nobody));
    EXPECT_EQ(RKGetObject(itsTrn, 999999), 0u);
    // Unknown transaction or condition: nothing is asked, nothing used up.
    const RKCONDITION_HDL kept = NameIs("Wrench");
    itsServer.ClearLog();
    EXPECT_EQ(RKFindObject(itsTrn + 4000, "Product", kept), 0u);
    EXPECT_TRUE(ConditionIsRegistered(kept));
    EXPECT_EQ(RKFindObject(itsTrn, "Product", 0), 0u);
    EXPECT_EQ(RKGetNewObject(itsTrn + 4000, "Product"), 0u);
    EXPECT_TRUE(Log().empty());
    EXPECT_STREQ(RKGetObjectTable(0), "");
    EXPECT_EQ(RKGetRecordID(0), -1);
    RKReleaseCondition(kept);
    EXPECT_TRUE(EventKinds().empty());
}

// A condition text of many comparisons joined by one operator: "Name = "Hammer" OR
// Name = "Hammer" OR ...". The reader notes every OR on standard error.
std::string Chain(const char* prmJointP, int prmCount, const char* prmComparisonP = "Name = \"Hammer\"") {
    std::string text = prmComparisonP;
    for (int i = 1; i < prmCount; ++i) text += std::string(" ") + prmJointP + " " + prmComparisonP;
    return text;
}

// A chain of one operator goes to the server balanced, so the server takes it at any
// length and the record is found.
TEST_F(ObjectsTest, LongChainsOfOneOperatorFindTheRecord) {
    const int32_t hammer = IdOf("Product", NameIs("Hammer"));
    for (const char* joint : {"OR", "AND"}) {
        for (int count : {65, 66, 1000, 10000}) {
            const std::string text = Chain(joint, count);
            const std::string what = std::string(joint) + " of " + std::to_string(count);
            ::testing::internal::CaptureStderr();
            const RKOBJECT_HDL byText = QAFindObject(itsTrn, "Product", text.c_str());
            const RKCONDITION_HDL condition = RKMakeNewConditionFromString(text.c_str());
            ::testing::internal::GetCapturedStderr();
            ASSERT_NE(byText, 0u) << what;
            EXPECT_EQ(RKGetRecordID(byText), hammer) << what;
            RKReleaseObject(byText);
            ASSERT_NE(condition, 0u) << what;
            const RKOBJECT_HDL byHandle = RKFindObject(itsTrn, "Product", condition);
            ASSERT_NE(byHandle, 0u) << what;
            EXPECT_EQ(RKGetRecordID(byHandle), hammer) << what;
            RKReleaseObject(byHandle);
        }
    }
    // Mixed: each change of operator nests one level; the server takes 65 levels.
    ::testing::internal::CaptureStderr();
    std::string mixed = "Name = \"Hammer\"";
    for (int i = 1; i < 65; ++i) mixed += std::string(i % 2 ? " AND" : " OR") + " Name = \"Hammer\"";
    const RKOBJECT_HDL deepest = QAFindObject(itsTrn, "Product", mixed.c_str());
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(deepest, 0u);
    RKReleaseObject(deepest);
    EXPECT_TRUE(EventKinds().empty());
}

// A condition that the server refuses (here one nested deeper than it takes) is a
// failure with its event, never "no such object".
TEST_F(ObjectsTest, AConditionTheServerRefusesIsAReportedFailure) {
    std::string mixed = "Name = \"Hammer\"";
    for (int i = 1; i < 66; ++i) mixed += std::string(i % 2 ? " AND" : " OR") + " Name = \"Hammer\"";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(QAFindObject(itsTrn, "Product", mixed.c_str()), 0u);
    const RKCONDITION_HDL condition = RKMakeNewConditionFromString(mixed.c_str());
    EXPECT_EQ(RKFindObject(itsTrn, "Product", condition), 0u);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(EventKinds(), (std::vector<int32_t>{RK_EVENT_SERVER_EXCEPTION, RK_EVENT_SERVER_EXCEPTION}));
    EXPECT_NE(report.find("The search condition was refused"), std::string::npos) << report;
    EXPECT_FALSE(ConditionIsRegistered(condition));  // used up, as any find's condition
    // The transaction goes on.
    EXPECT_NE(IdOf("Product", NameIs("Hammer")), 0);
}

// One write per value type, compared with what the server logged and what it stored.
TEST_F(ObjectsTest, EveryValueTypeTravelsToTheServerAndBack) {
    const int32_t acme = IdOf("Supplier", NameIs("Acme"));
    const int32_t hammer = IdOf("Product", NameIs("Hammer"));
    const int32_t order = IdOf("Order", FieldIs("Number", IntegerField(1)));
    const RKCONDITION_HDL condition = FieldIs("Stock", IntegerField(10), RK_OPR_LESS);
    const std::string conditionText =
        APICondition::FindByHandle(static_cast<APIHandle>(condition))->GetSerialisedText().CStr();
    struct Row {
        const char* table;  // "Product" or "Order"
        const char* field;
        RecordField sent;
        std::string logged;  // the value as the server received it
        RecordField stored;  // the value read back
    };
    const std::vector<Row> rows = {
        {"Product", "Name", TextField("Anvil \"A\""), "string:\"Anvil \\\"A\\\"\"", TextField("Anvil \"A\"")},
        {"Product", "Active", IntegerField(1, RK_TYPE_BOOLEAN), "bool:1", IntegerField(1, RK_TYPE_BOOLEAN)},
        {"Product", "Active", IntegerField(256, RK_TYPE_BOOLEAN), "bool:0", IntegerField(0, RK_TYPE_BOOLEAN)},
        {"Product", "Stock", IntegerField(-42), "int:-42", IntegerField(-42)},
        {"Product", "Shelf", IntegerField(7200, RK_TYPE_DURATION), "duration:7200",
         IntegerField(7200, RK_TYPE_DURATION)},
        {"Product", "Price", DoubleField(12.75), "double:12.75", DoubleField(12.75)},
        {"Product", "Created", IntegerField(1234567890, RK_TYPE_DATETIME), "dateTime:1234567890",
         IntegerField(1234567890, RK_TYPE_DATETIME)},
        {"Product", "Serial", IntegerField(static_cast<int32_t>(4000000001u), RK_TYPE_ULONG), "ulong:4000000001",
         IntegerField(static_cast<int32_t>(4000000001u), RK_TYPE_ULONG)},
        {"Product", "Barcode", IntegerField(987654, RK_TYPE_LONG), "long:987654", IntegerField(987654, RK_TYPE_LONG)},
        {"Product", "Category", IntegerField(3, RK_TYPE_ENUM), "enum:3", IntegerField(3, RK_TYPE_ENUM)},
        {"Product", "Supplier", IntegerField(acme, RK_TYPE_FOREIGN_KEY), "fkId:" + std::to_string(acme),
         IntegerField(acme, RK_TYPE_FOREIGN_KEY)},
        {"Product", "Supplier", IntegerField(0, RK_TYPE_NULL), "fkId:-1", IntegerField(-1, RK_TYPE_FOREIGN_KEY)},
        {"Product", "Weight", DoubleField(0.125, RK_TYPE_DOUBLE2), "double2:0.125",
         DoubleField(0.125, RK_TYPE_DOUBLE2)},
        {"Order", "ProductRef", IntegerField(hammer, RK_TYPE_RECORD_ID), "recId:" + std::to_string(hammer),
         IntegerField(hammer, RK_TYPE_RECORD_ID)},
        {"Order", "Customer", ConditionField(condition), "string:" + LogQuoted(conditionText),
         TextField(conditionText.c_str())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.table) + "." + row.field + " " + row.logged);
        const int32_t id = std::string(row.table) == "Order" ? order : hammer;
        const RKOBJECT_HDL object = RKGetObject(itsTrn, id);
        itsServer.ClearLog();
        ASSERT_EQ(RKSetValue(object, row.field, &row.sent), 0);
        EXPECT_EQ(Log(), std::vector<std::string>{"TObject.SetFieldValue(\"" + std::string(row.field) + "\", " +
                                                  row.logged + ")"});
        // The object reads it back from the server, as does a fresh one.
        RecordField read{};
        EXPECT_EQ(RKGetValue(object, row.field, &read), 0);
        ExpectSameValue(read, row.stored);
        std::string text;
        ExpectSameValue(Stored(id, row.field, text), row.stored);
        RKReleaseObject(object);
    }
    EXPECT_FALSE(ConditionIsRegistered(condition));

    // All of them at once, on a new object, and read back at once.
    std::vector<RecordFieldEx> fields;
    std::vector<RecordField> expected;
    std::vector<const char*> names;
    for (const Row& row : rows) {
        // One value per field; the name of the renamed record is taken.
        if (std::string(row.table) != "Product" || row.sent.valueType == RK_TYPE_NULL ||
            std::strcmp(row.field, "Active") == 0 || std::strcmp(row.field, "Name") == 0)
            continue;
        fields.push_back(Named(row.field, row.sent));
        expected.push_back(row.stored);
        names.push_back(row.field);
    }
    fields.push_back(Named("Name", TextField("All at once")));
    expected.push_back(TextField("All at once"));
    names.push_back("Name");
    const RKOBJECT_HDL created = RKGetNewObject(itsTrn, "Product");
    ASSERT_EQ(RKSetValues(created, fields.data(), static_cast<int>(fields.size())), 0);
    const RKOBJECT_HDL fresh = RKGetObject(itsTrn, RKGetRecordID(created));
    RecordField* valuesP = nullptr;
    ASSERT_EQ(RKGetValues(fresh, names.data(), static_cast<int>(names.size()), &valuesP), 0);
    ASSERT_NE(valuesP, nullptr);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ExpectSameValue(valuesP[i], expected[i]);
    }
    EXPECT_TRUE(EventKinds().empty());
}

TEST_F(ObjectsTest, ValuesThatCannotBeSentAreRefusedWithoutARequest) {
    const RKOBJECT_HDL object = RKGetObject(itsTrn, IdOf("Product", NameIs("Hammer")));
    const RKCONDITION_HDL released = NameIs("x");
    RKReleaseCondition(released);
    const RecordField unsendable[] = {IntegerField(1, RK_TYPE_ID_LIST), IntegerField(1, 99), ConditionField(released)};
    const RKCONDITION_HDL kept = NameIs("kept");
    itsServer.ClearLog();
    for (const RecordField& value : unsendable) {
        EXPECT_EQ(RKSetValue(object, "Name", &value), -2);
        const RecordFieldEx fields[] = {Named("Code", ConditionField(kept)), Named("Name", value)};
        EXPECT_EQ(RKSetValues(object, fields, 2), -2);
    }
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(ConditionIsRegistered(kept));  // nothing sent, nothing used up
    EXPECT_EQ(RKSetValue(object, "Name", nullptr), -2);
    EXPECT_EQ(RKGetValue(object, "Name", nullptr), -2);
    RKReleaseCondition(kept);
}

TEST_F(ObjectsTest, ConditionsAreUsedUpOnlyWhereTheServerAnswered) {
    const RKOBJECT_HDL object = RKGetObject(itsTrn, IdOf("Order", FieldIs("Number", IntegerField(2))));
    // One value: used up whatever the result.
    const RKCONDITION_HDL single = NameIs("a");
    Control("fault SetFieldValue tcexception 7 refused detail");
    const RecordField singleValue = ConditionField(single);
    EXPECT_EQ(RKSetValue(object, "Customer", &singleValue), -5);
    EXPECT_FALSE(ConditionIsRegistered(single));

    // Several values: kept after a reported failure, used up (once) after an answer.
    const RKCONDITION_HDL left = NameIs("b");
    const RKCONDITION_HDL right = NameIs("c");
    const RKCONDITION_HDL both = RKMakeANDConditions(left, right);
    ASSERT_EQ(both, left);
    const RecordFieldEx fields[] = {Named("Customer", ConditionField(both)), Named("Customer", ConditionField(both))};
    Control("fault SetNFieldValues tcexception 7 refused detail");
    EXPECT_EQ(RKSetValues(object, fields, 2), -5);
    EXPECT_TRUE(ConditionIsRegistered(left));
    EXPECT_TRUE(ConditionIsRegistered(right));
    EXPECT_EQ(RKSetValues(object, fields, 2), 0);
    EXPECT_FALSE(ConditionIsRegistered(left));
    EXPECT_FALSE(ConditionIsRegistered(right));

    // Deleting by condition: kept after a reported failure, used up after an answer.
    const RKCONDITION_HDL cheap = FieldIs("Price", DoubleField(10), RK_OPR_LESS);
    Control("fault DeleteAllObjects system COMM_FAILURE 3 no");
    uint32_t count = 77;
    EXPECT_EQ(RKDestroyAll(itsTrn, "Product", cheap, &count), -5);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(ConditionIsRegistered(cheap));
    EXPECT_EQ(RKDestroyAll(itsTrn, "Product", cheap, &count), 0);
    EXPECT_EQ(count, 2u);  // Wrench and Apple
    EXPECT_FALSE(ConditionIsRegistered(cheap));
    EXPECT_EQ(RKDestroyAll(itsTrn, "Product", cheap, &count), -6);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(RKDestroyAll(itsTrn + 4000, "Product", 0, &count), -3);
    EXPECT_EQ(EventKinds().size(), 3u);
}

TEST_F(ObjectsTest, DestroyingObjectsOneByOneAndAllAtOnce) {
    const int32_t teddy = IdOf("Product", NameIs("Teddy"));
    const RKOBJECT_HDL object = RKGetObject(itsTrn, teddy);
    // Refused by the server: its status, and the handle stays.
    Control("result Destroy 1205");
    EXPECT_EQ(RKDestroyObject(object), 1205);
    EXPECT_EQ(RKGetRecordID(object), teddy);
    EXPECT_EQ(RKDestroyObject(object), 0);
    EXPECT_EQ(RKGetRecordID(object), -1);  // released
    EXPECT_EQ(RKGetObject(itsTrn, teddy), 0u);
    EXPECT_EQ(RKDestroyObject(object), -3);

    // Every object of a table.
    itsServer.ClearLog();
    uint32_t count = 0;
    EXPECT_EQ(RKDestroyAll(itsTrn, "Order", 0, &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Log(), std::vector<std::string>{"Transaction.DeleteAllObjects(\"Order\", \"\")"});
    EXPECT_EQ(RKDestroyAll(itsTrn, "Order", 0, nullptr), 0);
    EXPECT_EQ(RKDestroyAll(itsTrn, "NoTable", 0, &count), 1003);
    EXPECT_TRUE(EventKinds().empty());
}

// ---- Values handed out ----------------------------------------------------------------

TEST_F(ObjectsTest, TextsHandedOutStayValidAsDocumentedWithoutGrowing) {
    const RKOBJECT_HDL object = RKGetObject(itsTrn, IdOf("Product", NameIs("Hammer")));
    RecordField name{};
    ASSERT_EQ(RKGetValue(object, "Name", &name), 0);
    const char* const firstP = name.value.stringVal;
    RecordField code{};
    ASSERT_EQ(RKGetValue(object, "Code", &code), 0);
    // Reading an unchanged text again hands out the same block.
    for (int i = 0; i < 500; ++i) {
        RecordField again{};
        ASSERT_EQ(RKGetValue(object, "Name", &again), 0);
        ASSERT_EQ(again.value.stringVal, firstP);
    }
    EXPECT_STREQ(firstP, "Hammer");
    EXPECT_STREQ(code.value.stringVal, "P-Hammer");
    EXPECT_EQ(Binding(object)->GetHandedOutTextCount(), 2u);
    // Changed texts replace the field's one; the other field's text is untouched.
    for (int i = 0; i < 50; ++i) {
        const std::string text = "Hammer " + std::to_string(i);
        const RecordField value = TextField(text.c_str());
        ASSERT_EQ(RKSetValue(object, "Name", &value), 0);
        RecordField read{};
        ASSERT_EQ(RKGetValue(object, "Name", &read), 0);
        ASSERT_STREQ(read.value.stringVal, text.c_str());
    }
    EXPECT_STREQ(code.value.stringVal, "P-Hammer");
    EXPECT_EQ(Binding(object)->GetHandedOutTextCount(), 2u);
    // Arrays of several values: one at a time, with their texts.
    const char* names[] = {"Name", "", "Code", nullptr};
    for (int i = 0; i < 50; ++i) {
        RecordField* valuesP = nullptr;
        ASSERT_EQ(RKGetValues(object, names, 4, &valuesP), 0);
        ASSERT_STREQ(valuesP[0].value.stringVal, "Hammer 49");
        ASSERT_STREQ(valuesP[1].value.stringVal, "P-Hammer");
        EXPECT_EQ(valuesP[2].valueType, 0);  // the spare entry
    }
    EXPECT_EQ(Binding(object)->GetHandedOutTextCount(), 4u);
    EXPECT_STREQ(code.value.stringVal, "P-Hammer");
}

TEST_F(ObjectsTest, AServerThatSendsAnotherNumberOfValuesIsCaught) {
    const RKOBJECT_HDL object = RKGetObject(itsTrn, IdOf("Product", NameIs("Apple")));
    const char* names[] = {"Name", "Stock", "Price"};
    Control("result GetNFieldValues 0");
    RecordField* valuesP = nullptr;
    EXPECT_EQ(RKGetValues(object, names, 3, &valuesP), -2);
    ASSERT_NE(valuesP, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(valuesP[i].valueType, 0) << i;
    // The server's own refusal passes through, with no value.
    EXPECT_EQ(RKGetValues(object, names, 3, &valuesP), 0);
    const char* unknown[] = {"Name", "NoField"};
    EXPECT_EQ(RKGetValues(object, unknown, 2, &valuesP), 1004);
    EXPECT_EQ(valuesP[0].valueType, 0);
    EXPECT_EQ(RKGetValues(object + 8000, unknown, 2, &valuesP), -3);
}

// "%" keeps the records whose value matches the pattern, a POSIX extended regular
// expression, as a whole; "/=" those whose value does not.
TEST_F(ObjectsTest, APatternMatchesTheWholeValueAsARegularExpression) {
    for (const char* nameP : {"R8 Router", "R88"}) {
        const RKOBJECT_HDL object = RKGetNewObject(itsTrn, "Product");
        const RecordFieldEx fields[] = {Named("Name", TextField(nameP))};
        ASSERT_EQ(RKSetValues(object, fields, 1), 0);
        EXPECT_EQ(RKReleaseObject(object), 0);
    }
    struct Case {
        const char* condition;
        const char* found;  // nullptr: no record
    };
    for (const Case& c :
         {Case{"Name % \"R8.*\" AND Name /= \"R88\"", "R8 Router"}, Case{"Name % \"R8 .*\"", "R8 Router"},
          Case{"Name % \"R8*\"", "R88"}, Case{"Name % \"R8\"", nullptr}, Case{"Name % \"8.*\"", nullptr},
          Case{"Name % \"(R8\"", nullptr}}) {
        SCOPED_TRACE(c.condition);
        const RKCONDITION_HDL condition = RKMakeNewConditionFromString(c.condition);
        ASSERT_NE(condition, 0u);
        const RKOBJECT_HDL found = RKFindObject(itsTrn, "Product", condition);
        if (c.found == nullptr) {
            EXPECT_EQ(found, 0u);
            continue;
        }
        ASSERT_NE(found, 0u);
        RecordField value{};
        ASSERT_EQ(RKGetValue(found, "Name", &value), 0);
        ASSERT_EQ(value.valueType, RK_TYPE_STRING);
        EXPECT_STREQ(value.value.stringVal, c.found);
        EXPECT_EQ(RKReleaseObject(found), 0);
    }
}

// ---- Links ---------------------------------------------------------------------------

TEST_F(ObjectsTest, LinksAreCreatedDestroyedAndAllDestroyed) {
    const int32_t acme = IdOf("Supplier", NameIs("Acme"));
    const int32_t globex = IdOf("Supplier", NameIs("Globex"));
    const int32_t apple = IdOf("Product", NameIs("Apple"));
    const int32_t hammer = IdOf("Product", NameIs("Hammer"));
    itsServer.ClearLog();
    EXPECT_EQ(RKCreateNewLink(itsTrn, acme, "Supplies", apple), 0);
    EXPECT_EQ(Log(), std::vector<std::string>{"Transaction.CreateNewLink(" + std::to_string(acme) + ", \"Supplies\", " +
                                              std::to_string(apple) + ")"});
    EXPECT_EQ(RKCreateNewLink(itsTrn, acme, "Supplies", apple), 1203);  // the server has it
    EXPECT_EQ(RKDestroyLink(itsTrn, acme, "Supplies", apple), 0);
    EXPECT_EQ(RKDestroyLink(itsTrn, acme, "Supplies", apple), 1204);  // and now it has not
    EXPECT_EQ(RKCreateNewLink(itsTrn, -1, "Supplies", apple), 1005);  // passed on unchecked

    // Every link of the index of one table; another table's stay.
    itsServer.ClearLog();
    EXPECT_EQ(RKDestroyAllLinks(itsTrn, "Supplier", "Supplies"), 0);
    EXPECT_EQ(Log(), std::vector<std::string>{"Transaction.DestroyAllLinks(ref, \"Supplies\")"});
    EXPECT_EQ(RKDestroyLink(itsTrn, globex, "Supplies", apple), 1204);
    EXPECT_EQ(RKDestroyLink(itsTrn, acme, "Supplies", hammer), 1204);
    // A table the session does not know goes as no table.
    itsServer.ClearLog();
    RKDestroyAllLinks(itsTrn, "NoTable", "Nothing");
    EXPECT_EQ(Log(), std::vector<std::string>{"Transaction.DestroyAllLinks(nil, \"Nothing\")"});
    // Unknown transaction: nothing is sent.
    itsServer.ClearLog();
    EXPECT_EQ(RKCreateNewLink(itsTrn + 4000, acme, "Supplies", apple), -3);
    EXPECT_EQ(RKDestroyLink(itsTrn + 4000, acme, "Supplies", apple), -3);
    EXPECT_EQ(RKDestroyAllLinks(itsTrn + 4000, "Supplier", "Supplies"), -3);
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(EventKinds().empty());
}

TEST_F(ObjectsTest, LinksByIdentifierStopAtTheFirstFailure) {
    const int32_t acme = IdOf("Supplier", NameIs("Acme"));
    const int32_t apple = IdOf("Product", NameIs("Apple"));
    const int32_t teddy = IdOf("Product", NameIs("Teddy"));
    const int32_t misc = IdOf("Item", NameIs("Misc"));
    const RKBATCH_HDL batch = RKBatchPrepareLinks(itsTrn, "Supplier", "Supplies", "Product", 0);
    ASSERT_NE(batch, 0u);
    EXPECT_EQ(RKBatchNewLink(batch, acme, apple), 0);
    EXPECT_EQ(RKBatchNewLink(batch, acme, misc), 0);  // not a product: the server refuses it
    EXPECT_EQ(RKBatchNewLink(batch, acme, teddy), 0);
    EXPECT_EQ(RKBatchNewLink(batch, -1, teddy), -6);
    itsServer.ClearLog();
    testing::internal::CaptureStderr();
    int32_t made = -1;
    EXPECT_EQ(RKBatchSaveLinks(batch, &made), 1006);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warnings, "Warn: CreateNewLinks with IDs is not batch optimised!\n");
    EXPECT_EQ(made, 1);
    EXPECT_EQ(Logged("Transaction.CreateNewLink("), 2u);  // the third is not tried
    // The batch is empty now: a save warns, sends nothing and makes nothing.
    itsServer.ClearLog();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RKBatchSaveRecords(batch, &made), 0);  // either export saves a batch as its kind
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warnings);
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(RKReleaseBatch(batch), 0);
    EXPECT_EQ(RKReleaseBatch(batch), -3);
}

// ---- Batches --------------------------------------------------------------------------

TEST_F(ObjectsTest, BatchesOfRecordsWithAndWithoutProgress) {
    const char* names[] = {"Name", "", "Stock", "Price"};
    const RKBATCH_HDL batch = RKBatchPrepare(itsTrn, "Product", names, 4);
    ASSERT_NE(batch, 0u);
    const RKCONDITION_HDL condition = NameIs("x");
    const std::string conditionText =
        APICondition::FindByHandle(static_cast<APIHandle>(condition))->GetSerialisedText().CStr();
    {
        std::string text = "Batch A";  // copied by the batch: the caller's buffer may change
        const RecordField first[] = {TextField(text.c_str()), IntegerField(5), DoubleField(1.5)};
        EXPECT_EQ(RKBatchNewObject(batch, first, 3, 0), 0);
        text = "changed";
        const RecordField second[] = {ConditionField(condition), IntegerField(6), DoubleField(2.5)};
        EXPECT_EQ(RKBatchNewObject(batch, second, 3, 1), 0);
        EXPECT_EQ(RKBatchNewObject(batch, second, 4, 0), -2);
        EXPECT_EQ(RKBatchNewLink(batch, 1, 2), -3);  // not a batch of links
    }
    itsServer.ClearLog();
    int32_t extra = -1;
    EXPECT_EQ(RKBatchSaveRecords(batch, &extra), 0);
    EXPECT_EQ(extra, 2);
    EXPECT_EQ(Log(),
              std::vector<std::string>{"Transaction.AddNewObjects(\"Product\", [\"Name\", \"Stock\", \"Price\"], "
                                       "[[string:\"Batch A\", int:5, double:1.5], [string:" +
                                       LogQuoted(conditionText) + ", int:6, double:2.5]], 2 flags)"});
    EXPECT_FALSE(ConditionIsRegistered(condition));
    std::string text;
    ExpectSameValue(Stored(IdOf("Product", NameIs("Batch A")), "Stock", text), IntegerField(5));

    // An empty batch is still one request; a NULL output is not written.
    itsServer.ClearLog();
    EXPECT_EQ(RKBatchSaveRecords(batch, nullptr), 0);
    EXPECT_EQ(Log(), std::vector<std::string>{
                         "Transaction.AddNewObjects(\"Product\", [\"Name\", \"Stock\", \"Price\"], [], 0 flags)"});

    // With progress: the save returns after the final report, which the callback saw
    // with the transaction's handle, as it saw every report.
    EXPECT_EQ(RKBatchSetProgressCallback(batch, RecordReport), 0);
    const RecordField third[] = {TextField("Batch C"), IntegerField(7), DoubleField(3.5)};
    EXPECT_EQ(RKBatchNewObject(batch, third, 3, 0), 0);
    Control("progress reports 3 pace 10");
    extra = -1;
    EXPECT_EQ(RKBatchSaveLinks(batch, &extra), 0);  // either export saves a batch as its kind
    EXPECT_EQ(extra, 1);
    auto reports = Reports();
    ASSERT_EQ(reports.size(), 4u);
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].trn, itsTrn);
        EXPECT_EQ(reports[i].finished, i + 1 == reports.size() ? 1 : 0);
    }
    EXPECT_EQ(reports.back().percent, 100);
    EXPECT_GT(IdOf("Product", NameIs("Batch C")), 0);
    // An empty batch with progress.
    EXPECT_EQ(RKBatchSaveRecords(batch, &extra), 0);
    EXPECT_EQ(extra, 0);
    EXPECT_EQ(Reports().size(), 4u + 3u);
    // The server's refusal comes through the final report.
    const RecordField duplicate[] = {TextField("Batch C"), IntegerField(7), DoubleField(3.5)};
    EXPECT_EQ(RKBatchNewObject(batch, duplicate, 3, 0), 0);
    EXPECT_EQ(RKBatchSaveRecords(batch, &extra), 1202);
    EXPECT_TRUE(EventKinds().empty());

    // Names: none left, no batch, and its number is used up.
    const char* empty[] = {"", nullptr};
    const RKBATCH_HDL next = RKBatchPrepareLinks(itsTrn, "a", "b", "c", 0);
    EXPECT_EQ(RKBatchPrepare(itsTrn, "Product", empty, 2), 0u);
    EXPECT_EQ(RKBatchPrepareLinks(itsTrn, "a", "b", "c", 0), next + 2);
    // A batch whose transaction is unknown saves nothing and is emptied.
    const RKBATCH_HDL orphan = RKBatchPrepare(itsTrn + 4000, "Product", names, 4);
    EXPECT_EQ(RKBatchNewObject(orphan, third, 3, 0), 0);
    const RKCONDITION_HDL kept = NameIs("kept");
    const RecordField withCondition[] = {ConditionField(kept), IntegerField(1), DoubleField(1)};
    EXPECT_EQ(RKBatchNewObject(orphan, withCondition, 3, 0), 0);
    EXPECT_EQ(RKBatchSaveRecords(orphan, &extra), -3);
    EXPECT_TRUE(ConditionIsRegistered(kept));
    RKReleaseCondition(kept);
}

TEST_F(ObjectsTest, BatchesOfLinksByConditionWithAndWithoutProgress) {
    const RKBATCH_HDL batch = RKBatchPrepareLinks(itsTrn, "Supplier", "Supplies", "Product", 1);
    ASSERT_NE(batch, 0u);
    const RKCONDITION_HDL acme = NameIs("Acme");
    const RKCONDITION_HDL cheap = FieldIs("Price", DoubleField(10), RK_OPR_LESS);
    const RKCONDITION_HDL unknown = NameIs("u");
    RKReleaseCondition(unknown);
    EXPECT_EQ(RKBatchNewLinkWFind(batch, acme, unknown), -3);
    EXPECT_TRUE(ConditionIsRegistered(acme));
    EXPECT_EQ(RKBatchNewLinkWFind(batch, acme, cheap), 0);
    const char* names[] = {"Name"};
    const RKBATCH_HDL records = RKBatchPrepare(itsTrn, "Product", names, 1);
    EXPECT_EQ(RKBatchNewLinkWFind(records, acme, cheap), -3);  // not a batch of links
    const RecordField value = TextField("x");
    EXPECT_EQ(RKBatchNewObject(batch, &value, 1, 0), -2);  // not a batch of records
    itsServer.ClearLog();
    int32_t extra = -1;
    // Acme supplies the Wrench already: search-if-exists skips it and links the Apple.
    EXPECT_EQ(RKBatchSaveRecords(batch, &extra), 0);
    EXPECT_EQ(extra, 1);
    EXPECT_EQ(Logged("Transaction.AddNewLinks([\"@@"), 1u);
    EXPECT_FALSE(ConditionIsRegistered(acme));
    EXPECT_FALSE(ConditionIsRegistered(cheap));
    const int32_t apple = IdOf("Product", NameIs("Apple"));
    EXPECT_EQ(RKCreateNewLink(itsTrn, IdOf("Supplier", NameIs("Acme")), "Supplies", apple), 1203);

    // With progress; links of the other kind added before are not sent.
    EXPECT_EQ(RKBatchSetProgressCallback(batch, RecordReport), 0);
    EXPECT_EQ(RKBatchNewLink(batch, 1, 2), 0);
    const RKCONDITION_HDL globex = NameIs("Globex");
    const RKCONDITION_HDL teddy = NameIs("Teddy");
    const RKCONDITION_HDL hammer = NameIs("Hammer");
    EXPECT_EQ(RKBatchNewLinkWFind(batch, globex, hammer), 0);
    EXPECT_EQ(RKBatchNewLinkWFind(batch, globex, teddy), 0);
    itsServer.ClearLog();
    EXPECT_EQ(RKBatchSaveLinks(batch, &extra), 0);
    EXPECT_EQ(extra, 1);  // Globex supplies the Teddy already
    EXPECT_EQ(Logged("Transaction.AddNewLinksEx("), 1u);
    EXPECT_FALSE(ConditionIsRegistered(globex));
    EXPECT_FALSE(ConditionIsRegistered(teddy));
    EXPECT_FALSE(ConditionIsRegistered(hammer));
    const auto reports = Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().finished, 1);
    for (const SeenReport& report : reports) EXPECT_EQ(report.trn, itsTrn);
    EXPECT_TRUE(EventKinds().empty());
}

TEST_F(ObjectsTest, AServerThatDiesInTheMiddleOfABatchEndsTheWait) {
    const char* names[] = {"Name"};
    const RKBATCH_HDL batch = RKBatchPrepare(itsTrn, "Product", names, 1);
    ASSERT_EQ(RKBatchSetProgressCallback(batch, RecordReport), 0);
    const RKCONDITION_HDL condition = NameIs("kept");
    const RecordField record[] = {ConditionField(condition)};
    ASSERT_EQ(RKBatchNewObject(batch, record, 1, 0), 0);
    Control("progress reports 2 pace 20 die");
    int32_t extra = -1;
    EXPECT_EQ(RKBatchSaveRecords(batch, &extra), -5);
    EXPECT_EQ(extra, 0);  // the local second result, not written by the save
    EXPECT_EQ(Reports().size(), 2u);
    ASSERT_EQ(EventKinds().size(), 1u);
    EXPECT_EQ(EventKinds().front(), RK_EVENT_COMM_FAILURE);
    // The application was told: the condition stays registered; the batch is empty.
    EXPECT_TRUE(ConditionIsRegistered(condition));
    RKReleaseCondition(condition);
    EXPECT_EQ(RKBatchSaveRecords(batch, &extra), -5);
}

TEST_F(ObjectsTest, AFinalReportThatNeverComesEndsTheWait) {
    SetFinalReportLimit(std::chrono::milliseconds(300));
    const RKBATCH_HDL batch = RKBatchPrepareLinks(itsTrn, "Supplier", "Supplies", "Product", 1);
    ASSERT_EQ(RKBatchSetProgressCallback(batch, RecordReport), 0);
    ASSERT_EQ(RKBatchNewLinkWFind(batch, NameIs("Acme"), NameIs("Apple")), 0);
    Control("progress reports 1 nofinal");
    int32_t extra = -1;
    EXPECT_EQ(RKBatchSaveLinks(batch, &extra), -5);
    EXPECT_EQ(EventKinds(), std::vector<int32_t>{RK_EVENT_COMM_FAILURE});
    // The connection is still good.
    EXPECT_EQ(RKCreateNewLink(itsTrn, IdOf("Supplier", NameIs("Acme")), "Supplies", IdOf("Product", NameIs("Apple"))),
              1203);
}

// ---- After the transaction has ended ------------------------------------------------

TEST_F(ObjectsTest, ATransactionClosedByItsCommitSendsNothingMore) {
    const RKOBJECT_HDL kept = RKGetObject(itsTrn, IdOf("Product", NameIs("Hammer")));
    ASSERT_EQ(RKCommit(itsTrn, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(RKGetRecordID(kept), -1);                                // released with the transaction's contents
    ASSERT_TRUE(itsServer.WaitLogged("Session.ReleaseTransaction("));  // oneway: may come late
    itsServer.ClearLog();
    EXPECT_EQ(RKCreateNewLink(itsTrn, 1, "Supplies", 2), -3);
    EXPECT_EQ(RKDestroyLink(itsTrn, 1, "Supplies", 2), -3);
    EXPECT_EQ(RKDestroyAllLinks(itsTrn, "Supplier", "Supplies"), -3);
    const RKCONDITION_HDL condition = NameIs("x");
    uint32_t count = 9;
    EXPECT_EQ(RKDestroyAll(itsTrn, "Product", condition, &count), -3);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(ConditionIsRegistered(condition));
    EXPECT_EQ(RKFindObject(itsTrn, "Product", condition), 0u);
    EXPECT_EQ(RKGetObject(itsTrn, 1), 0u);

    const RKBATCH_HDL links = RKBatchPrepareLinks(itsTrn, "Supplier", "Supplies", "Product", 0);
    EXPECT_EQ(RKBatchNewLink(links, 1, 2), 0);
    EXPECT_EQ(RKBatchNewLink(links, 3, 4), 0);
    testing::internal::CaptureStderr();
    int32_t made = -1;
    EXPECT_EQ(RKBatchSaveLinks(links, &made), -3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warn: CreateNewLinks with IDs is not batch optimised!\n");
    EXPECT_EQ(made, 0);
    const char* names[] = {"Name"};
    const RKBATCH_HDL records = RKBatchPrepare(itsTrn, "Product", names, 1);
    const RecordField value = TextField("late");
    EXPECT_EQ(RKBatchNewObject(records, &value, 1, 0), 0);
    EXPECT_EQ(RKBatchSaveRecords(records, &made), -3);

    // A new object is made, and nothing it does reaches the server.
    const RKOBJECT_HDL late = RKGetNewObject(itsTrn, "Product");
    ASSERT_NE(late, 0u);
    EXPECT_EQ(RKGetRecordID(late), -1);
    RecordField read{};
    EXPECT_EQ(RKGetValue(late, "Name", &read), -3);
    EXPECT_EQ(RKSetValue(late, "Name", &value), -3);
    const RecordFieldEx fields[] = {Named("Name", value)};
    EXPECT_EQ(RKSetValues(late, fields, 1), -3);
    EXPECT_EQ(RKDestroyObject(late), -3);
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(EventKinds().empty());
}

// An object of a cursor's record whose record the server no longer has: writing
// its values must not create another record in its place.
TEST_F(ObjectsTest, AnObjectOfAKnownRecordNeverCreatesAnother) {
    TCPtr<APITransaction> trn = APITransaction::FindByHandle(static_cast<APIHandle>(itsTrn));
    ASSERT_TRUE(trn);
    TCPtr<APIDBObject> object(new APIDBObject_CORBA(trn, "Product", 999999, true));
    ASSERT_NE(object->GetHandle(), 0u);
    itsServer.ClearLog();
    const RecordFieldEx fields[] = {Named("Name", TextField("ghost"))};
    EXPECT_EQ(object->SetValues(std::vector<RecordFieldEx>(fields, fields + 1)), 1005);
    EXPECT_EQ(Log(), std::vector<std::string>{"Transaction.GetTObject(999999)"});
    EXPECT_EQ(RKFindObject(itsTrn, "Product", NameIs("ghost")), 0u);

    // A record that exists answers reads of the cursor's fields from the borrowed
    // copy, in any letter case, and anything else from the server.
    const int32_t hammer = IdOf("Product", NameIs("Hammer"));
    TCPtr<APIDBObject> current(new APIDBObject_CORBA(trn, "Product", hammer, true));
    ObjSrv::Record record;
    record.recordId = hammer;
    record.values.length(1);
    record.values[0].stringVal(CORBA::string_dup("cached"));
    static_cast<APIDBObject_CORBA*>(current.Get())->BorrowCursorRecord({TCString("Name")}, record);
    record.values[0].stringVal(CORBA::string_dup("changed later"));
    itsServer.ClearLog();
    RecordField value{};
    EXPECT_EQ(current->GetValue("NAME", value), 0);
    EXPECT_STREQ(value.value.stringVal, "cached");
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(current->GetValue("Code", value), 0);
    EXPECT_STREQ(value.value.stringVal, "P-Hammer");
    EXPECT_EQ(Logged("Transaction.GetTObject("), 1u);
    // After a write every read asks the server.
    EXPECT_EQ(current->SetValue("Stock", IntegerField(1)), 0);
    EXPECT_EQ(current->GetValue("Name", value), 0);
    EXPECT_STREQ(value.value.stringVal, "Hammer");
    object->Release();
    current->Release();
}

}  // namespace
