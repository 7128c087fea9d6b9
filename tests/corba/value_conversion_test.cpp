// Tagged values to and from the protocol's value union.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "APICondition.h"
#include "RecordFields.h"
#include "ValueConversion.h"

namespace {

using namespace rk::testing;

// Sends values through ToIDLValue, reads them back with ToAPIValue and compares tag and content at
// each end. Texts come back in two forms: as copies listed in a HandedOutStrings, which
// FreeHandedOutStrings empties, or placed in a buffer that the caller sized with
// HandedOutTextBytes. Conditions go out by handle as their serialised text, and the handle is gone
// afterwards, either at once or when the collector that gathered it is released.
RKValue Word(int32_t prmValue) {
    RKValue slot{};
    slot.longVal = prmValue;
    return slot;
}

TEST(ValueConversion, ScalarsGoOutUnderTheirCase) {
    struct Case {
        int32_t type;
        int32_t word;
        ObjSrv::ValueType expected;
    };
    // The -1 under RK_TYPE_ULONG travels as 4294967295 and must come back as the same 32 bits,
    // read here as -1.
    const Case cases[] = {{RK_TYPE_RECORD_ID, 5, ObjSrv::vtRecId},   {RK_TYPE_INTEGER, -7, ObjSrv::vtInt},
                          {RK_TYPE_DURATION, 9, ObjSrv::vtDuration}, {RK_TYPE_DATETIME, 86400, ObjSrv::vtDateTime},
                          {RK_TYPE_ULONG, -1, ObjSrv::vtULong},      {RK_TYPE_LONG, 11, ObjSrv::vtLong},
                          {RK_TYPE_ENUM, 3, ObjSrv::vtEnum},         {RK_TYPE_FOREIGN_KEY, 44, ObjSrv::vtFkId}};
    for (const Case& c : cases) {
        ObjSrv::Value value;
        ASSERT_TRUE(ToIDLValue(value, c.type, Word(c.word), nullptr)) << c.type;
        EXPECT_EQ(value._d(), c.expected);
        RecordField back{};
        HandedOutStrings strings;
        ToAPIValue(&back, value, strings);
        EXPECT_EQ(back.valueType, c.type);
        EXPECT_EQ(back.value.longVal, c.word);
    }
}

TEST(ValueConversion, BooleansTakeTheLowByte) {
    // 256 is 0x100, whose low byte is 0, so a nonzero word can go out as false. 255 stays 255 and
    // is not reduced to 1.
    for (const auto& [word, byte] : {std::pair{256, 0}, std::pair{1, 1}, std::pair{255, 255}}) {
        ObjSrv::Value value;
        ASSERT_TRUE(ToIDLValue(value, RK_TYPE_BOOLEAN, Word(word), nullptr));
        EXPECT_EQ(value.boolVal(), byte);
    }
}

TEST(ValueConversion, NullDoublesAndStrings) {
    ObjSrv::Value value;
    ASSERT_TRUE(ToIDLValue(value, RK_TYPE_NULL, Word(12345), nullptr));
    // Null has no case of its own here: the 12345 in the slot is ignored and foreign key -1 is
    // sent. The way back therefore yields a foreign key, not RK_TYPE_NULL.
    EXPECT_EQ(value._d(), ObjSrv::vtFkId);
    EXPECT_EQ(value.fkId(), -1);
    RecordField back{};
    HandedOutStrings strings;
    ToAPIValue(&back, value, strings);
    EXPECT_EQ(back.valueType, RK_TYPE_FOREIGN_KEY);
    EXPECT_EQ(back.value.longVal, -1);

    RKValue number{};
    number.doubleVal = 2.5;
    ASSERT_TRUE(ToIDLValue(value, RK_TYPE_DOUBLE2, number, nullptr));
    ToAPIValue(&back, value, strings);
    EXPECT_EQ(back.valueType, RK_TYPE_DOUBLE2);
    EXPECT_EQ(back.value.doubleVal, 2.5);

    RKValue text{};
    text.stringVal = nullptr;
    ASSERT_TRUE(ToIDLValue(value, RK_TYPE_STRING, text, nullptr));
    // A null pointer goes out as the empty text, so the receiver cannot tell the two apart.
    EXPECT_STREQ(value.stringVal(), "");
    text.stringVal = "abc";
    ASSERT_TRUE(ToIDLValue(value, RK_TYPE_STRING, text, nullptr));
    ToAPIValue(&back, value, strings);
    // Only the text added an entry; the foreign key and the double before it left the list empty.
    // The record points at that entry instead of holding a copy, so its text must be used before
    // the list is freed.
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(back.value.stringVal, strings[0]);
    EXPECT_STREQ(back.value.stringVal, "abc");
    FreeHandedOutStrings(strings);
    EXPECT_TRUE(strings.empty());
}

TEST(ValueConversion, UnsendableValuesAreRefused) {
    ObjSrv::Value value;
    EXPECT_FALSE(ToIDLValue(value, RK_TYPE_ID_LIST, Word(0), nullptr));
    EXPECT_FALSE(ToIDLValue(value, 99, Word(0), nullptr));
    RKValue condition{};
    condition.conditionHdl = 987654;
    EXPECT_FALSE(ToIDLValue(value, RK_TYPE_CONDITION, condition, nullptr));
    // A refusal must not leave a half-made value: after all three the union still has no case
    // selected.
    EXPECT_FALSE(value._isSet());
}

TEST(ValueConversion, CaseWithoutMemberLeavesTheRecord) {
    ObjSrv::Value value(ObjSrv::vtIdList);
    // The 31 is a marker: a conversion that cleared or retagged the record would show.
    RecordField back = IntegerField(31);
    HandedOutStrings strings;
    ToAPIValue(&back, value, strings);
    EXPECT_EQ(back.valueType, RK_TYPE_INTEGER);
    EXPECT_EQ(back.value.longVal, 31);
}

TEST(ValueConversion, TextsIntoOneSpaceConvertAsSeparateCopies) {
    // Every case, texts empty, null, long and with odd bytes, one after another in one space
    // sized by HandedOutTextBytes; each converts as the copying form does.
    std::vector<ObjSrv::Value> values(16);
    values[0].recId(5);
    values[1].boolVal(1);
    values[2].intVal(-7);
    values[3].durationVal(60);
    values[4].doubleVal(2.5);
    values[5].dateTimeVal(86400);
    values[6].ulongVal(4000000000u);
    values[7].longVal(7u);
    // stringVal takes ownership of a char* passed to it, so each text is duplicated first.
    values[8].stringVal(CORBA::string_dup("Smith"));
    values[9].stringVal(CORBA::string_dup(""));
    values[10] = ObjSrv::Value(ObjSrv::vtString);  // no text: handed out as ""
    values[11].stringVal(CORBA::string_dup(std::string(5000, 'q').c_str()));
    // A two-byte UTF-8 character, a "t" and a lone 0xE9, which is not valid UTF-8: the bytes must
    // pass through unchanged.
    values[12].stringRef("\xC3\xA9t\xE9");
    values[13].enumVal(3);
    values[14].fkId(-1);
    values[15].double2Val(-0.25);
    values.emplace_back(ObjSrv::vtIdList);  // no member: the field stays as it was

    size_t bytes = 0;
    for (const ObjSrv::Value& value : values) bytes += HandedOutTextBytes(value);
    // The '#' filling exposes a missing terminator, since the text would run on into it and
    // compare unequal.
    std::vector<char> space(bytes, '#');
    char* spaceP = space.data();
    HandedOutStrings strings;
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        // Both records start alike, so the value without a member also compares equal, and memcmp
        // may look at the whole slot, including bytes that a short scalar does not write.
        RecordField copied = IntegerField(31);
        RecordField placed = IntegerField(31);
        ToAPIValue(&copied, values[i], strings);
        char* const before = spaceP;
        // This form advances spaceP past what it wrote, so the next text starts where this one
        // ended. Scalars must leave it in place.
        ToAPIValue(&placed, values[i], spaceP);
        ASSERT_EQ(placed.valueType, copied.valueType);
        if (copied.valueType != RK_TYPE_STRING) {
            EXPECT_EQ(std::memcmp(&placed.value, &copied.value, sizeof placed.value), 0);
            EXPECT_EQ(spaceP, before);
            continue;
        }
        EXPECT_EQ(placed.value.stringVal, before);
        EXPECT_STREQ(placed.value.stringVal, copied.value.stringVal);
        EXPECT_EQ(static_cast<size_t>(spaceP - before), HandedOutTextBytes(values[i]));
    }
    // The sum of the sizes is used up exactly: a smaller sum would mean writing past the buffer, a
    // larger one unused space.
    EXPECT_EQ(spaceP, space.data() + space.size());
    FreeHandedOutStrings(strings);
}

