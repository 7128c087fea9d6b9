// Transaction servant: nesting, commits, scripts, objects, links and batches.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>

#include "Servants.h"

namespace ts {

namespace {

// Joins names and values by position, turning a null name into an empty string. Its callers refuse
// lists of unequal length beforehand, so the cut to the shorter one is only a bound: three names
// and two values would give two pairs.
std::vector<std::pair<std::string, Val>> Pairs(const ObjSrv::StringSeq& names, const ObjSrv::ValueSeq& values) {
  std::vector<std::pair<std::string, Val>> out;
  const CORBA::ULong n = std::min(names.length(), values.length());
  for (CORBA::ULong k = 0; k < n; ++k)
    out.emplace_back(names[k] ? static_cast<const char*>(names[k]) : "", FromWire(values[k]));
  return out;
}

// The rows of a batch for the request log; nothing while the log is off.
std::string DescribeRows(const ObjSrv::ValueSeqSeq& rows) {
  std::string text;
  if (!Server().control.Logging()) return text;
  for (CORBA::ULong k = 0; k < rows.length(); ++k) text += (k ? ", " : "") + Describe(rows[k]);
  return text;
}

// The name of the link index that may link left to right, as the schema spells it (an index
// is named in any case, and its links are kept under that one spelling); none when it may not.
std::optional<std::string> LinkIndexFor(const Database& db, const Layer& view, const std::string& link, int32_t left,
                                        int32_t right) {
  // Both records are looked up through the given layer, so what counts is the state the
  // transaction sees.
  const RecordData* l = FindRecord(view, left);
  const RecordData* r = FindRecord(view, right);
  if (!l || !r) return std::nullopt;
  const auto idx = db.FindIndex(l->table, link);
  // The index has to be found for the left record's table and be a link index. An empty target
  // accepts a right record of any table; otherwise that record's table must be the target or
  // derive from it.
  if (!idx || !idx->nnLink || !(idx->target.empty() || db.IsA(r->table, idx->target))) return std::nullopt;
  return idx->name;
}

// The spelling under which links of the index named link leave the record left: the schema's,
// or link itself when the record's table has no such index.
std::string LinkNameFrom(const Database& db, const Layer& view, const std::string& link, int32_t left) {
  const RecordData* l = FindRecord(view, left);
  const auto idx = l ? db.FindIndex(l->table, link) : std::nullopt;
  return idx ? idx->name : link;
}

// Adds the link to the transaction; false when it is there already.
bool AddLink(Transaction& trn, const Link& link) {
  if (HasLink(*trn.changes, link)) return false;
  PutLink(*trn.changes, link, true);
  return true;
}

std::string UserOf(const Transaction& trn) {
  // The session is held weakly, so after it has gone the name is empty rather than the call
  // failing.
  auto s = trn.session.lock();
  return s ? s->user : std::string();
}

}  // namespace

// Supplies the plan for the next job, or a default one when none was set. The flag can only take
// the final report away; it never restores one that the plan leaves out.
ProgressPlan NextProgressPlan(bool withholdFinal) {
  ProgressPlan plan = Server().control.TakeProgressPlan().value_or(ProgressPlan{});
  if (withholdFinal) plan.finalReport = false;
  return plan;
}

void SendReports(Notif::Progress_ptr progress, const std::string& what, int32_t result, int32_t extra,
                 const ProgressPlan& plan, std::function<void()> onFinal) {
  // Nothing is posted when there is no one to report to, nothing to run at the end and no planned
  // exit. A nil progress alone is not enough to skip the job, because onFinal may still have state
  // to update.
  if (CORBA::is_nil(progress) && !onFinal && !plan.die) return;
  // The argument belongs to the request and may be released when that returns. The job runs later,
  // so it holds a counted reference of its own, and the other values are captured by copy.
  Notif::Progress_var p = Notif::Progress::_duplicate(progress);
  Server().notifier.Post([p, what, result, extra, plan, onFinal] {
    // False when the server stops meanwhile: the job ends there.
    const auto pause = [&plan] {
      return plan.paceMs <= 0 || Server().notifier.Pause(std::chrono::milliseconds(plan.paceMs));
    };
    for (int k = 0; k < plan.reports; ++k) {
      if (!pause()) return;
      // The steps share the range below 100, which is kept for the final report: four reports give
      // 0, 25, 50 and 75. With zero reports the loop does not run, so there is no division by
      // zero.
      const auto percent = static_cast<CORBA::Short>(k * 100 / plan.reports);
      if (!CORBA::is_nil(p)) p->OnReport(percent, (what + (k == 0 ? " started" : " in progress")).c_str(), false, 0, 0);
    }
    if (plan.die) {
      // The server goes away in the middle of the job, as a crash would.
      std::fflush(nullptr);
      // _exit runs no destructors or exit handlers and does not flush stdio, which is why the
      // buffers are written out just before it.
      _exit(0);
    }
    // A withheld final report also leaves out onFinal, so whatever waits for the end of the job,
    // such as the finished state in ASYNCCommit, stays pending.
    if (!plan.finalReport || !pause()) return;
    // A held final report waits for "unstall" (or its bound), and ends with the server.
    const auto holdEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(plan.holdMs);
    // The hold is polled every 10 ms and ends on the first of two events: an unstall later than
    // the state noted in the plan, or the passing of holdMs. If the notifier stops during the
    // wait, the job returns without its final report. With holdMs 0 the loop is not entered.
    while (plan.holdMs > 0 && !Server().control.UnstalledSince(plan.unstallsBefore) &&
           std::chrono::steady_clock::now() < holdEnd)
      if (!Server().notifier.Pause(std::chrono::milliseconds(10))) return;
    // The state is updated before the final report goes out, so a client that asks about the job
    // on receiving it already finds it finished. The guard ends with this block: the call to the
    // client is made without it, and a request sent from within that callback does not have to
    // wait for this job.
    if (onFinal) {
      Guard g(ServerLock());
      onFinal();
    }
    if (!CORBA::is_nil(p)) p->OnReport(100, (what + " finished").c_str(), true, result, extra);
  });
}

void ReportProgress(Notif::Progress_ptr progress, const std::string& what, int32_t result, int32_t extra,
                    bool withholdFinal) {
  // Meant for work that is already complete when it is called: the result is passed in ready-made
  // and there is no state to update at the end, hence no onFinal.
  SendReports(progress, what, result, extra, NextProgressPlan(withholdFinal), nullptr);
}

int32_t TransactionImpl::SessionSerial() const {
  auto s = t_->session.lock();
  // 0 stands for a session that has gone.
  return s ? s->serial : 0;
}

int32_t TransactionImpl::CheckOpen() const {
  auto s = t_->session.lock();
  // Work is possible only while the transaction is open and its session both exists and is open.
  // Callers write "if (r = CheckOpen())", so this relies on kOk being zero. The parent's state is
  // not part of the test; DoCommit looks at that itself.
  return t_->open && s && s->open ? rc::kOk : rc::kTransactionClosed;
}

ObjSrv::Session_ptr TransactionImpl::parentSession() {
  Guard g(ServerLock());
  TS_ENTER("Transaction", "_get_parentSession", "");
  // The session's own reference is not kept here; a transaction answers nil
  // once its session has gone.
  auto s = t_->session.lock();
  if (!s || !s->open) return ObjSrv::Session::_nil();
  // Several objects may be registered under one session serial, and not all need be sessions. The
  // cast picks out session servants, and the comparison makes sure that the one found serves this
  // very session.
  for (const auto& id : Server().sessionObjects.Of(s->serial)) {
    try {
      // id_to_servant returns a counted servant, which the _var gives back. For an id that is no
      // longer active the call throws; the catch below ignores that, and the search goes on with
      // the next id.
      PortableServer::ServantBase_var sb = Server().poa->id_to_servant(id);
      if (auto* impl = dynamic_cast<SessionImpl*>(sb.in()); impl && impl->session() == s) {
        CORBA::Object_var obj = Server().poa->id_to_reference(id);
        return ObjSrv::Session::_narrow(obj);
      }
    } catch (const CORBA::Exception&) {
    }
  }
  return ObjSrv::Session::_nil();
}

CORBA::ULong TransactionImpl::trnflags() {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "_get_trnflags", "");
  // Base 0 lets a script write the flags in decimal or in hexadecimal: "16" and "0x10" both give
  // 16. Text that is not a number gives 0.
  if (a.result) return static_cast<CORBA::ULong>(std::strtoul(a.result->c_str(), nullptr, 0));
  return t_->flags;
}

