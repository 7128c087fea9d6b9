// The object, link and batch exports over the scripted object model: results for
// unknown handles, the call log lines, and what the exports hand to the model.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ExportsTestSupport.h"
#include "RavikAPI.h"

namespace {

class ObjectExports : public FakeRootTest {};

// Each export is called once with a handle that is released or was not issued. The table holds the
// expected result; the checks after the loop cover the out-parameters and the exact wording of
// some lines.
TEST_F(ObjectExports, UnknownHandlesCallNothingAndStillWriteTheirLines) {
    const RKOBJECT_HDL object = RKGetObject(Root(), 7);
    ASSERT_NE(object, 0u);
    ASSERT_EQ(RKReleaseObject(object), 0);
    // Far above the numbers issued so far, so no transaction answers to it.
    const RKTRN_HDL trn = Root() + 4000;
    const RKBATCH_HDL batch = RKBatchPrepareLinks(Root(), "l", "i", "r", 0);
    ASSERT_EQ(RKReleaseBatch(batch), 0);
    ScopedCallLog log;
    RecordField value{};
    RecordField* valuesP = &value;
    // The nonzero start values show whether a failing call wrote to its output: extra must keep
    // its 5, while count must be set to 0.
    int32_t extra = 5;
    uint32_t count = 5;
    struct Case {
        const char* name;
        std::function<int64_t()> call;
        int64_t expected;
    };
    // The results are handles, error codes, record ids and a text, so each lambda turns its own
    // into int64_t for one comparison. The table name counts as 0 when it is empty.
    const std::vector<Case> cases = {
        {"RKGetNewObject", [&] { return static_cast<int64_t>(RKGetNewObject(trn, "T")); }, 0},
        {"RKGetObject", [&] { return static_cast<int64_t>(RKGetObject(trn, 1)); }, 0},
        {"RKFindObject", [&] { return static_cast<int64_t>(RKFindObject(trn, "T", 1)); }, 0},
        {"RKDestroyAll", [&] { return RKDestroyAll(trn, "T", 0, &count); }, -3},
        {"RKReleaseObject", [&] { return RKReleaseObject(object); }, -3},
        {"RKGetObjectTable", [&] { return *RKGetObjectTable(object) == '\0' ? 0 : 1; }, 0},
        {"RKGetRecordID", [&] { return RKGetRecordID(object); }, -1},
        {"RKGetValue", [&] { return RKGetValue(object, "f", &value); }, -3},
        {"RKSetValue", [&] { return RKSetValue(object, "f", &value); }, -3},
        {"RKGetValues", [&] { return RKGetValues(object, nullptr, 0, &valuesP); }, -3},
        {"RKSetValues", [&] { return RKSetValues(object, nullptr, 0); }, -3},
        {"RKDestroyObject", [&] { return RKDestroyObject(object); }, -3},
        {"RKCreateNewLink", [&] { return RKCreateNewLink(trn, 1, "i", 2); }, -3},
        {"RKDestroyLink", [&] { return RKDestroyLink(trn, 1, "i", 2); }, -3},
        {"RKDestroyAllLinks", [&] { return RKDestroyAllLinks(trn, "T", "i"); }, -3},
        {"RKBatchSetProgressCallback", [&] { return RKBatchSetProgressCallback(batch, nullptr); }, -3},
        {"RKBatchNewObject", [&] { return RKBatchNewObject(batch, &value, 1, 0); }, -3},
        {"RKBatchSaveRecords", [&] { return RKBatchSaveRecords(batch, &extra); }, -3},
        {"RKBatchNewLink", [&] { return RKBatchNewLink(batch, 1, 2); }, -3},
        {"RKBatchNewLinkWFind", [&] { return RKBatchNewLinkWFind(batch, 1, 2); }, -3},
        {"RKBatchSaveLinks", [&] { return RKBatchSaveLinks(batch, &extra); }, -3},
        {"RKReleaseBatch", [&] { return RKReleaseBatch(batch); }, -3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.expected) << c.name;
        // The colon and blank end the name, so the line of RKSetValues is not counted for
        // RKSetValue.
        EXPECT_EQ(LinesWith(log, std::string(c.name) + ": ").size(), 1u) << c.name;
    }
    EXPECT_EQ(valuesP, &value);
    EXPECT_EQ(extra, 5);
    EXPECT_EQ(count, 0u);
    // The transaction is written in hexadecimal and the record id in decimal.
    EXPECT_EQ(LinesWith(log, "RKGetObject: ")[0], "RKGetObject: prmTrnHdl=" + Hex(trn) + " prmRecId=1 retHdl=0");
    // The search condition is written as a handle, so the 1 passed in appears as 0x1.
    EXPECT_EQ(LinesWith(log, "RKFindObject: ")[0], "RKFindObject: prmTableP=T prmSearchCond=0x1 retHdl=0");
    // An absent condition is a bare 0, not 0x0.
    EXPECT_EQ(LinesWith(log, "RKDestroyAll: ")[0],
              "RKDestroyAll: prmTrnHdl=" + Hex(trn) + " prmTable=T prmOptSearchCond=0 retErr=-3");
    EXPECT_EQ(LinesWith(log, "RKCreateNewLink: ")[0],
              "RKCreateNewLink: prmTrnHdl=" + Hex(trn) + " prmO1=1 prmIndexNameP=i prmO2=2");
    EXPECT_EQ(LinesWith(log, "RKGetValues: ")[0], "RKGetValues: prmObjHdl=" + Hex(object) + " prmFldCnt=0");
    EXPECT_EQ(LinesWith(log, "RKBatchNewObject: ")[0],
              "RKBatchNewObject: prmBatchHdl=" + Hex(batch) + " prmFldCount=1 prmUpdateIfExists=0");
}

TEST_F(ObjectExports, DestroyingAnObjectReleasesItsHandleAndLogsTheReleaseFirst) {
    const RKOBJECT_HDL object = RKGetObject(Root(), 7);
    ASSERT_NE(object, 0u);
    // The fake transaction counts its live objects. The count must drop to 0 below, which shows
    // that destroying also lets go of the object and not just of its number.
    EXPECT_EQ(root->GetObjectCount(), 1u);
    ScopedCallLog log;
    EXPECT_EQ(RKDestroyObject(object), 0);
    EXPECT_EQ(RKGetRecordID(object), -1);
    EXPECT_EQ(root->GetObjectCount(), 0u);
    std::vector<std::string> lines;
    // Both names are gathered in one pass over the log, because filtering by one prefix at a time
    // would lose their order. The release line comes first, as RKDestroyObject writes its own line
    // with the result at the end.
    for (const std::string& line : log.Lines())
        if (line.find("RKReleaseObject") != std::string::npos || line.find("RKDestroyObject") != std::string::npos)
            lines.push_back(line.substr(line.find(") ") + 2));
    EXPECT_EQ(lines, (std::vector<std::string>{"RKReleaseObject: prmHdl=" + Hex(object),
                                               "RKDestroyObject: prmObjHdl=" + Hex(object) + " retErr=0"}));
}

TEST_F(ObjectExports, BatchesKeepTheirNamesAndKinds) {
    // The empty and the NULL name are skipped, so four names make a batch of two fields, a and b.
    // The log line still shows the count the caller passed, 4.
    const char* names[] = {"a", "", nullptr, "b"};
    ScopedCallLog log;
    const RKBATCH_HDL records = RKBatchPrepare(Root(), "T", names, 4);
    ASSERT_NE(records, 0u);
    EXPECT_EQ(LinesWith(log, "RKBatchPrepare: ")[0],
              "RKBatchPrepare: prmTrnHdl=" + Hex(Root()) + " prmTableP=T prmFldCount=4");
    const RecordField values[] = {{RK_TYPE_INTEGER, 0, {1}}, {RK_TYPE_INTEGER, 0, {2}}, {RK_TYPE_INTEGER, 0, {3}}};
    EXPECT_EQ(RKBatchNewObject(records, values, 2, 1), 0);
    // Three values do not fit two fields. The row is refused with -2 and must not be among the
    // saved ones.
    EXPECT_EQ(RKBatchNewObject(records, values, 3, 0), -2);
    // The wrong kind of batch gives different results: -3 for a link added to a record batch, -2
    // for a record added to a link batch.
    EXPECT_EQ(RKBatchNewLink(records, 1, 2), -3);
    const RKBATCH_HDL links = RKBatchPrepareLinks(Root(), "l", "i", "r", 1);
    EXPECT_EQ(links, records + 1);
    EXPECT_EQ(RKBatchNewObject(links, values, 2, 0), -2);
    EXPECT_EQ(RKBatchNewLink(links, 4, 5), 0);

    // Either save export saves a batch as its own kind; a NULL output is not written.
    int32_t extra = -1;
    EXPECT_EQ(RKBatchSaveLinks(records, &extra), 0);
    EXPECT_EQ(root->batchSaves, 1);
    EXPECT_EQ(root->savedFieldCount, 2u);
    // One flag for one saved row: the 1 is the update flag of the accepted record, and the refused
    // row left nothing.
    EXPECT_EQ(root->savedFlags, std::vector<uint8_t>{1});
    EXPECT_EQ(extra, 1);
    // The record export is given the link batch, and the fake sees a link save by id.
    EXPECT_EQ(RKBatchSaveRecords(links, nullptr), 0);
    EXPECT_EQ(root->linkSavesById, 1);
    // The single link was 4 to 5, so its left side is 4.
    EXPECT_EQ(root->savedLeftIds, std::vector<int32_t>{4});
    EXPECT_EQ(RKReleaseBatch(records), 0);
    EXPECT_EQ(RKReleaseBatch(links), 0);
}

}  // namespace
