// Conversion of the start arguments of services and signals.
#include "StartArguments.h"

#include "APICondition.h"
#include "ValueConversion.h"

// Checks the arguments of a start and turns them into the sequences of the protocol.
// CheckStartArguments stops at the first argument it cannot accept and converts nothing itself.
// The two builders size their output first, then fill it element by element, with ToIDLValue doing
// the single values. They rely on the check having passed, since recordIds is read without a null
// test.
bool CheckStartArguments(const std::vector<SvcArgVal>& prmArgs, IdLists prmIdLists) {
    for (const SvcArgVal& argument : prmArgs) {
        switch (argument.valueType) {
            case RK_TYPE_ID_LIST:
                if (prmIdLists == IdLists::kRefused || argument.recordCount < 0) return false;
                if (argument.recordCount > 0 && argument.recordIds == nullptr) return false;
                break;
            case RK_TYPE_CONDITION:
                if (!APICondition::FindByHandle(argument.value.conditionHdl)) return false;
                break;
            default:
                if (argument.valueType < RK_TYPE_RECORD_ID || argument.valueType > RK_TYPE_DOUBLE2) return false;
                break;
        }
    }
    return true;
}

namespace {

// Length n and, for a peer that reads it, maximum n + 1.
template <class Sequence>
void SizeFor(Sequence& prmSequence, size_t prmCount) {
    prmSequence = Sequence(static_cast<CORBA::ULong>(prmCount + 1));
    prmSequence.length(static_cast<CORBA::ULong>(prmCount));
}

}  // namespace

bool BuildArgumentValues(const std::vector<SvcArgVal>& prmArgs, ObjSrv::ArgumentValueSeq& prmOut) {
    SizeFor(prmOut, prmArgs.size());
    bool converted = true;
    for (size_t i = 0; i < prmArgs.size(); ++i) {
        const SvcArgVal& argument = prmArgs[i];
        if (argument.valueType == RK_TYPE_ID_LIST) {
            // A negative count becomes 0 before the cast, which would otherwise give a huge
            // size_t; the list then goes out empty.
            const size_t count = argument.recordCount > 0 ? static_cast<size_t>(argument.recordCount) : 0;
            ObjSrv::IdList ids;
            SizeFor(ids, count);
            for (size_t k = 0; k < count; ++k) ids[static_cast<CORBA::ULong>(k)] = argument.recordIds[k];
            prmOut[static_cast<CORBA::ULong>(i)].idList(ids);
        } else {
            // Every other argument travels as one value, whatever its type.
            ObjSrv::Value value;
            // The call stands left of && so that it runs even after an earlier failure: later
            // elements are still filled, and one false makes the result false.
            converted = ToIDLValue(value, argument.valueType, argument.value, nullptr) && converted;
            prmOut[static_cast<CORBA::ULong>(i)].value(value);
        }
    }
    return converted;
}

// ToIDLValue has no case for RK_TYPE_ID_LIST, so an id list makes the result false here.
bool BuildSignalValues(const std::vector<SvcArgVal>& prmArgs, ObjSrv::ValueSeq& prmOut) {
    SizeFor(prmOut, prmArgs.size());
    bool converted = true;
    for (size_t i = 0; i < prmArgs.size(); ++i)
        converted = ToIDLValue(prmOut[static_cast<CORBA::ULong>(i)], prmArgs[i].valueType, prmArgs[i].value, nullptr) &&
                    converted;
    return converted;
}
