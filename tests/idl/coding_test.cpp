// Coding of the protocol's data types under protocol 1 and protocol 2, in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MemoryStream.h"
#include "idl/ObjSrv.h"

using idltest::Expect;
using idltest::MemoryStream;

namespace {

// Each TEST_P below runs once per protocol number. The helpers create a new stream on every call,
// so nothing written by one check reaches the next.
class Coding : public ::testing::TestWithParam<int> {
protected:
    int protocol() const { return GetParam(); }
    Expect expect() const { return Expect(protocol()); }

    // Returns only the bytes: the stream is gone afterwards, so a test that asks about refusals or
    // block counts has to keep a stream of its own.
    template <class T>
    std::vector<uint8_t> encode(const T& prmValue) {
        MemoryStream stream(protocol());
        prmValue.encodeOp(stream);
        return stream.bytes();
    }
    // Encodes, decodes into a fresh value and checks that every byte was read.
    template <class T>
    T roundTrip(const T& prmValue) {
        MemoryStream stream(protocol());
        prmValue.encodeOp(stream);
        stream.rewind();
        T decoded;
        decoded.decodeOp(stream);
        // Bytes left over mean that encoder and decoder disagree about the layout, even when the
        // decoded members happen to look right.
        EXPECT_TRUE(stream.atEnd());
        return decoded;
    }
};

// The suffix shows up in the test names, so a failure reads as Protocol1 or Protocol2 instead of a
// bare index.
INSTANTIATE_TEST_SUITE_P(Protocols, Coding, ::testing::Values(1, 2),
                         [](const auto& prmInfo) { return "Protocol" + std::to_string(prmInfo.param); });

// The maximum is the larger of prmMaximum and the number of values: longs({11, -22}, 5) has
// maximum 5 and length 2, longs({5, 6}) has 2 and 2. Setting the length therefore never has to
// grow the buffer, and the maximum a test expects in a protocol 2 header stays predictable.
ObjSrv::LongList longs(std::initializer_list<CORBA::Long> prmValues, CORBA::ULong prmMaximum = 0) {
    ObjSrv::LongList list(std::max<CORBA::ULong>(prmMaximum, static_cast<CORBA::ULong>(prmValues.size())));
    list.length(static_cast<CORBA::ULong>(prmValues.size()));
    CORBA::ULong i = 0;
    for (CORBA::Long v : prmValues) list[i++] = v;
    return list;
}

ObjSrv::Value stringValue(const char* prmText) {
    ObjSrv::Value value;
    // The value takes over the duplicate and frees it later, so the literal itself must not be
    // handed in here.
    value.stringVal(CORBA::string_dup(prmText));
    return value;
}

// ------------------------------------------------------------------ sequences

TEST_P(Coding, EmptySequencesWriteOnlyTheirHeaderAndDecodeWithoutBuffer) {
    MemoryStream stream(protocol());
    ObjSrv::LongList().encodeOp(stream);
    ObjSrv::BooleanSeq().encodeOp(stream);
    ObjSrv::RecordSeq().encodeOp(stream);
    ObjSrv::StringSeq strings;
    rk::idl::put(stream, strings);
    // Four headers and nothing else: four zero words under protocol 1, eight under protocol 2.
    EXPECT_EQ(stream.bytes(), expect().seq(0, 0).seq(0, 0).seq(0, 0).seq(0, 0).bytes());
    // Under protocol 2 a filled LongList or BooleanSeq goes through the block calls; an empty one
    // must skip them, as there is nothing to point at.
    EXPECT_EQ(stream.blocks(), 0);

    stream.rewind();
    ObjSrv::LongList list;
    ObjSrv::BooleanSeq flags;
    ObjSrv::RecordSeq records;
    rk::idl::getAll(stream, list, flags, records, strings);
    EXPECT_TRUE(stream.atEnd());
    // A null buffer shows that a length of zero allocates nothing.
    EXPECT_EQ(list.buffer(), nullptr);
    EXPECT_EQ(flags.buffer(), nullptr);
    EXPECT_EQ(records.buffer(), nullptr);
    EXPECT_EQ(strings.buffer(), nullptr);
}

// Both sequences have more room than elements, so a decoder that confuses maximum with length is
// caught. The elements have the same bytes under either protocol; only the header differs, and
// only the block count reveals which way they were written.
TEST_P(Coding, LongAndBooleanSequencesTravelAsOneBlockOnlyUnderProtocol2) {
    ObjSrv::LongList list = longs({11, -22}, 5);
    ObjSrv::BooleanSeq flags(3);
    flags.length(2);
    flags[0] = 1;
    flags[1] = 0;
    MemoryStream stream(protocol());
    rk::idl::putAll(stream, list, flags);
    EXPECT_EQ(stream.bytes(), expect().seq(5, 2).l(11).l(-22).seq(3, 2).b(1).b(0).bytes());
    // Two blocks under protocol 2, one for the longs and one for the booleans; under protocol 1
    // each element passes through << and none is counted.
    EXPECT_EQ(stream.blocks(), protocol() == 1 ? 0 : 2);

    stream.rewind();
    ObjSrv::LongList listBack;
    ObjSrv::BooleanSeq flagsBack;
    rk::idl::getAll(stream, listBack, flagsBack);
    EXPECT_TRUE(stream.atEnd());
    // Protocol 1 does not send the maximum, so the receiver makes room for just the length, 2.
    // Protocol 2 carries the 5 across.
    EXPECT_EQ(listBack.maximum(), protocol() == 1 ? 2u : 5u);
    ASSERT_EQ(listBack.length(), 2u);
    EXPECT_EQ(listBack[0], 11);
    EXPECT_EQ(listBack[1], -22);
    EXPECT_EQ(flagsBack.maximum(), protocol() == 1 ? 2u : 3u);
    ASSERT_EQ(flagsBack.length(), 2u);
    EXPECT_EQ(flagsBack[0], 1);
    EXPECT_EQ(flagsBack[1], 0);
    // Room past the length holds zeros.
    for (CORBA::ULong i = listBack.length(); i < listBack.maximum(); ++i) EXPECT_EQ(listBack.buffer()[i], 0) << i;
    for (CORBA::ULong i = flagsBack.length(); i < flagsBack.maximum(); ++i) EXPECT_EQ(flagsBack.buffer()[i], 0) << i;
}

// The room for four records must not put four records on the wire: the header may announce a
// maximum of 4, but only the two within the length follow it. Structs do not use the block calls
// under either protocol.
TEST_P(Coding, StructSequencesWriteElementByElementWhateverTheMaximum) {
    ObjSrv::RecordSeq records(4);
    records.length(2);
    records[0].recordId = 7;
    records[0].classId = 3;
    records[1].recordId = 8;
    records[1].classId = 3;
    records[1].values.length(1);
    records[1].values[0].intVal(42);
    MemoryStream stream(protocol());
    records.encodeOp(stream);
    EXPECT_EQ(stream.blocks(), 0);
    // The first record ends with an empty value sequence. The second has one value: its length
    // grew from 0 to 1, which makes the maximum 1 as well, then comes discriminator 2 for an int,
    // then 42.
    EXPECT_EQ(stream.bytes(), expect().seq(4, 2).l(7).l(3).seq(0, 0).l(8).l(3).seq(1, 1).ul(2).l(42).bytes());

    const ObjSrv::RecordSeq back = roundTrip(records);
    ASSERT_EQ(back.length(), 2u);
    EXPECT_EQ(back[1].recordId, 8);
    EXPECT_EQ(back[1].values[0].intVal(), 42);
}

// A sequence of sequences has no shortened form: the outer header is followed by every row as a
// complete sequence, header included, even though all rows have the same width.
TEST_P(Coding, BatchRowsGoOutRowByRowEachWithItsOwnHeader) {
    ObjSrv::ValueSeqSeq rows(3);  // one larger than the number of records, as the binding sizes it
    rows.length(2);
    for (CORBA::ULong r = 0; r < 2; ++r) {
        rows[r].length(3);
        rows[r][0].intVal(static_cast<CORBA::Long>(r));
        rows[r][1].stringVal(CORBA::string_dup("x"));
        rows[r][2].boolVal(1);
    }
    Expect bytes = expect();
    bytes.seq(3, 2);
    // Each row was grown to three values, hence the header 3, 3. The discriminators are 2 for the
    // int, 8 for the string and 1 for the boolean, each just before its member; row 1 thus reads
    // 2, 1, 8, "x", 1, 1.
    for (CORBA::Long r = 0; r < 2; ++r) bytes.seq(3, 3).ul(2).l(r).ul(8).str("x").ul(1).b(1);
    EXPECT_EQ(encode(rows), bytes.bytes());
    const ObjSrv::ValueSeqSeq back = roundTrip(rows);
    ASSERT_EQ(back.length(), 2u);
    EXPECT_EQ(back[1][0].intVal(), 1);
    EXPECT_STREQ(back[1][1].stringVal(), "x");
}

// Feeds headers made by hand to the decoders, once into a fresh sequence and once in place. A
// decoder that trusted the count would try to allocate gigabytes, so the refusal has to come
// before the buffer is made.
TEST_P(Coding, AnnouncedLengthsThatTheBytesCannotCarryAreRefusedBeforeAllocation) {
    struct Case {
        const char* name;
        std::vector<CORBA::ULong> header;
    };
    // A protocol 1 header is one word, a protocol 2 header is maximum and then length, so each
    // protocol needs its own cases. In "huge maximum" the length of 1 is backed by the long that
    // follows, which leaves the maximum as the only reason to refuse.
    const std::vector<Case> cases = protocol() == 1
                                        ? std::vector<Case>{{"huge length", {0xFFFFFFFFu}}, {"length 3, no bytes", {3}}}
                                        : std::vector<Case>{{"length above maximum", {2, 3}},
                                                            {"huge length", {0xFFFFFFFFu, 0xFFFFFFFFu}},
                                                            {"huge maximum", {0xFFFFFFF0u, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Expect bytes(protocol());
        for (CORBA::ULong word : c.header) bytes.ul(word);
        // One long, 4 bytes, follows each header. For the announced length of 3 a LongList would
        // need 12.
        bytes.l(1);
        MemoryStream stream(protocol());
        stream.rewind(bytes.bytes());
        ObjSrv::LongList list;
        list.decodeOp(stream);
        EXPECT_TRUE(stream.isException());
        EXPECT_EQ(list.length(), 0u);
        // A maximum still at zero shows that no buffer was set up before the refusal.
        EXPECT_EQ(list.maximum(), 0u);

        // In place, a refused header leaves the sequence as it was.
        MemoryStream again(protocol());
        again.rewind(bytes.bytes());
        ObjSrv::RecordSeq records(1);
        records.length(1);
        records[0].recordId = 99;
        records.decodeInOutOp(again);
        EXPECT_TRUE(again.isException());
        ASSERT_EQ(records.length(), 1u);
        EXPECT_EQ(records[0].recordId, 99);
    }
}

// Structs take far more memory than their smallest encoding: an announced count that the
// bytes do not back makes elements only as far as they decode.
TEST_P(Coding, StructSequencesMakeElementsOnlyAsTheyDecode) {
    constexpr CORBA::ULong kAnnounced = 1u << 20;
    Expect header(protocol());
    header.seq(kAnnounced, kAnnounced);
    std::vector<uint8_t> bytes = header.bytes();
    // Four bytes of 0xFF for each of the 1,048,576 announced elements, 4 MiB in all, so the input
    // is large but its first string length already reads as 0xFFFFFFFF.
    bytes.resize(bytes.size() + 4u * kAnnounced, 0xFF);  // the first name's length is refused
    MemoryStream stream(protocol());
    stream.rewind(bytes);
    ObjSrv::FieldDescriptionSeq fresh;
    fresh.decodeOp(stream);
    EXPECT_TRUE(stream.isException());
    // Room for the announced count would show up here as 1,048,576. The bounds leave space for a
    // small first buffer and for the one element whose decoding failed.
    EXPECT_LE(fresh.maximum(), 16u);
    EXPECT_LE(fresh.length(), 1u);

    MemoryStream again(protocol());
    again.rewind(bytes);
    ObjSrv::FieldDescriptionSeq reused(2);
    reused.length(2);
    reused.decodeInOutOp(again);
    EXPECT_TRUE(again.isException());
    EXPECT_LE(reused.maximum(), 16u);

    // Many elements decode through every growth of the buffer, fresh and in place.
    ObjSrv::FieldDescriptionSeq sent(1000);
    sent.length(1000);
    for (CORBA::ULong i = 0; i < sent.length(); ++i) {
        sent[i].name = CORBA::string_dup(("field" + std::to_string(i)).c_str());
        // The first item carries the index, so an element that ends up in the wrong place or loses
        // its nested buffer while the sequence grows is noticed.
        sent[i].valueListItems = longs({static_cast<CORBA::Long>(i), 7});
        sent[i].defaultValue = stringValue("d");
    }
    for (bool inPlace : {false, true}) {
        MemoryStream coded(protocol());
        sent.encodeOp(coded);
        coded.rewind();
        // Starts with room for 3 and one element, too little for the 1000 that arrive, so the
        // in-place run must grow as well and cannot simply reuse what it has.
        ObjSrv::FieldDescriptionSeq back(3);
        back.length(1);
        if (inPlace)
            back.decodeInOutOp(coded);
        else
            back.decodeOp(coded);
        EXPECT_TRUE(coded.atEnd());
        // However the buffer grew on the way, it has to end at the announced 1000 and not at some
        // larger growth step.
        EXPECT_EQ(back.maximum(), sent.maximum());
        ASSERT_EQ(back.length(), sent.length());
        for (CORBA::ULong i = 0; i < back.length(); ++i) {
            EXPECT_STREQ(back[i].name, ("field" + std::to_string(i)).c_str());
            ASSERT_EQ(back[i].valueListItems.length(), 2u);
            EXPECT_EQ(back[i].valueListItems[0], static_cast<CORBA::Long>(i));
        }
    }
}

// The target has room for 6 and holds one user; two arrive. The first overwrites an existing
// element, whose old name has to be replaced, and the second lands in a slot beyond the old
// length.
TEST_P(Coding, InPlaceDecodingReusesAnOwnedBufferThatIsLargeEnough) {
    ObjSrv::UserInfoSeq users(6);
    users.length(1);
    users[0].name = "old";
    const ObjSrv::UserInfo* buffer = users.buffer();

    ObjSrv::UserInfoSeq sent(2);
    sent.length(2);
    sent[0].name = "anna";
    sent[0].detail = "host-a";
    sent[1].name = "bert";
    MemoryStream stream(protocol());
    sent.encodeOp(stream);
    stream.rewind();
    users.decodeInOutOp(stream);
    EXPECT_TRUE(stream.atEnd());
    EXPECT_EQ(users.buffer(), buffer);
    // The maximum stays 6 even under protocol 2, whose header announces 2: it describes the buffer
    // that was kept, not the one the sender had.
    EXPECT_EQ(users.maximum(), 6u);
    ASSERT_EQ(users.length(), 2u);
    EXPECT_STREQ(users[0].name, "anna");
    EXPECT_STREQ(users[0].detail, "host-a");
    EXPECT_STREQ(users[1].name, "bert");
}

// Growing past the maximum reallocates to the exact length, here from 4 to 7, while shrinking to 2
// only moves the length and leaves the buffer alone.
TEST(Sequence, SettingTheLengthGrowsToExactlyTheNewLengthAndKeepsTheElements) {
    ObjSrv::LongList list = longs({1, 2, 3}, 4);
    list.length(7);
    EXPECT_EQ(list.maximum(), 7u);
    EXPECT_EQ(list.length(), 7u);
    EXPECT_EQ(list[2], 3);
    list.length(2);
    EXPECT_EQ(list.maximum(), 7u);
    EXPECT_EQ(list.length(), 2u);

    // The same growth with elements that own strings: the text must survive the move to the new
    // buffer, and the added elements must start with a null text and code 0 instead of leftover
    // memory.
    ObjSrv::ErrorMessageSeq errors(4);
    errors.length(3);
    errors[2].text = "third";
    errors.length(7);
    EXPECT_STREQ(errors[2].text, "third");
    EXPECT_EQ(errors[6].text.in(), nullptr);
    EXPECT_EQ(errors[6].code, 0);
}

TEST(Sequence, AssignmentKeepsAnOwnedBufferThatIsLargeEnough) {
    const ObjSrv::LongList source = longs({4, 5, 6});
    ObjSrv::LongList owning(10);
    const CORBA::Long* buffer = owning.buffer();
    owning = source;
    EXPECT_EQ(owning.buffer(), buffer);
    EXPECT_EQ(owning.maximum(), 10u);
    EXPECT_EQ(owning.length(), 3u);

    CORBA::Long foreign[10] = {};
    // The last argument, 0, means the sequence does not own the array. It could hold the three
    // source elements, yet an assignment must neither write into it nor free it, so the sequence
    // moves to a buffer of its own with room for exactly 3.
    ObjSrv::LongList borrowing(10, 0, foreign, 0);
    borrowing = source;
    EXPECT_NE(borrowing.buffer(), foreign);
    EXPECT_EQ(borrowing.maximum(), 3u);
    EXPECT_EQ(borrowing[2], 6);
    // Writing through to the borrowed array would have put the source's 4 here.
    EXPECT_EQ(foreign[0], 0);

    // Assigning to itself must not clear or free the elements before they are copied.
    borrowing = borrowing;
    EXPECT_EQ(borrowing[2], 6);
}

TEST(Sequence, HoldersCopyDeeplyAndSurviveSelfAssignment) {
    // The holder takes ownership of the new sequence and deletes it, so copying a holder has to
    // copy the sequence; two holders sharing one pointer would delete it twice.
    ObjSrv::ValueSeq_var values(new ObjSrv::ValueSeq(1));
    values->length(1);
    (*values.in())[0].intVal(5);
    ObjSrv::ValueSeq_var copy(values);
    EXPECT_NE(copy.in(), values.in());
    EXPECT_EQ(copy[0].intVal(), 5);
    copy = copy;
    EXPECT_EQ(copy[0].intVal(), 5);
    // Assigning an empty holder has to drop the sequence already held, not keep it.
    ObjSrv::ValueSeq_var none;
    copy = none;
    EXPECT_TRUE(copy.isNil());
}

// ------------------------------------------------------------------ Value

struct ValueCase {
    const char* name;
    // A plain function pointer is enough because the setters capture nothing.
    void (*set)(ObjSrv::Value&);
    // Writes what should follow the discriminator, the member alone.
    std::function<void(Expect&)> member;
    ObjSrv::ValueType discriminator;
};

TEST_P(Coding, EveryValueCaseWritesItsDiscriminatorAndMember) {
    // One row per case that has a member, which is why 11 is absent. The ulongVal number lies
    // above 2147483647, the largest signed 32-bit value, so a signed step on the way would show,
    // and the negative numbers check that the sign survives.
    const std::vector<ValueCase> cases = {
        {"recId", [](ObjSrv::Value& v) { v.recId(-5); }, [](Expect& e) { e.l(-5); }, ObjSrv::vtRecId},
        {"boolVal", [](ObjSrv::Value& v) { v.boolVal(1); }, [](Expect& e) { e.b(1); }, ObjSrv::vtBool},
        {"intVal", [](ObjSrv::Value& v) { v.intVal(123); }, [](Expect& e) { e.l(123); }, ObjSrv::vtInt},
        {"durationVal", [](ObjSrv::Value& v) { v.durationVal(60); }, [](Expect& e) { e.l(60); }, ObjSrv::vtDuration},
        {"doubleVal", [](ObjSrv::Value& v) { v.doubleVal(2.5); }, [](Expect& e) { e.d(2.5); }, ObjSrv::vtDouble},
        {"dateTimeVal", [](ObjSrv::Value& v) { v.dateTimeVal(86400); }, [](Expect& e) { e.l(86400); },
         ObjSrv::vtDateTime},
        {"ulongVal", [](ObjSrv::Value& v) { v.ulongVal(4000000000u); }, [](Expect& e) { e.ul(4000000000u); },
         ObjSrv::vtULong},
        {"longVal", [](ObjSrv::Value& v) { v.longVal(7u); }, [](Expect& e) { e.ul(7u); }, ObjSrv::vtLong},
        {"stringVal", [](ObjSrv::Value& v) { v.stringVal(CORBA::string_dup("text")); },
         [](Expect& e) { e.str("text"); }, ObjSrv::vtString},
        {"enumVal", [](ObjSrv::Value& v) { v.enumVal(3); }, [](Expect& e) { e.l(3); }, ObjSrv::vtEnum},
        {"fkId -1", [](ObjSrv::Value& v) { v.fkId(-1); }, [](Expect& e) { e.l(-1); }, ObjSrv::vtFkId},
        {"double2Val", [](ObjSrv::Value& v) { v.double2Val(-0.25); }, [](Expect& e) { e.d(-0.25); }, ObjSrv::vtDouble2},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        ObjSrv::Value value;
        c.set(value);
        Expect bytes = expect();
        bytes.ul(c.discriminator);
        c.member(bytes);
        EXPECT_EQ(encode(value), bytes.bytes());

        const ObjSrv::Value back = roundTrip(value);
        EXPECT_EQ(back._d(), c.discriminator);
        EXPECT_TRUE(back._isSet());
        // The decoded value and its copy are encoded again and compared as bytes, which covers
        // every member type without a separate getter check per case.
        EXPECT_EQ(encode(back), bytes.bytes());
        const ObjSrv::Value copy(back);
        EXPECT_EQ(encode(copy), bytes.bytes());
    }
}

// Looks at the eight raw bytes of the slot that the cases share, because the getters alone cannot
// show what an earlier case left behind.
TEST(Value, SwitchingCasesZeroFillsTheSlotAndTheStringCaseReusesItsHolder) {
    ObjSrv::Value value;
    value.doubleVal(2.5);
    value.intVal(7);
    // 7 as a little-endian 32-bit integer, then zeros. The double 2.5 is 0x4004000000000000, so
    // without the zero fill its 04 and 40 would remain in the last two bytes.
    const unsigned char expected[8] = {7, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(value._slotBytes(), expected, 8), 0);
    EXPECT_EQ(value._d(), ObjSrv::vtInt);

    value.stringVal(CORBA::string_dup("one"));
    // For a string the slot identifies the holder, not the characters. Unchanged bytes after the
    // second text mean that the holder was kept and only its text was replaced.
    unsigned char holder[8];
    std::memcpy(holder, value._slotBytes(), 8);
    value.stringVal(CORBA::string_dup("two"));
    EXPECT_EQ(std::memcmp(value._slotBytes(), holder, 8), 0);
    EXPECT_STREQ(value.stringVal(), "two");

    value.boolVal(1);
    // Asking for a case that is not current gives null, not the bytes of the present case read as
    // a pointer.
    EXPECT_EQ(value.stringVal(), nullptr);
    EXPECT_EQ(value.boolVal(), 1);
}

TEST_P(Coding, ValuesWithoutMemberAreNeverSentWithAMissingMember) {
    // A case without member (11, or beyond 12) comes back unset and goes out as its
    // discriminator alone, which the receiver reads as exactly that.
    for (CORBA::ULong discriminator : {11u, 13u, 99u}) {
        SCOPED_TRACE(discriminator);
        MemoryStream stream(protocol());
        stream.rewind(expect().ul(discriminator).bytes());
        ObjSrv::Value value;
        value.decodeOp(stream);
        EXPECT_TRUE(stream.atEnd());
        EXPECT_FALSE(value._isSet());
        // The discriminator is kept although nothing is set, so a value with an unfamiliar case
        // can be passed on unchanged, also through a copy.
        EXPECT_EQ(encode(value), expect().ul(discriminator).bytes());
        EXPECT_EQ(encode(ObjSrv::Value(value)), expect().ul(discriminator).bytes());
    }
    // A case that needs a member but holds none refuses the request and writes nothing.
    MemoryStream stream(protocol());
    // A default-constructed value sits in a case that needs a member. That sets it apart from the
    // decoded ones above, which are unset too but may be sent.
    const ObjSrv::Value unset;
    unset.encodeOp(stream);
    EXPECT_TRUE(stream.refused());
    // Not even the discriminator may go out, since the receiver would take whatever bytes came
    // next for the missing member.
    EXPECT_TRUE(stream.bytes().empty());
    const ObjSrv::Value copy(unset);
    EXPECT_FALSE(copy._isSet());
}

// Two values lie one after the other in a single stream and are decoded into the same target: the
// first replaces a text with a text, the second leaves the string case for the int case. The end
// of the stream is reached only if each decode takes exactly its own bytes.
TEST_P(Coding, InPlaceValueDecodingSwitchesOrReusesTheMember) {
    ObjSrv::Value target = stringValue("before");
    ObjSrv::Value sent = stringValue("after");
    MemoryStream stream(protocol());
    sent.encodeOp(stream);
    ObjSrv::Value number;
    number.intVal(9);
    number.encodeOp(stream);
    stream.rewind();
    target.decodeInOutOp(stream);
    EXPECT_STREQ(target.stringVal(), "after");
    target.decodeInOutOp(stream);
    EXPECT_TRUE(stream.atEnd());
    EXPECT_EQ(target._d(), ObjSrv::vtInt);
    EXPECT_EQ(target.intVal(), 9);
    EXPECT_EQ(target.stringVal(), nullptr);
}

// stringRef lets a value point at text it does not own. The test encodes such values, copies them
// and changes them in every listed way, and after each change compares the caller's text with a
// saved copy.
TEST_P(Coding, AReferredTextGoesOutAsAHeldOneAndIsNeverFreedOrWrittenByTheValue) {
    // The caller's text lives in a block of its own: ASan sees any free or write of it.
    std::vector<char> callerText = {'s', 'h', 'a', 'r', 'e', 'd', '\0'};
    const std::vector<char> unchanged = callerText;
    auto referring = [&] {
        ObjSrv::Value value;
        value.stringRef(callerText.data());
        return value;
    };
    const ObjSrv::Value held = stringValue("shared");
    EXPECT_EQ(encode(referring()), encode(held));
    // A null reference is allowed and is encoded as empty text.
    ObjSrv::Value empty;
    empty.stringRef(nullptr);
    EXPECT_EQ(encode(empty), encode(stringValue("")));

    // Copies hold their own text.
    const ObjSrv::Value original = referring();
    ObjSrv::Value copied(original);
    ObjSrv::Value assigned = stringValue("old");
    assigned = original;
    // The opposite direction: a value that refers to the caller's text receives a held one. It
    // must stop referring first, or the assignment would free or overwrite the caller's block.
    ObjSrv::Value overCopied = referring();
    overCopied = held;
    for (const ObjSrv::Value* value : {&copied, &assigned, &overCopied}) {
        EXPECT_NE(value->stringVal(), callerText.data());
        EXPECT_STREQ(value->stringVal(), "shared");
        EXPECT_EQ(encode(*value), encode(held));
    }

    // Setting another text, another case, or decoding (fresh or in place) leaves the caller's text alone.
    struct Change {
        const char* name;
        // Needs std::function, unlike the setters in ValueCase, because the two decoding changes
        // capture the stream.
        std::function<void(ObjSrv::Value&)> apply;
        ObjSrv::ValueType discriminator;
    };
    // Holds one coded "shared"; the decoding changes rewind it each time, so they do not depend on
    // the order of the list.
    MemoryStream sent(protocol());
    held.encodeOp(sent);
    const std::vector<Change> changes = {
        {"stringVal", [](ObjSrv::Value& v) { v.stringVal(CORBA::string_dup("own")); }, ObjSrv::vtString},
        {"stringRef", [](ObjSrv::Value& v) { v.stringRef("literal"); }, ObjSrv::vtString},
        {"intVal", [](ObjSrv::Value& v) { v.intVal(4); }, ObjSrv::vtInt},
        {"_release", [](ObjSrv::Value& v) { v._release(); }, ObjSrv::vtString},
        {"decodeOp",
         [&](ObjSrv::Value& v) {
             sent.rewind();
             v.decodeOp(sent);
         },
         ObjSrv::vtString},
        {"decodeInOutOp",
         [&](ObjSrv::Value& v) {
             sent.rewind();
             v.decodeInOutOp(sent);
         },
         ObjSrv::vtString},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        {
            // The value lives in an inner block, so its destructor has run before the text is
            // compared and a write during destruction would be noticed as well.
            ObjSrv::Value value = referring();
            change.apply(value);
            // _release drops the text but stays in the string case, which is why its row expects
            // vtString.
            EXPECT_EQ(value._d(), change.discriminator);
            EXPECT_NE(value.stringVal(), callerText.data());
        }
        EXPECT_EQ(callerText, unchanged);
    }
}
// ------------------------------------------------------------------ ArgumentValue

TEST_P(Coding, ArgumentValuesWriteTwelveThenTheInnerValueOrElevenThenTheList) {
    // An argument carries either a whole Value or a list of ids, and its own discriminator tells
    // which: 12 before a value, 11 before a list. The names of those two constants come from the
    // Value cases and say nothing about the content here.
    ObjSrv::ArgumentValue argument;
    argument.value(stringValue("abc"));
    EXPECT_EQ(argument._d(), ObjSrv::vtDouble2);
    // Two discriminators in a row: 12 for the argument, then 8 for the string case of the value
    // inside it.
    EXPECT_EQ(encode(argument), expect().ul(12).ul(8).str("abc").bytes());
    const ObjSrv::ArgumentValue back = roundTrip(argument);
    ASSERT_NE(back.value(), nullptr);
    EXPECT_STREQ(back.value()->stringVal(), "abc");

    argument.idList(longs({5, 6}));  // deletes the value first (the sanitizer sees a leak otherwise)
    EXPECT_EQ(argument.value(), nullptr);
    EXPECT_EQ(encode(argument), expect().ul(11).seq(2, 2).l(5).l(6).bytes());
    const ObjSrv::ArgumentValue list = roundTrip(argument);
    ASSERT_NE(list.idList(), nullptr);
    EXPECT_EQ((*list.idList())[1], 6);

    // And back again: the list has to go when the value arrives, so that at most one of the two
    // getters returns something.
    argument.value(stringValue("again"));
    EXPECT_EQ(argument.idList(), nullptr);
    EXPECT_STREQ(argument.value()->stringVal(), "again");
}

TEST_P(Coding, UnsetArgumentValuesCopySafelyAndAreNeverSent) {
    const ObjSrv::ArgumentValue unset;
    // Copying must cope with a null member pointer instead of copying what it points to.
    const ObjSrv::ArgumentValue copy(unset);
    EXPECT_FALSE(copy._isSet());
    EXPECT_EQ(copy.value(), nullptr);
    ObjSrv::ArgumentValue assigned;
    assigned.idList(longs({1}));
    // The target held a list; assigning an unset argument has to delete it and leave the target
    // unset as well.
    assigned = unset;
    EXPECT_FALSE(assigned._isSet());

    ObjSrv::ArgumentValueSeq arguments(2);
    arguments.length(2);
    // Only the first of two arguments is filled. The empty second one makes the whole stream
    // refused, so one missing argument stops the request.
    arguments[0].value(stringValue("x"));
    MemoryStream stream(protocol());
    arguments.encodeOp(stream);
    EXPECT_TRUE(stream.refused());

    // An argument holding a value without a case is refused as well.
    ObjSrv::ArgumentValue emptyInner;
    // The argument itself is set here, but the value inside has no member, so the check has to
    // reach one level down.
    emptyInner.value(ObjSrv::Value());
    MemoryStream inner(protocol());
    emptyInner.encodeOp(inner);
    EXPECT_TRUE(inner.refused());
}

// ------------------------------------------------------------------ cursor definitions

ObjSrv::CursorDefinitionBase cursorBase() {
    ObjSrv::CursorDefinitionBase base;
    // Growing from empty sets the maximum to 2 as well, which is the 2, 2 header that the cursor
    // tests expect.
    base.fieldNames.length(2);
    base.fieldNames[0] = static_cast<const char*>("Name");
    base.fieldNames[1] = static_cast<const char*>("Age");
    base.filter = "@@filter";
    return base;
}

TEST_P(Coding, CursorDefinitionsWriteTheBaseThenTheOrderCase) {
    ObjSrv::CursorDefinition byIndex;
    byIndex.base = cursorBase();
    ObjSrv::CursorIndexOrder index;
    index.indexName = "ByName";
    index.direction = ObjSrv::sdDescending;
    byIndex.order.indexOrder(index);
    // Writes the expected base: two field names, the filter, then a sequence left empty. It
    // returns its argument so that the order part can be chained on, and it takes a reference, so
    // the Expect needs a name.
    const auto base = [&](Expect& e) -> Expect& {
        return e.seq(2, 2).str("Name").str("Age").str("@@filter").seq(0, 0);
    };
    Expect indexBytes = expect();
    // Order case 0, the index name, then direction 1 for descending.
    base(indexBytes).ul(0).str("ByName").ul(1);
    EXPECT_EQ(encode(byIndex), indexBytes.bytes());

    ObjSrv::CursorDefinition bySort;
    bySort.base = cursorBase();
    ObjSrv::CursorSortFieldSeq fields(2);
    fields.length(2);
    fields[0].fieldName = "Age";
    fields[1].fieldName = "Name";
    fields[1].direction = ObjSrv::sdDescending;
    bySort.order.sortFields(fields);
    Expect sortBytes = expect();
    // Order case 1, then a sequence of name and direction pairs. "Age" was given no direction and
    // goes out as 0, so the default must be initialised.
    base(sortBytes).ul(1).seq(2, 2).str("Age").ul(0).str("Name").ul(1);
    EXPECT_EQ(encode(bySort), sortBytes.bytes());

    const ObjSrv::CursorDefinition back = roundTrip(bySort);
    ASSERT_NE(back.order.sortFields(), nullptr);
    EXPECT_STREQ((*back.order.sortFields())[1].fieldName, "Name");
}

TEST_P(Coding, ChildCursorDefinitionWithoutTargetTableWritesANullString) {
    ObjSrv::ChildCursorDefinition child;
    MemoryStream stream(protocol());
    child.encodeOp(stream);
    // The bytes below look the same for null and empty strings, so this count is the proof that
    // the unset members reach the stream as null pointers and are coded without being
    // dereferenced.
    EXPECT_EQ(stream.nullStrings(), 2);  // the unset filter and the unset target table
    EXPECT_EQ(stream.bytes(), expect().seq(0, 0).str("").seq(0, 0).str("").seq(0, 0).bytes());
}

TEST_P(Coding, CursorOrdersSwitchCasesAndDecodeMemberlessCasesUnset) {
    ObjSrv::CursorOrder order;
    // Each setter deletes what the other case held, checked in both directions because the two
    // members have different types.
    order.indexOrder(ObjSrv::CursorIndexOrder());
    order.sortFields(ObjSrv::CursorSortFieldSeq());
    EXPECT_EQ(order.indexOrder(), nullptr);
    ASSERT_NE(order.sortFields(), nullptr);
    order.indexOrder(ObjSrv::CursorIndexOrder());
    EXPECT_EQ(order.sortFields(), nullptr);
    ASSERT_NE(order.indexOrder(), nullptr);

    MemoryStream stream(protocol());
    // Case 2 has no member. It decodes to an unset order that remembers the 2 and goes out again
    // as that one word.
    stream.rewind(expect().ul(2).bytes());
    ObjSrv::CursorOrder none;
    none.decodeOp(stream);
    EXPECT_TRUE(stream.atEnd());
    EXPECT_FALSE(none._isSet());
    EXPECT_EQ(none.indexOrder(), nullptr);
    EXPECT_EQ(encode(none), expect().ul(2).bytes());

    // A default-constructed order is unset as well, but in a case that needs a member; its copy
    // must stay that way and be refused.
    const ObjSrv::CursorOrder unset;
    const ObjSrv::CursorOrder copy(unset);
    EXPECT_FALSE(copy._isSet());
    MemoryStream refused(protocol());
    copy.encodeOp(refused);
    EXPECT_TRUE(refused.refused());
}

// ------------------------------------------------------------------ structs

TEST_P(Coding, StructsWriteTheirMembersInDeclarationOrder) {
    ObjSrv::ErrorMessage error;
    error.code = 1038;
    error.isError = 1;
    error.text = "";
    // The empty argument list stands between code and flag, and isError travels as a short, not as
    // an octet like the booleans elsewhere.
    EXPECT_EQ(encode(error), expect().l(1038).seq(0, 0).s(1).str("").bytes());

    ObjSrv::Record record;
    record.recordId = 17;
    record.classId = 4;
    EXPECT_EQ(encode(record), expect().l(17).l(4).seq(0, 0).bytes());

    ObjSrv::ArgumentDescription argument;
    argument.name = "count";
    argument.type = ObjSrv::vtIdList;
    argument.mandatory = 1;
    // 11 is vtIdList and is followed by the mandatory octet. Signal arguments, checked below, end
    // after their type.
    EXPECT_EQ(encode(argument), expect().str("count").ul(11).b(1).bytes());

    ObjSrv::SignalDescription signal;
    signal.name = "Watch";
    signal.arguments.length(1);
    signal.arguments[0].name = "limit";
    signal.arguments[0].type = ObjSrv::vtInt;
    EXPECT_EQ(encode(signal), expect().str("Watch").seq(1, 1).str("limit").ul(2).bytes());
}

TEST_P(Coding, SchemaDescriptionsRoundTrip) {
    ObjSrv::TableDescription table;
    table.classId = 12;
    table.name = "Person";
    table.inheritedTable = "";
    table.visibility = ObjSrv::cvProtected;
    table.rootAccess = ObjSrv::amFull;
    table.versionAccess = ObjSrv::amRead;
    table.indexes.length(1);
    table.indexes[0].name = "ByName";
    table.indexes[0].unique = 1;
    table.indexes[0].fieldNames.length(1);
    table.indexes[0].fieldNames[0] = static_cast<const char*>("Name");
    // Only the first and fourth flags are set, so flags coded in the wrong order would not come
    // back the same.
    table.flag1 = 1;
    table.flag4 = 1;
    const ObjSrv::TableDescription tableBack = roundTrip(table);
    EXPECT_EQ(tableBack.classId, 12);
    EXPECT_STREQ(tableBack.name, "Person");
    EXPECT_EQ(tableBack.visibility, ObjSrv::cvProtected);
    EXPECT_EQ(tableBack.versionAccess, ObjSrv::amRead);
    EXPECT_STREQ(tableBack.indexes[0].fieldNames[0], "Name");
    // Packs three flags into one number: 1 | 0 << 1 | 1 << 2 is 5.
    EXPECT_EQ(tableBack.flag1 | tableBack.flag2 << 1 | tableBack.flag4 << 2, 5);

    ObjSrv::FieldDescription field;
    field.name = "Category";
    field.type = ObjSrv::vtEnum;
    field.valueListId = 3;
    field.valueListItems = longs({10, 20});
    field.index.text = "";
    // A default-constructed Value would refuse the whole field. vtIdList has no member, so this
    // one may be sent and goes out as the discriminator 11 alone.
    field.defaultValue = ObjSrv::Value(ObjSrv::vtIdList);
    const ObjSrv::FieldDescription fieldBack = roundTrip(field);
    EXPECT_EQ(fieldBack.type, ObjSrv::vtEnum);
    EXPECT_EQ(fieldBack.valueListId, 3);
    ASSERT_EQ(fieldBack.valueListItems.length(), 2u);
    EXPECT_EQ(fieldBack.valueListItems[1], 20);
    EXPECT_STREQ(fieldBack.index.text, "");
    EXPECT_EQ(fieldBack.defaultValue._d(), ObjSrv::vtIdList);
    EXPECT_FALSE(fieldBack.defaultValue._isSet());
}

// The target holds more than arrives: three arguments against one, and a longer text. What is left
// over has to go, and the old text must be replaced, not appended to or leaked.
TEST_P(Coding, InPlaceStructDecodingReplacesStringsAndNestedValues) {
    ObjSrv::ErrorMessage target;
    target.code = 1;
    target.text = "old text";
    target.arguments.length(3);
    ObjSrv::ErrorMessage sent;
    sent.code = 2;
    sent.arguments.length(1);
    sent.arguments[0] = static_cast<const char*>("arg");
    sent.text = "new text";
    MemoryStream stream(protocol());
    sent.encodeOp(stream);
    stream.rewind();
    target.decodeInOutOp(stream);
    EXPECT_TRUE(stream.atEnd());
    EXPECT_EQ(target.code, 2);
    ASSERT_EQ(target.arguments.length(), 1u);
    EXPECT_STREQ(target.arguments[0], "arg");
    EXPECT_STREQ(target.text, "new text");
}

TEST_P(Coding, TruncatedInputLeavesConsistentValues) {
    ObjSrv::FieldDescription field;
    field.name = "Name";
    field.referencedTable = "Other";
    field.valueListItems = longs({1, 2, 3});
    field.defaultValue = stringValue("default");
    MemoryStream full(protocol());
    field.encodeOp(full);
    const std::vector<uint8_t> bytes = full.bytes();
    // Steps of 3 put many cuts in the middle of a word, inside a length or a number, as well as
    // between members. Every prefix is shorter than the whole, so each of them must raise an
    // exception.
    for (size_t cut = 0; cut < bytes.size(); cut += 3) {
        SCOPED_TRACE(cut);
        MemoryStream stream(protocol());
        stream.rewind(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
        ObjSrv::FieldDescription fresh;
        fresh.decodeOp(stream);
        EXPECT_TRUE(stream.isException());
        // The contents are unspecified after a failed decode, but a length above the maximum would
        // make later copies and destructors run past the buffer.
        EXPECT_LE(fresh.valueListItems.length(), fresh.valueListItems.maximum());

        MemoryStream again(protocol());
        again.rewind(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
        // Starts as a complete copy of the field, so the decode stops with some members replaced
        // and others still old, and none may be freed twice when the value is copied and
        // destroyed.
        ObjSrv::FieldDescription reused = field;
        reused.decodeInOutOp(again);
        EXPECT_TRUE(again.isException());
        EXPECT_LE(reused.valueListItems.length(), reused.valueListItems.maximum());
        ObjSrv::FieldDescription copy = reused;  // every member still owns what it points to
        (void)copy;
    }
}

TEST(TCException, CopiesAndCodesItsThreeMembers) {
    const ObjSrv::TCException raised(7, "message", "detail");
    MemoryStream stream;
    raised.encodeMembers(stream);
    // The code is written as a short. The members stand alone here, without the repository id, and
    // decodeOp reads the same three back.
    EXPECT_EQ(stream.bytes(), Expect().s(7).str("message").str("detail").bytes());
    stream.rewind();
    ObjSrv::TCException back;
    back.decodeOp(stream);
    EXPECT_EQ(back.code, 7);
    EXPECT_STREQ(back.message, "message");
    EXPECT_STREQ(back.detail, "detail");
    EXPECT_STREQ(back._id(), "ObjSrv::TCException");
    EXPECT_EQ(back._repoId(), "IDL:ObjSrv/TCException:1.0");
    // _clone returns a heap copy through the base pointer; the unique_ptr owns it, and _narrow
    // below only looks at it without taking it over.
    std::unique_ptr<CORBA::Exception> clone(back._clone());
    ASSERT_NE(ObjSrv::TCException::_narrow(clone.get()), nullptr);
    EXPECT_STREQ(ObjSrv::TCException::_narrow(clone.get())->detail, "detail");
    CORBA::UNKNOWN other;
    // Narrowing an exception of another type has to give null, as callers use it to tell the types
    // apart.
    EXPECT_EQ(ObjSrv::TCException::_narrow(&other), nullptr);
    // The throw must use the exception's own type, or a catch of TCException would miss it.
    EXPECT_THROW(back._raise(), ObjSrv::TCException);
}

}  // namespace
