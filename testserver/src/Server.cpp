/*
 * Runs the scripting side of a CORBA test server, plus the bookkeeping for its activated objects
 * and client events. A text command given to Control::Command queues faults, holds and one-shot
 * plans; request handling later consumes them through Enter, HoldIfScripted and the Take
 * functions, so a script must be queued before the request it is meant for. Control's log, queues
 * and counters are guarded by lock_, and two condition variables wake callers waiting for a log
 * entry or for "unstall". The rest works on the single ServerState: it ties activated servants to
 * session serials so they can be deactivated together, and posts events to the agents registered
 * for sessions.
 */
#include "Server.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace ts {

// The function-local static is built on the first call, and C++ guarantees that concurrent first
// calls build it once. Each caller gets the same object by reference.
ServerState& Server() {
  static ServerState state;
  return state;
}

// Linear search by exact, case-sensitive name. Returns null when nothing matches, so callers must
// test the result; a found database is shared with the list, not copied.
std::shared_ptr<Database> ServerState::FindDatabase(const std::string& name) const {
  for (const auto& db : databases)
    if (db->name == name) return db;
  return nullptr;
}

// ---- Control channel ----

namespace {

// Splits a command line into words; "..." quotes a word, with \" \\ \n \t inside.
bool SplitWords(const std::string& line, std::vector<std::string>& words) {
  size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
    if (k >= line.size()) break;
    std::string w;
    if (line[k] == '"') {
      ++k;
      bool closed = false;
      while (k < line.size()) {
        const char c = line[k++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && k < line.size()) {
          const char e = line[k++];
          w += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          w += c;
        }
      }
      if (!closed) return false;
    } else {
      while (k < line.size() && line[k] != ' ' && line[k] != '\t') w += line[k++];
    }
    // Pushed even when empty, so "" is a way to pass an empty argument and keeps the positions of
    // the later words.
    words.push_back(w);
  }
  return true;
}

// Base 0 lets the prefix choose the radix: 16, 0x10 and 020 all give 16. The whole word must be
// consumed, so 12ms is refused; out may have been written even when the result is false.
bool ParseLong(const std::string& s, long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, 0);
  return *end == '\0';
}

// Maps the scripted completion number (0 yes, 2 maybe, anything else no) and throws the exception
// of that name. A name without its own line ends in COMM_FAILURE, so a name added to
// KnownSystemName needs a line here too.
[[noreturn]] void ThrowSystem(const Fault& f) {
  const auto done = f.completed == 0   ? CORBA::COMPLETED_YES
                    : f.completed == 2 ? CORBA::COMPLETED_MAYBE
                                       : CORBA::COMPLETED_NO;
  const std::string& n = f.systemName;
  if (n == "TRANSIENT") throw CORBA::TRANSIENT(f.minor, done);
  if (n == "BAD_PARAM") throw CORBA::BAD_PARAM(f.minor, done);
  if (n == "NO_PERMISSION") throw CORBA::NO_PERMISSION(f.minor, done);
  if (n == "INTERNAL") throw CORBA::INTERNAL(f.minor, done);
  if (n == "MARSHAL") throw CORBA::MARSHAL(f.minor, done);
  if (n == "NO_MEMORY") throw CORBA::NO_MEMORY(f.minor, done);
  if (n == "BAD_OPERATION") throw CORBA::BAD_OPERATION(f.minor, done);
  if (n == "OBJECT_NOT_EXIST") throw CORBA::OBJECT_NOT_EXIST(f.minor, done);
  if (n == "NO_RESOURCES") throw CORBA::NO_RESOURCES(f.minor, done);
  if (n == "UNKNOWN") throw CORBA::UNKNOWN(f.minor, done);
  throw CORBA::COMM_FAILURE(f.minor, done);
}

// Checked when the command is parsed, so a misspelt name is answered with a usage error instead of
// turning into COMM_FAILURE at the later request.
bool KnownSystemName(const std::string& n) {
  static const char* const names[] = {"COMM_FAILURE",     "TRANSIENT",    "BAD_PARAM", "NO_PERMISSION",
                                      "INTERNAL",         "MARSHAL",      "NO_MEMORY", "BAD_OPERATION",
                                      "OBJECT_NOT_EXIST", "NO_RESOURCES", "UNKNOWN"};
  for (const char* k : names)
    if (n == k) return true;
  return false;
}

}  // namespace

