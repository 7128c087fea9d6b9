// Tagged values to and from the protocol's value union.
#include "ValueConversion.h"

#include <algorithm>
#include <cstring>

#include "APICondition.h"
#include "APIRecords.h"
#include "TCException.h"

// Converts between the tagged value slots of the API and the union ObjSrv::Value. Outbound,
// ToIDLValue picks the union member by type; it returns false, with prmOut untouched, for a type
// without a case and for a condition that is not found or does not serialise. Inbound, both
// ToAPIValue overloads run through ConvertToAPI and differ in where a text is copied: into its own
// allocation, noted in a list, or into space the caller provides. Collected conditions wait for
// ReleaseCollectedConditions.
bool ToIDLValue(ObjSrv::Value& prmOut, int32_t prmType, const RKValue& prmSlot, ConditionCollector* prmCollectorP,
                TextUse prmTextUse) {
    switch (prmType) {
        case RK_TYPE_RECORD_ID: prmOut.recId(prmSlot.longVal); return true;
        case RK_TYPE_BOOLEAN: prmOut.boolVal(static_cast<CORBA::Boolean>(prmSlot.longVal & 0xFF)); return true;
        case RK_TYPE_INTEGER: prmOut.intVal(prmSlot.longVal); return true;
        case RK_TYPE_DURATION: prmOut.durationVal(prmSlot.longVal); return true;
        case RK_TYPE_DOUBLE: prmOut.doubleVal(prmSlot.doubleVal); return true;
        case RK_TYPE_DATETIME: prmOut.dateTimeVal(prmSlot.longVal); return true;
        case RK_TYPE_ULONG: prmOut.ulongVal(static_cast<CORBA::ULong>(prmSlot.longVal)); return true;
        case RK_TYPE_LONG: prmOut.longVal(static_cast<CORBA::ULong>(prmSlot.longVal)); return true;
        case RK_TYPE_STRING: {
            const char* textP = prmSlot.stringVal != nullptr ? prmSlot.stringVal : "";
            // Refer hands over the slot's own pointer with no duplicate made here; otherwise the
            // union takes ownership of the string_dup copy.
            if (prmTextUse == TextUse::Refer)
                prmOut.stringRef(textP);
            else
                prmOut.stringVal(CORBA::string_dup(textP));
            return true;
        }
        case RK_TYPE_ENUM: prmOut.enumVal(prmSlot.longVal); return true;
        case RK_TYPE_FOREIGN_KEY: prmOut.fkId(prmSlot.longVal); return true;
        case RK_TYPE_CONDITION: {
            TCPtr<APICondition> condition = APICondition::FindByHandle(prmSlot.conditionHdl);
            if (!condition) return false;
            TCString text;
            try {
                text = condition->GetSerialisedText();
            } catch (const TCException&) {
                return false;
            }
            prmOut.stringVal(CORBA::string_dup(text.CStr()));
            // Without a collector the condition is released as soon as its text is copied. With
            // one the release waits, and the pointer comparison keeps a condition used by two
            // values in the list once, so that it is released once.
            if (prmCollectorP == nullptr) {
                condition->Release();
            } else if (std::none_of(prmCollectorP->begin(), prmCollectorP->end(),
                                    [&](const TCPtr<APICondition>& prmOther) {
                                        return prmOther.Get() == condition.Get();
                                    })) {
                prmCollectorP->push_back(condition);
            }
            return true;
        }
        // Null travels as foreign key -1, which ConvertToAPI reads back as RK_TYPE_FOREIGN_KEY,
        // not as RK_TYPE_NULL.
        case RK_TYPE_NULL: prmOut.fkId(-1); return true;
        case RK_TYPE_DOUBLE2: prmOut.double2Val(prmSlot.doubleVal); return true;
        default: return false;
    }
}

