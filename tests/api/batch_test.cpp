/*
 * Tests the two kinds of batch, records and links, from filling them to Save(). The fixture's root
 * transaction stores what a save passes to it, and the tests compare those members afterwards. A
 * batch refers to its transaction by handle, so a handle without a transaction is enough to test
 * the failing path. Throughout, Save() empties the batch whether or not it succeeds, and each test
 * releases the batches it created.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RecordFields.h"
#include "SessionFixture.h"

namespace {

using namespace rk::testing;

// Adds a source of empty conditions, which are enough here because the link tests look at
// registration and counts, not at condition texts.
class Batches : public SessionFixture {
protected:
    TCPtr<APICondition> NewCondition() {
        TCPtr<APICondition> condition;
        APICondition::Create(condition);
        return condition;
    }
};

}  // namespace

TEST_F(Batches, RecordsAreSavedTogetherAndTheBatchIsEmptiedAfterwards) {
    TCPtr<APIBatchDBObject> batch;
    APIBatchDBObject::Create(batch, root->GetHandle(), "Person");
    batch->SetFieldNames({TCString("name"), TCString("age")});

    char callerText[] = "Ann";
    const RecordField first[] = {TextField(callerText), IntegerField(30)};
    // A null text is a value of its own: the batch has to keep it as null and not turn it into an
    // empty string.
    const RecordField second[] = {TextField(nullptr), IntegerField(40)};
    EXPECT_EQ(batch->AddRecord(first, 2, true), 0);
    EXPECT_EQ(batch->AddRecord(second, 2, false), 0);
    std::strcpy(callerText, "XYZ");  // the batch keeps a copy of its own
    EXPECT_EQ(batch->GetRecords()[1][0].value.stringVal, nullptr);

    int32_t extra = 0;
    EXPECT_EQ(batch->Save(extra), 0);
    EXPECT_EQ(root->batchSaves, 1);
    EXPECT_EQ(root->savedRecords, 2u);
    EXPECT_EQ(root->savedFirstText, "Ann");
    // The third argument of each AddRecord call, in the order of the records: true, then false.
    EXPECT_EQ(root->savedFlags, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(extra, 2);
    EXPECT_EQ(batch->GetRecordCount(), 0u);
    // Only the records go; the field names stay, so the batch can be filled again below without
    // setting them anew.
    EXPECT_EQ(batch->GetFieldNames().size(), 2u);

    // Makes the transaction answer the next save with 9, a result that Save() has to pass on
    // unchanged.
    root->saveResult = 9;
    batch->AddRecord(first, 2, false);
    EXPECT_EQ(batch->Save(extra), 9);  // emptied whatever the result
    EXPECT_EQ(batch->GetRecordCount(), 0u);
    batch->Release();
}

TEST_F(Batches, TextsOfEveryLengthAreKeptAndARefilledBatchHoldsOnlyItsNewRecords) {
    TCPtr<APIBatchDBObject> batch;
    APIBatchDBObject::Create(batch, root->GetHandle(), "Person");
    batch->SetFieldNames({TCString("name"), TCString("age")});
    // Long texts stand before and after a short one, with an empty one last, so that a copy which
    // spills over or moves its neighbours would show.
    std::string texts[] = {std::string(100000, 'x'), "short", std::string(70000, 'y'), ""};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 4; ++i) {
            const RecordField values[] = {TextField(texts[i].c_str()), IntegerField(i + round)};
            ASSERT_EQ(batch->AddRecord(values, 2, false), 0);
        }
        // Done before the records are read. In round 0 a batch that kept the caller's pointers
        // would now show 'z' instead of 'x'; in round 1 the texts are 'z' already, and the point
        // is that nothing of round 0 is left.
        for (std::string& text : texts) text.assign(text.size(), 'z');  // the caller's buffers change
        const auto& records = batch->GetRecords();
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(std::string(records[0][0].value.stringVal), std::string(100000, round == 0 ? 'x' : 'z'));
        EXPECT_STREQ(records[1][0].value.stringVal, round == 0 ? "short" : "zzzzz");
        EXPECT_EQ(std::strlen(records[2][0].value.stringVal), 70000u);
        EXPECT_STREQ(records[3][0].value.stringVal, "");
        // The number is i + round, so the last record holds 3 in the first round and 4 in the
        // second.
        EXPECT_EQ(records[3][1].value.longVal, 3 + round);
        // Without this the second round would find eight records and stop at the size check.
        batch->ClearRecords();
        EXPECT_EQ(batch->GetRecordCount(), 0u);
    }
    batch->Release();
}

TEST_F(Batches, RecordsNeedFieldNamesAndTheRightCount) {
    TCPtr<APIBatchDBObject> batch;
    APIBatchDBObject::Create(batch, root->GetHandle(), "Person");
    const RecordField values[] = {IntegerField(1), IntegerField(2)};
    // No field names are set yet, so two values are already too many.
    EXPECT_EQ(batch->AddRecord(values, 2, false), -2);
    batch->SetFieldNames({TCString("a"), TCString("b")});
    // With two names set, a count of 1, a negative count and a null array are each refused with
    // the same code. The good call at the end shows that the refusals leave the batch usable.
    EXPECT_EQ(batch->AddRecord(values, 1, false), -2);
    EXPECT_EQ(batch->AddRecord(values, -1, false), -2);
    EXPECT_EQ(batch->AddRecord(nullptr, 2, false), -2);
    EXPECT_EQ(batch->AddRecord(values, 2, false), 0);
    batch->Release();
}

TEST_F(Batches, ASaveWhoseTransactionIsGoneReturnsMinus3AndStillEmpties) {
    TCPtr<APIBatchDBObject> batch;
    // A handle under which no transaction is registered. Creating and filling the batch still
    // work; only Save() looks for the transaction and returns -3.
    APIBatchDBObject::Create(batch, 0xFFFF0, "Person");
    batch->SetFieldNames({TCString("a")});
    const RecordField value = TextField("kept?");
    batch->AddRecord(&value, 1, false);
    int32_t extra = 0;
    EXPECT_EQ(batch->Save(extra), -3);
    EXPECT_EQ(batch->GetRecordCount(), 0u);
    batch->Release();
}

TEST_F(Batches, LinksByIdentifier) {
    TCPtr<APIBatchLink> links;
    APIBatchLink::Create(links, root->GetHandle(), "L", "idx", "R", false);
    int32_t extra = -1;
    EXPECT_EQ(links->Save(extra), 0);  // no links: two empty lists
    EXPECT_EQ(root->linkSavesById, 1);
    EXPECT_TRUE(root->savedLeftIds.empty());
    EXPECT_EQ(root->savedUnused, 0);

    EXPECT_EQ(links->AddLink(1, 2), 0);
    EXPECT_EQ(links->AddLink(3, 4), 0);
    EXPECT_EQ(links->Save(extra), 0);
    // Links travel as two parallel lists, so (1, 2) and (3, 4) arrive as {1, 3} and {2, 4}; equal
    // positions belong together.
    EXPECT_EQ(root->savedLeftIds, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(root->savedRightIds, (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(links->GetLinkCount(), 0u);
    links->Release();
}

TEST_F(Batches, AnIdentifierMinusOneIsRefusedButSwitchesTheKind) {
    TCPtr<APIBatchLink> links;
    APIBatchLink::Create(links, root->GetHandle(), "L", "idx", "R", false);
    links->AddLinkWithFind(NewCondition(), NewCondition());
    EXPECT_TRUE(links->IsByCondition());
    // The refused link is not stored, yet the batch now counts as one by identifier. The single
    // link counted below is the earlier one by condition.
    EXPECT_EQ(links->AddLink(-1, 5), -6);
    EXPECT_FALSE(links->IsByCondition());
    EXPECT_EQ(links->GetLinkCount(), 1u);
    links->Release();
}

TEST_F(Batches, LinksByConditionReleaseTheirConditionsEvenWhenTheTransactionIsGone) {
    TCPtr<APIBatchLink> links;
    APIBatchLink::Create(links, 0xFFFF0, "L", "idx", "R", true);
    TCPtr<APICondition> left = NewCondition();
    TCPtr<APICondition> right = NewCondition();
    TCPtr<APICondition> operand = NewCondition();
    TCPtr<APICondition> combined;
    // Makes operand a part of left, so that the release of left during the save has to reach it
    // too.
    left->MakeAND(combined, operand);
    links->AddLinkWithFind(left, right);
    int32_t extra = 0;
    EXPECT_EQ(links->Save(extra), -3);
    // The local pointers keep the objects alive, so their handles can still be asked for after
    // they have left the registry.
    EXPECT_FALSE(APICondition::FindByHandle(left->GetHandle()));
    EXPECT_FALSE(APICondition::FindByHandle(right->GetHandle()));
    EXPECT_FALSE(APICondition::FindByHandle(operand->GetHandle()));
    EXPECT_EQ(links->GetLinkCount(), 0u);
    links->Release();
}

TEST_F(Batches, MixedLinksNeverSendAMissingCondition) {
    TCPtr<APIBatchLink> links;
    APIBatchLink::Create(links, root->GetHandle(), "L", "idx", "R", false);
    TCPtr<APICondition> left = NewCondition();
    TCPtr<APICondition> right = NewCondition();
    links->AddLink(1, 2);
    // The kind added last decides how the whole batch is saved, here by condition. The link 1, 2
    // has no conditions and is left out, so one left condition arrives and not two.
    links->AddLinkWithFind(left, right);
    int32_t extra = 0;
    EXPECT_EQ(links->Save(extra), 0);
    EXPECT_EQ(root->linkSavesByCondition, 1);
    EXPECT_EQ(root->savedLeftConditions, 1u);
    EXPECT_TRUE(root->sentAllConditions);

    // Saved by identifier, the conditions of other links stay registered.
    TCPtr<APICondition> kept = NewCondition();
    links->AddLinkWithFind(kept, NewCondition());
    // Switches the batch back to identifiers: the save sends just 5 and 6. The conditions of the
    // other link are not used up, which is why the test releases kept itself.
    links->AddLink(5, 6);
    links->Save(extra);
    EXPECT_EQ(root->savedLeftIds, std::vector<int32_t>{5});
    EXPECT_TRUE(APICondition::FindByHandle(kept->GetHandle()));
    kept->Release();
    links->Release();
}

TEST_F(Batches, OneKindOfBatchIsNeverTakenForTheOther) {
    TCPtr<APIBatchDBObject> records;
    APIBatchDBObject::Create(records, root->GetHandle(), "T");
    TCPtr<APIBatchLink> links;
    APIBatchLink::Create(links, root->GetHandle(), "L", "idx", "R", false);
    // Both kinds share one series of handles, so the lookups by kind must check what they find;
    // FindByHandle accepts either.
    EXPECT_TRUE(APIBatchDBObject::FindRecordBatch(records->GetHandle()));
    EXPECT_FALSE(APIBatchDBObject::FindLinkBatch(records->GetHandle()));
    EXPECT_TRUE(APIBatchDBObject::FindLinkBatch(links->GetHandle()));
    EXPECT_FALSE(APIBatchDBObject::FindRecordBatch(links->GetHandle()));
    EXPECT_EQ(APIBatchDBObject::FindByHandle(links->GetHandle()).Get(), links.Get());
    // A batch of links has no field names: records are refused.
    const RecordField value = IntegerField(1);
    EXPECT_EQ(links->AddRecord(&value, 1, false), -2);
    records->Release();
    links->Release();
}

TEST_F(Batches, ABatchKeepsItsProgressCallbackAcrossSaves) {
    TCPtr<APIBatchDBObject> batch;
    APIBatchDBObject::Create(batch, root->GetHandle(), "T");
    // A lambda without captures converts to a plain function pointer, which allows the comparison
    // by address after the save.
    const RKProgressCallback callback = [](int16_t, const char*, int, RKTRN_HDL) {};
    EXPECT_EQ(batch->SetProgressCallback(callback), 0);
    int32_t extra = 0;
    batch->Save(extra);
    EXPECT_EQ(batch->GetProgressCallback(), callback);
    batch->Release();
}
