// DatabaseManager, Database and Table servants; references of long-lived objects.
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "RKSettings.h"
#include "Scrambler.h"
#include "Servants.h"

namespace ts {

// Base 0 lets the prefix choose the radix: "-1" gives -1, "0x10" gives 16 and "010" gives 8. Text
// without a leading number gives 0.
CORBA::Long ScriptedLong(const std::string& s) { return static_cast<CORBA::Long>(std::strtol(s.c_str(), nullptr, 0)); }
bool ScriptedBool(const std::string& s) { return s == "true" || s == "1" || s == "yes"; }

namespace {

// Built on first use and kept for the whole run. The raw pointer is a sound key while the servant
// is active, since the servant shares ownership of the database and its address cannot be reused.
// The callers in this file hold the server lock, which is what guards all three maps.
std::map<const Database*, ObjSrv::Database_var>& DatabaseRefs() {
  static std::map<const Database*, ObjSrv::Database_var> refs;
  return refs;
}
// The database is part of the key because two databases can have tables of the same name, and each
// needs its own servant.
std::map<std::pair<const Database*, std::string>, ObjSrv::Table_var>& TableRefs() {
  static std::map<std::pair<const Database*, std::string>, ObjSrv::Table_var> refs;
  return refs;
}
// An entry must go when its transaction closes. If it stayed after the servant was deactivated and
// the transaction freed, a new transaction at the same address would be given the dead reference.
std::map<const Transaction*, ObjSrv::Transaction_var>& TransactionRefs() {
  static std::map<const Transaction*, ObjSrv::Transaction_var> refs;
  return refs;
}

// Turns a client's reference into a database that is still served. Null covers a reference without
// a DatabaseImpl behind it as well as a database already removed by DestroyDatabase; the callers
// answer both with kNoSuchDatabase.
std::shared_ptr<ts::Database> DatabaseOf(ObjSrv::Database_ptr ref) {
  DatabaseImpl* impl = ServantOf<DatabaseImpl>(ref);
  if (!impl) return nullptr;
  const auto& dbs = Server().databases;
  // Compares shared pointers, so it looks for this very object and not for one of the same name.
  return std::find(dbs.begin(), dbs.end(), impl->db()) != dbs.end() ? impl->db() : nullptr;
}

// The path operator drops the data directory when the file is an absolute path, so callers put
// names through IsSafeFileName before they get here.
std::string PathIn(const std::string& file) { return (std::filesystem::path(Server().dataDir) / file).string(); }

// Cuts at the first dot, not the last: "demo.old.rkdb" gives "demo", "demo" stays as it is, and a
// name that starts with a dot gives an empty string.
std::string Stem(const std::string& file) {
  const size_t dot = file.find('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

// Keeps the name of the table and looks its definition up in the database on the calls that need
// it, so it holds no pointer into the schema. It is not an ActiveObject and does not know its own
// id; ForgetDatabase has to ask the POA for it.
class TableImpl : public POA_ObjSrv::Table {
 public:
  TableImpl(std::shared_ptr<ts::Database> db, std::string table) : db_(std::move(db)), table_(std::move(table)) {}

  char* name() override {
    Guard g(ServerLock());
    // The value of TS_ENTER is dropped here and in inheritedTable, so a scripted result does not
    // replace the answer of these two.
    TS_ENTER("Table", "_get_name", "");
    return CORBA::string_dup(table_.c_str());
  }
  ObjSrv::Table_ptr inheritedTable() override {
    Guard g(ServerLock());
    TS_ENTER("Table", "_get_inheritedTable", "");
    const TableDef* t = db_->FindTable(table_);
    // Nil stands both for a table without a base and for a name the database does not know.
    if (!t || t->base.empty()) return ObjSrv::Table::_nil();
    return TableRef(db_, t->base);
  }
  CORBA::Long classID() override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Table", "_get_classID", "");
    if (a.result) return ScriptedLong(*a.result);
    const TableDef* t = db_->FindTable(table_);
    // -1 tells the client that the database has no such table.
    return t ? t->classId : -1;
  }
  CORBA::Long GetFieldDescriptions(ObjSrv::Session_ptr sessionRef, ObjSrv::FieldDescriptionSeq_out fields) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Table", "GetFieldDescriptions", DescribeRef(sessionRef));
    // Allocated before the scripted return, so the client gets an empty sequence on that path and
    // not a null one.
    fields = new ObjSrv::FieldDescriptionSeq;
    if (a.result) return ScriptedLong(*a.result);
    const auto defs = db_->FieldsOf(table_);
    fields->length(static_cast<CORBA::ULong>(defs.size()));
    for (size_t k = 0; k < defs.size(); ++k) {
      const FieldDef& f = *defs[k];
      ObjSrv::FieldDescription& d = (*fields)[static_cast<CORBA::ULong>(k)];
      // Assigning a const char* to a string member copies the text, so the description does not
      // depend on the FieldDef afterwards.
      d.name = f.name.c_str();
      d.type = f.type;
      d.required = f.required;
      d.rootAccess = f.rootAccess;
      d.versionAccess = f.versionAccess;
      d.auxKind = f.kind;
      d.referencedTable = f.referencedTable.c_str();
      d.secondName = f.secondName.c_str();
      d.auxNumber = f.auxNumber;
      d.valueListId = f.valueListId;
      // The count check comes first because at() throws for an unknown list. An enum field whose
      // list is missing is sent with no items.
      if (f.type == ObjSrv::vtEnum && db_->schema->valueLists.count(f.valueListId)) {
        const auto& items = db_->schema->valueLists.at(f.valueListId);
        d.valueListItems.length(static_cast<CORBA::ULong>(items.size()));
        for (size_t i = 0; i < items.size(); ++i) d.valueListItems[static_cast<CORBA::ULong>(i)] = items[i].value;
      }
      // Every field is given a description of a one-field index that bears the field's own name,
      // whether or not the field is unique.
      d.index.name = f.name.c_str();
      d.index.unique = f.unique;
      d.index.fieldNames.length(1);
      d.index.fieldNames[0] = f.name.c_str();
      d.index.nnLink = false;
      d.index.text = f.text.c_str();
      d.defaultValue = ToWire(f.defaultValue);
    }
    return rc::kOk;
  }
  CORBA::Boolean IsDescendentOf(const char* baseTable) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Table", "IsDescendentOf", Describe(baseTable));
    if (a.result) return ScriptedBool(*a.result);
    return db_->IsA(table_, baseTable);
  }
  CORBA::Boolean IsFieldNameValid(const char* fieldName) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Table", "IsFieldNameValid", Describe(fieldName));
    if (a.result) return ScriptedBool(*a.result);
    const std::string f = fieldName;
    // RecordID and ClassID are accepted for every table without a lookup; other names must be
    // found by FindField.
    return f == "RecordID" || f == "ClassID" || db_->FindField(table_, f) != nullptr;
  }
  CORBA::Long GetIndexFields(const char* indexName, CORBA::Boolean longFormat, ObjSrv::StringSeq_out names) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Table", "GetIndexFields", Describe(indexName) + ", " + (longFormat ? "true" : "false"));
    if (a.result) {
      names = new ObjSrv::StringSeq;
      return ScriptedLong(*a.result);
    }
    const auto idx = db_->FindIndex(table_, indexName);
    if (!idx) {
      names = new ObjSrv::StringSeq;
      return rc::kNoSuchIndex;
    }
    std::vector<std::string> out;
    // The long format puts this table's name in front: field "Name" of table "Part" gives
    // "Part.Name". The prefix is the table that was asked, whatever table declares the field.
    for (const auto& f : idx->fields) out.push_back(longFormat ? table_ + "." + f : f);
    names = ToStringSeq(out);
    return rc::kOk;
  }
  CORBA::Boolean IsIndexUnique(const char* indexName) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Table", "IsIndexUnique", Describe(indexName));
    if (a.result) return ScriptedBool(*a.result);
    const auto idx = db_->FindIndex(table_, indexName);
    // An unknown index gives false, the same answer as for one that is not unique.
    return idx && idx->unique;
  }
  CORBA::ULong GetActualRecordCount() override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Table", "GetActualRecordCount", "");
    // Parsed as unsigned, unlike in ScriptedLong, so that a scripted count above the signed range,
    // such as 3000000000, comes through.
    if (a.result) return static_cast<CORBA::ULong>(std::strtoul(a.result->c_str(), nullptr, 0));
    // Counts in the committed state and not in a transaction's view, so changes that are not yet
    // committed do not show. The whole selection is built just to take its size.
    return static_cast<CORBA::ULong>(SelectRecords(*db_, *db_->committed, table_, nullptr).size());
  }

 private:
  std::shared_ptr<ts::Database> db_;
  std::string table_;
  // Lets TableNameOf read table_ directly. The qualified name works because Servants.h has already
  // declared the function in ts.
  friend std::string ts::TableNameOf(ObjSrv::Table_ptr ref);
};

}  // namespace

