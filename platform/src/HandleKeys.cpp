#include "platform/HandleKeys.h"

#include <atomic>

namespace rk::platform {

namespace {
// Offset of the next key above kFirstHandleKey; 64 bits so that it cannot wrap.
std::atomic<uint64_t> theNextKeyOffset{0};
}  // namespace

uint32_t AllocateHandleKey() {
    const uint64_t offset = theNextKeyOffset.fetch_add(kHandleKeyStep, std::memory_order_relaxed);
    const uint64_t key = uint64_t{kFirstHandleKey} + offset;
    if (key > UINT32_MAX) return 0;
    return static_cast<uint32_t>(key);
}

}  // namespace rk::platform
