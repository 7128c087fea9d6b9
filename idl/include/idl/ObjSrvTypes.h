#pragma once
// Data types of module ObjSrv: values, records, schema and cursor descriptions, errors,
// callbacks, users, signals, and the sequences and holders of each.
#include "idl/DecodeArena.h"
#include "idl/IdlSupport.h"
#include "idl/Notif.h"

namespace ObjSrv {

class DatabaseManager;
class Database;
class Session;
class Transaction;
class Table;
class Cursor;
class TObject;
class Service;
class SignalInstance;

// ------------------------------------------------------------------ enumerations

enum ValueType : CORBA::ULong {
    vtRecId,
    vtBool,
    vtInt,
    vtDuration,
    vtDouble,
    vtDateTime,
    vtULong,
    vtLong,
    vtString,
    vtEnum,
    vtFkId,
    vtIdList,
    vtDouble2
};
enum ClassVisibility : CORBA::ULong { cvPublic, cvProtected, cvPrivate, cvHidden };
enum AccessMode : CORBA::ULong { amNone, amRead, amReadWrite, amCreate, amFull };
enum FieldKind : CORBA::ULong { fkPlain, fkKey, fkLink, fkComputed, fkVirtual };
enum SortDirection : CORBA::ULong { sdAscending, sdDescending };
enum CursorOrderKind : CORBA::ULong { okIndex, okSortFields, okNone };
enum IDCompareResult : CORBA::ULong { cmpNone, cmpBefore, cmpSame, cmpAfter, cmpUnrelated };
enum ServiceStatus : CORBA::ULong { ssIdle, ssRunning, ssFinished, ssFailed, ssKilled };
enum LockStatus : CORBA::ULong { lsNone, lsLocked, lsWaiting, lsDeadlock, lsUnknown };

// ------------------------------------------------------------------ sequences of numbers

using LongSeq = rk::idl::Sequence<CORBA::Long>;
using LongList = rk::idl::Sequence<CORBA::Long>;
using IdList = rk::idl::Sequence<CORBA::Long>;
using BooleanSeq = rk::idl::Sequence<CORBA::Boolean>;
using LongSeq_var = rk::idl::Var<LongSeq>;
using LongList_var = rk::idl::Var<LongList>;
using IdList_var = rk::idl::Var<IdList>;
using BooleanSeq_var = rk::idl::Var<BooleanSeq>;
using StringSeq = _IDL_SEQUENCE_string;

// ------------------------------------------------------------------ Value

// Tagged field value; the member lives in an 8-byte slot (a string case holds a string holder
// there, or the text itself when it only refers to a caller's text, see stringRef). A union whose
// case carries a member is only ever sent with that member set.
class Value {
public:
    Value() { zero(); }
    // A union of the given case, with an empty member for a case that has one.
    explicit Value(ValueType prmDiscriminator);
    Value(const Value& prmOther);
    Value& operator=(const Value& prmOther);
    ~Value() { _release(); }

    ValueType _d() const { return itsDiscriminator; }
    bool _isSet() const { return itsSet != 0; }
    // True for the cases that carry a member (all but 11 and values above 12).
    static bool hasMember(CORBA::ULong prmDiscriminator) {
        return prmDiscriminator <= vtDouble2 && prmDiscriminator != vtIdList;
    }

