// Process-wide state of the reference server: the catalogue and databases, the
// ORB and POA, the control channel and the thread that sends callbacks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ClientWatch.h"
#include "Notifier.h"
#include "ObjSrv.hh"
#include "Store.h"

namespace ts {

// What a test scripted for the next call(s) of an operation.
struct Fault {
  enum Kind { kServerException, kSystemException, kDrop, kNoReport, kResult, kStall } kind = kResult;
  int16_t code = 0;
  std::string message, detail;  // server exception
  std::string systemName;       // system exception, e.g. COMM_FAILURE
  uint32_t minor = 0;
  int completed = 1;   // 0 yes, 1 no, 2 maybe
  std::string result;  // scripted result
  int remaining = 1;   // calls left; -1 for every call
  long stallMs = 0;    // stall: the longest the call stays unanswered
};

struct CallAction {
  std::optional<std::string> result;  // scripted result: skip the operation's work
  bool noReport = false;              // withhold the final progress report
};

// How the next commit (Commit or ASYNCCommit) ends, as a test scripted it.
struct CommitPlan {
  std::optional<int32_t> result;                // skip the commit's work and answer this
  std::optional<std::vector<ErrorRec>> errors;  // the errors and warnings it reports
};

// How the next operation that reports progress (ASYNCCommit, AddNewObjectsEx,
// AddNewLinksEx) reports it.
struct ProgressPlan {
  int reports = 2;          // reports before the final one, at 0, 100/n, 2*100/n ... percent
  int paceMs = 0;           // pause before each report
  bool finalReport = true;  // false: the final report never comes
  bool die = false;         // the server process ends after the reports before the final one
};

// How the next block of a cursor (GetNRecords) goes out, as a test scripted it:
// fewer rows than the block holds, another declared count, a block that starts
// elsewhere than asked, or a first position reported falsely.
struct BlockPlan {
  long rows = -1;              // rows sent at most; -1: all
  long declared = -1;          // count declared; -1: the rows sent
  long shift = 0;              // the block starts this many places after (before) the one asked for
  std::optional<long> report;  // the first position reported, whatever the block holds
};

class Control {
 public:
  // Logs a received request and applies what is scripted for it; raises the
  // scripted exceptions itself.
  CallAction Enter(const char* iface, const char* op, const std::string& args);
  // Runs one command line; data lines go to `out`; returns the status line.
  std::string Command(const std::string& line, std::vector<std::string>& out);
  double IdlVersion();
  // The plans scripted for the next commit and the next progress report, if any.
  std::optional<CommitPlan> TakeCommitPlan();
  std::optional<ProgressPlan> TakeProgressPlan();
  std::optional<BlockPlan> TakeBlockPlan();
  void SetDropper(std::function<void()> dropper) { dropper_ = std::move(dropper); }
  // False after "log off": requests are no longer logged (for timing runs).
  bool Logging() const { return logging_.load(); }
  // Keeps a request of an operation scripted with "hold" waiting, after the ORB
  // took it and before its servant runs (so holding no lock of the server), until
  // a later request is logged, "unstall", or the scripted bound.
  void HoldIfScripted(const char* op);

 private:
  // The request log keeps the latest requests: at most kMaxLogEntries of them and
  // kMaxLogBytes of their text (the latest one whatever its size); older ones go.
  static constexpr size_t kMaxLogEntries = 10000;
  static constexpr size_t kMaxLogBytes = size_t{4} << 20;
  void AppendLogLocked(std::string entry);
  std::mutex lock_;
  std::condition_variable logged_;  // a request was added to the log
  std::condition_variable unstalled_;
  uint64_t unstallCount_ = 0;  // raised by "unstall": stalled calls go on
  uint64_t loggedCount_ = 0;   // requests logged since the start
  std::map<std::string, std::deque<Fault>> faults_;
  std::map<std::string, std::deque<long>> holds_;  // per operation, the bound of each hold in ms
  std::deque<std::string> log_;                    // oldest first
  size_t logBytes_ = 0;                            // the text of log_
  std::atomic<bool> logging_{true};
  double idlVersion_ = 3.97;
  std::function<void()> dropper_;
  std::deque<CommitPlan> commitPlans_;
  std::deque<ProgressPlan> progressPlans_;
  std::deque<BlockPlan> blockPlans_;
};

// Evaluates every signal instance on its check interval (milliseconds; 0 or less:
// never by the clock) from its own thread.
class SignalClock {
 public:
  void Start();
  void Stop();
  void Wake();  // an instance was added or rescheduled