std::string TableNameOf(ObjSrv::Table_ptr ref) {
  TableImpl* impl = ServantOf<TableImpl>(ref);
  return impl ? impl->table_ : std::string();
}

// On a miss it creates the servant, activates it and caches the reference; later calls reuse that
// entry. Serial 0 is passed because a database belongs to no session.
ObjSrv::Database_ptr DatabaseRef(const std::shared_ptr<ts::Database>& db) {
  auto& refs = DatabaseRefs();
  auto it = refs.find(db.get());
  if (it == refs.end()) {
    auto* impl = new DatabaseImpl(db);
    CORBA::Object_var obj = Activate(impl, 0, impl->oid.out());
    // _narrow gives a reference of its own, which the _var in the map takes over, while obj
    // releases the first one at the end of the block.
    it = refs.emplace(db.get(), ObjSrv::Database::_narrow(obj)).first;
  }
  // The map keeps its own reference, so the caller gets a duplicate; handing out the stored one
  // would let the caller's release invalidate the cache.
  return ObjSrv::Database::_duplicate(it->second.in());
}

void ForgetDatabase(const Database* db) {
  auto& refs = DatabaseRefs();
  if (auto it = refs.find(db); it != refs.end()) {
    // Must come before the erase, because the servant is found through the stored reference.
    if (auto* impl = ServantOf<DatabaseImpl>(it->second.in())) impl->Leave();
    refs.erase(it);
  }
  auto& tables = TableRefs();
  for (auto it = tables.begin(); it != tables.end();) {
    if (it->first.first == db) {
      // An error for one table is swallowed so that the loop still reaches the others; the entry
      // is dropped either way.
      try {
        PortableServer::ObjectId_var id = Server().poa->reference_to_id(it->second.in());
        Deactivate(id.in());
      } catch (const CORBA::Exception&) {
      }
      // erase() invalidates the iterator and returns the next one, so only the other branch
      // advances.
      it = tables.erase(it);
    } else {
      ++it;
    }
  }
}