    void recId(CORBA::Long prmValue) { setWord(vtRecId, static_cast<CORBA::ULong>(prmValue)); }
    void boolVal(CORBA::Boolean prmValue);
    void intVal(CORBA::Long prmValue) { setWord(vtInt, static_cast<CORBA::ULong>(prmValue)); }
    void durationVal(CORBA::Long prmValue) { setWord(vtDuration, static_cast<CORBA::ULong>(prmValue)); }
    void doubleVal(CORBA::Double prmValue) { setDouble(vtDouble, prmValue); }
    void dateTimeVal(CORBA::Long prmValue) { setWord(vtDateTime, static_cast<CORBA::ULong>(prmValue)); }
    void ulongVal(CORBA::ULong prmValue) { setWord(vtULong, prmValue); }
    void longVal(CORBA::ULong prmValue) { setWord(vtLong, prmValue); }
    // Adopts a run-time string (CORBA::string_dup).
    void stringVal(char* prmAdopted);
    // The string case, referring to prmText without copying it: the caller keeps the text
    // unchanged until the value is set again, decoded into or destroyed. A copy of the value
    // holds a copy of the text.
    void stringRef(const char* prmText);
    void enumVal(CORBA::Long prmValue) { setWord(vtEnum, static_cast<CORBA::ULong>(prmValue)); }
    void fkId(CORBA::Long prmValue) { setWord(vtFkId, static_cast<CORBA::ULong>(prmValue)); }
    void double2Val(CORBA::Double prmValue) { setDouble(vtDouble2, prmValue); }

    CORBA::Long recId() const { return static_cast<CORBA::Long>(itsSlot.word); }
    CORBA::Boolean boolVal() const { return itsSlot.bytes[0]; }
    CORBA::Long intVal() const { return static_cast<CORBA::Long>(itsSlot.word); }
    CORBA::Long durationVal() const { return static_cast<CORBA::Long>(itsSlot.word); }
    CORBA::Double doubleVal() const { return itsSlot.number; }
    CORBA::Long dateTimeVal() const { return static_cast<CORBA::Long>(itsSlot.word); }
    CORBA::ULong ulongVal() const { return itsSlot.word; }
    CORBA::ULong longVal() const { return itsSlot.word; }
    // Null unless the value holds a string.
    const char* stringVal() const;
    CORBA::Long enumVal() const { return static_cast<CORBA::Long>(itsSlot.word); }
    CORBA::Long fkId() const { return static_cast<CORBA::Long>(itsSlot.word); }
    CORBA::Double double2Val() const { return itsSlot.number; }
    // The 8 bytes of the slot, for tests of the slot's layout.
    const unsigned char* _slotBytes() const { return itsSlot.bytes; }

    // Frees a present member and clears the set flag; the discriminator stays.
    void _release() {
        if (itsDiscriminator == vtString) releaseText();
        itsSet = 0;
    }

    template <class R>
    void encodeOp(R& prmStream) const;
    template <class R>
    void decodeOp(R& prmStream);
    template <class R>
    void decodeInOutOp(R& prmStream);

private:
    void zero() {
        itsDiscriminator = vtRecId;
        std::memset(itsSlot.bytes, 0, sizeof itsSlot.bytes);
        itsSet = 0;
        itsReferred = 0;
    }
    void releaseText();
    // The text of the string case, held or referred to; null when there is none.
    const char* text() const {
        if (itsReferred) return itsSlot.referred;
        return itsSlot.text != nullptr ? itsSlot.text->in() : nullptr;
    }
    void switchTo(ValueType prmDiscriminator) {
        if (itsDiscriminator != prmDiscriminator) {
            _release();
            zero();
        }
        itsDiscriminator = prmDiscriminator;
        itsSet = 1;
    }
    void setWord(ValueType prmDiscriminator, CORBA::ULong prmWord) {
        switchTo(prmDiscriminator);
        itsSlot.word = prmWord;
    }
    void setDouble(ValueType prmDiscriminator, CORBA::Double prmValue) {
        switchTo(prmDiscriminator);
        itsSlot.number = prmValue;
    }
    void copyFrom(const Value& prmOther);
    template <class R>
    void readMember(R& prmStream, bool prmInPlace);

    ValueType itsDiscriminator;
    union Slot {
        CORBA::ULong word;
        CORBA::Double number;
        CORBA::String_mgr* text;
        const char* referred;  // string case set by stringRef
        unsigned char bytes[8];
    } itsSlot;
    CORBA::Boolean itsSet;
    CORBA::Boolean itsReferred;
};
using Value_var = rk::idl::Var<Value>;
}  // namespace ObjSrv