// The caller must hold lock_. Old entries go first, until both limits are met, but a single entry
// larger than kMaxLogBytes is kept, so the newest entry is there for waiters to find.
void Control::AppendLogLocked(std::string entry) {
  logBytes_ += entry.size();
  log_.push_back(std::move(entry));
  while (log_.size() > kMaxLogEntries || (logBytes_ > kMaxLogBytes && log_.size() > 1)) {
    logBytes_ -= log_.front().size();
    log_.pop_front();
  }
  // Counts appended entries and does not go down when entries are trimmed or cleared.
  // HoldIfScripted relies on that to notice a new entry, which the size of log_ could not show
  // once the log is full.
  ++loggedCount_;
  logged_.notify_all();
}

// Logs the request, then takes at most one scripted fault for it. Depending on its kind the fault
// is thrown, waited out, or handed back in the CallAction; with no fault the default action is
// returned. Logging comes first, so a request that is made to fail still shows in the log.
CallAction Control::Enter(const char* iface, const char* op, const std::string& args) {
  Fault fault;
  bool found = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (logging_.load()) AppendLogLocked(std::string(iface) + "." + op + "(" + args + ")");
    // The qualified key is tried before the bare one: for interface A and operation open, a fault
    // under "A.open" is used before one under "open", and the latter stays queued for another
    // call.
    for (const std::string& key : {std::string(iface) + "." + op, std::string(op)}) {
      auto it = faults_.find(key);
      if (it == faults_.end() || it->second.empty()) continue;
      // The fault is copied before its count changes, because the entry may be popped on the next
      // line and is used after the lock is released. With "times 2" the first call leaves 1 and
      // the second reaches 0 and removes it; -1 from "always" is not counted down and stays in
      // front.
      fault = it->second.front();
      if (it->second.front().remaining > 0 && --it->second.front().remaining == 0) it->second.pop_front();
      if (it->second.empty()) faults_.erase(it);
      found = true;
      break;
    }
  }
  // From here on lock_ is free, so throwing, dropping or stalling does not block the control
  // commands, including the "unstall" that ends a stall.
  CallAction action;
  if (!found) return action;
  switch (fault.kind) {
    case Fault::kServerException: throw ObjSrv::TCException(fault.code, fault.message.c_str(), fault.detail.c_str());
    case Fault::kSystemException: ThrowSystem(fault);
    case Fault::kDrop:
      // The dropper is optional. The exception is thrown in either case, so the operation does not
      // go on as if nothing had happened.
      if (dropper_) dropper_();
      throw CORBA::COMM_FAILURE(0, CORBA::COMPLETED_NO);
    case Fault::kNoReport: action.noReport = true; break;
    case Fault::kResult: action.result = fault.result; break;
    case Fault::kStall: {
      // The server stops answering (the caller holds the server lock) until
      // "unstall" or the bound.
      std::unique_lock<std::mutex> g(lock_);
      // The count is compared with its value at the start of the wait, so an "unstall" given
      // before this point does not end the stall. The comparison also filters out spurious
      // wakeups.
      const uint64_t seen = unstallCount_;
      unstalled_.wait_for(g, std::chrono::milliseconds(fault.stallMs), [&] { return unstallCount_ != seen; });
      break;
    }
  }
  return action;
}

// Uses up one queued hold for op, or returns at once if there is none. The wait releases lock_,
// which lets other requests be logged and commands run meanwhile.
void Control::HoldIfScripted(const char* op) {
  std::unique_lock<std::mutex> g(lock_);
  const auto it = holds_.find(op);
  if (it == holds_.end()) return;
  // The queue is not empty here: Command creates an entry by pushing into it, and the entry is
  // erased below as soon as its last bound is taken.
  const long bound = it->second.front();
  it->second.pop_front();
  if (it->second.empty()) holds_.erase(it);
  if (logging_.load()) AppendLogLocked(std::string("held ") + op);
  // Read after "held" has been logged; taken earlier, that entry would itself count as a later one
  // and end the hold at once. While logging is off, requests passing through Enter do not end the
  // hold, which leaves "unstall" or the bound.
  const uint64_t logged = loggedCount_, unstalls = unstallCount_;
  const auto goOn = [&] { return loggedCount_ != logged || unstallCount_ != unstalls; };
  logged_.wait_for(g, std::chrono::milliseconds(bound), goOn);
}

