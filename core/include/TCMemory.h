#pragma once
// The library's own allocation functions. Every string buffer and every
// object of the library is allocated here, never through the process-wide
// operator new. Blocks are zero-filled and 16-byte aligned; when memory runs
// out the library reports it and std::bad_alloc is thrown.
#include <cstddef>

void* TCMemAlloc(std::size_t prmSize);
void TCMemFree(void* prmBlockP) noexcept;

// Base for classes whose objects live in the library's allocator. Empty, so
// it adds nothing to the layout of the class that derives from it.
struct TCPoolObject {
    static void* operator new(std::size_t prmSize) { return TCMemAlloc(prmSize); }
    static void* operator new[](std::size_t prmSize) { return TCMemAlloc(prmSize); }
    static void operator delete(void* prmBlockP) noexcept { TCMemFree(prmBlockP); }
    static void operator delete[](void* prmBlockP) noexcept { TCMemFree(prmBlockP); }
};
