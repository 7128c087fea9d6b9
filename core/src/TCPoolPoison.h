#pragma once
// Under AddressSanitizer, free pool elements are poisoned (all but their link
// word), so that a use after release or a write into a free neighbour is
// caught as it would be for heap blocks.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define RK_POOL_POISON(address, size) ASAN_POISON_MEMORY_REGION((address), (size))
#define RK_POOL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION((address), (size))
#else
#define RK_POOL_POISON(address, size) ((void)(address), (void)(size))
#define RK_POOL_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

// A free element: everything but the link word is off limits.
inline void TCPoolPoisonFree(void* prmElementP, std::size_t prmUserBytes) {
    RK_POOL_POISON(static_cast<char*>(prmElementP) + sizeof(void*), prmUserBytes - sizeof(void*));
}

// An element handed out: all of its user bytes are the caller's.
inline void TCPoolUnpoison(void* prmElementP, std::size_t prmUserBytes) { RK_POOL_UNPOISON(prmElementP, prmUserBytes); }
