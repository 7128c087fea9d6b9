#pragma once
// The one place where handles are numbered. Each series hands out its values in
// order and never the same value twice in a process; 0 (no handle) once the
// 32-bit range is used up.
//  - Key: kinds whose handle was an address (servers, sessions, cursors,
//    services, objects) take one key per client proxy, or per object without a
//    proxy: 0x10000, 0x10008, 0x10010, ...
//  - Transaction: 4, 8, 12, ...
//  - Sort, Condition, Batch (both kinds of batch), Signal: 1, 2, 3, ... each.
#include <cstdint>

namespace rk::platform {

enum class HandleSeries { Key, Transaction, Sort, Condition, Batch, Signal };

inline constexpr uint32_t kFirstHandleKey = 0x10000;
inline constexpr uint32_t kHandleKeyStep = 8;

// The next unused value of the series.
uint32_t NextHandle(HandleSeries prmSeries);

}  // namespace rk::platform