// A value decoded into an arena holds nothing of its own: arrays of values may live there.
namespace rk::idl {
template <>
inline constexpr bool kArenaElement<ObjSrv::Value> = true;
}

namespace ObjSrv {
using ValueSeq = rk::idl::Sequence<Value>;
using ValueSeq_var = rk::idl::Var<ValueSeq>;
using ValueSeqSeq = rk::idl::Sequence<ValueSeq>;
using ValueSeqSeq_var = rk::idl::Var<ValueSeqSeq>;

template <class R>
void Value::encodeOp(R& prmStream) const {
    if (!itsSet && hasMember(itsDiscriminator)) {
        // A case that needs a member but holds none would leave its place in the request empty.
        prmStream.makeRuntimeException4();
        return;
    }
    rk::idl::put(prmStream, itsDiscriminator);
    if (!hasMember(itsDiscriminator)) return;
    switch (itsDiscriminator) {
        case vtBool: rk::idl::put(prmStream, itsSlot.bytes[0]); break;
        case vtDouble:
        case vtDouble2: rk::idl::put(prmStream, itsSlot.number); break;
        case vtULong:
        case vtLong: rk::idl::put(prmStream, itsSlot.word); break;
        case vtString: prmStream.encodeStringOp(text()); break;
        default: rk::idl::put(prmStream, static_cast<CORBA::Long>(itsSlot.word)); break;
    }
}

template <class R>
void Value::readMember(R& prmStream, bool prmInPlace) {
    switch (itsDiscriminator) {
        case vtBool: rk::idl::get(prmStream, itsSlot.bytes[0]); break;
        case vtDouble:
        case vtDouble2: rk::idl::get(prmStream, itsSlot.number); break;
        case vtString:
            if constexpr (rk::idl::kDecodesIntoArena<R>) {
                if (!prmInPlace) {
                    // The text stays in the stream's arena: the value (zero-filled, holding
                    // nothing) refers to it there.
                    itsSlot.referred = prmStream.decodeKeptString();
                    itsReferred = 1;
                    break;
                }
            }
            if (itsReferred) releaseText();  // a referred text is never decoded into
            if (itsSlot.text == nullptr) itsSlot.text = new CORBA::String_mgr();
            if (prmInPlace)
                rk::idl::getInOut(prmStream, *itsSlot.text);
            else
                rk::idl::get(prmStream, *itsSlot.text);
            break;
        default: rk::idl::get(prmStream, itsSlot.word); break;
    }
    itsSet = 1;
}

template <class R>
void Value::decodeOp(R& prmStream) {
    _release();
    zero();
    CORBA::ULong discriminator = 0;
    rk::idl::get(prmStream, discriminator);
    itsDiscriminator = static_cast<ValueType>(discriminator);
    if (hasMember(discriminator)) readMember(prmStream, false);
}

template <class R>
void Value::decodeInOutOp(R& prmStream) {
    CORBA::ULong discriminator = 0;
    rk::idl::get(prmStream, discriminator);
    if (discriminator != itsDiscriminator) {
        _release();
        zero();
        itsDiscriminator = static_cast<ValueType>(discriminator);
        if (hasMember(discriminator)) readMember(prmStream, false);
        itsSet = 1;
    } else if (hasMember(discriminator)) {
        readMember(prmStream, true);
    }
}

// ------------------------------------------------------------------ records

struct Record {
    CORBA::Long recordId = 0;
    CORBA::Long classId = 0;
    ValueSeq values;
    RK_IDL_STRUCT_CODERS(recordId, classId, values)
};
using Record_var = rk::idl::Var<Record>;

// A block of records as a cursor reads it. Decoded fresh (decodeOp), the block keeps the value
// arrays of its records and the texts of its string values in an arena of its own, freed with
// it: each value refers to its text there. A copy of the block or of one of its records holds
// values and texts of its own; a record moved out still refers to the block's arena. Decoded in
// place, values hold their texts as anywhere else.
class RecordSeq : public rk::idl::Sequence<Record> {
public:
    using Sequence::Sequence;
    RecordSeq() = default;
    RecordSeq(const RecordSeq& prmOther) : Sequence(prmOther) {}
    RecordSeq(RecordSeq&&) noexcept = default;
    RecordSeq& operator=(const RecordSeq& prmOther) {
        if (this != &prmOther) *this = RecordSeq(prmOther);
        return *this;
    }
    RecordSeq& operator=(RecordSeq&&) noexcept = default;
    ~RecordSeq() = default;

