#pragma once
// The one place where handles are numbered. Each series hands out its values in
// order, never 0. A value comes round again only after the whole 32-bit range of
// its series has been handed out; from then on the series skips every value that
// its caller reports as still live, so that a live handle is never handed out twice.
//  - Key: kinds whose handle was an address (servers, sessions, cursors,
//    services, objects) take one key per client proxy, or per object without a
//    proxy: 0x10000, 0x10008, 0x10010, ..., 0xFFFFFFF8, then 0x10000 again.
//  - Transaction: 4, 8, 12, ..., 0xFFFFFFFC, then 4 again.
//  - Sort, Condition, Batch (both kinds of batch), Signal: 1, 2, 3, ..., 0xFFFFFFFF each.
#include <cstdint>

namespace rk::platform {

enum class HandleSeries { Key, Transaction, Sort, Condition, Batch, Signal };

inline constexpr uint32_t kFirstHandleKey = 0x10000;
inline constexpr uint32_t kHandleKeyStep = 8;

// Whether a value of the series still names a live object.
using HandleInUse = bool (*)(HandleSeries prmSeries, uint32_t prmValue);

// The next value of the series. Once the series has come round, values that
// prmInUse reports live are skipped; 0 when every value of the series is live.
uint32_t NextHandle(HandleSeries prmSeries, HandleInUse prmInUse = nullptr);

// For tests of a long-running process: the series goes on at prmValue (rounded
// down to a value of the series), and from then on skips live values as after
// it has come round.
void SetNextHandleForTests(HandleSeries prmSeries, uint32_t prmValue);

}  // namespace rk::platform
