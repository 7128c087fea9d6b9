#include "platform/HandleKeys.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using rk::platform::HandleSeries;
using rk::platform::NextHandle;

namespace {

struct SeriesCase {
    HandleSeries series;
    uint32_t lowest;
    uint32_t step;
};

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

TEST(HandleKeys, ConcurrentAllocationsNeverRepeat) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    std::vector<std::vector<uint32_t>> keys(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&keys, t] {
            for (int i = 0; i < kPerThread; ++i) keys[t].push_back(NextHandle(HandleSeries::Key));
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<uint32_t> all;
    for (const auto& list : keys) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), size_t{kThreads * kPerThread});
    EXPECT_EQ(all.count(0u), 0u);
}
