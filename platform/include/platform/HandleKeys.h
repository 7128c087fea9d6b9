#pragma once
// Process-wide allocator of 32-bit handle keys, in place of object addresses.
// Kinds whose handle was an address (servers, sessions, cursors, services, objects)
// take one key per client proxy, or per object without a proxy. Keys start at
// 0x10000, step by 8 and are never handed out twice in a process.
#include <cstdint>

namespace rk::platform {

inline constexpr uint32_t kFirstHandleKey = 0x10000;
inline constexpr uint32_t kHandleKeyStep = 8;

// The next unused key; 0 (no handle) once the 32-bit range is used up.
uint32_t AllocateHandleKey();

}  // namespace rk::platform
