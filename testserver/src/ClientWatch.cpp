#include "ClientWatch.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Servants.h"

// After the ORB's own header, which Servants.h brings.
#include <omniORB4/omniIOR.h>

namespace ts {
namespace {

using Clock = std::chrono::steady_clock;
using Listener = std::pair<std::string, int>;  // host, port

// The host and port of the first IIOP profile of a reference; none for nil or a
// reference without one.
std::optional<Listener> ListenerOf(CORBA::Object_ptr ref) {
  if (CORBA::is_nil(ref)) return std::nullopt;
  try {
    omniIOR_var ior = ref->_PR_getobj()->_getIOR();
    const IOP::TaggedProfileList& profiles = ior->iopProfiles();
    for (CORBA::ULong k = 0; k < profiles.length(); ++k) {
      if (profiles[k].tag != IOP::TAG_INTERNET_IOP) continue;
      IIOP::ProfileBody body;
      IIOP::unmarshalProfile(profiles[k], body);
      return Listener(static_cast<const char*>(body.address.host), body.address.port);
    }
  } catch (const CORBA::Exception&) {
    // A profile that does not decode names no listener.
  }
  return std::nullopt;
}

// A socket connecting to the listener without waiting; -1 when the connect failed
// at once. `connected` tells whether it is already through.
int StartConnect(const Listener& listener, bool& connected) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(listener.first.c_str(), std::to_string(listener.second).c_str(), &hints, &found) != 0) return -1;
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int result = -1;
  if (fd >= 0) result = connect(fd, found->ai_addr, found->ai_addrlen);
  const int error = errno;
  freeaddrinfo(found);
  if (fd < 0) return -1;
  connected = result == 0;
  if (result != 0 && error != EINPROGRESS) {
    close(fd);
    return -1;
  }
  return fd;
}

// The listeners that accepted a TCP connection within the bound (a connection made
// by then counts however late this thread looks), or until `stopping`; the
// connections are closed again at once, nothing is sent on them.
std::set<Listener> Reachable(const std::set<Listener>& listeners, std::chrono::milliseconds bound,
                             const std::atomic<bool>& stopping) {
  std::set<Listener> reached;
  std::vector<pollfd> pending;
  std::vector<const Listener*> pendingListeners;
  for (const Listener& listener : listeners) {
    bool connected = false;
    const int fd = StartConnect(listener, connected);
    if (fd < 0) continue;
    if (connected) {
      reached.insert(listener);
      close(fd);
      continue;
    }
    pending.push_back({fd, POLLOUT, 0});
    pendingListeners.push_back(&listener);
  }
  // Looked at in slices, so that a stop does not wait for the bound.
  constexpr std::chrono::milliseconds kSlice{100};
  const auto deadline = Clock::now() + bound;
  size_t open = pending.size();
  while (open > 0 && !stopping.load()) {
    const auto left = std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                                 std::chrono::milliseconds(0), kSlice);
    const int n = poll(pending.data(), pending.size(), static_cast<int>(left.count()));
    if (n < 0 && errno != EINTR) break;
    if (n == 0 && Clock::now() >= deadline) break;
    if (n <= 0) continue;
    for (size_t k = 0; k < pending.size(); ++k) {
      if (pending[k].fd < 0 || pending[k].revents == 0) continue;
      int error = 0;
      socklen_t length = sizeof error;
      if (getsockopt(pending[k].fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
        reached.insert(*pendingListeners[k]);
      close(pending[k].fd);
      pending[k].fd = -1;  // poll skips it from now on
      --open;
    }
  }
  for (const pollfd& p : pending)
    if (p.fd >= 0) close(p.fd);
  return reached;
}

}  // namespace

void ClientWatch::Start(std::chrono::milliseconds grace) {
  grace_ = grace;
  stopping_.store(false);
  thread_ = std::thread([this] { Run(); });
}

void ClientWatch::Stop() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stopping_.store(true);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ClientWatch::Run() {
  // A few tries within the grace, and no more than one every 2.5 s.
  const auto period = std::clamp(grace_ / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(2500));
  std::unique_lock<std::mutex> g(lock_);
  while (!stopping_.load()) {
    g.unlock();
    Round();
    g.lock();
    wake_.wait_for(g, period, [this] { return stopping_.load(); });
  }
}

void ClientWatch::Round() {
  struct Watched {
    std::weak_ptr<Session> session;
    int32_t serial;
    Listener listener;
  };
  std::vector<Watched> watched;
  {
    Guard g(ServerLock());
    for (const auto& db : Server().databases)
      for (const auto& s : SessionsOf(*db)) {
        Notif::NotificationAgent_var agent = AgentOf(s->serial);
        if (auto listener = ListenerOf(agent.in())) watched.push_back({s, s->serial, *listener});
      }
  }
  const auto started = Clock::now();
  std::set<Listener> listeners;
  for (const auto& w : watched) listeners.insert(w.listener);
  const std::set<Listener> reached = Reachable(listeners, std::min(grace_, std::chrono::milliseconds(2000)), stopping_);
  if (stopping_.load()) return;

  std::map<int32_t, Clock::time_point> unreachable;
  std::vector<Watched> gone;
  for (const auto& w : watched) {
    if (reached.count(w.listener) != 0) continue;
    const auto known = unreachableSince_.find(w.serial);
    const auto since = known != unreachableSince_.end() ? known->second : started;
    unreachable.emplace(w.serial, since);
    if (started - since >= grace_) gone.push_back(w);
  }
  unreachableSince_.swap(unreachable);
  if (gone.empty()) return;
  Guard g(ServerLock());
  for (const auto& w : gone) {
    const auto s = w.session.lock();
    if (!s || !s->open) continue;
    // A session whose client named another agent meanwhile waits for the next round.
    Notif::NotificationAgent_var agent = AgentOf(s->serial);
    if (ListenerOf(agent.in()) != w.listener) continue;
    CloseSession(s);
  }
}

}  // namespace ts
