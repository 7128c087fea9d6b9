#include "platform/HandleKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

using rk::platform::AllocateHandleKey;

TEST(HandleKeys, KeysAreAlignedAboveTheFirstKeyAndIncrease) {
    uint32_t previous = AllocateHandleKey();
    EXPECT_GE(previous, rk::platform::kFirstHandleKey);
    EXPECT_EQ(previous % rk::platform::kHandleKeyStep, 0u);
    for (int i = 0; i < 100; ++i) {
        const uint32_t key = AllocateHandleKey();
        EXPECT_EQ(key, previous + rk::platform::kHandleKeyStep);
        previous = key;
    }
}

TEST(HandleKeys, ConcurrentAllocationsNeverRepeat) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    std::vector<std::vector<uint32_t>> keys(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&keys, t] {
            for (int i = 0; i < kPerThread; ++i) keys[t].push_back(AllocateHandleKey());
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<uint32_t> all;
    for (const auto& list : keys) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), size_t{kThreads * kPerThread});
    EXPECT_EQ(all.count(0u), 0u);
}
