/*
 * Allocates and frees the strings and counted vectors that the run time hands around as raw
 * pointers. A string is a plain new[] array, while a vector pointer lies 16 bytes inside its
 * block, so each kind must go back to its own free function.
 */
#include "orb/Basic.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace CORBA {

char* string_alloc(ULong prmLength) {
    char* text = new char[static_cast<size_t>(prmLength) + 1];
    text[0] = '\0';
    return text;
}

char* string_dup(const char* prmText) {
    if (prmText == nullptr) return nullptr;
    const size_t length = std::strlen(prmText);
    char* text = new char[length + 1];
    std::memcpy(text, prmText, length + 1);
    return text;
}

void string_free(char* prmText) { delete[] prmText; }

int _interfaceCmp(const char* prmLeft, const char* prmRight) {
    return std::strcmp(prmLeft ? prmLeft : "", prmRight ? prmRight : "");
}

namespace {
// The count lives in a 16-byte header in front of the elements, keeping their alignment.
constexpr size_t kVecHeader = 16;
}  // namespace

void* _IT_vecAlloc(size_t prmElementSize, size_t prmCount) {
    // Dividing first keeps header plus elements from wrapping size_t, which would give a block
    // smaller than the recorded count. Three 8-byte elements take 40 bytes.
    if (prmElementSize != 0 && prmCount > (SIZE_MAX - kVecHeader) / prmElementSize) throw std::bad_alloc();
    auto* block = static_cast<unsigned char*>(
        ::operator new(kVecHeader + prmElementSize * prmCount, std::align_val_t(16)));
    std::memcpy(block, &prmCount, sizeof prmCount);
    return block + kVecHeader;
}

size_t _IT_vecNElems(void* prmVector) {
    if (prmVector == nullptr) return 0;
    size_t count;
    std::memcpy(&count, static_cast<unsigned char*>(prmVector) - kVecHeader, sizeof count);
    return count;
}

void _IT_vecFree(void* prmVector) {
    // The elements are not the start of the block, so null must be caught before the header is
    // subtracted.
    if (prmVector == nullptr) return;
    ::operator delete(static_cast<unsigned char*>(prmVector) - kVecHeader, std::align_val_t(16));
}

}  // namespace CORBA