    // Into a freshly constructed sequence.
    template <class R>
    void decodeOp(R& prmStream) {
        rk::idl::ArenaDecodingStream<R> arenaStream(prmStream, itsArena);
        Sequence::decodeOp(arenaStream);
    }

private:
    rk::idl::DecodeArena itsArena;  // destroyed before the records, which never touch it then
};
using RecordSeq_var = rk::idl::Var<RecordSeq>;

// ------------------------------------------------------------------ ArgumentValue

struct ArgumentValueCases {
    static int which(CORBA::ULong prmDiscriminator) { return prmDiscriminator == vtIdList ? 1 : 2; }
};

// Service argument: a list of record IDs (case 11) or one value (every other case; the setter
// stores 12). The member lives on the heap.
class ArgumentValue : public rk::idl::HeapUnion<ValueType, IdList, Value, ArgumentValueCases> {
public:
    using HeapUnion::HeapUnion;

    void idList(const IdList& prmList) { setA(vtIdList, prmList); }
    IdList* idList() const { return memberA(); }
    void value(const Value& prmValue) { setB(vtDouble2, prmValue); }
    Value* value() const { return memberB(); }
};
using ArgumentValue_var = rk::idl::Var<ArgumentValue>;
using ArgumentValueSeq = rk::idl::Sequence<ArgumentValue>;
using ArgumentValueSeq_var = rk::idl::Var<ArgumentValueSeq>;

// ------------------------------------------------------------------ schema descriptions

struct IndexDescription {
    CORBA::String_mgr name;
    CORBA::Boolean unique = 0;
    StringSeq fieldNames;
    CORBA::Boolean nnLink = 0;
    CORBA::String_mgr text;
    RK_IDL_STRUCT_CODERS(name, unique, fieldNames, nnLink, text)
};
using IndexDescription_var = rk::idl::Var<IndexDescription>;
using IndexDescriptionSeq = rk::idl::Sequence<IndexDescription>;
using IndexDescriptionSeq_var = rk::idl::Var<IndexDescriptionSeq>;

struct FieldDescription {
    CORBA::String_mgr name;
    ValueType type = vtRecId;
    CORBA::Boolean required = 0;
    AccessMode rootAccess = amNone;
    AccessMode versionAccess = amNone;
    FieldKind auxKind = fkPlain;
    CORBA::String_mgr referencedTable;
    CORBA::String_mgr secondName;
    CORBA::Short auxNumber = 0;
    CORBA::Short valueListId = 0;
    LongList valueListItems;
    IndexDescription index;
    Value defaultValue;
    RK_IDL_STRUCT_CODERS(name, type, required, rootAccess, versionAccess, auxKind, referencedTable, secondName,
                         auxNumber, valueListId, valueListItems, index, defaultValue)
};
using FieldDescription_var = rk::idl::Var<FieldDescription>;
using FieldDescriptionSeq = rk::idl::Sequence<FieldDescription>;
using FieldDescriptionSeq_var = rk::idl::Var<FieldDescriptionSeq>;

struct TableDescription {
    CORBA::Long classId = 0;
    CORBA::String_mgr name;
    CORBA::String_mgr inheritedTable;
    ClassVisibility visibility = cvPublic;
    AccessMode rootAccess = amNone;
    AccessMode versionAccess = amNone;
    IndexDescriptionSeq indexes;
    CORBA::Boolean flag1 = 0;
    CORBA::Boolean flag2 = 0;
    CORBA::Boolean flag4 = 0;
    RK_IDL_STRUCT_CODERS(classId, name, inheritedTable, visibility, rootAccess, versionAccess, indexes, flag1, flag2,
                         flag4)
};
using TableDescription_var = rk::idl::Var<TableDescription>;
using TableDescriptionSeq = rk::idl::Sequence<TableDescription>;
using TableDescriptionSeq_var = rk::idl::Var<TableDescriptionSeq>;

// ------------------------------------------------------------------ cursor definitions

struct CursorIndexOrder {
    CORBA::String_mgr indexName;
    SortDirection direction = sdAscending;
    RK_IDL_STRUCT_CODERS(indexName, direction)
};
using CursorIndexOrder_var = rk::idl::Var<CursorIndexOrder>;

struct CursorSortField {
    CORBA::String_mgr fieldName;
    SortDirection direction = sdAscending;
    RK_IDL_STRUCT_CODERS(fieldName, direction)
};
using CursorSortField_var = rk::idl::Var<CursorSortField>;
using CursorSortFieldSeq = rk::idl::Sequence<CursorSortField>;
using CursorSortFieldSeq_var = rk::idl::Var<CursorSortFieldSeq>;

struct CursorOrderCases {
    static int which(CORBA::ULong prmDiscriminator) {
        return prmDiscriminator == okIndex ? 1 : prmDiscriminator == okSortFields ? 2 : 0;
    }
};

// Order of a cursor: along an index (case 0) or by sort fields (case 1); other cases carry no
// member. The member lives on the heap.
class CursorOrder : public rk::idl::HeapUnion<CursorOrderKind, CursorIndexOrder, CursorSortFieldSeq, CursorOrderCases> {
public:
    using HeapUnion::HeapUnion;

