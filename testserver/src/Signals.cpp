// Evaluation of signal instances: at once on request, and by the signal clock on
// each instance's check interval (milliseconds).
#include <algorithm>

#include "Server.h"

namespace ts {

namespace {

// True when a record that the instance watches passes its limit.
bool IsRaised(const Database& db, const SignalDef& def, const SignalInst& inst) {
  if (inst.args.empty()) return false;
  const double limit = inst.args[0].AsNumber();
  bool raised = false;
  // An instance bound to a version transaction is judged by that transaction's view, uncommitted
  // changes included; the others see committed data.
  ForEachRecordOf(db, inst.versionTrn ? *inst.versionTrn->changes : *db.committed, def.table,
                  [&](const RecordData& rec) {
                    Val v;
                    // The walk can't be stopped early, so once one record has passed the limit the
                    // rest are skipped here; a field without a value never raises.
                    if (raised || !LookupField(db, rec, def.field, v) || !v.set) return;
                    raised = def.below ? v.AsNumber() < limit : v.AsNumber() > limit;
                  });
  return raised;
}

}  // namespace

void EvaluateSignal(const Database& db, SignalInst& inst) {
  if (inst.deleted || inst.suspended) return;
  auto session = inst.session.lock();
  if (!session || !session->open) return;
  const SignalDef* def = Server().catalog.FindSignal(inst.name);
  if (!def) return;
  const bool raised = IsRaised(db, *def, inst);
  // Only the step from not raised to raised sends an event: with a limit of 10 and not `below`,
  // the values 12, 13, 9, 11 send at 12 and at 11.
  const bool newlyRaised = raised && !inst.raised;
  inst.raised = raised;
  if (newlyRaised && inst.sendEvent) SendEvent({session}, 110, {std::to_string(inst.id), inst.name}, inst.id);
}

void EvaluateSignals(const Database& db) {
  for (const auto& inst : db.signals) EvaluateSignal(db, *inst);
}

void ScheduleSignal(SignalInst& inst) {
  inst.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int32_t>(inst.interval, 0));
  Server().signalClock.Wake();
}

// ---- Signal clock ----

void SignalClock::Start() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stopping_ = false;
    woken_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void SignalClock::Stop() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The caller must not hold the server lock here, since the thread may be waiting for it in
  // EvaluateDue and the join would never return.
  if (thread_.joinable()) thread_.join();
}

void SignalClock::Wake() {
  {
    std::lock_guard<std::mutex> g(lock_);
    // The flag keeps a wake that arrives while the thread is evaluating rather than waiting.
    woken_ = true;
  }
  wake_.notify_all();
}

std::chrono::steady_clock::time_point SignalClock::EvaluateDue() {
  using Clock = std::chrono::steady_clock;
  Guard g(ServerLock());
  const Clock::time_point now = Clock::now();
  Clock::time_point next = Clock::time_point::max();
  for (const auto& db : Server().databases) {
    for (const auto& inst : db->signals) {
      if (inst->deleted || inst->suspended || inst->interval <= 0) continue;
      if (inst->due <= now) {
        EvaluateSignal(*db, *inst);
        // Counted from now, so missed intervals aren't made up: interval 100, due at 1000,
        // evaluated at 1350 gives 1450.
        inst->due = now + std::chrono::milliseconds(inst->interval);
      }
      next = std::min(next, inst->due);
    }
  }
  return next;
}

void SignalClock::Run() {
  for (;;) {
    // The server lock is taken only outside the clock's own lock (Wake runs under the server lock).
    const auto next = EvaluateDue();
    std::unique_lock<std::mutex> g(lock_);
    const auto ready = [this] { return stopping_ || woken_; };
    if (next == std::chrono::steady_clock::time_point::max())
      wake_.wait(g, ready);
    else
      wake_.wait_until(g, next, ready);
    if (stopping_) break;
    // Cleared before the next EvaluateDue, which reads the due times afresh; a Wake after this
    // point ends the next wait at once.
    woken_ = false;
  }
}

}  // namespace ts
