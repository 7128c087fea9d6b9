#pragma once
// Basic CORBA types, run-time strings and allocation helpers.
#include <cstddef>
#include <cstdint>

namespace CORBA {

using Long = int32_t;
using ULong = uint32_t;
using Short = int16_t;
using UShort = uint16_t;
using Boolean = unsigned char;
using Octet = unsigned char;
using Double = double;

// Strings handed out by the run time; free them with string_free.
char* string_alloc(ULong length);
char* string_dup(const char* text);  // null gives null
void string_free(char* text);        // null is accepted

// Compares two interface names (markers); 0 when equal. Null counts as "".
int _interfaceCmp(const char* left, const char* right);

// Counted vector: memory for count elements of elementSize bytes that remembers count.
void* _IT_vecAlloc(size_t elementSize, size_t count);
size_t _IT_vecNElems(void* vector);  // 0 for null
void _IT_vecFree(void* vector);      // null is accepted

// Invocation flags.
constexpr ULong INV_NO_RESPONSE = 0x1;

class Flags {
public:
    Flags(ULong prmValue = 0) : itsValue(prmValue) {}
    operator ULong() const { return itsValue; }
    bool noResponse() const { return (itsValue & INV_NO_RESPONSE) != 0; }

private:
    ULong itsValue;
};

// Owns one run-time string (char* from string_alloc/string_dup).
class String_mgr {
public:
    String_mgr() = default;
    String_mgr(char* prmAdopted) : itsText(prmAdopted) {}
    String_mgr(const char* prmText) : itsText(string_dup(prmText)) {}
    String_mgr(const String_mgr& prmOther) : itsText(string_dup(prmOther.itsText)) {}
    String_mgr(String_mgr&& prmOther) noexcept : itsText(prmOther.itsText) { prmOther.itsText = nullptr; }
    ~String_mgr() { string_free(itsText); }

    String_mgr& operator=(char* prmAdopted) {
        if (prmAdopted != itsText) {
            string_free(itsText);
            itsText = prmAdopted;
        }
        return *this;
    }
    String_mgr& operator=(const char* prmText) {
        char* copy = string_dup(prmText);
        string_free(itsText);
        itsText = copy;
        return *this;
    }
    String_mgr& operator=(const String_mgr& prmOther) {
        if (this != &prmOther) *this = static_cast<const char*>(prmOther.itsText);
        return *this;
    }
    String_mgr& operator=(String_mgr&& prmOther) noexcept {
        if (this != &prmOther) {
            string_free(itsText);
            itsText = prmOther.itsText;
            prmOther.itsText = nullptr;
        }
        return *this;
    }

    operator char*&() { return itsText; }
    operator const char*() const { return itsText; }
    char* in() const { return itsText; }
    char*& out() {
        string_free(itsText);
        itsText = nullptr;
        return itsText;
    }
    // Gives the string up to the caller, who must free it.
    char* _retn() {
        char* text = itsText;
        itsText = nullptr;
        return text;
    }

private:
    char* itsText = nullptr;
};

}  // namespace CORBA