ObjSrv::Table_ptr TableRef(const std::shared_ptr<ts::Database>& db, const std::string& table) {
  auto& refs = TableRefs();
  // The cast to a const pointer makes the pair match the key type of the map.
  const auto key = std::make_pair(static_cast<const Database*>(db.get()), table);
  auto it = refs.find(key);
  if (it == refs.end()) {
    // The id is needed only for the activation call and is then discarded.
    PortableServer::ObjectId_var id;
    CORBA::Object_var obj = Activate(new TableImpl(db, table), 0, id.out());
    it = refs.emplace(key, ObjSrv::Table::_narrow(obj)).first;
  }
  return ObjSrv::Table::_duplicate(it->second.in());
}

ObjSrv::Transaction_ptr TransactionRef(const std::shared_ptr<ts::Database>& db,
                                       const std::shared_ptr<ts::Transaction>& trn) {
  auto& refs = TransactionRefs();
  auto it = refs.find(trn.get());
  if (it == refs.end()) {
    auto* impl = new TransactionImpl(db, trn);
    // The transaction knows its session weakly, so the lock can fail. Registering under the
    // session's serial is what lets CloseSession deactivate this servant with the session's other
    // objects.
    auto session = trn->session.lock();
    CORBA::Object_var obj = Activate(impl, session ? session->serial : 0, impl->oid.out());
    it = refs.emplace(trn.get(), ObjSrv::Transaction::_narrow(obj)).first;
  }
  return ObjSrv::Transaction::_duplicate(it->second.in());
}