// g++ 12 at -O2 takes the moved-from optional vector inside the plan for uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::optional<CommitPlan> Control::TakeCommitPlan() {
  std::lock_guard<std::mutex> g(lock_);
  if (commitPlans_.empty()) return std::nullopt;
  CommitPlan plan = std::move(commitPlans_.front());
  commitPlans_.pop_front();
  return plan;
}
#pragma GCC diagnostic pop

// Works like TakeCommitPlan on its own queue, so progress and commit plans are consumed
// independently of each other.
std::optional<ProgressPlan> Control::TakeProgressPlan() {
  std::lock_guard<std::mutex> g(lock_);
  if (progressPlans_.empty()) return std::nullopt;
  ProgressPlan plan = progressPlans_.front();
  progressPlans_.pop_front();
  return plan;
}

// Removes the oldest block plan, so several "block" commands shape the same number of successive
// takes, one each.
std::optional<BlockPlan> Control::TakeBlockPlan() {
  std::lock_guard<std::mutex> g(lock_);
  if (blockPlans_.empty()) return std::nullopt;
  BlockPlan plan = blockPlans_.front();
  blockPlans_.pop_front();
  return plan;
}

// Takes the lock because the "idlversion" command may change the value from the control side at
// the same time.
double Control::IdlVersion() {
  std::lock_guard<std::mutex> g(lock_);
  return idlVersion_;
}

