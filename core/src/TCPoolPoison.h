#pragma once
// Under AddressSanitizer, free pool elements are poisoned (all but their link
// word), so that a use after release or a write into a free neighbour is
// caught as it would be for heap blocks. The process-wide pool goes further
// and hands every block straight to the C heap: a pooled block is soon handed
// out again, and its link word overwrites what a late reader finds first (an
// object's virtual table), so only the heap's own checks see every use of a
// released block.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define RK_POOL_POISON(address, size) ASAN_POISON_MEMORY_REGION((address), (size))
#define RK_POOL_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION((address), (size))
inline constexpr bool kProcessPoolUsesHeap = true;
#else
#define RK_POOL_POISON(address, size) ((void)(address), (void)(size))
#define RK_POOL_UNPOISON(address, size) ((void)(address), (void)(size))
inline constexpr bool kProcessPoolUsesHeap = false;
#endif

// A free element: everything but the link word is off limits.
inline void TCPoolPoisonFree(void* prmElementP, std::size_t prmUserBytes) {
    RK_POOL_POISON(static_cast<char*>(prmElementP) + sizeof(void*), prmUserBytes - sizeof(void*));
}

// An element handed out: all of its user bytes are the caller's.
inline void TCPoolUnpoison(void* prmElementP, std::size_t prmUserBytes) { RK_POOL_UNPOISON(prmElementP, prmUserBytes); }
