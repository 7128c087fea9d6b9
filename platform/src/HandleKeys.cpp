#include "platform/HandleKeys.h"

#include <atomic>

namespace rk::platform {

namespace {

// Hands out first, first + step, ...; 64 bits inside so that it cannot wrap.
class HandleCounter {
public:
    constexpr HandleCounter(uint32_t prmFirst, uint32_t prmStep) : itsFirst(prmFirst), itsStep(prmStep) {}

    uint32_t Next() {
        const uint64_t value = itsFirst + itsOffset.fetch_add(itsStep, std::memory_order_relaxed);
        return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
    }

private:
    const uint64_t itsFirst;
    const uint32_t itsStep;
    std::atomic<uint64_t> itsOffset{0};
};

constinit HandleCounter theCounters[] = {
    {kFirstHandleKey, kHandleKeyStep},  // Key
    {4, 4},                             // Transaction
    {1, 1},                             // Sort
    {1, 1},                             // Condition
    {1, 1},                             // Batch
    {1, 1},                             // Signal
};
static_assert(std::size(theCounters) == static_cast<size_t>(HandleSeries::Signal) + 1);

}  // namespace

uint32_t NextHandle(HandleSeries prmSeries) { return theCounters[static_cast<size_t>(prmSeries)].Next(); }

}  // namespace rk::platform
