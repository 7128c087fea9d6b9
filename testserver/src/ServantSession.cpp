// Session servant: schema, users, messages, subscriptions, signals.
#include <algorithm>

#include "Servants.h"

namespace ts {

// The answer is nil both for a session that is no longer open and for one that has no root
// transaction. The outcome of TS_ENTER is dropped here, so a scripted result does not change what
// is returned.
ObjSrv::Transaction_ptr SessionImpl::rootTransaction() {
  Guard g(ServerLock());
  TS_ENTER("Session", "_get_rootTransaction", "");
  if (!s_->open || !s_->root) return ObjSrv::Transaction::_nil();
  return TransactionRef(s_->db, s_->root);
}

ObjSrv::Database_ptr SessionImpl::parentDatabase() {
  Guard g(ServerLock());
  TS_ENTER("Session", "_get_parentDatabase", "");
  return DatabaseRef(s_->db);
}

char* SessionImpl::languageCode() {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "_get_languageCode", "");
  // The caller of a CORBA method owns the string it gets back and frees it, so a copy is handed
  // out rather than the session's own buffer.
  return CORBA::string_dup(a.result ? a.result->c_str() : s_->languageCode.c_str());
}

void SessionImpl::languageCode(const char* v) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "_set_languageCode", Describe(v));
  if (!a.result) s_->languageCode = v;
}

CORBA::Long SessionImpl::FindTransaction(const char* name, ObjSrv::Transaction_out trn) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "FindTransaction", Describe(name));
  // The out reference is set before the first return, so that the scripted and the not-found paths
  // both hand back nil.
  trn = ObjSrv::Transaction::_nil();
  if (a.result) return ScriptedLong(*a.result);
  // The database holds its transactions weakly. An entry whose transaction has gone locks to null
  // and is passed over, as is a closed one. Names are compared exactly, and when several open
  // transactions share a name the first in the list wins. The search spans the whole database, so
  // the result may belong to another session.
  for (const auto& w : s_->db->transactions) {
    auto t = w.lock();
    if (t && t->open && t->name == name) {
      trn = TransactionRef(s_->db, t);
      return rc::kOk;
    }
  }
  return rc::kNoSuchTransaction;
}

CORBA::Long SessionImpl::GetConnectedUsers(ObjSrv::UserInfoSeq_out users, CORBA::Boolean includeSelf) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "GetConnectedUsers", includeSelf ? "true" : "false");
  users = new ObjSrv::UserInfoSeq;
  // The sequence is allocated before this return because an out sequence has to be a real object
  // even when the call brings back only a status.
  if (a.result) return ScriptedLong(*a.result);
  CORBA::ULong n = 0;
  for (const auto& s : SessionsOf(*s_->db)) {
    // Sessions are compared by identity, not by user name: a second session of the same user is
    // still listed when includeSelf is false.
    if (s == s_ && !includeSelf) continue;
    // The number of users is not known before the filter has run, so the sequence grows by one for
    // each session kept; n is both the next index and the count so far.
    users->length(n + 1);
    (*users)[n].name = s->user.c_str();
    (*users)[n].detail = s->host.c_str();
    ++n;
  }
  return rc::kOk;
}

void SessionImpl::ReleaseTransaction(ObjSrv::Transaction_ptr trn) {
  Guard g(ServerLock());
  TransactionImpl* impl = ServantOf<TransactionImpl>(trn);
  // The log names a transaction served here, so that tests see which one goes.
  auto a = TS_ENTER("Session", "ReleaseTransaction", impl ? Describe(impl->trn()->name.c_str()) : DescribeRef(trn));
  if (a.result) return;
  // The root transaction lives as long as its session; a transaction of another
  // session (found by name) stays for its owner.
  if (!impl || impl->trn() == s_->root || impl->trn()->session.lock() != s_) return;
  // Reaching this point means that the transaction is served here, belongs to this session and is
  // not its root. The other cases return silently, since the method has no status to report them
  // with.
  ForgetTransaction(impl->trn().get());
  impl->Leave();
}