// Parses one control line and returns a status that starts with OK or ERR; log lines go to out.
// Plans and faults are built in local variables and queued only after the whole line has been
// accepted, so a bad command leaves the queues as they were.
std::string Control::Command(const std::string& line, std::vector<std::string>& out) {
  std::vector<std::string> w;
  if (!SplitWords(line, w)) return "ERR unbalanced quotes";
  if (w.empty()) return "ERR empty command";
  const std::string& cmd = w[0];
  if (cmd == "ping") return "OK";
  if (cmd == "port") return "OK";
  if (cmd == "idlversion") {
    if (w.size() != 2) return "ERR usage: idlversion <number>";
    char* end = nullptr;
    const double v = std::strtod(w[1].c_str(), &end);
    if (*end != '\0') return "ERR not a number";
    std::lock_guard<std::mutex> g(lock_);
    idlVersion_ = v;
    return "OK";
  }
  if (cmd == "log") {
    // log: the requests logged since the last clear, the latest ones only (at most
    // kMaxLogEntries and kMaxLogBytes of text: older ones go as new ones come)
    std::unique_lock<std::mutex> g(lock_);
    if (w.size() == 4 && w[1] == "wait") {
      // A oneway request is logged when the server handles it, which can be
      // after a later reply on another connection; wait for it with a bound.
      char* end = nullptr;
      // Base 10 here, unlike ParseLong, so 010 means ten milliseconds. Zero is allowed and just
      // checks the present log.
      const long ms = std::strtol(w[2].c_str(), &end, 10);
      if (*end != '\0' || ms < 0) return "ERR not a number";
      const std::string& needle = w[3];
      // The predicate searches the retained log before waiting, so an entry that is already there
      // succeeds at once. The wait gives up lock_, without which no request could append the
      // awaited entry.
      const bool found = logged_.wait_for(g, std::chrono::milliseconds(ms), [&] {
        return std::any_of(log_.begin(), log_.end(),
                           [&](const std::string& l) { return l.find(needle) != std::string::npos; });
      });
      return found ? "OK" : "ERR not logged";
    }
    if (w.size() == 2 && (w[1] == "clear" || w[1] == "drain")) {  // drain: the log so far, then cleared
      // Copying and clearing happen under one lock, so a request logged meanwhile lands either in
      // this reply or in the next one, not in neither.
      if (w[1] == "drain") out.assign(log_.begin(), log_.end());
      log_.clear();
      // Must be reset together with log_, or the next append would trim by a size that no longer
      // matches the entries.
      logBytes_ = 0;
      return w[1] == "drain" ? "OK " + std::to_string(out.size()) : "OK";
    }
    if (w.size() == 2 && (w[1] == "on" || w[1] == "off")) {
      // Stops or resumes the recording of new entries; those already in the log stay.
      logging_.store(w[1] == "on");
      return "OK";
    }
    if (w.size() != 1) return "ERR usage: log [clear | drain | on | off | wait <ms> <text>]";
    out.assign(log_.begin(), log_.end());
    return "OK " + std::to_string(log_.size());
  }
  if (cmd == "unstall") {
    std::lock_guard<std::mutex> g(lock_);
    // The counter is what the waiters test. A notification alone would not release them, since
    // their predicates would still be false.
    ++unstallCount_;
    unstalled_.notify_all();
    logged_.notify_all();  // held requests go on too
    return "OK";
  }
  if (cmd == "hold") {
    // hold <op> <ms>: the next request of <op> waits before its servant runs, holding
    // no lock, until a later request is logged, "unstall", or <ms>; "held <op>" is logged
    long ms = 0;
    if (w.size() != 3 || w[1].empty() || !ParseLong(w[2], ms) || ms < 0 || ms > 600000)
      return "ERR usage: hold <op> <ms>";
    std::lock_guard<std::mutex> g(lock_);
    // Holds for one operation queue up: "hold open 100" and then "hold open 200" bound the next
    // two open requests at 100 and 200 ms.
    holds_[w[1]].push_back(ms);
    return "OK";
  }
  if (cmd == "clear") {
    // Drops what is still queued. The log, the logging switch and the IDL version stay, and a
    // request already stalled or held goes on waiting, because unstallCount_ does not change.
    std::lock_guard<std::mutex> g(lock_);
    faults_.clear();
    holds_.clear();
    commitPlans_.clear();
    progressPlans_.clear();
    blockPlans_.clear();
    return "OK";
  }
  if (cmd == "block") {
    // block [rows N] [declared N] [shift N] [report N]: the next GetNRecords
    BlockPlan plan;
    // Words are read as name and number pairs, so a name without a number is a usage error. Fields
    // not named keep the plan's defaults, and a repeated name overrides the earlier one.
    for (size_t k = 1; k < w.size(); k += 2) {
      long n = 0;
      if (k + 1 >= w.size() || !ParseLong(w[k + 1], n))
        return "ERR usage: block [rows N] [declared N] [shift N] [report N]";
      if (w[k] == "rows" && n >= 0) {
        plan.rows = n;
      } else if (w[k] == "declared" && n >= 0) {
        plan.declared = n;
      } else if (w[k] == "shift") {
        plan.shift = n;
      } else if (w[k] == "report") {
        plan.report = n;
      } else {
        return "ERR usage: block [rows N] [declared N] [shift N] [report N]";
      }
    }
    std::lock_guard<std::mutex> g(lock_);
    blockPlans_.push_back(plan);
    return "OK";
  }
  if (cmd == "commit") {
    // commit [result N] [error|warning CODE TEXT [arg A]...]... [noerrors]
    CommitPlan plan;
    // Each branch advances k by the words it used. For example, commit result 5 error 12 "bad row"
    // arg x sets the result to 5 and adds one error with code 12, that text and the argument x.
    for (size_t k = 1; k < w.size();) {
      long n = 0;
      if (w[k] == "result" && k + 1 < w.size() && ParseLong(w[k + 1], n)) {
        plan.result = static_cast<int32_t>(n);
        k += 2;
      } else if ((w[k] == "error" || w[k] == "warning") && k + 2 < w.size() && ParseLong(w[k + 1], n)) {
        // The error list is optional: left unset it differs from a present but empty list, so it
        // is created with the first error or warning.
        if (!plan.errors) plan.errors.emplace();
        plan.errors->push_back(ErrorRec{static_cast<int32_t>(n), {}, w[k] == "error", w[k + 2]});
        k += 3;
        // Arguments belong to the error or warning just before them. An "arg" anywhere else, or
        // without a value, falls through to the usage error.
        while (k + 1 < w.size() && w[k] == "arg") {
          plan.errors->back().args.push_back(w[k + 1]);
          k += 2;
        }
      } else if (w[k] == "noerrors") {
        // Makes the list present and empty, which also discards errors given earlier on the same
        // line.
        plan.errors.emplace();
        ++k;
      } else {
        return "ERR usage: commit [result N] [error|warning CODE TEXT [arg A]...]... [noerrors]";
      }
    }
    std::lock_guard<std::mutex> g(lock_);
    commitPlans_.push_back(std::move(plan));
    return "OK";
  }
  if (cmd == "progress") {
    // progress [reports N] [pace MS] [nofinal] [die]
    ProgressPlan plan;
    // Options may come in any order, and those left out keep the ProgressPlan defaults. The ranges
    // checked here also ensure that the casts to int lose nothing.
    for (size_t k = 1; k < w.size();) {
      long n = 0;
      if (w[k] == "reports" && k + 1 < w.size() && ParseLong(w[k + 1], n) && n >= 0 && n <= 10000) {
        plan.reports = static_cast<int>(n);
        k += 2;
      } else if (w[k] == "pace" && k + 1 < w.size() && ParseLong(w[k + 1], n) && n >= 0 && n <= 60000) {
        plan.paceMs = static_cast<int>(n);
        k += 2;
      } else if (w[k] == "nofinal") {
        plan.finalReport = false;
        ++k;
      } else if (w[k] == "die") {
        plan.die = true;
        ++k;
      } else {
        return "ERR usage: progress [reports N] [pace MS] [nofinal] [die]";
      }
    }
    std::lock_guard<std::mutex> g(lock_);
    progressPlans_.push_back(plan);
    return "OK";
  }
  if (cmd == "fault" || cmd == "result") {
    // fault <op> <kind> ... [times N | always]; result <op> <value> [times N | always]
    Fault f;
    // Index of the first word after the fault's own arguments. Each branch sets it, so that the
    // repeat clause is parsed in one place for all kinds.
    size_t next = 0;
    if (cmd == "result") {
      if (w.size() < 3) return "ERR usage: result <op> <value> [times N|always]";
      f.kind = Fault::kResult;
      f.result = w[2];
      next = 3;
    } else {
      if (w.size() < 3) return "ERR usage: fault <op> <kind> ...";
      const std::string& kind = w[2];
      if (kind == "tcexception") {
        long code = 0;
        // The range is that of int16_t, so the cast below keeps the value.
        if (w.size() < 6 || !ParseLong(w[3], code) || code < -32768 || code > 32767)
          return "ERR usage: fault <op> tcexception <code> <message> <detail>";
        f.kind = Fault::kServerException;
        f.code = static_cast<int16_t>(code);
        f.message = w[4];
        f.detail = w[5];
        next = 6;
      } else if (kind == "system") {
        long minor = 0;
        if (w.size() < 5 || !KnownSystemName(w[3]) || !ParseLong(w[4], minor))
          return "ERR usage: fault <op> system <NAME> <minor> [yes|no|maybe]";
        f.kind = Fault::kSystemException;
        f.systemName = w[3];
        f.minor = static_cast<uint32_t>(minor);
        next = 5;
        // The completion word is optional and is consumed only if recognised. In "fault open
        // system TRANSIENT 7 maybe times 2", next moves from 5 to 6 and the repeat clause starts
        // at "times".
        if (next < w.size() && (w[next] == "yes" || w[next] == "no" || w[next] == "maybe")) {
          f.completed = w[next] == "yes" ? 0 : w[next] == "no" ? 1 : 2;
          ++next;
        }
      } else if (kind == "drop") {
        f.kind = Fault::kDrop;
        next = 3;
      } else if (kind == "noreport") {
        f.kind = Fault::kNoReport;
        next = 3;
      } else if (kind == "stall") {
        // fault <op> stall <ms>: the call is logged, then answered after <ms> or at "unstall"
        if (w.size() < 4 || !ParseLong(w[3], f.stallMs) || f.stallMs < 0 || f.stallMs > 600000)
          return "ERR usage: fault <op> stall <ms>";
        f.kind = Fault::kStall;
        next = 4;
      } else {
        return "ERR unknown fault kind " + kind;
      }
    }
    // The repeat clause must be the end of the line, hence the exact size checks. Without one,
    // remaining keeps the default from Fault.
    if (next < w.size()) {
      long n = 0;
      if (w[next] == "always" && next + 1 == w.size()) {
        f.remaining = -1;
      } else if (w[next] == "times" && next + 2 == w.size() && ParseLong(w[next + 1], n) && n > 0 && n < 1000000) {
        f.remaining = static_cast<int>(n);
      } else {
        return "ERR unexpected words after the fault";
      }
    }
    std::lock_guard<std::mutex> g(lock_);
    // The key is the word as typed, either op or iface.op, matching the two forms Enter looks up.
    // Faults under one key are used in order: after "drop times 2" and then "stall 100", two calls
    // are dropped and the third stalls. One marked "always" keeps those behind it waiting until
    // "clear".
    faults_[w[1]].push_back(f);
    return "OK";
  }
  return "ERR unknown command " + cmd;
}

