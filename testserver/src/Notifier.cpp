/*
 * Runs queued callbacks one at a time on a single thread, taking the sessions in rotation: Post
 * fills a session's queue and Run empties it. The queues, turns_ and the flags are shared under
 * lock_, which Run releases while a callback executes. A session stands in turns_ exactly once
 * while its queue holds jobs, so both must change together.
 */
#include "Notifier.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace ts {

void Notifier::Start() {
  std::lock_guard<std::mutex> g(lock_);
  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
}

void Notifier::Stop() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stopping_ = true;
    for (const auto& [session, jobs] : queues_) dropped_ += jobs.size();
    queues_.clear();
    turns_.clear();
  }
  // Wakes Run as well as a callback sleeping in Pause. The join needs lock_ to be free, because
  // Run takes it again after its callback.
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool Notifier::Post(std::function<void()> job, int32_t session) {
  {
    std::lock_guard<std::mutex> g(lock_);
    auto& jobs = queues_[session];
    if (stopping_ || (session != 0 && jobs.size() >= kMaxQueuedPerSession)) {
      // The lookup above may just have created this queue; left behind empty, it would keep
      // WaitIdle from returning.
      if (jobs.empty()) queues_.erase(session);
      ++dropped_;
      return false;
    }
    if (jobs.empty()) turns_.push_back(session);
    jobs.push_back(std::move(job));
  }
  wake_.notify_all();
  return true;
}

void Notifier::DropQueueLocked(int32_t session) {
  const auto it = queues_.find(session);
  if (it == queues_.end()) return;
  dropped_ += it->second.size();
  queues_.erase(it);
  turns_.erase(std::remove(turns_.begin(), turns_.end(), session), turns_.end());
  if (queues_.empty() && !busy_) idle_.notify_all();
}

void Notifier::Forget(int32_t session) {
  std::lock_guard<std::mutex> g(lock_);
  DropQueueLocked(session);
}

void Notifier::WaitIdle() {
  std::unique_lock<std::mutex> g(lock_);
  idle_.wait(g, [this] { return queues_.empty() && !busy_; });
}

bool Notifier::Pause(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> g(lock_);
  return !wake_.wait_for(g, duration, [this] { return stopping_; });
}

size_t Notifier::Queued(int32_t session) {
  std::lock_guard<std::mutex> g(lock_);
  const auto it = queues_.find(session);
  return it == queues_.end() ? 0 : it->second.size();
}

size_t Notifier::Dropped() {
  std::lock_guard<std::mutex> g(lock_);
  return dropped_;
}

void Notifier::Run() {
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    wake_.wait(g, [this] { return stopping_ || !turns_.empty(); });
    if (stopping_) break;
    const int32_t session = turns_.front();
    turns_.pop_front();
    auto& jobs = queues_.at(session);
    auto job = std::move(jobs.front());
    jobs.pop_front();
    if (jobs.empty())
      queues_.erase(session);
    else
      turns_.push_back(session);
    // Set before the unlock, so that WaitIdle does not take the emptied queues for idleness while
    // the job still runs.
    busy_ = true;
    g.unlock();
    bool failed = false;
    try {
      job();
    } catch (const CORBA::Exception&) {
      failed = true;  // the client did not take it in time, or is gone
    } catch (const std::exception&) {
      failed = true;
    }
    job = nullptr;  // what the callback holds goes outside the lock
    g.lock();
    busy_ = false;
    // Queue 0 is spared: its callbacks belong to no common client.
    if (failed && session != 0) DropQueueLocked(session);
    if (queues_.empty()) idle_.notify_all();
  }
  busy_ = false;
  idle_.notify_all();
}

}  // namespace ts