void SessionImpl::AssignCallbackInfo(const ObjSrv::CallbackInfo& callback) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "AssignCallbackInfo", "{" + DescribeRef(callback.agent.in()) + "}");
  if (a.result) return;
  // A nil agent is how a client withdraws its callback. Agents are kept by session serial, so
  // setting or forgetting one concerns this session alone.
  if (CORBA::is_nil(callback.agent.in()))
    ForgetAgent(s_->serial);
  else
    SetAgent(s_->serial, callback.agent.in());
}

CORBA::Long SessionImpl::SubscribeToClassNotification(const char* tableName, CORBA::Long mask, CORBA::Boolean flag) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "SubscribeToClassNotification",
                    Describe(tableName) + ", " + std::to_string(mask) + ", " + (flag ? "true" : "false"));
  if (a.result) return ScriptedLong(*a.result);
  // An empty table name skips the lookup and is stored as it is, so a subscription can be made
  // without naming a table.
  if (tableName[0] && !s_->db->FindTable(tableName)) return rc::kNoSuchTable;
  auto& subs = s_->subscriptions;
  // The former entry for this table goes first, so a new mask replaces the old one instead of
  // being merged with it: mask 1 followed by mask 4 leaves 4, not 5.
  subs.erase(std::remove_if(subs.begin(), subs.end(), [&](const Subscription& x) { return x.table == tableName; }),
             subs.end());
  // With mask 0 nothing is put back after the removal above, which makes 0 the way to unsubscribe.
  if (mask != 0) subs.push_back(Subscription{tableName, mask, flag != 0});
  return rc::kOk;
}

CORBA::Long SessionImpl::SubscribeToOperNotification(const char* name, CORBA::Long mask) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "SubscribeToOperNotification", Describe(name) + ", " + std::to_string(mask));
  if (a.result) return ScriptedLong(*a.result);
  s_->operSubscriptions.emplace_back(name, mask);
  return rc::kOk;
}

CORBA::Long SessionImpl::GetTablesInfo(ObjSrv::TableDescriptionSeq_out tables) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "GetTablesInfo", "");
  tables = new ObjSrv::TableDescriptionSeq;
  if (a.result) return ScriptedLong(*a.result);
  const auto& defs = s_->db->schema->tables;
  // The length is set once, before any element is touched, because CORBA sequences do not grow on
  // access. They are indexed by ULong, hence the casts from size_t throughout the loops.
  tables->length(static_cast<CORBA::ULong>(defs.size()));
  for (size_t k = 0; k < defs.size(); ++k) {
    const TableDef& t = defs[k];
    ObjSrv::TableDescription& d = (*tables)[static_cast<CORBA::ULong>(k)];
    d.classId = t.classId;
    // Assigning a const char* to a CORBA string member copies the text, so the description stays
    // valid independently of the schema.
    d.name = t.name.c_str();
    d.inheritedTable = t.base.c_str();
    d.visibility = t.visibility;
    d.rootAccess = t.rootAccess;
    d.versionAccess = t.versionAccess;
    // The nested sequence is sized before the references e are taken into it; resizing it later
    // could move its elements and leave such a reference dangling.
    d.indexes.length(static_cast<CORBA::ULong>(t.indexes.size()));
    for (size_t i = 0; i < t.indexes.size(); ++i) {
      const IndexDef& x = t.indexes[i];
      ObjSrv::IndexDescription& e = d.indexes[static_cast<CORBA::ULong>(i)];
      e.name = x.name.c_str();
      e.unique = x.unique;
      e.fieldNames.length(static_cast<CORBA::ULong>(x.fields.size()));
      for (size_t f = 0; f < x.fields.size(); ++f) e.fieldNames[static_cast<CORBA::ULong>(f)] = x.fields[f].c_str();
      e.nnLink = x.nnLink;
      e.text = x.text.c_str();
    }
    d.flag1 = t.flag1;
    d.flag2 = t.flag2;
    d.flag4 = t.flag4;
  }
  return rc::kOk;
}