// ---- Activation ----

namespace {

// Turns an object id into a string that can serve as a map key. The length is passed explicitly
// because an id may contain zero bytes.
std::string OctetsOf(const PortableServer::ObjectId& id) {
  return std::string(reinterpret_cast<const char*>(id.get_buffer()), id.length());
}

PortableServer::ObjectId IdOf(const std::string& octets) {
  PortableServer::ObjectId id;
  // Setting the length provides the buffer that the copy writes into, so it has to come first.
  id.length(static_cast<CORBA::ULong>(octets.size()));
  std::copy(octets.begin(), octets.end(), reinterpret_cast<char*>(id.get_buffer()));
  return id;
}

}  // namespace

// The two maps mirror each other: session to ids, and id to session. Every change here must update
// both.
void SessionObjects::Add(int32_t sessionSerial, const PortableServer::ObjectId& id) {
  std::string octets = OctetsOf(id);
  bySession_[sessionSerial].insert(octets);
  // The string is moved only now, after the set has taken its own copy.
  sessionOf_[std::move(octets)] = sessionSerial;
}

// Finds the session through the id, so the caller need not know it; an untracked id is ignored.
// Empty sets are removed, so a session without objects has no entry.
void SessionObjects::Remove(const PortableServer::ObjectId& id) {
  const auto it = sessionOf_.find(OctetsOf(id));
  if (it == sessionOf_.end()) return;
  const auto session = bySession_.find(it->second);
  if (session != bySession_.end()) {
    // it->first is the key being erased from the set, so the sessionOf_ entry has to live until
    // after this.
    session->second.erase(it->first);
    if (session->second.empty()) bySession_.erase(session);
  }
  sessionOf_.erase(it);
}

