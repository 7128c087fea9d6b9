/*
 * Exercises the recursive lock from one thread and from two: each enter adds a level, and the lock
 * becomes free for others only when its holder has left as many times as it entered. Helper
 * threads play the competing side, and joining them orders their results before the final checks.
 */
#include "platform/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using rk::platform::CriticalSection;
using rk::platform::ScopedLock;

TEST(CriticalSection, IsRecursiveAndTracksDepth) {
    CriticalSection cs;
    EXPECT_EQ(cs.depthOfCurrentThread(), 0u);
    cs.enter();
    cs.enter();
    EXPECT_TRUE(cs.ownedByCurrentThread());
    EXPECT_EQ(cs.depthOfCurrentThread(), 2u);
    cs.leave();
    EXPECT_EQ(cs.depthOfCurrentThread(), 1u);
    cs.leave();
    EXPECT_FALSE(cs.ownedByCurrentThread());
}

TEST(CriticalSection, OtherThreadWaitsUntilEveryLevelIsReleased) {
    CriticalSection cs;
    cs.enter();
    cs.enter();
    std::atomic<bool> tried{false};
    std::atomic<bool> got{false};
    std::thread other([&] {
        // A failed try leaves nothing to release, so this thread calls leave only once, for the
        // blocking enter below.
        EXPECT_FALSE(cs.tryEnter());
        tried = true;
        cs.enter();
        got = true;
        cs.leave();
    });
    while (!tried.load()) std::this_thread::yield();  // tried while both levels were held
    cs.leave();                                       // one level back: still held
    // Gives the other thread time to get in if one leave had freed the lock. With a level still
    // held the check passes at any timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got.load());
    cs.leave();
    other.join();
    EXPECT_TRUE(got.load());
}

TEST(CriticalSection, LeaveByNonOwnerIsIgnored) {
    CriticalSection cs;
    cs.enter();
    // This thread holds no level, so its leave must not take one from the holder: the depth stays
    // 1.
    std::thread([&] { cs.leave(); }).join();
    EXPECT_EQ(cs.depthOfCurrentThread(), 1u);
    cs.leave();
}

TEST(CriticalSection, ScopedLockSerialisesCounters) {
    CriticalSection cs;
    // A plain long on purpose: two threads add 20000 each, and an increment outside the lock could
    // be lost and leave less than 40000.
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            ScopedLock lock(cs);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

TEST(CriticalSection, EnterBeforeGivesUpWhileAnotherThreadHoldsIt) {
    CriticalSection cs;
    const auto now = std::chrono::steady_clock::now();
    // Free, and again by its holder, even with the time already past.
    ASSERT_TRUE(cs.enterBefore(now));
    ASSERT_TRUE(cs.enterBefore(now));
    EXPECT_EQ(cs.depthOfCurrentThread(), 2u);
    std::thread([&] {
        // The holder waits in join with both levels held, so this attempt runs into its deadline.
        EXPECT_FALSE(cs.enterBefore(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
        EXPECT_FALSE(cs.ownedByCurrentThread());
    }).join();
    // Two successful enterBefore calls need two leaves before the last thread can find the lock
    // free.
    cs.leave();
    cs.leave();
    std::thread([&] {
        EXPECT_TRUE(cs.enterBefore(std::chrono::steady_clock::now()));
        cs.leave();
    }).join();
}