CORBA::Long SessionImpl::GetTables(ObjSrv::TableSeq_out tables) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "GetTables", "");
  tables = new ObjSrv::TableSeq;
  if (a.result) return ScriptedLong(*a.result);
  const auto& defs = s_->db->schema->tables;
  tables->length(static_cast<CORBA::ULong>(defs.size()));
  for (size_t k = 0; k < defs.size(); ++k) (*tables)[static_cast<CORBA::ULong>(k)] = TableRef(s_->db, defs[k].name);
  return rc::kOk;
}

CORBA::Long SessionImpl::GetTable(const char* name, ObjSrv::Table_out tableRef) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "GetTable", Describe(name));
  tableRef = ObjSrv::Table::_nil();
  if (a.result) return ScriptedLong(*a.result);
  // The name is checked before a reference is made, so an unknown table gives a status and leaves
  // tableRef nil.
  if (!s_->db->FindTable(name)) return rc::kNoSuchTable;
  tableRef = TableRef(s_->db, name);
  return rc::kOk;
}

CORBA::Long SessionImpl::GetTablesHier(ObjSrv::StringSeq_out names) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "GetTablesHier", "");
  if (a.result) {
    // Only the scripted path needs an empty sequence of its own; otherwise ToStringSeq supplies
    // the one that is returned.
    names = new ObjSrv::StringSeq;
    return ScriptedLong(*a.result);
  }
  names = ToStringSeq(s_->db->HierarchicalNames());
  return rc::kOk;
}

char* SessionImpl::FormatMessage(const ObjSrv::ErrorMessage& msg, CORBA::Boolean addUniqueCode) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "FormatMessage",
                    std::to_string(msg.code) + ", " + Describe(msg.arguments) + ", " +
                        (addUniqueCode ? "true" : "false"));
  if (a.result) return CORBA::string_dup(a.result->c_str());
  // The text is produced in the language set on this session, so a change through languageCode
  // affects later calls. A null message text is passed on as an empty string, since std::string
  // may not be built from null.
  const std::string text = Server().catalog.FormatMessage(msg.code, FromStringSeq(msg.arguments),
                                                          msg.text.in() ? msg.text.in() : "", s_->languageCode,
                                                          addUniqueCode);
  return CORBA::string_dup(text.c_str());
}

void SessionImpl::PostMessage(const char* userName, CORBA::Long messageId, const ObjSrv::ValueSeq& args) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "PostMessage",
                    Describe(userName) + ", " + std::to_string(messageId) + ", " + Describe(args));
  if (a.result) return;
  // The receivers get the sender's user name first, then the message id as text, then the
  // arguments. Message 7 from user ann with one argument gives three texts: "ann", "7" and that
  // argument.
  std::vector<std::string> texts = {s_->user, std::to_string(messageId)};
  for (CORBA::ULong k = 0; k < args.length(); ++k) texts.push_back(FromWire(args[k]).AsText());
  std::vector<std::shared_ptr<ts::Session>> to;
  // An empty userName addresses the sessions of this database without regard to user, the sender's
  // own included. A given name reaches each session of that user, and none at all if nobody of
  // that name is connected, which is not reported.
  for (const auto& s : SessionsOf(*s_->db))
    if (userName[0] == '\0' || s->user == userName) to.push_back(s);
  SendEvent(to, 100, texts, messageId);
}

CORBA::Long SessionImpl::GetServiceAccess(const char* serviceName, CORBA::Boolean& access1, CORBA::Boolean& access2) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "GetServiceAccess", Describe(serviceName));
  if (a.result) {
    // Both flags are cleared on the paths that find no service, so a caller that overlooks the
    // status still reads no access.
    access1 = access2 = false;
    return ScriptedLong(*a.result);
  }
  const ServiceDef* def = Server().catalog.FindService(serviceName);
  if (!def) {
    access1 = access2 = false;
    return rc::kNoSuchService;
  }
  access1 = def->access1;
  access2 = def->access2;
  return rc::kOk;
}