char* TransactionImpl::name() {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "_get_name", "");
  return CORBA::string_dup(a.result ? a.result->c_str() : t_->name.c_str());
}

CORBA::Long TransactionImpl::StartTransaction(const char* name, CORBA::ULong flags, ObjSrv::Transaction_out trn) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "StartTransaction", Describe(name) + ", " + std::to_string(flags));
  trn = ObjSrv::Transaction::_nil();
  if (a.result) return ScriptedLong(*a.result);
  if (const int32_t r = CheckOpen()) return r;
  auto child = std::make_shared<ts::Transaction>();
  child->serial = ++Server().nextSerial;
  // A transaction started without a name is named after its serial, so serial 42 becomes "trn-42"
  // and can be looked up by FindTransaction.
  child->name = name[0] ? std::string(name) : "trn-" + std::to_string(child->serial);
  child->flags = flags;
  // The child belongs to the same session as its parent and holds a strong reference to the
  // parent, so the parent object outlives it even if a client releases the parent first.
  child->session = t_->session;
  child->parent = t_;
  // The view is prepared once the parent is known and before the child is registered and handed
  // out, since later requests on it read their records through its changes layer.
  RefreshView(*db_, *child);
  db_->AddTransaction(child);
  trn = TransactionRef(db_, child);
  return rc::kOk;
}

int32_t TransactionImpl::DoCommit(bool restart, std::vector<ErrorRec>& errors) {
  if (const int32_t r = CheckOpen()) return r;
  // A nested transaction needs an open parent to commit into; its own open flag does not tell
  // whether the parent has ended in the meantime.
  if (t_->parent && !t_->parent->open) return rc::kTransactionClosed;
  // Validation comes before anything is applied, so a failing commit applies none of the changes.
  // What happens next depends on restart: either the changes are kept for correction, or they are
  // discarded. In both cases the errors are stored for GetErrors.
  errors = ValidateChanges(*db_, *t_);
  if (!errors.empty()) {
    t_->errors = errors;
    if (restart) return rc::kCommitRestart;  // the transaction stays open with its changes
    DiscardChanges(*db_, *t_);
    return rc::kCommitFailed;
  }
  // An empty commit still succeeds. This entry is a warning, added after the test for errors, so
  // the commit runs on and returns kOk with a list that is not empty; callers have to judge by the
  // status, not by the length of the list.
  if (!t_->Changed()) errors.push_back(ErrorRec{rc::kWarnNothingToCommit, {}, false, "Nothing to commit."});
  t_->errors = errors;
  const auto notes = ApplyChanges(*db_, *t_);
  // Change notifications and signal evaluation belong to commits without a parent. A nested commit
  // drops its notes here and announces only the operation itself below.
  if (!t_->parent) {
    NotifyChanges(*db_, notes);
    EvaluateSignals(*db_);
  }
  NotifyOperation(*db_, "Commit", UserOf(*t_));
  return rc::kOk;
}