 private:
  void Run();
  // Evaluates the instances that are due; returns when the next one is.
  std::chrono::steady_clock::time_point EvaluateDue();
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool woken_ = false;
  std::thread thread_;
};

// The objects that belong to sessions, deactivated when their session goes. An
// object is found by its ID (its release) and a session's by the session (its
// end), each without a walk over what else is live.
class SessionObjects {
 public:
  void Add(int32_t sessionSerial, const PortableServer::ObjectId& id);
  void Remove(const PortableServer::ObjectId& id);
  // The objects of the session, which it holds no longer.
  std::vector<PortableServer::ObjectId> Take(int32_t sessionSerial);
  std::vector<PortableServer::ObjectId> Of(int32_t sessionSerial) const;
  void Clear();

 private:
  std::unordered_map<std::string, int32_t> sessionOf_;  // by the ID's octets
  std::unordered_map<int32_t, std::unordered_set<std::string>> bySession_;
};

struct ServerState {
  std::string serverName;
  std::string dataDir;
  Catalog catalog;
  std::vector<std::shared_ptr<Database>> databases;  // the first is the default
  CORBA::ORB_var orb;
  PortableServer::POA_var poa;
  Control control;
  Notifier notifier;
  SignalClock signalClock;
  ClientWatch clientWatch;
  int32_t nextSerial = 0;
  // Objects that belong to a session, deactivated when the session goes.
  SessionObjects sessionObjects;

  std::shared_ptr<Database> FindDatabase(const std::string& name) const;
};

ServerState& Server();

// Activates a servant in the server's POA (which then owns it) for a session
// (0: for the server's life) and returns its reference.
CORBA::Object_ptr Activate(PortableServer::ServantBase* servant, int32_t sessionSerial,
                           PortableServer::ObjectId_out id);
void Deactivate(const PortableServer::ObjectId& id);
void DeactivateSessionObjects(int32_t sessionSerial);

// The servant of an object reference served here, or null.
template <class T>
T* ServantOf(CORBA::Object_ptr ref) {
  if (CORBA::is_nil(ref)) return nullptr;
  try {
    PortableServer::ServantBase_var s = Server().poa->reference_to_servant(ref);
    T* t = dynamic_cast<T*>(s.in());
    return t;  // the POA keeps the servant alive while it is active
  } catch (const CORBA::Exception&) {
    return nullptr;
  }
}

// Delivers an event to the notification agents of the given sessions.
void SendEvent(const std::vector<std::shared_ptr<Session>>& to, int32_t type, const std::vector<std::string>& args,
               int32_t info);
// The same with a declared count of its own, which need not match the texts.
void SendEventDeclared(const std::vector<std::shared_ptr<Session>>& to, int32_t type,
                       const std::vector<std::string>& args, int32_t declaredCount, int32_t info);
std::vector<std::shared_ptr<Session>> SessionsOf(const Database& db);
// Notifications of a commit to the sessions subscribed to the tables it touched.
void NotifyChanges(const Database& db, const std::vector<ChangeNote>& notes);
// Notification (type 104: operation, user) of an operation to the sessions that
// subscribed to it by name ("" subscribes to every operation) with a mask not 0.
void NotifyOperation(const Database& db, const std::string& operation, const std::string& user);
// Evaluates the signals of a database and sends the events of newly raised ones.
void EvaluateSignals(const Database& db);
void EvaluateSignal(const Database& db, SignalInst& inst);
// The instance's next evaluation by the clock is one check interval from now.
void ScheduleSignal(SignalInst& inst);

// The notification agent registered for a session (nil when none).
void SetAgent(int32_t sessionSerial, Notif::NotificationAgent_ptr agent);
Notif::NotificationAgent_ptr AgentOf(int32_t sessionSerial);  // a duplicate
void ForgetAgent(int32_t sessionSerial);
void ForgetAllAgents();

// Conversions between wire and store lists.
ObjSrv::StringSeq* ToStringSeq(const std::vector<std::string>& v);
std::vector<std::string> FromStringSeq(const ObjSrv::StringSeq& s);
ObjSrv::ErrorMessageSeq* ToErrorSeq(const std::vector<ErrorRec>& errors);
std::string DescribeRef(CORBA::Object_ptr ref);

}  // namespace ts

// Logs the call and applies the control channel's script; evaluates to the CallAction.
#define TS_ENTER(iface, op, args) ::ts::Server().control.Enter(iface, op, args)