CORBA::Long SessionImpl::GetAvailableSignals(ObjSrv::SignalDescriptionSeq_out signals) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "GetAvailableSignals", "");
  signals = new ObjSrv::SignalDescriptionSeq;
  if (a.result) return ScriptedLong(*a.result);
  // Signal definitions come from the server-wide catalog, whereas the instances made from them are
  // kept per database.
  const auto& defs = Server().catalog.signals;
  signals->length(static_cast<CORBA::ULong>(defs.size()));
  for (size_t k = 0; k < defs.size(); ++k) {
    ObjSrv::SignalDescription& d = (*signals)[static_cast<CORBA::ULong>(k)];
    d.name = defs[k].name.c_str();
    d.arguments.length(static_cast<CORBA::ULong>(defs[k].args.size()));
    for (size_t i = 0; i < defs[k].args.size(); ++i) {
      d.arguments[static_cast<CORBA::ULong>(i)].name = defs[k].args[i].first.c_str();
      d.arguments[static_cast<CORBA::ULong>(i)].type = defs[k].args[i].second;
    }
  }
  return rc::kOk;
}

CORBA::Long SessionImpl::GetInstanciatedSignals(ObjSrv::SignalInstanceSeq_out signals) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "GetInstanciatedSignals", "");
  signals = new ObjSrv::SignalInstanceSeq;
  if (a.result) return ScriptedLong(*a.result);
  CORBA::ULong n = 0;
  for (const auto& inst : s_->db->signals) {
    // The list is shared by the sessions of the database, so instances of others are skipped along
    // with deleted ones. An instance whose session has gone locks to null and so never equals s_.
    if (inst->deleted || inst->session.lock() != s_) continue;
    signals->length(n + 1);
    // The narrow below returns a reference of its own, which the sequence element takes over; obj
    // releases the one obtained here.
    CORBA::Object_var obj = SignalRef(s_->db, inst, s_->serial);
    (*signals)[n++] = ObjSrv::SignalInstance::_narrow(obj);
  }
  return rc::kOk;
}

CORBA::Long SessionImpl::InstanciateSignal(const char* name, const ObjSrv::ValueSeq& args,
                                           ObjSrv::Transaction_ptr versionTrn, CORBA::Long interval,
                                           ObjSrv::SignalInstance_out instance) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Session", "InstanciateSignal",
                    Describe(name) + ", " + Describe(args) + ", " + DescribeRef(versionTrn) + ", " +
                        std::to_string(interval));
  instance = ObjSrv::SignalInstance::_nil();
  if (a.result) return ScriptedLong(*a.result);
  const SignalDef* def = Server().catalog.FindSignal(name);
  if (!def) return rc::kNoSuchSignal;
  // The number of arguments must match the definition exactly; this also keeps the index into
  // def->args in the loop below within range.
  if (args.length() != def->args.size()) return rc::kBadArguments;
  auto inst = std::make_shared<SignalInst>();
  // Ids come from the same counter as transaction serials. A number taken here is not given back
  // if an argument is refused below, so gaps are normal.
  inst->id = ++Server().nextSerial;
  inst->name = def->name;
  for (CORBA::ULong k = 0; k < args.length(); ++k) {
    Val v;
    // Each argument is converted to its declared type before the instance joins the database's
    // list. A refused one therefore leaves nothing registered, and the half-filled instance is
    // freed on return.
    if (!CoerceTo(def->args[k].second, FromWire(args[k]), v)) return rc::kBadArguments;
    inst->args.push_back(v);
  }
  inst->interval = interval;
  inst->session = s_;
  // A nil reference, or one that is not a transaction served here, leaves versionTrn unset and
  // does not make the call fail.
  if (TransactionImpl* t = ServantOf<TransactionImpl>(versionTrn)) inst->versionTrn = t->trn();
  s_->db->signals.push_back(inst);
  ScheduleSignal(*inst);
  CORBA::Object_var obj = SignalRef(s_->db, inst, s_->serial);
  instance = ObjSrv::SignalInstance::_narrow(obj);
  // This comes after the instance has been added and scheduled, so that the evaluation can take
  // the new one into account without waiting for the next commit.
  EvaluateSignals(*s_->db);
  return rc::kOk;
}

}  // namespace ts
