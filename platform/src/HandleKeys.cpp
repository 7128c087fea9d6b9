#include "platform/HandleKeys.h"

#include <atomic>

namespace rk::platform {

namespace {

// Hands out first, first + step, ... up to the last value below 2^32, then the
// same values again. The number of values taken is 64 bits wide, so that it
// never wraps itself.
class HandleCounter {
public:
    constexpr HandleCounter(uint32_t prmFirst, uint32_t prmStep)
        : itsFirst(prmFirst), itsStep(prmStep), itsValueCount((UINT32_MAX - prmFirst) / prmStep + 1) {}

    uint32_t Next(HandleSeries prmSeries, HandleInUse prmInUse) {
        // One full round at most: after it every value was found live.
        for (uint64_t tries = 0; tries < itsValueCount; ++tries) {
            const uint64_t taken = itsTaken.fetch_add(1, std::memory_order_relaxed);
            const uint32_t value = ValueAt(taken);
            // A value of the first round was never handed out before.
            const bool cameRound = taken >= itsValueCount || itsSkipsLive.load(std::memory_order_acquire);
            if (!cameRound || prmInUse == nullptr || !prmInUse(prmSeries, value)) return value;
        }
        return 0;
    }

    void ContinueAt(uint32_t prmValue) {
        const uint32_t value = prmValue < itsFirst ? itsFirst : prmValue;
        itsSkipsLive.store(true, std::memory_order_release);
        itsTaken.store((value - itsFirst) / itsStep, std::memory_order_relaxed);
    }

private:
    uint32_t ValueAt(uint64_t prmTaken) const {
        return static_cast<uint32_t>(itsFirst + (prmTaken % itsValueCount) * itsStep);
    }

    const uint64_t itsFirst;
    const uint64_t itsStep;
    const uint64_t itsValueCount;
    std::atomic<uint64_t> itsTaken{0};
    std::atomic<bool> itsSkipsLive{false};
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

HandleCounter& CounterOf(HandleSeries prmSeries) { return theCounters[static_cast<size_t>(prmSeries)]; }

}  // namespace

uint32_t NextHandle(HandleSeries prmSeries, HandleInUse prmInUse) {
    return CounterOf(prmSeries).Next(prmSeries, prmInUse);
}

void SetNextHandleForTests(HandleSeries prmSeries, uint32_t prmValue) { CounterOf(prmSeries).ContinueAt(prmValue); }

}  // namespace rk::platform
