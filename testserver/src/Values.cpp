/*
 * Holds the working side of field values: building them, moving them to and from the wire union,
 * ordering them, fitting them to a field's kind and printing them for the log. The `type` of a
 * value decides which of `i`, `u`, `d` and `s` carries it, so the switches here have to agree on
 * that choice. A value that is not set can still carry a kind, which the conversions and the log
 * texts use. Nothing is shared between calls; each result follows from the arguments alone.
 */
#include "Values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ts {

// The kind is taken as given and must be one that is read from `i`: with vtULong the number would
// be lost, as AsNumber and AsText read `u`, which stays 0.
Val Val::Int(ObjSrv::ValueType t, int32_t v) {
  Val r;
  r.type = t;
  r.set = true;
  r.i = v;
  return r;
}

Val Val::UInt(ObjSrv::ValueType t, uint32_t v) {
  Val r;
  r.type = t;
  r.set = true;
  r.u = v;
  return r;
}

Val Val::Dbl(ObjSrv::ValueType t, double v) {
  Val r;
  r.type = t;
  r.set = true;
  r.d = v;
  return r;
}

Val Val::Bool(bool v) { return Int(ObjSrv::vtBool, v ? 1 : 0); }

Val Val::Str(std::string v) {
  Val r;
  r.type = ObjSrv::vtString;
  r.set = true;
  r.s = std::move(v);
  return r;
}

bool Val::IsNumeric() const { return set && type != ObjSrv::vtString; }

double Val::AsNumber() const {
  if (!set) return 0;
  switch (type) {
    case ObjSrv::vtDouble:
    case ObjSrv::vtDouble2: return d;
    case ObjSrv::vtULong:
    case ObjSrv::vtLong: return u;
    // Reads as much of the text as looks like a number: "12abc" gives 12 and "abc" gives 0.
    // CoerceTo goes through NumberOf instead, which refuses both.
    case ObjSrv::vtString: return std::atof(s.c_str());
    default: return i;
  }
}

std::string Val::AsText() const {
  if (!set) return "";
  char buf[64];
  switch (type) {
    case ObjSrv::vtString: return s;
    case ObjSrv::vtDouble:
    // Fifteen significant digits print 0.1 as "0.1"; doubles that differ only beyond them give the
    // same text.
    case ObjSrv::vtDouble2: std::snprintf(buf, sizeof buf, "%.15g", d); return buf;
    case ObjSrv::vtULong:
    case ObjSrv::vtLong: return std::to_string(u);
    default: return std::to_string(i);
  }
}

// Stricter than Compare: an int 1 and a double 1.0 compare as 0 but are not equal here. Two values
// that are not set are equal whatever their kinds.
bool Val::operator==(const Val& o) const {
  if (set != o.set) return false;
  if (!set) return true;
  return type == o.type && Compare(*this, o) == 0;
}

int Compare(const Val& a, const Val& b) {
  if (!a.set || !b.set) return (a.set ? 1 : 0) - (b.set ? 1 : 0);
  // One text operand makes the whole comparison textual, so the int 10 sorts before the text "9".
  if (a.type == ObjSrv::vtString || b.type == ObjSrv::vtString) {
    const std::string x = a.AsText(), y = b.AsText();
    return x < y ? -1 : (x == y ? 0 : 1);
  }
  // A double holds every 32-bit integer exactly, so signed and unsigned kinds compare correctly:
  // -1 is below 4294967295.
  const double x = a.AsNumber(), y = b.AsNumber();
  return x < y ? -1 : (x == y ? 0 : 1);
}

Val FromWire(const ObjSrv::Value& v) {
  switch (v._d()) {
    case ObjSrv::vtRecId: return Val::Int(ObjSrv::vtRecId, v.recId());
    case ObjSrv::vtBool: return Val::Bool(v.boolVal());
    case ObjSrv::vtInt: return Val::Int(ObjSrv::vtInt, v.intVal());
    case ObjSrv::vtDuration: return Val::Int(ObjSrv::vtDuration, v.durationVal());
    case ObjSrv::vtDouble: return Val::Dbl(ObjSrv::vtDouble, v.doubleVal());
    case ObjSrv::vtDateTime: return Val::Int(ObjSrv::vtDateTime, v.dateTimeVal());
    case ObjSrv::vtULong: return Val::UInt(ObjSrv::vtULong, v.ulongVal());
    case ObjSrv::vtLong: return Val::UInt(ObjSrv::vtLong, v.longVal());
    case ObjSrv::vtString: return Val::Str(v.stringVal() ? static_cast<const char*>(v.stringVal()) : "");
    case ObjSrv::vtEnum: return Val::Int(ObjSrv::vtEnum, v.enumVal());
    case ObjSrv::vtFkId: return Val::Int(ObjSrv::vtFkId, v.fkId());
    case ObjSrv::vtDouble2: return Val::Dbl(ObjSrv::vtDouble2, v.double2Val());
    // The kind is kept though there is no value, so that ToWire can give an ID list its own
    // discriminator again.
    default: {
      Val r;
      r.type = v._d();
      return r;
    }
  }
}

