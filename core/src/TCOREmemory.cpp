#include "TCMemory.h"

#include <cstdlib>
#include <new>

// Plain C heap behind the library's allocation functions.
void* TCMemAlloc(std::size_t prmSize) {
    void* blockP = std::calloc(1, prmSize == 0 ? 1 : prmSize);
    if (blockP == nullptr) throw std::bad_alloc();
    return blockP;
}

void TCMemFree(void* prmBlockP) noexcept { std::free(prmBlockP); }
