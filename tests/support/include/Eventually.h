// Waits for something that another thread or process brings about, with a bound
// that only a hang reaches: a test on a busy machine waits as long as it takes.
//
//   ASSERT_TRUE(rk::testing::Eventually([&] { return Reports().size() == 2; }));
#pragma once

#include <chrono>
#include <thread>

namespace rk::testing {

template <class Condition>
bool Eventually(Condition prmCondition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!prmCondition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace rk::testing