// Hands over a session's ids and forgets them in both maps; a second call for the same serial
// gives an empty list.
std::vector<PortableServer::ObjectId> SessionObjects::Take(int32_t sessionSerial) {
  std::vector<PortableServer::ObjectId> ids;
  const auto session = bySession_.find(sessionSerial);
  if (session == bySession_.end()) return ids;
  for (const auto& octets : session->second) {
    ids.push_back(IdOf(octets));
    sessionOf_.erase(octets);
  }
  bySession_.erase(session);
  return ids;
}

// Same list as Take, but the tracking stays in place.
std::vector<PortableServer::ObjectId> SessionObjects::Of(int32_t sessionSerial) const {
  std::vector<PortableServer::ObjectId> ids;
  if (const auto session = bySession_.find(sessionSerial); session != bySession_.end())
    for (const auto& octets : session->second) ids.push_back(IdOf(octets));
  return ids;
}

void SessionObjects::Clear() {
  sessionOf_.clear();
  bySession_.clear();
}

// Registers the servant with the POA and returns a new reference, which the caller must release.
// The id goes out through idOut. Serial 0 means that the object belongs to no session, so
// DeactivateSessionObjects will not reach it.
CORBA::Object_ptr Activate(PortableServer::ServantBase* servant, int32_t sessionSerial,
                           PortableServer::ObjectId_out idOut) {
  ServerState& s = Server();
  PortableServer::ObjectId_var id = s.poa->activate_object(servant);
  servant->_remove_ref();  // the POA owns the servant from here on
  if (sessionSerial != 0) s.sessionObjects.Add(sessionSerial, id.in());
  CORBA::Object_ptr ref = s.poa->id_to_reference(id.in());
  // _retn gives up the id held by the _var, so this has to follow the last use of id.
  idOut = id._retn();
  return ref;
}