int32_t TransactionImpl::PlannedCommit(bool restart, std::vector<ErrorRec>& errors) {
  // Separates what the caller is told from what is done: a plan may replace the result, the
  // errors, or both. Without a plan this is plain DoCommit.
  const std::optional<CommitPlan> plan = Server().control.TakeCommitPlan();
  int32_t r;
  if (plan && plan->result) {
    r = *plan->result;  // the commit's work is skipped: the transaction stays as it is
  } else {
    r = DoCommit(restart, errors);
  }
  if (plan && plan->errors) {
    // Planned errors replace those found by a real commit, in the answer as well as in the stored
    // list, while r is left alone. A commit can thus have been carried out with kOk and still
    // return planned errors.
    errors = *plan->errors;
    t_->errors = errors;
  }
  return r;
}

CORBA::Long TransactionImpl::Commit(CORBA::Boolean restartOnErrors, ObjSrv::ErrorMessageSeq_out errors) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "Commit", restartOnErrors ? "true" : "false");
  if (a.result) {
    // A scripted answer bypasses PlannedCommit, so a waiting commit plan is not used up and the
    // transaction is not touched.
    errors = new ObjSrv::ErrorMessageSeq;
    return ScriptedLong(*a.result);
  }
  std::vector<ErrorRec> list;
  const int32_t r = PlannedCommit(restartOnErrors, list);
  errors = ToErrorSeq(list);
  return r;
}

CORBA::Long TransactionImpl::Rollback() {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "Rollback", "");
  if (a.result) return ScriptedLong(*a.result);
  if (const int32_t r = CheckOpen()) return r;
  DiscardChanges(*db_, *t_);
  // The errors of an earlier attempt refer to changes that are now discarded, so GetErrors answers
  // with an empty list after a rollback.
  t_->errors.clear();
  NotifyOperation(*db_, "Rollback", UserOf(*t_));
  return rc::kOk;
}

CORBA::Long TransactionImpl::SetDescription(const char* description) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "SetDescription", Describe(description));
  if (a.result) return ScriptedLong(*a.result);
  if (const int32_t r = CheckOpen()) return r;
  t_->description = description;
  return rc::kOk;
}

char* TransactionImpl::ExecuteScript(const char* script) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "ExecuteScript", Describe(script));
  if (a.result) return CORBA::string_dup(a.result->c_str());
  // A closed transaction gives empty output. The stored errors are left as they were, since this
  // returns before they are cleared.
  if (CheckOpen()) return CORBA::string_dup("");
  // One command per line: echo <text> | count <table> | error <code> <text> | warning <code> <text>
  std::istringstream lines(script);
  std::string line, out;
  // From here on the stored errors are those of this script. The method returns only the output
  // text, so a caller finds out about failed lines through GetErrors.
  t_->errors.clear();
  while (std::getline(lines, line)) {
    // getline splits at the line feed only; for scripts with CRLF endings the carriage return
    // would otherwise end up in the last argument, for example in the table name of count.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::istringstream words(line);
    std::string cmd;
    words >> cmd;
    std::string rest;
    // The blanks after the command are skipped, but those inside the argument are kept: "echo  a
    // b" gives "a b". A command with nothing behind it leaves rest empty.
    std::getline(words >> std::ws, rest);
    if (cmd == "echo") {
      out += rest + "\n";
    } else if (cmd == "count") {
      if (!db_->FindTable(rest)) {
        // An unknown table adds an error and no output line, and the script goes on; the output
        // may therefore have fewer lines than the script has count commands.
        t_->errors.push_back(ErrorRec{rc::kNoSuchTable, {rest}, true, ""});
        continue;
      }
      // No filter is passed, so the records of the table are counted as this transaction sees
      // them, its own uncommitted changes included.
      out += std::to_string(SelectRecords(*db_, *t_->changes, rest, nullptr).size()) + "\n";
    } else if (cmd == "error" || cmd == "warning") {
      std::istringstream r(rest);
      int32_t code = 0;
      r >> code;
      std::string text;
      std::getline(r >> std::ws, text);
      // "error 12 Bad value" is stored as code 12 with the text "Bad value" and marked as an
      // error; the same line starting with warning differs only in that mark.
      t_->errors.push_back(ErrorRec{code, {}, cmd == "error", text});
    } else {
      t_->errors.push_back(ErrorRec{rc::kScriptError, {cmd}, true, "Unknown script command " + cmd});
    }
  }
  return CORBA::string_dup(out.c_str());
}

void TransactionImpl::ASYNCCommit(CORBA::Boolean restartOnErrors, CORBA::Short option, Notif::Progress_ptr progress) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "ASYNCCommit",
                    std::string(restartOnErrors ? "true" : "false") + ", " + std::to_string(option) + ", " +
                        DescribeRef(progress));
  std::vector<ErrorRec> list;
  // The commit itself is carried out here, before the request returns; only the reports about it
  // come later. A scripted result skips the commit and leaves the list empty.
  const int32_t r = a.result ? ScriptedLong(*a.result) : PlannedCommit(restartOnErrors, list);
  const ProgressPlan plan = NextProgressPlan(a.noReport);
  t_->asyncRunning = true;
  t_->asyncErrors = list;
  t_->asyncResult = r;
  // Shared by the immediate and the delayed ending, so that both leave the same state. When a job
  // finishes at once, the posted job runs this again and merely writes the same values.
  const auto finish = [](ts::Transaction& t) {
    t.asyncFinished = true;
    t.asyncPercent = 100;
    t.asyncMessage = "Commit finished";
  };
  if (plan.finalReport && plan.paceMs == 0 && plan.holdMs == 0 && !plan.die) {
    finish(*t_);  // a job without pauses has finished when the request returns
  } else {
    // A paced job, or one without its end, has finished only when its final report goes.
    t_->asyncFinished = false;
    // The value stays at 50 until the job finishes. The percentages sent to the progress object
    // are not copied here, so polling and reports may show different numbers in between.
    t_->asyncPercent = 50;
    t_->asyncMessage = "Commit in progress";
  }
  // The job holds the transaction weakly, so a long pause does not keep a released one alive. If
  // it has gone by then, the update is skipped and the final report is still sent.
  std::weak_ptr<ts::Transaction> weak = t_;
  SendReports(progress, "Commit", r, 0, plan, [weak, finish] {
    if (auto t = weak.lock()) finish(*t);
  });
}

