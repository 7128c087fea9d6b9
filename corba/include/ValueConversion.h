#pragma once
// Conversion between the tagged values of the exported interface and the
// protocol's value union.
#include <vector>

#include "APIBase.h"
#include "RavikAPI.h"
#include "idl/ObjSrv.h"

class APICondition;

// Conditions sent as values of one remote call, released after it.
using ConditionCollector = std::vector<TCPtr<APICondition>>;
// Text blocks handed out in values; their owner frees them with FreeHandedOutStrings.
using HandedOutStrings = std::vector<char*>;

// Sets prmOut from a value of the given type. A condition travels as its serialised
// text and is collected (once per condition) or, without a collector, released at
// once. Returns false, leaving prmOut unset, for a value that cannot be sent: a list
// of record IDs, an unknown type, a condition handle that names no condition, or a
// condition that has no serialised text (see TCCondition::ToString); such a condition
// is not used up.
// A null string is sent as "".
// How a string value takes its text: a copy of its own, or a reference to the caller's
// text, which then stays unchanged for as long as prmOut holds it.
enum class TextUse { Copy, Refer };
bool ToIDLValue(ObjSrv::Value& prmOut, int32_t prmType, const RKValue& prmSlot, ConditionCollector* prmCollectorP,
                TextUse prmTextUse = TextUse::Copy);

// Writes the type and the value slot of prmOut from a received value; a case without
// a member leaves prmOut as it was. A text is copied into a new block appended to
// prmStrings.
void ToAPIValue(RecordField* prmOut, const ObjSrv::Value& prmIn, HandedOutStrings& prmStrings);
// The same, with a text copied to prmTextSpaceP, which then points past the copy; the space
// holds at least HandedOutTextBytes(prmIn) bytes.
void ToAPIValue(RecordField* prmOut, const ObjSrv::Value& prmIn, char*& prmTextSpaceP);
// The bytes that the text of a received value takes in a record handed out (0: no text).
size_t HandedOutTextBytes(const ObjSrv::Value& prmIn);

void ReleaseCollectedConditions(ConditionCollector& prmCollector);
void FreeHandedOutStrings(HandedOutStrings& prmStrings);