void Deactivate(const PortableServer::ObjectId& id) {
  ServerState& s = Server();
  // Untracked first, so the session's list is right even if the POA no longer knows the object.
  s.sessionObjects.Remove(id);
  try {
    s.poa->deactivate_object(id);
  } catch (const CORBA::Exception&) {
    // already gone
  }
}

void DeactivateSessionObjects(int32_t sessionSerial) {
  ServerState& s = Server();
  // Take empties the tracking before the first deactivation. Exceptions are caught per object, so
  // one that is already gone does not keep the others active.
  for (const auto& id : s.sessionObjects.Take(sessionSerial)) {
    try {
      s.poa->deactivate_object(id);
    } catch (const CORBA::Exception&) {
    }
  }
}

// ---- Agents and events ----

namespace {
// Agent references by session serial. The map has no lock of its own, so callers must not let
// calls to the agent functions overlap.
std::map<int32_t, Notif::NotificationAgent_var>& Agents() {
  static std::map<int32_t, Notif::NotificationAgent_var> agents;
  return agents;
}
}  // namespace

void SetAgent(int32_t serial, Notif::NotificationAgent_ptr agent) {
  // The caller keeps its own reference, so the map needs a duplicate; assigning to the _var
  // releases any agent stored before under this serial.
  Agents()[serial] = Notif::NotificationAgent::_duplicate(agent);
}

// Returns a reference of the caller's own, or nil for an unknown serial. Storing it in a _var, as
// SendEventDeclared does, takes care of the release.
Notif::NotificationAgent_ptr AgentOf(int32_t serial) {
  const auto it = Agents().find(serial);
  return it == Agents().end() ? Notif::NotificationAgent::_nil()
                              : Notif::NotificationAgent::_duplicate(it->second.in());
}

void ForgetAgent(int32_t serial) { Agents().erase(serial); }

void ForgetAllAgents() { Agents().clear(); }

// The database holds weak pointers, so sessions that are destroyed or no longer open are skipped.
// The returned pointers keep the others alive while the caller uses them.
std::vector<std::shared_ptr<Session>> SessionsOf(const Database& db) {
  std::vector<std::shared_ptr<Session>> out;
  for (const auto& w : db.sessions)
    if (auto s = w.lock(); s && s->open) out.push_back(s);
  return out;
}

// The usual case, where the declared count equals the number of arguments actually sent.
void SendEvent(const std::vector<std::shared_ptr<Session>>& to, int32_t type, const std::vector<std::string>& args,
               int32_t info) {
  SendEventDeclared(to, type, args, static_cast<int32_t>(args.size()), info);
}

// Posts one job per session that has an agent and skips the others. declaredCount is passed on
// unchanged, so a caller can announce a count that differs from the sequence length.
void SendEventDeclared(const std::vector<std::shared_ptr<Session>>& to, int32_t type,
                       const std::vector<std::string>& args, int32_t declaredCount, int32_t info) {
  for (const auto& s : to) {
    Notif::NotificationAgent_var agent = AgentOf(s->serial);
    if (CORBA::is_nil(agent)) continue;
    Server().notifier.Post(
        [agent, type, args, declaredCount, info] {
          Notif::StringSeq seq;
          seq.length(static_cast<CORBA::ULong>(args.size()));
          for (size_t k = 0; k < args.size(); ++k) seq[static_cast<CORBA::ULong>(k)] = args[k].c_str();
          // "@monotonic" goes out as the monotonic clock's nanoseconds at the send, so that a
          // client on this host can measure the time from here to its callback.
          for (size_t k = 0; k < args.size(); ++k) {
            if (args[k] != "@monotonic") continue;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long long nanoseconds = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
            // Assigning a const char* copies the text, so the temporary string may end with this
            // statement. A clock reading of 12 s and 345 ns is sent as 12000000345.
            seq[static_cast<CORBA::ULong>(k)] = std::to_string(nanoseconds).c_str();
          }
          agent->OnEvent(type, seq, declaredCount, info);
        },
        s->serial);
  }
}