CORBA::Short TransactionImpl::ASYNCGetCurrentProgress(CORBA::String_out message) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "ASYNCGetCurrentProgress", "");
  if (a.result) {
    message = CORBA::string_dup("");
    // Scripted results are read as a Long, while this method answers with a Short.
    return static_cast<CORBA::Short>(ScriptedLong(*a.result));
  }
  message = CORBA::string_dup(t_->asyncMessage.c_str());
  return t_->asyncPercent;
}

CORBA::Boolean TransactionImpl::ASYNCIsCommitFinished(ObjSrv::ErrorMessageSeq_out errors) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "ASYNCIsCommitFinished", "");
  if (a.result) {
    errors = new ObjSrv::ErrorMessageSeq;
    return ScriptedBool(*a.result);
  }
  // The errors are already known when ASYNCCommit returns but are held back until the job counts
  // as finished, as they would be for a commit that really ran in the background.
  errors = ToErrorSeq(t_->asyncFinished ? t_->asyncErrors : std::vector<ErrorRec>{});
  // A transaction on which no asynchronous commit was started also answers true, so a client
  // polling in a loop does not wait for ever.
  return t_->asyncFinished || !t_->asyncRunning;
}

CORBA::Long TransactionImpl::GetErrors(ObjSrv::ErrorMessageSeq_out errors) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "GetErrors", "");
  if (a.result) {
    errors = new ObjSrv::ErrorMessageSeq;
    return ScriptedLong(*a.result);
  }
  // There is no CheckOpen here, so the errors of the last commit or script can still be read once
  // the transaction is closed.
  errors = ToErrorSeq(t_->errors);
  return rc::kOk;
}

// ---- Cursors ----

CORBA::Long TransactionImpl::CreateCursor(ObjSrv::Table_ptr tableRef, const ObjSrv::CursorDefinition& def,
                                          CORBA::ULong& count, ObjSrv::Cursor_out newCursor) {
  Guard g(ServerLock());
  // The sort order is put into words before TS_ENTER because it is one of the logged arguments.
  // The order is a CORBA union, so its discriminator decides which member may be read; reading
  // another one is not allowed.
  std::string order;
  if (def.order._d() == ObjSrv::okIndex) {
    order = "index " + Describe(def.order.indexOrder().indexName.in()) + " " +
            std::to_string(static_cast<int>(def.order.indexOrder().direction));
  } else if (def.order._d() == ObjSrv::okSortFields) {
    order = "sort";
    for (CORBA::ULong k = 0; k < def.order.sortFields().length(); ++k)
      order += " " + Describe(def.order.sortFields()[k].fieldName.in()) + " " +
               std::to_string(static_cast<int>(def.order.sortFields()[k].direction));
  } else {
    order = "none";
  }
  auto a = TS_ENTER("Transaction", "CreateCursor",
                    DescribeRef(tableRef) + ", {" + Describe(def.base.fieldNames) + ", " +
                        Describe(def.base.filter.in()) + ", " + Describe(def.base.distinctFields) + ", " + order + "}");
  newCursor = ObjSrv::Cursor::_nil();
  count = 0;
  if (a.result) return ScriptedLong(*a.result);
  if (const int32_t r = CheckOpen()) return r;
  CursorSpec spec;
  spec.table = TableNameOf(tableRef);
  if (!db_->FindTable(spec.table)) return rc::kNoSuchTable;
  spec.fields = FromStringSeq(def.base.fieldNames);
  spec.distinct = FromStringSeq(def.base.distinctFields);
  // A missing filter is parsed as an empty condition. The parser reports a malformed one by
  // returning nothing, which has to be checked before the filter is dereferenced below.
  spec.filter = ParseCondition(def.base.filter.in() ? def.base.filter.in() : "");
  if (!spec.filter) return rc::kBadCondition;
  // These three names are accepted without a lookup, since they denote the record itself rather
  // than a field of the schema. Other names must exist in the table, or no cursor is made.
  for (const auto& f : spec.fields)
    if (f != "RecordID" && f != "id" && f != "ClassID" && !db_->FindField(spec.table, f)) return rc::kNoSuchField;
  if (def.order._d() == ObjSrv::okIndex) {
    const std::string idxName = def.order.indexOrder().indexName.in() ? def.order.indexOrder().indexName.in() : "";
    const bool desc = def.order.indexOrder().direction != ObjSrv::sdAscending;
    if (!idxName.empty()) {
      const auto idx = db_->FindIndex(spec.table, idxName);
      // A link index relates records to each other and gives no sort order, so naming one is
      // answered like naming an unknown index.
      if (!idx || idx->nnLink) return rc::kNoSuchIndex;
      // One direction covers the whole index: a descending index on A and B sorts by A and then B,
      // both descending.
      for (const auto& f : idx->fields) spec.order.emplace_back(f, desc);
    } else if (desc) {
      // Without an index name, ascending needs no entry, and descending is expressed as a reverse
      // sort on RecordID.
      spec.order.emplace_back("RecordID", true);
    }
  } else if (def.order._d() == ObjSrv::okSortFields) {
    for (CORBA::ULong k = 0; k < def.order.sortFields().length(); ++k) {
      const std::string f = def.order.sortFields()[k].fieldName.in();
      if (f != "RecordID" && f != "ClassID" && !db_->FindField(spec.table, f)) return rc::kNoSuchField;
      spec.order.emplace_back(f, def.order.sortFields()[k].direction != ObjSrv::sdAscending);
    }
  }
  // The matching ids are collected now, through the view of this transaction. This has to happen
  // before the next statement, which moves spec and its filter into the cursor.
  auto ids = SelectRecords(*db_, *t_->changes, spec.table, &*spec.filter);
  // _narrow returns a reference of its own, so the temporary Object_var is there to release the
  // one that MakeCursor returned.
  newCursor = ObjSrv::Cursor::_narrow(
      CORBA::Object_var(MakeCursor(db_, t_, SessionSerial(), std::move(spec), std::move(ids), count)));
  return rc::kOk;
}