void ForgetTransaction(const Transaction* trn) { TransactionRefs().erase(trn); }

// Clearing the maps releases the references; no servant is deactivated here.
void ForgetAllReferences() {
  DatabaseRefs().clear();
  TableRefs().clear();
  TransactionRefs().clear();
  ForgetSignalReferences();
  ForgetAllAgents();
}

// Takes the pointer by value on purpose: the caller may pass the member of a SessionImpl that is
// deactivated further down, and this copy keeps the session alive to the last line. The caller
// must hold the server lock.
void CloseSession(std::shared_ptr<ts::Session> s) {
  // The flag is cleared before anything else, so closing a session a second time does nothing and
  // sends no second event.
  if (!s->open) return;
  s->open = false;
  auto& db = *s->db;
  // Closes the session's transactions, the root included. The list is left alone during the loop
  // and cleaned up after it, since erasing here would invalidate the iteration.
  for (auto& w : db.transactions) {
    auto t = w.lock();
    if (t && t->session.lock() == s) {
      t->open = false;
      ForgetTransaction(t.get());
    }
  }
  db.transactions.erase(std::remove_if(db.transactions.begin(), db.transactions.end(),
                                       [](const std::weak_ptr<ts::Transaction>& w) {
                                         auto t = w.lock();
                                         // Also drops entries that had expired or been closed
                                         // before this call.
                                         return !t || !t->open;
                                       }),
                        db.transactions.end());
  // The flag is for holders of the shared instance outside this list; the erase that follows goes
  // by the flag too.
  for (auto& inst : db.signals)
    if (inst->session.lock() == s) inst->deleted = true;
  db.signals.erase(std::remove_if(db.signals.begin(), db.signals.end(), [](const auto& i) { return i->deleted; }),
                   db.signals.end());
  // The session leaves the list before the event is sent, so that SessionsOf returns the others
  // only and the closing session is not told about itself.
  db.sessions.erase(std::remove_if(db.sessions.begin(), db.sessions.end(),
                                   [&](const std::weak_ptr<ts::Session>& w) {
                                     auto o = w.lock();
                                     return !o || o == s;
                                   }),
                    db.sessions.end());
  SendEvent(SessionsOf(db), 103, {s->user, s->host}, 0);
  // From here on the serial is used to clear what is kept per session: first the agent, then the
  // waiting notifications, then the servants.
  ForgetAgent(s->serial);
  Server().notifier.Forget(s->serial);  // what waits for the session goes with it
  DeactivateSessionObjects(s->serial);
  // The session owns its root transaction, which points back only weakly, so there is no cycle and
  // this gives up the session's share.
  s->root.reset();
}

// ---- DatabaseManager ----

char* DatabaseManagerImpl::serverVersion() {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "_get_serverVersion", "");
  // A returned char* is freed by the ORB, so it has to be a string_dup copy and never a literal or
  // a c_str().
  return CORBA::string_dup(a.result ? a.result->c_str() : "RavikAPI11 reference server 11.0");
}

CORBA::Double DatabaseManagerImpl::serverIdlVersion() {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "_get_serverIdlVersion", "");
  if (a.result) return std::strtod(a.result->c_str(), nullptr);
  return Server().control.IdlVersion();
}

CORBA::Long DatabaseManagerImpl::GetAvailableDatabases(ObjSrv::DatabaseSeq_out databases) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "GetAvailableDatabases", "");
  databases = new ObjSrv::DatabaseSeq;
  if (a.result) return ScriptedLong(*a.result);
  const auto& dbs = Server().databases;
  databases->length(static_cast<CORBA::ULong>(dbs.size()));
  // The sequence element takes over the reference that DatabaseRef returns, so nothing is released
  // here. Databases that were shut down are listed as well.
  for (size_t k = 0; k < dbs.size(); ++k) (*databases)[static_cast<CORBA::ULong>(k)] = DatabaseRef(dbs[k]);
  return rc::kOk;
}

