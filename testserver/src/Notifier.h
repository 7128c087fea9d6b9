// The thread that sends the server's callbacks (notifications, progress reports),
// so that no servant waits on a client while it holds the server lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <omniORB4/CORBA.h>

namespace ts {

// Each session has a queue of its own (the callbacks of no session share queue 0),
// served in turn one callback at a time, each queue in the order it was filled.
// What a session cannot take in is dropped, so the queues stay bounded:
// - a session keeps at most kMaxQueuedPerSession callbacks waiting; more are dropped;
// - a callback that fails (the client did not take it within kSendBoundMs, or is
//   gone) drops the callbacks of its session that wait behind it;
// - a session that ends drops what waits for it (Forget).
class Notifier {
 public:
  static constexpr size_t kMaxQueuedPerSession = 4096;
  // The bound of one callback, its connect included: the server's ORB gives it to
  // every call the server makes (main.cpp), so that a client that takes nothing in
  // cannot hold the thread. Long enough for a live client on a loaded machine: a
  // progress report it lost would end its wait as a failure of work that was done.
  static constexpr unsigned kSendBoundMs = 5000;

  void Start();
  // Drops what is queued, lets the callback under way end (bounded as above; a
  // Pause ends at once) and ends the thread.
  void Stop();
  // Queues a callback of a session (0: of none); false when it was dropped.
  bool Post(std::function<void()> job, int32_t session = 0);
  // Drops the callbacks that wait for the session.
  void Forget(int32_t session);
  // Returns once nothing is queued and no callback is under way.
  void WaitIdle();
  // A pause inside a callback (a paced progress report); false, at once, when the
  // notifier stops.
  bool Pause(std::chrono::milliseconds duration);
  // The callbacks that wait for the session, and those dropped since the start.
  size_t Queued(int32_t session);
  size_t Dropped();

 private:
  void Run();
  void DropQueueLocked(int32_t session);

  std::mutex lock_;
  std::condition_variable wake_, idle_;
  std::unordered_map<int32_t, std::deque<std::function<void()>>> queues_;  // by session, none empty
  std::deque<int32_t> turns_;  // the sessions with queued callbacks, in the order they are served
  size_t dropped_ = 0;
  bool stopping_ = false;
  bool busy_ = false;
  std::thread thread_;
};

}  // namespace ts
