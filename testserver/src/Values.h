// Field values of the in-memory database and their conversion to the wire union.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ObjSrv.hh"

namespace ts {

// One field value. `set` is false for a value without a case (no value).
struct Val {
  ObjSrv::ValueType type = ObjSrv::vtNoType;
  bool set = false;
  int32_t i = 0;   // long kinds, boolean as 0/1
  uint32_t u = 0;  // unsigned kinds
  double d = 0;    // double kinds
  std::string s;   // string

  static Val Int(ObjSrv::ValueType t, int32_t v);
  static Val UInt(ObjSrv::ValueType t, uint32_t v);
  static Val Dbl(ObjSrv::ValueType t, double v);
  static Val Bool(bool v);
  static Val Str(std::string v);
  static Val None() { return Val{}; }

  bool IsNumeric() const;
  double AsNumber() const;     // numeric view of every kind but string
  std::string AsText() const;  // text view, used for text comparisons and events
  bool operator==(const Val& o) const;
};

// Total order used by indexes and sorting: no value first, then by number or text.
int Compare(const Val& a, const Val& b);

Val FromWire(const ObjSrv::Value& v);
ObjSrv::Value ToWire(const Val& v);
// The zero value of a kind (the default of a field without one).
Val ZeroOf(ObjSrv::ValueType t);
// A value converted to the kind of a field; false when it cannot be (for a number
// kind: a text that is not a number as a whole, or a number out of range).
bool CoerceTo(ObjSrv::ValueType t, const Val& in, Val& out);

// Texts for the request log.
std::string Describe(const Val& v);
std::string Describe(const ObjSrv::Value& v);
std::string Describe(const ObjSrv::ValueSeq& v);
std::string Describe(const ObjSrv::StringSeq& v);
std::string Describe(const char* s);
std::string Quote(const std::string& s);
const char* TypeName(ObjSrv::ValueType t);

}  // namespace ts