CORBA::Long DatabaseManagerImpl::SearchDatabaseName(const char* name, ObjSrv::Database_out db) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "SearchDatabaseName", Describe(name));
  // Set first, so that every failure below hands back a nil reference.
  db = ObjSrv::Database::_nil();
  if (a.result) return ScriptedLong(*a.result);
  auto found = Server().FindDatabase(name);
  if (!found) return rc::kNoSuchDatabase;
  db = DatabaseRef(found);
  return rc::kOk;
}

CORBA::Long DatabaseManagerImpl::SaveDatabase(ObjSrv::Database_ptr dbRef, const char* fileName) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "SaveDatabase", DescribeRef(dbRef) + ", " + Describe(fileName));
  if (a.result) return ScriptedLong(*a.result);
  auto db = DatabaseOf(dbRef);
  if (!db) return rc::kNoSuchDatabase;
  // An empty name falls back to the database's own: "demo" is saved as "demo.rkdb". The fallback
  // goes through the same check as a name from the client.
  const std::string file = fileName[0] ? std::string(fileName) : db->name + ".rkdb";
  if (!IsSafeFileName(file)) return rc::kBadFileName;
  return SaveDatabaseFile(*db, PathIn(file));
}

CORBA::Long DatabaseManagerImpl::SaveDatabaseAsScript(ObjSrv::Database_ptr dbRef, const char* scriptName) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "SaveDatabaseAsScript", DescribeRef(dbRef) + ", " + Describe(scriptName));
  if (a.result) return ScriptedLong(*a.result);
  auto db = DatabaseOf(dbRef);
  if (!db) return rc::kNoSuchDatabase;
  if (!IsSafeFileName(scriptName)) return rc::kBadFileName;
  // Saved by the same function as in SaveDatabase; the difference is that an empty name has no
  // fallback here.
  return SaveDatabaseFile(*db, PathIn(scriptName));
}

namespace {

// Shared by both load calls; they have checked the names and hold the lock. The out-parameter
// refers to the caller's variable, so setting db here reaches the client although it is passed by
// value.
CORBA::Long LoadInto(const std::string& source, const std::string& dbName, ObjSrv::Database_out db) {
  // Tested before the file is read, because databases are looked up by name and two of the same
  // name could not be told apart.
  if (Server().FindDatabase(dbName)) return rc::kDatabaseExists;
  std::shared_ptr<ts::Database> loaded;
  const int32_t r = LoadDatabaseFile(PathIn(source), dbName, loaded);
  // The list is changed only after a successful load, so a failed one leaves the server as it was.
  if (r != rc::kOk) return r;
  Server().databases.push_back(loaded);
  db = DatabaseRef(loaded);
  return rc::kOk;
}

}  // namespace

CORBA::Long DatabaseManagerImpl::LoadDatabase(const char* fileName, ObjSrv::Database_out db) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "LoadDatabase", Describe(fileName));
  db = ObjSrv::Database::_nil();
  if (a.result) return ScriptedLong(*a.result);
  if (!IsSafeFileName(fileName)) return rc::kBadFileName;
  return LoadInto(fileName, Stem(fileName), db);
}

CORBA::Long DatabaseManagerImpl::LoadDatabaseFromScript(const char* fileName, const char* scriptName,
                                                        ObjSrv::Database_out db) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "LoadDatabaseFromScript", Describe(fileName) + ", " + Describe(scriptName));
  db = ObjSrv::Database::_nil();
  if (a.result) return ScriptedLong(*a.result);
  // Both names are checked before anything is loaded, so a bad target name does not leave a loaded
  // database behind.
  if (!IsSafeFileName(fileName) || !IsSafeFileName(scriptName)) return rc::kBadFileName;
  const CORBA::Long r = LoadInto(scriptName, Stem(fileName), db);
  if (r != rc::kOk) return r;
  // LoadInto has just appended the database and the lock is still held, so the last entry is the
  // right one.
  auto loaded = Server().databases.back();
  return SaveDatabaseFile(*loaded, PathIn(fileName));
}