CORBA::Long TransactionImpl::CreateChildCursor(CORBA::Long parentId, const char* linkName,
                                               const ObjSrv::ChildCursorDefinition& def, CORBA::ULong& count,
                                               ObjSrv::Cursor_out newCursor) {
  Guard g(ServerLock());
  std::string sort;
  for (CORBA::ULong k = 0; k < def.sortFields.length(); ++k)
    sort += " " + Describe(def.sortFields[k].fieldName.in()) + " " +
            std::to_string(static_cast<int>(def.sortFields[k].direction));
  auto a = TS_ENTER("Transaction", "CreateChildCursor",
                    std::to_string(parentId) + ", " + Describe(linkName) + ", {" + Describe(def.base.fieldNames) +
                        ", " + Describe(def.base.filter.in()) + ", " + Describe(def.base.distinctFields) + ", " +
                        Describe(def.targetTable.in()) + ", sort" + sort + "}");
  newCursor = ObjSrv::Cursor::_nil();
  count = 0;
  if (a.result) return ScriptedLong(*a.result);
  if (const int32_t r = CheckOpen()) return r;
  // The parent is needed for more than the check that it exists: its table decides which index the
  // link name refers to.
  const RecordData* parent = FindRecord(*t_->changes, parentId);
  if (!parent) return rc::kNoSuchRecord;
  const std::string link = linkName;
  std::string target = def.targetTable.in() ? def.targetTable.in() : "";
  std::vector<int32_t> children;
  // The name is tried as a link index of the parent's table first. Only if that fails is it taken
  // as the name of a field in a child table that holds the parent's id.
  const auto idx = db_->FindIndex(parent->table, link);
  if (idx && idx->nnLink) {
    // A table given by the caller takes precedence over the target of the index. If neither names
    // one, the target stays empty and the check after both branches answers kNoSuchTable.
    if (target.empty()) target = idx->target;
    ForEachLink(*t_->changes, [&](const Link& l) {
      // A link holds the index name, the left id and the right id, in that order. The comparison
      // uses idx->name because links are stored under the schema's spelling, which may differ in
      // case from what the caller wrote.
      if (std::get<0>(l) == idx->name && std::get<1>(l) == parentId) children.push_back(std::get<2>(l));
    });
  } else {
    // A foreign-key field of the child table that points at the parent.
    if (target.empty()) {
      // A table without a base ends the search at once, while a derived one is only remembered in
      // case nothing better follows. If a derived table comes first in the schema and its base,
      // with the same field, comes later, the base replaces it.
      for (const auto& t : db_->schema->tables) {
        const FieldDef* f = db_->FindField(t.name, link);
        if (f && (f->type == ObjSrv::vtFkId || f->type == ObjSrv::vtRecId) && t.base.empty()) {
          target = t.name;
          break;
        }
        if (f && (f->type == ObjSrv::vtFkId || f->type == ObjSrv::vtRecId) && target.empty()) target = t.name;
      }
    }
    const FieldDef* f = target.empty() ? nullptr : db_->FindField(target, link);
    // The name is then neither a link index of the parent's table nor a field of the target.
    if (!f) return rc::kNoSuchIndex;
    ForEachRecordOf(*db_, *t_->changes, target, [&](const RecordData& rec) {
      Val v;
      // An unset reference points to no parent, so set is tested before the number is compared.
      if (LookupField(*db_, rec, link, v) && v.set && v.AsNumber() == parentId) children.push_back(rec.id);
    });
  }
  if (target.empty() || !db_->FindTable(target)) return rc::kNoSuchTable;
  CursorSpec spec;
  spec.table = target;
  spec.fields = FromStringSeq(def.base.fieldNames);
  spec.distinct = FromStringSeq(def.base.distinctFields);
  spec.filter = ParseCondition(def.base.filter.in() ? def.base.filter.in() : "");
  if (!spec.filter) return rc::kBadCondition;
  for (CORBA::ULong k = 0; k < def.sortFields.length(); ++k)
    spec.order.emplace_back(def.sortFields[k].fieldName.in(), def.sortFields[k].direction != ObjSrv::sdAscending);
  std::vector<int32_t> ids;
  for (const int32_t id : children) {
    const RecordData* rec = FindRecord(*t_->changes, id);
    // The children come from links or field values, not from a search of the target table. Records
    // that are not in this view are dropped here, as are those of a table that neither is the
    // target nor derives from it.
    if (!rec || !db_->IsA(rec->table, target)) continue;
    // The filter is applied by hand for the same reason: SelectRecords, which does this for
    // CreateCursor, is not used here.
    if (!spec.filter->Matches([&](const std::string& f, Val& v) { return LookupField(*db_, *rec, f, v); })) continue;
    ids.push_back(id);
  }
  // std::unique removes only neighbouring duplicates, so the ids have to be sorted first: 7, 3, 7
  // becomes 3, 7. The cursor thus starts from ascending record ids.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  newCursor = ObjSrv::Cursor::_narrow(
      CORBA::Object_var(MakeCursor(db_, t_, SessionSerial(), std::move(spec), std::move(ids), count)));
  return rc::kOk;
}

void TransactionImpl::DestroyCursor(ObjSrv::Cursor_ptr cursorRef) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "DestroyCursor", DescribeRef(cursorRef));
  if (a.result) return;
  DestroyServantOf(cursorRef);
}