// Builds the condition that Count equals 4. The returned pointer keeps the object usable after its
// handle has been given up, which the test below relies on when it still asks for the handle and
// the text.
TCPtr<APICondition> NewCondition() {
    TCPtr<APICondition> condition;
    APICondition::Create(condition);
    RecordField field = IntegerField(4);
    condition->SetComparison("Count", APICondition::kEqual, &field, false);
    return condition;
}

TEST(ValueConversion, ConditionsTravelAsTextAndAreUsedUp) {
    TCPtr<APICondition> alone = NewCondition();
    RKValue slot{};
    slot.conditionHdl = alone->GetHandle();
    ObjSrv::Value value;
    ASSERT_TRUE(ToIDLValue(value, RK_TYPE_CONDITION, slot, nullptr));
    EXPECT_EQ(value._d(), ObjSrv::vtString);
    EXPECT_STREQ(value.stringVal(), alone->GetSerialisedText().CStr());
    // With no collector, the conversion itself uses up the handle, so it can be sent once only.
    EXPECT_FALSE(APICondition::FindByHandle(alone->GetHandle()));

    TCPtr<APICondition> collected = NewCondition();
    slot.conditionHdl = collected->GetHandle();
    ConditionCollector collector;
    ObjSrv::Value first, second;
    // One handle is converted twice, as when a condition occurs in several values of one request.
    // The collector defers the release, so the second conversion still finds the condition, and it
    // is listed once, not twice.
    ASSERT_TRUE(ToIDLValue(first, RK_TYPE_CONDITION, slot, &collector));
    ASSERT_TRUE(ToIDLValue(second, RK_TYPE_CONDITION, slot, &collector));
    EXPECT_EQ(collector.size(), 1u);
    EXPECT_TRUE(APICondition::FindByHandle(collected->GetHandle()));
    ReleaseCollectedConditions(collector);
    EXPECT_FALSE(APICondition::FindByHandle(collected->GetHandle()));
    EXPECT_TRUE(collector.empty());
}

}  // namespace