CORBA::Long DatabaseManagerImpl::CreateEmptyDatabase(const char* name, ObjSrv::Database_out db) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "CreateEmptyDatabase", Describe(name));
  db = ObjSrv::Database::_nil();
  if (a.result) return ScriptedLong(*a.result);
  if (!IsSafeFileName(name)) return rc::kBadFileName;
  if (Server().FindDatabase(name)) return rc::kDatabaseExists;
  auto created = MakeEmptyDatabase(name);
  Server().databases.push_back(created);
  db = DatabaseRef(created);
  return rc::kOk;
}

CORBA::Long DatabaseManagerImpl::ShutdownDatabase(ObjSrv::Database_ptr dbRef) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "ShutdownDatabase", DescribeRef(dbRef));
  if (a.result) return ScriptedLong(*a.result);
  auto db = DatabaseOf(dbRef);
  if (!db) return rc::kNoSuchDatabase;
  // SessionsOf yields shared pointers in a list apart from the weak ones in the database, so
  // CloseSession may erase from db.sessions during this loop.
  for (const auto& s : SessionsOf(*db)) CloseSession(s);
  // Makes CreateSession answer kDatabaseDown from now on.
  db->down = true;
  return rc::kOk;
}

CORBA::Long DatabaseManagerImpl::DestroyDatabase(ObjSrv::Database_ptr dbRef) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "DestroyDatabase", DescribeRef(dbRef));
  if (a.result) return ScriptedLong(*a.result);
  auto db = DatabaseOf(dbRef);
  if (!db) return rc::kNoSuchDatabase;
  if (!SessionsOf(*db).empty()) return rc::kDatabaseInUse;
  auto& dbs = Server().databases;
  dbs.erase(std::remove(dbs.begin(), dbs.end(), db), dbs.end());
  // The local db still owns the database here, so it stays alive while its servant and those of
  // its tables are taken away.
  ForgetDatabase(db.get());
  return rc::kOk;
}

CORBA::Long DatabaseManagerImpl::EnableJournal(ObjSrv::Database_ptr dbRef, const char* journalPath) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "EnableJournal", DescribeRef(dbRef) + ", " + Describe(journalPath));
  if (a.result) return ScriptedLong(*a.result);
  auto db = DatabaseOf(dbRef);
  if (!db) return rc::kNoSuchDatabase;
  // An empty path is allowed and skips the check; it is stored as it came.
  if (journalPath[0] && !IsSafeFileName(journalPath)) return rc::kBadFileName;
  db->journal = true;
  db->journalPath = journalPath;
  return rc::kOk;
}

CORBA::Long DatabaseManagerImpl::DisableJournal(ObjSrv::Database_ptr dbRef, const char* journalPath) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "DisableJournal", DescribeRef(dbRef) + ", " + Describe(journalPath));
  if (a.result) return ScriptedLong(*a.result);
  auto db = DatabaseOf(dbRef);
  if (!db) return rc::kNoSuchDatabase;
  if (journalPath[0] && !IsSafeFileName(journalPath)) return rc::kBadFileName;
  // Only the flag changes; the path recorded by EnableJournal stays in place.
  db->journal = false;
  return rc::kOk;
}

CORBA::Long DatabaseManagerImpl::CreateDatabaseFromRdbms(const char* fileName, const char* journalPath,
                                                         const char* connectName, ObjSrv::Database_out db) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "CreateDatabaseFromRdbms",
                    Describe(fileName) + ", " + Describe(journalPath) + ", " + Describe(connectName));
  db = ObjSrv::Database::_nil();
  if (a.result) return ScriptedLong(*a.result);
  // The call is answered but not carried out: without a scripted result it ends here, with db nil.
  return rc::kRdbmsUnsupported;
}