// ---- Objects ----

CORBA::Long TransactionImpl::AddNewObject(const char* tableName, const ObjSrv::StringSeq& fieldNames,
                                          const ObjSrv::ValueSeq& values, CORBA::Boolean flag,
                                          ObjSrv::TObject_out obj) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "AddNewObject",
                    Describe(tableName) + ", " + Describe(fieldNames) + ", " + Describe(values) + ", " +
                        (flag ? "true" : "false"));
  obj = ObjSrv::TObject::_nil();
  if (a.result) return ScriptedLong(*a.result);
  if (const int32_t r = CheckOpen()) return r;
  // Pairs would quietly cut unequal lists to the shorter length, so a mismatch is refused before
  // anything is inserted.
  if (fieldNames.length() != values.length()) return rc::kBadValue;
  int32_t id = 0;
  const int32_t r = InsertRecord(*db_, *t_, tableName, Pairs(fieldNames, values), id);
  // The object is made only after a successful insert; on failure obj stays nil and the status of
  // InsertRecord is passed on.
  if (r != rc::kOk) return r;
  obj = ObjSrv::TObject::_narrow(CORBA::Object_var(MakeTObject(db_, t_, SessionSerial(), id)));
  return rc::kOk;
}

CORBA::Long TransactionImpl::GetTObject(CORBA::Long recordId, ObjSrv::TObject_out obj) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "GetTObject", std::to_string(recordId));
  obj = ObjSrv::TObject::_nil();
  if (a.result) return ScriptedLong(*a.result);
  if (const int32_t r = CheckOpen()) return r;
  // The lookup uses this transaction's view, so a record added here and not yet committed can be
  // fetched, and one deleted here cannot.
  if (!FindRecord(*t_->changes, recordId)) return rc::kNoSuchRecord;
  obj = ObjSrv::TObject::_narrow(CORBA::Object_var(MakeTObject(db_, t_, SessionSerial(), recordId)));
  return rc::kOk;
}

CORBA::Long TransactionImpl::FindTObject(const char* tableName, const char* condition, ObjSrv::TObject_out obj) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "FindTObject", Describe(tableName) + ", " + Describe(condition));
  obj = ObjSrv::TObject::_nil();
  if (a.result) return ScriptedLong(*a.result);
  if (const int32_t r = CheckOpen()) return r;
  if (!db_->FindTable(tableName)) return rc::kNoSuchTable;
  const auto cond = ParseCondition(condition);
  // Refused as an error: a status would leave the caller with "no object", as if none matched.
  if (!cond)
    throw ObjSrv::TCException(
        static_cast<CORBA::Short>(rc::kBadCondition), "The search condition was refused",
        ("it is malformed or nested more than " + std::to_string(kMaxConditionDepth + 1) + " levels deep").c_str());
  const auto ids = SelectRecords(*db_, *t_->changes, tableName, &*cond);
  if (ids.empty()) return rc::kNoSuchRecord;
  // Only the first match is returned, and further matches are not reported. The empty case has to
  // be handled before this, because front() needs an element.
  obj = ObjSrv::TObject::_narrow(CORBA::Object_var(MakeTObject(db_, t_, SessionSerial(), ids.front())));
  return rc::kOk;
}

CORBA::Long TransactionImpl::DeleteAllObjects(const char* tableName, const char* condition, CORBA::ULong& count) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "DeleteAllObjects", Describe(tableName) + ", " + Describe(condition));
  count = 0;
  if (a.result) return ScriptedLong(*a.result);
  if (const int32_t r = CheckOpen()) return r;
  if (!db_->FindTable(tableName)) return rc::kNoSuchTable;
  const auto cond = ParseCondition(condition);
  if (!cond) return rc::kBadCondition;
  // The list of ids is complete before the first deletion, so the loop is not disturbed by the
  // changes it makes. A record that cannot be deleted is passed over and not counted: five matches
  // with one refusal give a count of 4 and still kOk.
  for (const int32_t id : SelectRecords(*db_, *t_->changes, tableName, &*cond))
    if (DeleteRecord(*t_, id) == rc::kOk) ++count;
  return rc::kOk;
}

CORBA::Long TransactionImpl::ReleaseObject(ObjSrv::TObject_ptr obj) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "ReleaseObject", DescribeRef(obj));
  if (a.result) return ScriptedLong(*a.result);
  // This ends the servant behind the reference; the record is not deleted by it.
  DestroyServantOf(obj);
  return rc::kOk;
}

// ---- Links ----

CORBA::Long TransactionImpl::CreateNewLink(CORBA::Long leftId, const char* linkName, CORBA::Long rightId) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "CreateNewLink",
                    std::to_string(leftId) + ", " + Describe(linkName) + ", " + std::to_string(rightId));
  if (a.result) return ScriptedLong(*a.result);
  if (const int32_t r = CheckOpen()) return r;
  // LinkIndexFor also returns nothing for a missing record, so both ends are checked first.
  // Otherwise a wrong id would be reported as a wrong index.
  if (!FindRecord(*t_->changes, leftId) || !FindRecord(*t_->changes, rightId)) return rc::kNoSuchRecord;
  const auto index = LinkIndexFor(*db_, *t_->changes, linkName, leftId, rightId);
  if (!index) return rc::kNoSuchIndex;
  return AddLink(*t_, Link{*index, leftId, rightId}) ? rc::kOk : rc::kLinkExists;
}