ObjSrv::Value ToWire(const Val& v) {
  ObjSrv::Value w;
  if (!v.set) {
    w._default();
    // _default() comes first because _d() may only switch between discriminators that select the
    // same member, here none.
    if (v.type == ObjSrv::vtIdList) w._d(ObjSrv::vtIdList);
    return w;
  }
  switch (v.type) {
    case ObjSrv::vtRecId: w.recId(v.i); break;
    case ObjSrv::vtBool: w.boolVal(v.i != 0); break;
    case ObjSrv::vtInt: w.intVal(v.i); break;
    case ObjSrv::vtDuration: w.durationVal(v.i); break;
    case ObjSrv::vtDouble: w.doubleVal(v.d); break;
    case ObjSrv::vtDateTime: w.dateTimeVal(v.i); break;
    case ObjSrv::vtULong: w.ulongVal(v.u); break;
    case ObjSrv::vtLong: w.longVal(v.u); break;
    case ObjSrv::vtString: w.stringVal(v.s.c_str()); break;
    case ObjSrv::vtEnum: w.enumVal(v.i); break;
    case ObjSrv::vtFkId: w.fkId(v.i); break;
    case ObjSrv::vtDouble2: w.double2Val(v.d); break;
    default: w._default(); break;
  }
  return w;
}

Val ZeroOf(ObjSrv::ValueType t) {
  switch (t) {
    case ObjSrv::vtDouble:
    case ObjSrv::vtDouble2: return Val::Dbl(t, 0);
    case ObjSrv::vtULong:
    case ObjSrv::vtLong: return Val::UInt(t, 0);
    case ObjSrv::vtString: return Val::Str("");
    case ObjSrv::vtIdList:
    case ObjSrv::vtNoType: return Val::None();
    default: return Val::Int(t, 0);
  }
}

namespace {

// The number of a value: a text must be a number as a whole (a text that is not
// one is refused, not read as 0).
bool NumberOf(const Val& in, double& n) {
  if (in.type != ObjSrv::vtString) {
    n = in.AsNumber();
    return true;
  }
  char* end = nullptr;
  n = std::strtod(in.s.c_str(), &end);
  // Parsing must stop at the end of the text, so "12abc" fails. The empty text needs its own test,
  // as its end is reached without any digit.
  return !in.s.empty() && *end == '\0';
}

}  // namespace

bool CoerceTo(ObjSrv::ValueType t, const Val& in, Val& out) {
  // No value fits every kind and takes on the field's kind; whether a field may go without one is
  // not decided here.
  if (!in.set) {
    out = Val::None();
    out.type = t;
    return true;
  }
  if (in.type == t) {
    out = in;
    return true;
  }
  switch (t) {
    case ObjSrv::vtString: out = Val::Str(in.AsText()); return true;
    case ObjSrv::vtDouble:
    case ObjSrv::vtDouble2: {
      double n = 0;
      if (!NumberOf(in, n)) return false;
      out = Val::Dbl(t, n);
      return true;
    }
    case ObjSrv::vtULong:
    case ObjSrv::vtLong: {
      double n = 0;
      // The range is checked before the cast, which is undefined for a number that does not fit.
      // NaN needs its own test because it passes both comparisons, and strtod accepts the text
      // "nan". A fraction is cut off: 2.9 becomes 2.
      if (!NumberOf(in, n) || n < 0 || n > 4294967295.0 || std::isnan(n)) return false;
      out = Val::UInt(t, static_cast<uint32_t>(n));
      return true;
    }
    case ObjSrv::vtIdList:
    case ObjSrv::vtNoType: return false;
    default: {
      if (in.type == ObjSrv::vtString) {
        char* end = nullptr;
        // Only whole decimal numbers pass as text here: "2.5" stops at the point and is refused,
        // while the double 2.5 is cut to 2 below.
        const long n = std::strtol(in.s.c_str(), &end, 10);
        if (in.s.empty() || *end != '\0' || n < INT32_MIN || n > INT32_MAX) return false;
        out = Val::Int(t, static_cast<int32_t>(n));
        return true;
      }
      const double n = in.AsNumber();
      if (n < INT32_MIN || n > INT32_MAX || std::isnan(n)) return false;
      out = Val::Int(t, static_cast<int32_t>(n));
      // Tests the number before it was cut, so 0.5 becomes true although the cast gave 0.
      if (t == ObjSrv::vtBool) out.i = n != 0 ? 1 : 0;
      return true;
    }
  }
}

const char* TypeName(ObjSrv::ValueType t) {
  // Indexed by the enum's numeric value, so the order must follow the declaration of ValueType; a
  // number past the end gives "?".
  static const char* const names[] = {"recId", "bool",   "int",  "duration", "double", "dateTime", "ulong",
                                      "long",  "string", "enum", "fkId",     "idList", "double2",  "none"};
  const unsigned n = static_cast<unsigned>(t);
  return n < sizeof names / sizeof names[0] ? names[n] : "?";
}

std::string Quote(const std::string& s) {
  std::string r = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      r += '\\';
      r += c;
    } else if (c == '\n') {
      r += "\\n";
    } else if (c == '\t') {
      r += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
      r += buf;
    } else {
      r += c;
    }
  }
  return r + "\"";
}

// Gives kind and value, as in int:5 or string:"a"; a bare dash means no value and cannot be
// mistaken for the text "-", which is quoted.
std::string Describe(const Val& v) {
  if (!v.set) return std::string(TypeName(v.type)) + ":-";
  return std::string(TypeName(v.type)) + ":" + (v.type == ObjSrv::vtString ? Quote(v.s) : v.AsText());
}

std::string Describe(const ObjSrv::Value& v) { return Describe(FromWire(v)); }

std::string Describe(const ObjSrv::ValueSeq& v) {
  std::string r = "[";
  for (CORBA::ULong k = 0; k < v.length(); ++k) r += (k ? ", " : "") + Describe(v[k]);
  return r + "]";
}

std::string Describe(const ObjSrv::StringSeq& v) {
  std::string r = "[";
  for (CORBA::ULong k = 0; k < v.length(); ++k) r += (k ? ", " : "") + Describe(static_cast<const char*>(v[k]));
  return r + "]";
}

std::string Describe(const char* s) { return s ? Quote(s) : "null"; }

}  // namespace ts
