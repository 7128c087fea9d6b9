/*
 * Checks the handle counters: every series starts at its lowest value, advances by its own step,
 * and returns to the start at the end of the 32-bit range, passing over values that a callback
 * reports live. The counters last for the whole process, so tests either compare with a value just
 * taken or set the position first. Four threads drawing at once must get distinct, nonzero keys.
 */
#include "platform/HandleKeys.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using rk::platform::HandleSeries;
using rk::platform::NextHandle;
using rk::platform::SetNextHandleForTests;

namespace {

// The lowest value and the step define a series' range; its last value follows from them in
// LastOf.
struct SeriesCase {
    HandleSeries series;
    uint32_t lowest;
    uint32_t step;
};

uint32_t LastOf(const SeriesCase& prmSeries) {
    // The division rounds down, giving the largest value on the series' grid that fits in 32 bits.
    // For lowest 4 and step 4: 4294967291 / 4 = 1073741822, times 4 is 4294967288, plus 4 is
    // 4294967292.
    return prmSeries.lowest + (UINT32_MAX - prmSeries.lowest) / prmSeries.step * prmSeries.step;
}

// The values that the test reports live, per series.
std::set<std::pair<HandleSeries, uint32_t>> theLiveValues;
// NextHandle takes a plain function, so the live set has to be a global; the tests that fill it
// clear it at their end.
bool IsLiveInTest(HandleSeries prmSeries, uint32_t prmValue) { return theLiveValues.count({prmSeries, prmValue}) != 0; }

constexpr SeriesCase kSeries[] = {
    {HandleSeries::Key, rk::platform::kFirstHandleKey, rk::platform::kHandleKeyStep},
    {HandleSeries::Transaction, 4, 4},
    {HandleSeries::Sort, 1, 1},
    {HandleSeries::Condition, 1, 1},
    {HandleSeries::Batch, 1, 1},
    {HandleSeries::Signal, 1, 1},
};

}  // namespace

TEST(HandleKeys, EachSeriesStepsFromItsFirstValue) {
    for (const SeriesCase& series : kSeries) {
        uint32_t previous = NextHandle(series.series);
        EXPECT_GE(previous, series.lowest);
        // Earlier tests may have advanced the counter, so the first value is checked only for its
        // lower bound and its place on the grid.
        EXPECT_EQ(previous % series.step, series.lowest % series.step);
        for (int i = 0; i < 100; ++i) {
            const uint32_t value = NextHandle(series.series);
            EXPECT_EQ(value, previous + series.step);
            previous = value;
        }
    }
}

TEST(HandleKeys, SeriesCountOnTheirOwn) {
    const uint32_t sort = NextHandle(HandleSeries::Sort);
    NextHandle(HandleSeries::Condition);
    NextHandle(HandleSeries::Key);
    EXPECT_EQ(NextHandle(HandleSeries::Sort), sort + 1);
}

namespace {

// Keys taken by four threads at once: all different, none 0.
std::set<uint32_t> KeysTakenOnFourThreads(int prmPerThread) {
    constexpr int kThreads = 4;
    std::vector<std::vector<uint32_t>> keys(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread appends to its own list, and the outer vector is not resized meanwhile, so
        // no lock is needed. The lists are read only after the joins.
        threads.emplace_back([&keys, t, prmPerThread] {
            for (int i = 0; i < prmPerThread; ++i) keys[t].push_back(NextHandle(HandleSeries::Key));
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<uint32_t> all;
    for (const auto& list : keys) all.insert(list.begin(), list.end());
    // The set drops duplicates, so a repeated key makes it smaller than the number taken, 20000
    // for 5000 per thread.
    EXPECT_EQ(all.size(), size_t(kThreads) * size_t(prmPerThread));
    EXPECT_EQ(all.count(0u), 0u);
    return all;
}

}  // namespace

TEST(HandleKeys, ConcurrentAllocationsNeverRepeat) { KeysTakenOnFourThreads(5000); }

TEST(HandleKeys, EverySeriesComesRoundAtTheEndOfItsRangeAndSkipsLiveValues) {
    for (const SeriesCase& series : kSeries) {
        SCOPED_TRACE(static_cast<int>(series.series));
        const uint32_t last = LastOf(series);
        const uint32_t step = series.step;
        // With lowest 4 and step 4 the live values are 4, 12 and 16. The calls then give
        // 4294967288, 4294967292, 8 (past 4), 20 (past 12 and 16) and 24.
        theLiveValues = {{series.series, series.lowest},
                         {series.series, series.lowest + 2 * step},
                         {series.series, series.lowest + 3 * step}};
        SetNextHandleForTests(series.series, last - step);
        EXPECT_EQ(NextHandle(series.series, &IsLiveInTest), last - step);
        EXPECT_EQ(NextHandle(series.series, &IsLiveInTest), last);
        EXPECT_EQ(NextHandle(series.series, &IsLiveInTest), series.lowest + step);
        EXPECT_EQ(NextHandle(series.series, &IsLiveInTest), series.lowest + 4 * step);
        EXPECT_EQ(NextHandle(series.series, &IsLiveInTest), series.lowest + 5 * step);
    }
    theLiveValues.clear();
}

TEST(HandleKeys, ASeriesSetNearItsEndSkipsLiveValuesBeforeComingRound) {
    // The values ahead may have been handed out in an earlier round.
    const SeriesCase& series = kSeries[1];
    const uint32_t last = LastOf(series);
    // For this series 4294967288 is live, so the counter goes from 4294967284 straight to
    // 4294967292.
    theLiveValues = {{series.series, last - series.step}};
    SetNextHandleForTests(series.series, last - 2 * series.step);
    EXPECT_EQ(NextHandle(series.series, &IsLiveInTest), last - 2 * series.step);
    EXPECT_EQ(NextHandle(series.series, &IsLiveInTest), last);
    theLiveValues.clear();
}

TEST(HandleKeys, ConcurrentAllocationsAcrossTheEndNeverRepeatNorGiveZero) {
    // About 4000 steps remain before the end while 4 x 2000 = 8000 keys are taken, so the threads
    // cross it together.
    SetNextHandleForTests(HandleSeries::Key, UINT32_MAX - 4000 * rk::platform::kHandleKeyStep);
    const std::set<uint32_t> keys = KeysTakenOnFourThreads(2000);
    EXPECT_EQ(keys.count(rk::platform::kFirstHandleKey), 1u) << "the series came round";
}