    void indexOrder(const CursorIndexOrder& prmOrder) { setA(okIndex, prmOrder); }
    CursorIndexOrder* indexOrder() const { return memberA(); }
    void sortFields(CursorSortFieldSeq prmFields) { setB(okSortFields, prmFields); }
    CursorSortFieldSeq* sortFields() const { return memberB(); }
};
using CursorOrder_var = rk::idl::Var<CursorOrder>;

struct CursorDefinitionBase {
    StringSeq fieldNames;
    CORBA::String_mgr filter;
    StringSeq distinctFields;
    RK_IDL_STRUCT_CODERS(fieldNames, filter, distinctFields)
};
using CursorDefinitionBase_var = rk::idl::Var<CursorDefinitionBase>;

struct CursorDefinition {
    CursorDefinitionBase base;
    CursorOrder order;
    RK_IDL_STRUCT_CODERS(base, order)
};
using CursorDefinition_var = rk::idl::Var<CursorDefinition>;

struct ChildCursorDefinition {
    CursorDefinitionBase base;
    CORBA::String_mgr targetTable;
    CursorSortFieldSeq sortFields;
    RK_IDL_STRUCT_CODERS(base, targetTable, sortFields)
};
using ChildCursorDefinition_var = rk::idl::Var<ChildCursorDefinition>;

// ------------------------------------------------------------------ errors, callbacks, descriptions

struct ErrorMessage {
    CORBA::Long code = 0;
    StringSeq arguments;
    CORBA::Short isError = 0;
    CORBA::String_mgr text;
    RK_IDL_STRUCT_CODERS(code, arguments, isError, text)
};
using ErrorMessage_var = rk::idl::Var<ErrorMessage>;
using ErrorMessageSeq = rk::idl::Sequence<ErrorMessage>;
using ErrorMessageSeq_var = rk::idl::Var<ErrorMessageSeq>;

struct CallbackInfo {
    Notif::NotificationAgent_mgr agent;
    CORBA::Boolean flag = 0;
    LongList ids;
    RK_IDL_STRUCT_CODERS(agent, flag, ids)
};
using CallbackInfo_var = rk::idl::Var<CallbackInfo>;

struct ArgumentDescription {
    CORBA::String_mgr name;
    ValueType type = vtRecId;
    CORBA::Boolean mandatory = 0;
    RK_IDL_STRUCT_CODERS(name, type, mandatory)
};
using ArgumentDescription_var = rk::idl::Var<ArgumentDescription>;
using ArgumentDescriptionSeq = rk::idl::Sequence<ArgumentDescription>;
using ArgumentDescriptionSeq_var = rk::idl::Var<ArgumentDescriptionSeq>;

struct UserInfo {
    CORBA::String_mgr name;
    CORBA::String_mgr detail;
    RK_IDL_STRUCT_CODERS(name, detail)
};
using UserInfo_var = rk::idl::Var<UserInfo>;
using UserInfoSeq = rk::idl::Sequence<UserInfo>;
using UserInfoSeq_var = rk::idl::Var<UserInfoSeq>;

struct SignalArgument {
    CORBA::String_mgr name;
    ValueType type = vtRecId;
    RK_IDL_STRUCT_CODERS(name, type)
};
using SignalArgument_var = rk::idl::Var<SignalArgument>;
using SignalArgumentSeq = rk::idl::Sequence<SignalArgument>;
using SignalArgumentSeq_var = rk::idl::Var<SignalArgumentSeq>;

struct SignalDescription {
    CORBA::String_mgr name;
    SignalArgumentSeq arguments;
    RK_IDL_STRUCT_CODERS(name, arguments)
};
using SignalDescription_var = rk::idl::Var<SignalDescription>;
using SignalDescriptionSeq = rk::idl::Sequence<SignalDescription>;
using SignalDescriptionSeq_var = rk::idl::Var<SignalDescriptionSeq>;

// ------------------------------------------------------------------ sequences of references

using DatabaseSeq = rk::idl::Sequence<rk::idl::Ref<Database>>;
using TableSeq = rk::idl::Sequence<rk::idl::Ref<Table>>;
using TransactionSeq = rk::idl::Sequence<rk::idl::Ref<Transaction>>;
using TObjectSeq = rk::idl::Sequence<rk::idl::Ref<TObject>>;
using SignalInstanceSeq = rk::idl::Sequence<rk::idl::Ref<SignalInstance>>;
using DatabaseSeq_var = rk::idl::Var<DatabaseSeq>;
using TableSeq_var = rk::idl::Var<TableSeq>;
using TransactionSeq_var = rk::idl::Var<TransactionSeq>;
using TObjectSeq_var = rk::idl::Var<TObjectSeq>;
using SignalInstanceSeq_var = rk::idl::Var<SignalInstanceSeq>;

// ------------------------------------------------------------------ the server's exception

class TCException : public CORBA::UserException {
public:
    TCException() : CORBA::UserException("ObjSrv::TCException") {}
    TCException(const CORBA::Short& prmCode, const char* prmMessage, const char* prmDetail)
        : CORBA::UserException("ObjSrv::TCException"), code(prmCode), message(prmMessage), detail(prmDetail) {}
    TCException(const TCException&) = default;
    TCException& operator=(const TCException&) = default;

    CORBA::Exception* _clone() const override { return new TCException(*this); }
    [[noreturn]] void _raise() const override { throw TCException(*this); }
    void encodeOp(CORBA::Request& prmRequest) const override { encodeMembers(prmRequest); }
    template <class R>
    void encodeMembers(R& prmStream) const {
        rk::idl::putAll(prmStream, code, message, detail);
    }
    template <class R>
    void decodeOp(R& prmStream) {
        rk::idl::getAll(prmStream, code, message, detail);
    }
    template <class R>
    void decodeInOutOp(R& prmStream) {
        rk::idl::getInOutAll(prmStream, code, message, detail);
    }
    static TCException* _narrow(CORBA::Exception* prmException);

    CORBA::Short code = 0;
    CORBA::String_mgr message;
    CORBA::String_mgr detail;
};

}  // namespace ObjSrv