CORBA::Long DatabaseManagerImpl::GetAvailableServices(ObjSrv::StringSeq_out names, CORBA::Boolean publicOnly) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "GetAvailableServices", publicOnly ? "true" : "false");
  if (a.result) {
    names = new ObjSrv::StringSeq;
    return ScriptedLong(*a.result);
  }
  std::vector<std::string> out;
  for (const auto& s : Server().catalog.services)
    if (!publicOnly || !s.internal) out.push_back(s.name);
  names = ToStringSeq(out);
  return rc::kOk;
}

char* DatabaseManagerImpl::FormatMessage(const ObjSrv::ErrorMessage& msg, const char* languageCode,
                                         CORBA::Boolean addUniqueCode) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "FormatMessage",
                    std::to_string(msg.code) + ", " + Describe(msg.arguments) + ", " + std::to_string(msg.isError) +
                        ", " + Describe(msg.text.in()) + ", " + Describe(languageCode) + ", " +
                        (addUniqueCode ? "true" : "false"));
  if (a.result) return CORBA::string_dup(a.result->c_str());
  // A null text is passed on as an empty one.
  const std::string text = Server().catalog.FormatMessage(msg.code, FromStringSeq(msg.arguments),
                                                          msg.text.in() ? msg.text.in() : "", languageCode,
                                                          addUniqueCode);
  return CORBA::string_dup(text.c_str());
}

char* DatabaseManagerImpl::GetValueListText(CORBA::Short listId, CORBA::Short sequenceNo, const char* languageCode) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "GetValueListText",
                    std::to_string(listId) + ", " + std::to_string(sequenceNo) + ", " + Describe(languageCode));
  if (a.result) return CORBA::string_dup(a.result->c_str());
  // Value lists are the same in every database of a schema; the demo schema holds them.
  const auto schema = SchemaById("demo");
  const auto it = schema->valueLists.find(listId);
  // The test for less than 1 comes before the cast, since a negative number would turn into a huge
  // size_t. With a list of three items, 1 to 3 are valid and 0 and 4 give "".
  if (it == schema->valueLists.end() || sequenceNo < 1 || static_cast<size_t>(sequenceNo) > it->second.size())
    return CORBA::string_dup("");
  // Shifts the one-based number to the index: sequenceNo 1 reads item 0.
  const auto& texts = it->second[static_cast<size_t>(sequenceNo - 1)].texts;
  auto t = texts.find(languageCode);
  // A language without a text falls back to English; if that is missing too, the result is empty.
  if (t == texts.end()) t = texts.find("en");
  return CORBA::string_dup(t == texts.end() ? "" : t->second.c_str());
}

CORBA::Long DatabaseManagerImpl::ConvertMTTypeToAPI(CORBA::Short nativeType, ObjSrv::ValueType& type) {
  Guard g(ServerLock());
  auto a = TS_ENTER("DatabaseManager", "ConvertMTTypeToAPI", std::to_string(nativeType));
  type = ObjSrv::vtNoType;  // out-values always go back initialised
  if (a.result) return ScriptedLong(*a.result);
  // Native types are numbered from 1 in the order of the value kinds.
  if (nativeType < 1 || nativeType > 13) return rc::kUnknownNativeType;
  // Shifts to the zero-based enum: 1 becomes value 0 and 13 becomes value 12, the range let
  // through above.
  type = static_cast<ObjSrv::ValueType>(nativeType - 1);
  return rc::kOk;
}

// ---- Database ----

char* DatabaseImpl::name() {
  Guard g(ServerLock());
  auto a = TS_ENTER("Database", "_get_name", "");
  return CORBA::string_dup(a.result ? a.result->c_str() : db_->name.c_str());
}

char* DatabaseImpl::metaVersion() {
  Guard g(ServerLock());
  auto a = TS_ENTER("Database", "_get_metaVersion", "");
  return CORBA::string_dup(a.result ? a.result->c_str() : db_->metaVersion.c_str());
}

