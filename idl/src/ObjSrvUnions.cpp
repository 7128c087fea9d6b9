// Storage rules of ObjSrv::Value (member in the slot) and the server's exception.
#include "idl/ObjSrvTypes.h"

namespace ObjSrv {

// ------------------------------------------------------------------ Value

Value::Value(ValueType prmDiscriminator) {
    // Must come first: copyFrom and the setters rely on a null text pointer and a cleared
    // itsReferred.
    zero();
    itsDiscriminator = prmDiscriminator;
    itsSet = 1;
    if (prmDiscriminator == vtString) itsSlot.text = new CORBA::String_mgr();
}

// Deletes the text only when the value owns it; a referred text belongs to someone else. Call it
// only while the slot holds a text, since other bits would be deleted as a pointer.
void Value::releaseText() {
    if (!itsReferred) delete itsSlot.text;
    itsSlot.text = nullptr;
    itsReferred = 0;
}

// Expects a zeroed target: a string source without text leaves the slot as it is. A referred text
// becomes an owned String_mgr in the copy.
void Value::copyFrom(const Value& prmOther) {
    itsDiscriminator = prmOther.itsDiscriminator;
    if (itsDiscriminator == vtString) {
        if (prmOther.itsReferred)
            itsSlot.text = new CORBA::String_mgr(prmOther.itsSlot.referred);
        else if (prmOther.itsSlot.text != nullptr)
            itsSlot.text = new CORBA::String_mgr(*prmOther.itsSlot.text);
    } else {
        // Raw bytes are copied for the other kinds only; doing so for a string would make two
        // values delete one String_mgr.
        std::memcpy(itsSlot.bytes, prmOther.itsSlot.bytes, sizeof itsSlot.bytes);
    }
    itsSet = prmOther.itsSet;
}

Value::Value(const Value& prmOther) {
    zero();
    copyFrom(prmOther);
}

Value& Value::operator=(const Value& prmOther) {
    // Without this test, _release() would destroy the source before it is copied.
    if (this == &prmOther) return *this;
    if (itsDiscriminator == vtString && prmOther.itsDiscriminator == vtString && !itsReferred &&
        !prmOther.itsReferred && itsSlot.text != nullptr && prmOther.itsSlot.text != nullptr) {
        *itsSlot.text = *prmOther.itsSlot.text;
        itsSet = prmOther.itsSet;
        return *this;
    }
    _release();
    zero();
    copyFrom(prmOther);
    return *this;
}

void Value::boolVal(CORBA::Boolean prmValue) {
    switchTo(vtBool);
    itsSlot.bytes[0] = prmValue;
}

void Value::stringVal(char* prmAdopted) {
    switchTo(vtString);
    // A referred slot holds a plain character pointer, not a String_mgr, so it must be dropped
    // before the assignment below.
    if (itsReferred) releaseText();
    if (itsSlot.text == nullptr) itsSlot.text = new CORBA::String_mgr();
    *itsSlot.text = prmAdopted;
}

// Borrows the text without copying it, so prmText must outlive its use here.
void Value::stringRef(const char* prmText) {
    switchTo(vtString);
    releaseText();
    itsSlot.referred = prmText;
    itsReferred = 1;
}

const char* Value::stringVal() const { return itsDiscriminator == vtString ? text() : nullptr; }

// ------------------------------------------------------------------ TCException

TCException* TCException::_narrow(CORBA::Exception* prmException) {
    // The ID is compared before the cast; the result is the same object, not a copy.
    if (prmException == nullptr || std::strcmp(prmException->_id(), "ObjSrv::TCException") != 0) return nullptr;
    return dynamic_cast<TCException*>(prmException);
}

}  // namespace ObjSrv
