// The thread that sends the reference server's callbacks: each session's queue is
// bounded, what a session cannot take in is dropped, and a stop ends it at once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Notifier.h"

namespace ts {
namespace {

// A callback that waits until the test lets it go, so that others queue behind it.
class Gate {
 public:
  // The callback: tells that it runs, then waits to be let go.
  std::function<void()> Job(bool fail = false) {
    return [this, fail] {
      std::unique_lock<std::mutex> g(lock_);
      running_ = true;
      changed_.notify_all();
      changed_.wait(g, [this] { return open_; });
      if (fail) throw CORBA::TRANSIENT(0, CORBA::COMPLETED_NO);
    };
  }
  void WaitRunning() {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait(g, [this] { return running_; });
  }
  void Open() {
    std::lock_guard<std::mutex> g(lock_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool running_ = false;
  bool open_ = false;
};

class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override { notifier_.Start(); }
  void TearDown() override { notifier_.Stop(); }

  // A callback that notes its name once it ran.
  std::function<void()> Note(std::string name) {
    return [this, name] {
      std::lock_guard<std::mutex> g(lock_);
      ran_.push_back(name);
    };
  }
  std::vector<std::string> Ran() {
    std::lock_guard<std::mutex> g(lock_);
    return ran_;
  }

  Notifier notifier_;
  std::mutex lock_;
  std::vector<std::string> ran_;
};

// Behind a callback that does not end, a session's queue fills up to its bound and
// no further; other sessions' queues are their own; each goes in its order, the
// sessions in turn.
TEST_F(NotifierTest, ASessionsQueueHoldsAtMostItsBound) {
  Gate gate;
  ASSERT_TRUE(notifier_.Post(gate.Job(), 0));
  gate.WaitRunning();
  size_t refused = 0;
  for (size_t k = 0; k < Notifier::kMaxQueuedPerSession + 10; ++k)
    if (!notifier_.Post(Note("a" + std::to_string(k)), 1)) ++refused;
  EXPECT_EQ(refused, 10u);
  EXPECT_EQ(notifier_.Queued(1), Notifier::kMaxQueuedPerSession);
  EXPECT_EQ(notifier_.Dropped(), 10u);
  ASSERT_TRUE(notifier_.Post(Note("b0"), 2));
  ASSERT_TRUE(notifier_.Post(Note("b1"), 2));
  EXPECT_EQ(notifier_.Queued(2), 2u);

  gate.Open();
  notifier_.WaitIdle();
  const auto ran = Ran();
  ASSERT_EQ(ran.size(), Notifier::kMaxQueuedPerSession + 2);
  EXPECT_EQ(std::vector<std::string>(ran.begin(), ran.begin() + 5),
            (std::vector<std::string>{"a0", "b0", "a1", "b1", "a2"}));
  EXPECT_EQ(ran.back(), "a" + std::to_string(Notifier::kMaxQueuedPerSession - 1));
  EXPECT_EQ(notifier_.Queued(1), 0u);
}

// A callback that fails (its client took nothing in time, or is gone) drops what
// waits for its session, and nothing of the others; the session's next callback is
// tried again. A session that ends drops what waits for it.
TEST_F(NotifierTest, WhatASessionCannotTakeInIsDropped) {
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "a callback fails" : "the session ends");
    ran_.clear();
    Gate gate;
    ASSERT_TRUE(notifier_.Post(gate.Job(fails), fails ? 1 : 0));
    gate.WaitRunning();
    for (const char* name : {"a0", "a1", "a2"}) ASSERT_TRUE(notifier_.Post(Note(name), 1));
    ASSERT_TRUE(notifier_.Post(Note("b0"), 2));
    const size_t droppedBefore = notifier_.Dropped();
    if (!fails) notifier_.Forget(1);
    gate.Open();
    notifier_.WaitIdle();
    EXPECT_EQ(Ran(), std::vector<std::string>{"b0"});
    EXPECT_EQ(notifier_.Dropped(), droppedBefore + 3);
    ASSERT_TRUE(notifier_.Post(Note("a3"), 1));
    notifier_.WaitIdle();
    EXPECT_EQ(Ran(), (std::vector<std::string>{"b0", "a3"}));
  }
}

// A stop drops what is queued and ends a callback's pause at once; nothing is
// queued afterwards.
TEST_F(NotifierTest, AStopDropsWhatIsQueuedAndEndsAPause) {
  std::mutex lock;
  std::condition_variable changed;
  bool pausing = false;
  bool pauseLasted = true;
  ASSERT_TRUE(notifier_.Post([&] {
    {
      std::lock_guard<std::mutex> g(lock);
      pausing = true;
      changed.notify_all();
    }
    const bool lasted = notifier_.Pause(std::chrono::hours(1));
    std::lock_guard<std::mutex> g(lock);
    pauseLasted = lasted;
  }));
  {
    std::unique_lock<std::mutex> g(lock);
    changed.wait(g, [&] { return pausing; });
  }
  for (int k = 0; k < 100; ++k) ASSERT_TRUE(notifier_.Post(Note("late"), 1));
  notifier_.Stop();
  EXPECT_FALSE(pauseLasted);
  EXPECT_TRUE(Ran().empty());
  EXPECT_FALSE(notifier_.Post(Note("after"), 1));
  EXPECT_EQ(notifier_.Queued(1), 0u);
}

}  // namespace
}  // namespace ts
