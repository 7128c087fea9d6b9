/*
 * Runs the thread wrapper through its life: start, identity, stack size, failed start, detaching,
 * priority and per-thread storage. Start calls return 0 on success, and a started thread is joined
 * exactly once unless it was detached. Bodies pass their findings out through captured locals,
 * which the test reads after the join.
 */
#include "platform/Thread.h"
#include "platform/ThreadLocal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

using namespace rk::platform;

namespace {

// Measured on a thread started without a size, because that is what the zero case of the stack
// table must match; the calling thread's stack may differ.
std::size_t defaultStackSize() {
    std::size_t size = 0;
    Thread probe;
    EXPECT_EQ(probe.start([&] { size = currentThreadStackSize(); }), 0);
    probe.join();
    return size;
}

}  // namespace

TEST(Thread, RunsTheBodyAndJoinsOnce) {
    Thread thread;
    EXPECT_FALSE(thread.join()) << "nothing started yet";
    std::atomic<uint64_t> seenId{0};
    ASSERT_EQ(thread.start([&] { seenId = currentThreadId(); }), 0);
    EXPECT_TRUE(thread.joinable());
    // The first body may already have ended by now; the object must refuse a second start until it
    // has been joined.
    EXPECT_NE(thread.start([] {}), 0) << "a running thread object cannot start again";
    EXPECT_TRUE(thread.join());
    EXPECT_FALSE(thread.join()) << "second join has nothing left to wait for";
    EXPECT_EQ(seenId.load(), thread.id());
    EXPECT_NE(seenId.load(), currentThreadId());
}

TEST(Thread, StackSizeTable) {
    const std::size_t systemDefault = defaultStackSize();
    struct Case {
        std::size_t requested;
        std::size_t expected;
    };
    // A request of 0 is recorded as 0 and gets the system default, 1 is raised to the minimum, and
    // the larger sizes are kept as asked.
    const std::vector<Case> cases = {
        {0, 0}, {1, minimumStackSize()}, {65536, 65536}, {256 * 1024, 256 * 1024}, {4 * 1024 * 1024, 4 * 1024 * 1024},
    };
    for (const Case& c : cases) {
        // A plain variable is enough here, since the join orders the thread's write before the
        // read below.
        std::size_t seen = 0;
        Thread thread;
        ASSERT_EQ(thread.start([&] { seen = currentThreadStackSize(); }, c.requested), 0)
            << "requested " << c.requested;
        thread.join();
        EXPECT_EQ(thread.stackSize(), c.expected) << "requested " << c.requested;
        // The system may hand out a cached or padded stack larger than asked for.
        EXPECT_GE(seen, c.expected == 0 ? systemDefault : c.expected) << "requested " << c.requested;
    }
}

TEST(Thread, FailureToStartIsReportedAndLeavesNothingToJoin) {
    Thread thread;
    bool ran = false;
    // 2 to the power 46 bytes is 64 TiB, so creating the thread must fail, and the body must not
    // run.
    const std::size_t impossible = std::size_t{1} << 46;  // far beyond any address space we get
    EXPECT_NE(thread.start([&] { ran = true; }, impossible), 0);
    EXPECT_FALSE(thread.joinable());
    EXPECT_FALSE(thread.join());
    EXPECT_FALSE(ran);
}

TEST(Thread, DetachedThreadRunsWithoutJoin) {
    // The detached body refers to this local and no join protects it, so the test must not return
    // before it reads true.
    std::atomic<bool> done{false};
    Thread thread;
    ASSERT_EQ(thread.startDetached([&] { done = true; }), 0);
    EXPECT_FALSE(thread.joinable());
    while (!done) yieldThread();
}

TEST(Thread, PriorityCanBeLoweredOnTheCallingThreadOnly) {
    const ThreadPriority before = currentThreadPriority();
    ThreadPriority inside = ThreadPriority::Normal;
    bool lowered = false;
    Thread thread;
    // The change is made and read back inside the new thread and ends with it; the caller's
    // priority is compared afterwards.
    ASSERT_EQ(thread.start([&] {
        lowered = setCurrentThreadPriority(ThreadPriority::BelowNormal);
        inside = currentThreadPriority();
    }),
              0);
    thread.join();
    EXPECT_TRUE(lowered);
    EXPECT_EQ(inside, ThreadPriority::BelowNormal);
    EXPECT_EQ(currentThreadPriority(), before);
}

TEST(ThreadLocalSlot, HoldsOnePointerPerThread) {
    ThreadLocalSlot slot;
    ASSERT_TRUE(slot.valid());
    EXPECT_EQ(slot.get(), nullptr);
    int mine = 1;
    int theirs = 2;
    slot.set(&mine);
    // Starts out non-null so that a null result proves the new thread read its own empty slot,
    // neither this initial value nor the caller's pointer.
    void* seenBefore = &theirs;
    void* seenAfter = nullptr;
    Thread thread;
    ASSERT_EQ(thread.start([&] {
        seenBefore = slot.get();
        slot.set(&theirs);
        seenAfter = slot.get();
    }),
              0);
    thread.join();
    EXPECT_EQ(seenBefore, nullptr);
    EXPECT_EQ(seenAfter, &theirs);
    EXPECT_EQ(slot.get(), &mine);
}
