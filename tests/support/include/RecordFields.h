#pragma once
// Tagged values of the public header, built in one expression for tables of
// test cases. Text values point at the caller's characters; nothing is copied.
#include "RavikAPI.h"

namespace rk::testing {

inline RecordField IntegerField(int32_t prmValue, RKValueType prmType = RK_TYPE_INTEGER) {
    RecordField field{};
    field.valueType = prmType;
    field.value.longVal = prmValue;
    return field;
}

inline RecordField DoubleField(double prmValue, RKValueType prmType = RK_TYPE_DOUBLE) {
    RecordField field{};
    field.valueType = prmType;
    field.value.doubleVal = prmValue;
    return field;
}

inline RecordField TextField(const char* prmTextP) {
    RecordField field{};
    field.valueType = RK_TYPE_STRING;
    field.value.stringVal = prmTextP;
    return field;
}

}  // namespace rk::testing