void NotifyChanges(const Database& db, const std::vector<ChangeNote>& notes) {
  // Indexed by the operation bit: 1 insert, 2 update, 4 delete. The empty names fill 0 and 3, so
  // each note must carry a single one of these bits.
  static const char* const opNames[] = {"", "insert", "update", "", "delete"};
  for (const auto& s : SessionsOf(db)) {
    for (const auto& n : notes) {
      for (const auto& sub : s->subscriptions) {
        // An empty table name subscribes to all tables; otherwise db.IsA decides whether the
        // changed table counts as the subscribed one.
        const bool tableMatches = sub.table.empty() || db.IsA(n.table, sub.table);
        // A mask of 5 (1 + 4) selects inserts and deletes but not updates. The break below limits
        // a session to one event per note, even if several subscriptions match.
        if (tableMatches && (sub.mask & n.op)) {
          SendEvent({s}, 101, {n.table, opNames[n.op], std::to_string(n.id)}, n.op);
          break;
        }
      }
    }
  }
}

void NotifyOperation(const Database& db, const std::string& operation, const std::string& user) {
  for (const auto& s : SessionsOf(db)) {
    for (const auto& [name, mask] : s->operSubscriptions) {
      // A zero mask switches a subscription off, and an empty name matches any operation. The
      // first match ends the search, and its mask is sent as the event's info value.
      if (mask != 0 && (name.empty() || name == operation)) {
        SendEvent({s}, 104, {operation, user}, mask);
        break;
      }
    }
  }
}

// ---- Conversions ----

ObjSrv::StringSeq* ToStringSeq(const std::vector<std::string>& v) {
  auto* seq = new ObjSrv::StringSeq;
  seq->length(static_cast<CORBA::ULong>(v.size()));
  for (size_t k = 0; k < v.size(); ++k) (*seq)[static_cast<CORBA::ULong>(k)] = v[k].c_str();
  return seq;
}

std::vector<std::string> FromStringSeq(const ObjSrv::StringSeq& s) {
  std::vector<std::string> v;
  // A null element becomes an empty string, since building a std::string from a null pointer is
  // not allowed.
  for (CORBA::ULong k = 0; k < s.length(); ++k) v.emplace_back(s[k] ? static_cast<const char*>(s[k]) : "");
  return v;
}

// Keeps the order of the records and copies all texts, so the result does not depend on errors
// afterwards. The caller owns it, as with ToStringSeq.
ObjSrv::ErrorMessageSeq* ToErrorSeq(const std::vector<ErrorRec>& errors) {
  auto* seq = new ObjSrv::ErrorMessageSeq;
  seq->length(static_cast<CORBA::ULong>(errors.size()));
  for (size_t k = 0; k < errors.size(); ++k) {
    ObjSrv::ErrorMessage& m = (*seq)[static_cast<CORBA::ULong>(k)];
    m.code = errors[k].code;
    m.arguments.length(static_cast<CORBA::ULong>(errors[k].args.size()));
    for (size_t a = 0; a < errors[k].args.size(); ++a)
      m.arguments[static_cast<CORBA::ULong>(a)] = errors[k].args[a].c_str();
    m.isError = errors[k].isError ? 1 : 0;
    m.text = errors[k].text.c_str();
  }
  return seq;
}

// Tells just nil from non-nil, so the text is the same whichever object is referenced.
std::string DescribeRef(CORBA::Object_ptr ref) { return CORBA::is_nil(ref) ? "nil" : "ref"; }

}  // namespace ts