CORBA::Long TransactionImpl::CreateNewLinkWithFind(const char* leftTable, const char* leftCondition,
                                                   const char* linkName, const char* rightTable,
                                                   const char* rightCondition, CORBA::Boolean searchIfExists) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "CreateNewLinkWithFind",
                    Describe(leftTable) + ", " + Describe(leftCondition) + ", " + Describe(linkName) + ", " +
                        Describe(rightTable) + ", " + Describe(rightCondition) + ", " +
                        (searchIfExists ? "true" : "false"));
  if (a.result) return ScriptedLong(*a.result);
  // A single pair of conditions is run as a batch of one, so the rules of AddNewLinks hold here
  // too: a condition that matches several records links them all. The number of links added is not
  // passed on to the caller.
  ObjSrv::StringSeq left, right;
  left.length(1);
  left[0] = leftCondition;
  right.length(1);
  right[0] = rightCondition;
  CORBA::ULong extra = 0;
  return DoAddLinks(left, leftTable, linkName, rightTable, right, searchIfExists, extra);
}

CORBA::Long TransactionImpl::DestroyLink(CORBA::Long leftId, const char* linkName, CORBA::Long rightId) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "DestroyLink",
                    std::to_string(leftId) + ", " + Describe(linkName) + ", " + std::to_string(rightId));
  if (a.result) return ScriptedLong(*a.result);
  if (const int32_t r = CheckOpen()) return r;
  // The link must be looked up under the spelling it was stored with. When the left record or its
  // index cannot be found, the name is used as given and the test below decides.
  const Link l{LinkNameFrom(*db_, *t_->changes, linkName, leftId), leftId, rightId};
  if (!HasLink(*t_->changes, l)) return rc::kNoSuchLink;
  PutLink(*t_->changes, l, false);
  return rc::kOk;
}

CORBA::Long TransactionImpl::DestroyAllLinks(ObjSrv::Table_ptr tableRef, const char* linkName) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "DestroyAllLinks", DescribeRef(tableRef) + ", " + Describe(linkName));
  if (a.result) return ScriptedLong(*a.result);
  if (const int32_t r = CheckOpen()) return r;
  std::string table;
  if (!CORBA::is_nil(tableRef)) {
    table = TableNameOf(tableRef);
    // An empty name means "links from any table" further down, which only a nil reference may ask
    // for. A reference that yields no table name is refused, as it would otherwise remove far more
    // links than intended.
    if (table.empty()) return rc::kNoSuchTable;
  }
  // The links are gathered first and removed afterwards, because removing them changes the layer
  // that ForEachLink is walking through.
  std::vector<Link> gone;
  ForEachLink(*t_->changes, [&](const Link& l) {
    if (!EqualNoCase(std::get<0>(l), linkName)) return;
    const RecordData* left = FindRecord(*t_->changes, std::get<1>(l));
    // Links count as belonging to the table when their left record is in it or in a table derived
    // from it.
    if (table.empty() || (left && db_->IsA(left->table, table))) gone.push_back(l);
  });
  for (const auto& l : gone) PutLink(*t_->changes, l, false);
  return rc::kOk;
}

// ---- Batches ----

int32_t TransactionImpl::DoAddObjects(const char* tableName, const ObjSrv::StringSeq& fieldNames,
                                      const ObjSrv::ValueSeqSeq& rows, const ObjSrv::BooleanSeq& updateIfExists,
                                      CORBA::Long& extra) {
  extra = 0;
  if (const int32_t r = CheckOpen()) return r;
  const TableDef* table = db_->FindTable(tableName);
  if (!table) return rc::kNoSuchTable;
  // An update-if-exists row updates the record with the same value in the
  // table's first unique field, when there is one.
  std::string key;
  for (const FieldDef* f : db_->FieldsOf(tableName))
    if (f->unique) {
      key = f->name;
      break;
    }
  for (CORBA::ULong k = 0; k < rows.length(); ++k) {
    // Rows are handled in order and the first failure ends the batch, leaving the rows before it
    // in the transaction. If the third of five rows is refused, extra is 2 and two rows stay until
    // a rollback or commit.
    if (rows[k].length() != fieldNames.length()) return rc::kBadValue;
    const auto values = Pairs(fieldNames, rows[k]);
    // The flag list may be shorter than the rows; a row without a flag is inserted.
    const bool update = k < updateIfExists.length() && updateIfExists[k];
    int32_t existing = 0;
    if (update && !key.empty()) {
      // The search needs a value for the key field in the row itself. If the row has none, or no
      // record carries that value, existing stays 0 and the row is inserted.
      for (const auto& [name, v] : values)
        if (name == key)
          ForEachRecordOf(*db_, *t_->changes, tableName, [&](const RecordData& rec) {
            Val cur;
            if (LookupField(*db_, rec, key, cur) && cur == v) existing = rec.id;
          });
    }
    int32_t r;
    if (existing) {
      r = UpdateRecord(*db_, *t_, existing, values);
    } else {
      int32_t id = 0;
      r = InsertRecord(*db_, *t_, tableName, values, id);
    }
    if (r != rc::kOk) return r;
    ++extra;
  }
  return rc::kOk;
}

CORBA::Long TransactionImpl::AddNewObjects(const char* tableName, const ObjSrv::StringSeq& fieldNames,
                                           const ObjSrv::ValueSeqSeq& rows, const ObjSrv::BooleanSeq& updateIfExists,
                                           CORBA::Long& extra) {
  Guard g(ServerLock());
  const std::string rowsText = DescribeRows(rows);
  auto a = TS_ENTER("Transaction", "AddNewObjects",
                    Describe(tableName) + ", " + Describe(fieldNames) + ", [" + rowsText + "], " +
                        std::to_string(updateIfExists.length()) + " flags");
  // DoAddObjects resets the counter as well, but a scripted answer returns without reaching it.
  extra = 0;
  if (a.result) return ScriptedLong(*a.result);
  return DoAddObjects(tableName, fieldNames, rows, updateIfExists, extra);
}