namespace {

// Writes the type and the value slot of prmOut from prmIn; a text goes where prmCopyText(text)
// puts it.
template <class CopyText>
void ConvertToAPI(RecordField* prmOut, const ObjSrv::Value& prmIn, CopyText&& prmCopyText) {
    // A discriminator without a member leaves prmOut as it was, so its earlier content remains.
    if (prmOut == nullptr || !ObjSrv::Value::hasMember(prmIn._d())) return;
    auto setWord = [&](RKValueType prmType, int32_t prmWord) {
        prmOut->valueType = prmType;
        prmOut->value.longVal = prmWord;
    };
    switch (prmIn._d()) {
        case ObjSrv::vtRecId: setWord(RK_TYPE_RECORD_ID, prmIn.recId()); break;
        case ObjSrv::vtBool: setWord(RK_TYPE_BOOLEAN, prmIn.boolVal()); break;
        case ObjSrv::vtInt: setWord(RK_TYPE_INTEGER, prmIn.intVal()); break;
        case ObjSrv::vtDuration: setWord(RK_TYPE_DURATION, prmIn.durationVal()); break;
        case ObjSrv::vtDouble:
            prmOut->valueType = RK_TYPE_DOUBLE;
            prmOut->value.doubleVal = prmIn.doubleVal();
            break;
        case ObjSrv::vtDateTime: setWord(RK_TYPE_DATETIME, prmIn.dateTimeVal()); break;
        case ObjSrv::vtULong: setWord(RK_TYPE_ULONG, static_cast<int32_t>(prmIn.ulongVal())); break;
        case ObjSrv::vtLong: setWord(RK_TYPE_LONG, static_cast<int32_t>(prmIn.longVal())); break;
        case ObjSrv::vtString: {
            const char* textP = prmIn.stringVal();
            prmOut->valueType = RK_TYPE_STRING;
            prmOut->value.stringVal = prmCopyText(textP != nullptr ? textP : "");
            break;
        }
        case ObjSrv::vtEnum: setWord(RK_TYPE_ENUM, prmIn.enumVal()); break;
        case ObjSrv::vtFkId: setWord(RK_TYPE_FOREIGN_KEY, prmIn.fkId()); break;
        case ObjSrv::vtDouble2:
            prmOut->valueType = RK_TYPE_DOUBLE2;
            prmOut->value.doubleVal = prmIn.double2Val();
            break;
        default: break;
    }
}

}  // namespace

void ToAPIValue(RecordField* prmOut, const ObjSrv::Value& prmIn, HandedOutStrings& prmStrings) {
    ConvertToAPI(prmOut, prmIn, [&](const char* prmTextP) {
        char* copyP = APIDuplicateText(prmTextP);
        // The list records the copy for FreeHandedOutStrings, after which the pointer in prmOut
        // must no longer be used.
        prmStrings.push_back(copyP);
        return copyP;
    });
}

// Must agree with the overload that copies into prmTextSpaceP: the terminator counts, so "abc"
// needs 4 bytes and an empty or null text still needs 1.
size_t HandedOutTextBytes(const ObjSrv::Value& prmIn) {
    if (prmIn._d() != ObjSrv::vtString) return 0;
    const char* textP = prmIn.stringVal();
    return (textP != nullptr ? std::strlen(textP) : 0) + 1;
}

void ToAPIValue(RecordField* prmOut, const ObjSrv::Value& prmIn, char*& prmTextSpaceP) {
    ConvertToAPI(prmOut, prmIn, [&](const char* prmTextP) {
        const size_t size = std::strlen(prmTextP) + 1;
        char* copyP = prmTextSpaceP;
        std::memcpy(copyP, prmTextP, size);
        // Moves the caller's pointer past the terminator, so that the next text follows directly.
        // The space must hold the sum of HandedOutTextBytes over the values converted.
        prmTextSpaceP += size;
        return copyP;
    });
}

void ReleaseCollectedConditions(ConditionCollector& prmCollector) {
    ConditionCollector collected;
    // The swap empties the caller's list before the first release, so a second call finds nothing
    // to release again.
    collected.swap(prmCollector);
    for (const TCPtr<APICondition>& condition : collected) condition->Release();
}

void FreeHandedOutStrings(HandedOutStrings& prmStrings) {
    for (char* textP : prmStrings) APIFreeText(textP);
    prmStrings.clear();
}
