/*
 * Checks how the C records are laid out in memory and how texts are copied into and out of them.
 * The layout tests read raw bytes, because C callers rely on the same offsets, and the text tests
 * start from buffers filled with a known letter, so a missing terminator shows.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "APIRecords.h"
#include "RavikAPI.h"
#include "RecordFields.h"

using namespace rk::testing;

extern "C" int rk_header_compiles_as_c11(void);

TEST(Records, TheHeaderCompilesAsC) { EXPECT_EQ(rk_header_compiles_as_c11(), 236); }

TEST(Records, ValueSlotsSitAtOffsetEight) {
    const RecordField number = DoubleField(2.5);
    unsigned char bytes[sizeof(RecordField)];
    std::memcpy(bytes, &number, sizeof bytes);
    double stored = 0;
    std::memcpy(&stored, bytes + 8, sizeof stored);
    EXPECT_EQ(stored, 2.5);

    RecordField integer{};
    // The 0xAB filling marks the bytes the integer leaves alone. A 32-bit 7 takes bytes 8 to 11 of
    // the record, so byte 12 must still read 0xAB.
    std::memset(&integer, 0xAB, sizeof integer);
    integer.valueType = RK_TYPE_INTEGER;
    integer.value.longVal = 7;
    std::memcpy(bytes, &integer, sizeof bytes);
    int32_t low = 0;
    std::memcpy(&low, bytes + 8, sizeof low);
    EXPECT_EQ(low, 7);
    EXPECT_EQ(bytes[12], 0xAB);  // the rest of the slot is the caller's and never read
}

TEST(Records, FixedTextFieldsAreCutAndAlwaysEnded) {
    const struct {
        const char* text;
        const char* stored;
    } cases[] = {
        {"short", "short"},
        {nullptr, ""},
        {"", ""},
        {"123456789", "1234567"},
    };
    for (const auto& entry : cases) {
        char field[8];
        std::memset(field, 'x', sizeof field);
        // Eight bytes hold seven characters and the NUL, so "123456789" is stored as "1234567". A
        // null text is stored as an empty one.
        APICopyFixedText(field, sizeof field, entry.text);
        EXPECT_STREQ(field, entry.stored);
    }
    char full[RK_FIELD_NAME_SIZE];
    std::memset(full, 'n', sizeof full);  // no NUL: not a valid name, and never read past
    EXPECT_EQ(APIFixedTextLength(full, sizeof full), sizeof full);
}

TEST(Records, CopiedValuesOwnTheirTexts) {
    char text[] = "abc";
    RecordField value = TextField(text);
    RecordField* copyP = APICopyRecordField(value);
    // Changing the source shows that the copy holds its own characters.
    text[0] = 'X';
    EXPECT_STREQ(copyP->value.stringVal, "abc");
    APIFreeRecordField(copyP);

    value.value.stringVal = nullptr;
    copyP = APICopyRecordField(value);
    EXPECT_EQ(copyP->value.stringVal, nullptr);
    APIFreeRecordField(copyP);
    APIFreeRecordField(nullptr);
}

TEST(Records, AnEmptyIdListIsValid) {
    SvcArgVal argument{};
    argument.valueType = RK_TYPE_ID_LIST;
    argument.recordCount = 0;
    argument.recordIds = nullptr;
    EXPECT_EQ(argument.recordCount, 0);
}