void TransactionImpl::AddNewObjectsEx(const char* tableName, const ObjSrv::StringSeq& fieldNames,
                                      const ObjSrv::ValueSeqSeq& rows, const ObjSrv::BooleanSeq& updateIfExists,
                                      Notif::Progress_ptr progress) {
  Guard g(ServerLock());
  const std::string rowsText = DescribeRows(rows);
  auto a = TS_ENTER("Transaction", "AddNewObjectsEx",
                    Describe(tableName) + ", " + Describe(fieldNames) + ", [" + rowsText + "], " +
                        std::to_string(updateIfExists.length()) + " flags, " + DescribeRef(progress));
  CORBA::Long extra = 0;
  const int32_t r = a.result ? ScriptedLong(*a.result)
                             : DoAddObjects(tableName, fieldNames, rows, updateIfExists, extra);
  // The method has no return value, so the status and the number of rows done travel in the final
  // report. The batch itself is complete by this point.
  ReportProgress(progress, "Batch", r, extra, a.noReport);
}

int32_t TransactionImpl::DoAddLinks(const ObjSrv::StringSeq& leftConditions, const char* leftTable,
                                    const char* linkName, const char* rightTable,
                                    const ObjSrv::StringSeq& rightConditions, bool searchIfExists,
                                    CORBA::ULong& extra) {
  extra = 0;
  if (const int32_t r = CheckOpen()) return r;
  if (!db_->FindTable(leftTable) || !db_->FindTable(rightTable)) return rc::kNoSuchTable;
  // Conditions are paired by position, so both lists must have the same length.
  if (leftConditions.length() != rightConditions.length()) return rc::kBadValue;
  for (CORBA::ULong k = 0; k < leftConditions.length(); ++k) {
    const auto lc = ParseCondition(leftConditions[k].in());
    const auto rcond = ParseCondition(rightConditions[k].in());
    // Conditions are parsed pair by pair, not all in advance: a malformed one in the third pair
    // leaves the links of the first two in the transaction.
    if (!lc || !rcond) return rc::kBadCondition;
    const auto lefts = SelectRecords(*db_, *t_->changes, leftTable, &*lc);
    const auto rights = SelectRecords(*db_, *t_->changes, rightTable, &*rcond);
    if (lefts.empty() || rights.empty()) return rc::kNoSuchRecord;
    // Each left record is linked to each right one, so two matches on the left and three on the
    // right make six links.
    for (const int32_t l : lefts)
      for (const int32_t r : rights) {
        // The index is determined anew for each pair, since the matches may come from different
        // derived tables and the answer depends on the tables of both records.
        const auto index = LinkIndexFor(*db_, *t_->changes, linkName, l, r);
        if (!index) return rc::kNoSuchIndex;
        if (!AddLink(*t_, Link{*index, l, r})) {
          // With searchIfExists an existing link is accepted but not counted: six pairs of which
          // two are already linked give an extra of 4. Without it the first such link ends the
          // batch, and the links added before it remain.
          if (!searchIfExists) return rc::kLinkExists;
          continue;
        }
        ++extra;
      }
  }
  return rc::kOk;
}

CORBA::Long TransactionImpl::AddNewLinks(const ObjSrv::StringSeq& leftConditions, const char* leftTable,
                                         const char* linkName, const char* rightTable,
                                         const ObjSrv::StringSeq& rightConditions, CORBA::Boolean searchIfExists,
                                         CORBA::ULong& extra) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "AddNewLinks",
                    Describe(leftConditions) + ", " + Describe(leftTable) + ", " + Describe(linkName) + ", " +
                        Describe(rightTable) + ", " + Describe(rightConditions) + ", " +
                        (searchIfExists ? "true" : "false"));
  extra = 0;
  if (a.result) return ScriptedLong(*a.result);
  return DoAddLinks(leftConditions, leftTable, linkName, rightTable, rightConditions, searchIfExists, extra);
}

void TransactionImpl::AddNewLinksEx(const ObjSrv::StringSeq& leftConditions, const char* leftTable,
                                    const char* linkName, const char* rightTable,
                                    const ObjSrv::StringSeq& rightConditions, CORBA::Boolean searchIfExists,
                                    Notif::Progress_ptr progress) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "AddNewLinksEx",
                    Describe(leftConditions) + ", " + Describe(leftTable) + ", " + Describe(linkName) + ", " +
                        Describe(rightTable) + ", " + Describe(rightConditions) + ", " +
                        (searchIfExists ? "true" : "false") + ", " + DescribeRef(progress));
  CORBA::ULong extra = 0;
  const int32_t r = a.result ? ScriptedLong(*a.result)
                             : DoAddLinks(leftConditions, leftTable, linkName, rightTable, rightConditions,
                                          searchIfExists, extra);
  // The count is unsigned here, while a progress report carries a signed number, hence the cast.
  ReportProgress(progress, "Batch", r, static_cast<int32_t>(extra), a.noReport);
}

// ---- Services ----

CORBA::Long TransactionImpl::CreateServiceInstance(const char* serviceName, ObjSrv::Service_out svc) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "CreateServiceInstance", Describe(serviceName));
  svc = ObjSrv::Service::_nil();
  if (a.result) return ScriptedLong(*a.result);
  if (const int32_t r = CheckOpen()) return r;
  const ServiceDef* def = Server().catalog.FindService(serviceName);
  // The definition is dereferenced in the next statement, so an unknown name has to return first;
  // svc is nil by then.
  if (!def) return rc::kNoSuchService;
  svc = ObjSrv::Service::_narrow(CORBA::Object_var(MakeService(db_, t_, SessionSerial(), *def)));
  return rc::kOk;
}

void TransactionImpl::DestroyService(ObjSrv::Service_ptr svc) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Transaction", "DestroyService", DescribeRef(svc));
  if (a.result) return;
  // As with cursors and objects, only the servant is removed; the service definition stays in the
  // catalog, and further instances can be made from it.
  DestroyServantOf(svc);
}

}  // namespace ts
