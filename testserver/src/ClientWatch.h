// Ends the sessions of clients that are gone. A session's client is known by the
// listener of its notification agent (the host and port of the agent's reference):
// every period the watch tries a TCP connection to each such listener, without
// sending anything, and ends the sessions whose listener refused or did not answer
// every try for the whole grace. A client that lives keeps its listener, whether it
// is idle, busy or stopped (the system accepts the connection for it); a session
// without an agent is never ended this way.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace ts {

class ClientWatch {
 public:
  static constexpr std::chrono::milliseconds kDefaultGrace{10000};

  void Start(std::chrono::milliseconds grace);
  void Stop();

 private:
  void Run();
  void Round();
  std::mutex lock_;
  std::condition_variable wake_;
  std::atomic<bool> stopping_{false};  // changed under lock_, read also without
  std::thread thread_;
  std::chrono::milliseconds grace_ = kDefaultGrace;
  // Sessions whose listener could not be reached, by serial: since the start of the
  // first round that found it so. Used by the watch's thread only.
  std::map<int32_t, std::chrono::steady_clock::time_point> unreachableSince_;
};

}  // namespace ts