CORBA::Long DatabaseImpl::GetOpenTransactions(ObjSrv::StringSeq_out names, CORBA::Boolean versionsOnly) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Database", "GetOpenTransactions", versionsOnly ? "true" : "false");
  if (a.result) {
    names = new ObjSrv::StringSeq;
    return ScriptedLong(*a.result);
  }
  std::vector<std::string> out;
  for (const auto& w : db_->transactions) {
    auto t = w.lock();
    // The list holds weak pointers, so an entry may have expired, or may still be alive but
    // closed.
    if (!t || !t->open) continue;
    // Tests the lowest bit alone: with versionsOnly set, flags 3 pass and flags 2 do not.
    if (versionsOnly && !(t->flags & 1u)) continue;
    out.push_back(t->name);
  }
  names = ToStringSeq(out);
  return rc::kOk;
}

CORBA::Long DatabaseImpl::CreateSession(const char* userName, const char* password, const char* dbVersion,
                                        const ObjSrv::CallbackInfo& callback, const char* hostName,
                                        ObjSrv::Session_out newSession) {
  Guard g(ServerLock());
  // The scrambled password is logged as it came; it is not the clear text.
  auto a = TS_ENTER("Database", "CreateSession",
                    Describe(userName) + ", " + Describe(password) + ", " + Describe(dbVersion) + ", {" +
                        DescribeRef(callback.agent.in()) + ", " + (callback.flag ? "true" : "false") + ", " +
                        std::to_string(callback.ids.length()) + " ids}, " + Describe(hostName));
  newSession = ObjSrv::Session::_nil();
  if (a.result) return ScriptedLong(*a.result);
  if (db_->down) return rc::kDatabaseDown;
  // The result is empty when the text cannot be deciphered; that counts as a bad login below.
  const auto plain = Decipher(password, RK_PASSWORD_KEY);
  const auto& users = Server().catalog.users;
  const auto user = std::find_if(users.begin(), users.end(), [&](const User& u) { return u.name == userName; });
  // The end test must come before user is dereferenced. An undecipherable password, an unknown
  // user and a wrong password give the same code, so the client cannot tell which it was.
  if (!plain || user == users.end() || user->password != *plain) return rc::kBadLogin;

  auto s = std::make_shared<ts::Session>();
  // Sessions and root transactions draw from one counter: with nextSerial at 6 the session gets 7
  // and its root 8.
  s->serial = ++Server().nextSerial;
  s->db = db_;
  s->user = userName;
  s->host = hostName;
  s->dbVersion = dbVersion;
  auto root = std::make_shared<ts::Transaction>();
  root->serial = ++Server().nextSerial;
  // Built with the session's serial and not the root's own, so user "ann" in session 7 gets
  // "root-ann-7". The serial keeps the names apart when one user logs in twice.
  root->name = std::string("root-") + userName + "-" + std::to_string(s->serial);
  root->session = s;
  // The view is prepared before the root is attached to the session and listed in the database.
  RefreshView(*db_, *root);
  // This is the owning pointer; AddTransaction alone would not keep the root alive, as the
  // database's list is weak.
  s->root = root;
  db_->AddTransaction(root);
  // Sent before the new session joins the list, so it goes to the sessions already there and not
  // to the newcomer.
  SendEvent(SessionsOf(*db_), 102, {s->user, s->host}, 0);
  db_->sessions.push_back(s);
  if (!CORBA::is_nil(callback.agent.in())) SetAgent(s->serial, callback.agent.in());

  // The servant now holds the session: db_->sessions has only a weak pointer, so without it the
  // session would be gone when this call returns.
  auto* impl = new SessionImpl(s);
  CORBA::Object_var obj = Activate(impl, s->serial, impl->oid.out());
  newSession = ObjSrv::Session::_narrow(obj);
  return rc::kOk;
}

CORBA::Long DatabaseImpl::DestroySession(ObjSrv::Session_ptr sessionRef) {
  Guard g(ServerLock());
  auto a = TS_ENTER("Database", "DestroySession", DescribeRef(sessionRef));
  if (a.result) return ScriptedLong(*a.result);
  SessionImpl* impl = ServantOf<SessionImpl>(sessionRef);
  // The first test covers a reference with no SessionImpl behind it and must precede the access
  // through impl.
  if (!impl || impl->session()->db != db_) return rc::kNoSuchDatabase;
  CloseSession(impl->session());
  return rc::kOk;
}

}  // namespace ts
