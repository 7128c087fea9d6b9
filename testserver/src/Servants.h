// Servants of the ObjSrv interfaces over the in-memory database.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ObjSrv.hh"
#include "Server.h"
#include "Store.h"

namespace ts {

// Scripted results of the control channel, read as the operation's result type.
CORBA::Long ScriptedLong(const std::string& s);
// Matches the exact texts "true", "1" and "yes"; every other text, "True" and "" included, reads
// as false, so a misspelt script gives false and no error.
bool ScriptedBool(const std::string& s);

// A servant that knows its own object id, so that it can take itself away.
struct ActiveObject {
  // Filled through oid.out() when the servant is activated, as DatabaseRef, TransactionRef and
  // CreateSession do; null until then.
  PortableServer::ObjectId_var oid;
  // Deregisters the servant under its stored id, and does nothing if it was never activated. The
  // id is not cleared afterwards, so call this once, as ForgetDatabase does just before it drops
  // the cached reference.
  void Leave() {
    if (oid.operator->() != nullptr) Deactivate(oid.in());
  }
};

// Keeps no state of its own: the methods work on Server() under ServerLock(). Each one takes the
// lock, announces the call through TS_ENTER and returns a scripted result, if there is one, before
// it looks at real data. Out-parameters are set on that early path too, because the C++ mapping
// needs them valid whenever a call returns normally.
class DatabaseManagerImpl : public POA_ObjSrv::DatabaseManager {
 public:
  char* serverVersion() override;
  CORBA::Double serverIdlVersion() override;
  CORBA::Long GetAvailableDatabases(ObjSrv::DatabaseSeq_out databases) override;
  CORBA::Long SearchDatabaseName(const char* name, ObjSrv::Database_out db) override;
  CORBA::Long SaveDatabase(ObjSrv::Database_ptr db, const char* fileName) override;
  CORBA::Long SaveDatabaseAsScript(ObjSrv::Database_ptr db, const char* scriptName) override;
  // The database is named after the file name up to its first dot, so "demo.rkdb" and
  // "demo.old.rkdb" both ask for the name "demo", and the second of them gets kDatabaseExists.
  CORBA::Long LoadDatabase(const char* fileName, ObjSrv::Database_out db) override;
  // Reads the contents from scriptName, takes the database name from fileName and then saves to
  // fileName. The result may be that of the last save; in that case the database is already loaded
  // and db is set, even though the code is not kOk.
  CORBA::Long LoadDatabaseFromScript(const char* fileName, const char* scriptName, ObjSrv::Database_out db) override;
  CORBA::Long CreateEmptyDatabase(const char* name, ObjSrv::Database_out db) override;
  // Closes the sessions and refuses new ones, but the database stays in the server's list and can
  // still be found by name. DestroyDatabase is what takes it out.
  CORBA::Long ShutdownDatabase(ObjSrv::Database_ptr db) override;
  // Refused with kDatabaseInUse while a session is open, so the usual order is ShutdownDatabase
  // first. It works on the in-memory list and the references and touches no saved file.
  CORBA::Long DestroyDatabase(ObjSrv::Database_ptr db) override;
  // Records the flag and the path in the database object; the call itself opens no file.
  CORBA::Long EnableJournal(ObjSrv::Database_ptr db, const char* journalPath) override;
  CORBA::Long DisableJournal(ObjSrv::Database_ptr db, const char* journalPath) override;
  CORBA::Long CreateDatabaseFromRdbms(const char* fileName, const char* journalPath, const char* connectName,
                                      ObjSrv::Database_out db) override;
  CORBA::Long GetAvailableServices(ObjSrv::StringSeq_out names, CORBA::Boolean publicOnly) override;
  char* FormatMessage(const ObjSrv::ErrorMessage& msg, const char* languageCode, CORBA::Boolean addUniqueCode) override;
  // sequenceNo counts from 1. An unknown list or a number out of range gives an empty string, not
  // an error.
  char* GetValueListText(CORBA::Short listId, CORBA::Short sequenceNo, const char* languageCode) override;
  CORBA::Long ConvertMTTypeToAPI(CORBA::Short nativeType, ObjSrv::ValueType& type) override;
};

// Shares ownership of the ts::Database, so the data can outlive its removal from
// Server().databases while the servant exists. A found servant is therefore no proof that the
// database is still served, which is why DatabaseOf also checks the list.
class DatabaseImpl : public POA_ObjSrv::Database, public ActiveObject {
 public:
  explicit DatabaseImpl(std::shared_ptr<ts::Database> db) : db_(std::move(db)) {}
  char* name() override;
  char* metaVersion() override;
  CORBA::Long GetOpenTransactions(ObjSrv::StringSeq_out names, CORBA::Boolean versionsOnly) override;
  // The password arrives enciphered and is deciphered before it is compared. The agent in callback
  // may be nil; the session then simply has no agent set.
  CORBA::Long CreateSession(const char* userName, const char* password, const char* dbVersion,
                            const ObjSrv::CallbackInfo& callback, const char* hostName,
                            ObjSrv::Session_out newSession) override;
  // Accepts a session of this very database only; a reference to a session of another one is
  // refused and that session stays open.
  CORBA::Long DestroySession(ObjSrv::Session_ptr sessionRef) override;
  const std::shared_ptr<ts::Database>& db() const { return db_; }

 private:
  std::shared_ptr<ts::Database> db_;
};

// The one reference of a database, table or transaction (made on first use).
ObjSrv::Database_ptr DatabaseRef(const std::shared_ptr<ts::Database>& db);
// The pointer serves as a lookup key and is not dereferenced. Tables cached for the database go
// together with its own reference.
void ForgetDatabase(const Database* db);
// The same database and name give the same reference for as long as it is cached. The name is not
// checked against the schema here, so the caller has to pass one that exists. The result is a
// duplicate that the caller must release.
ObjSrv::Table_ptr TableRef(const std::shared_ptr<ts::Database>& db, const std::string& table);
// The name of a table served here; "" for nil or a foreign reference.
std::string TableNameOf(ObjSrv::Table_ptr ref);
// The result is a duplicate owned by the caller. The servant is registered under the serial of the
// owning session, or under 0 when that session no longer exists.
ObjSrv::Transaction_ptr TransactionRef(const std::shared_ptr<ts::Database>& db,
                                       const std::shared_ptr<ts::Transaction>& trn);
// Drops the cached reference and nothing more: the servant stays active until it is deactivated
// separately, which CloseSession does for all objects of the session at once.
void ForgetTransaction(const Transaction* trn);
// Closes a session: its transactions, objects, signals and agent go.
void CloseSession(std::shared_ptr<ts::Session> s);

// Made by each successful CreateSession and activated under the session's serial. Its reference
// goes straight to the client and is not cached, unlike those of databases, tables and
// transactions.
class SessionImpl : public POA_ObjSrv::Session, public ActiveObject {
 public:
  explicit SessionImpl(std::shared_ptr<ts::Session> s) : s_(std::move(s)) {}
  ObjSrv::Transaction_ptr rootTransaction() override;
  ObjSrv::Database_ptr parentDatabase() override;
  // An IDL attribute maps to two overloads: the one without arguments reads it, the one with an
  // argument writes it.
  char* languageCode() override;
  void languageCode(const char* v) override;
  CORBA::Long FindTransaction(const char* name, ObjSrv::Transaction_out trn) override;
  CORBA::Long GetConnectedUsers(ObjSrv::UserInfoSeq_out users, CORBA::Boolean includeSelf) override;
  void ReleaseTransaction(ObjSrv::Transaction_ptr trn) override;
  void AssignCallbackInfo(const ObjSrv::CallbackInfo& callback) override;
  CORBA::Long SubscribeToClassNotification(const char* tableName, CORBA::Long mask, CORBA::Boolean flag) override;
  CORBA::Long SubscribeToOperNotification(const char* name, CORBA::Long mask) override;
  CORBA::Long GetTablesInfo(ObjSrv::TableDescriptionSeq_out tables) override;
  CORBA::Long GetTables(ObjSrv::TableSeq_out tables) override;
  CORBA::Long GetTable(const char* name, ObjSrv::Table_out tableRef) override;
  CORBA::Long GetTablesHier(ObjSrv::StringSeq_out names) override;
  char* FormatMessage(const ObjSrv::ErrorMessage& msg, CORBA::Boolean addUniqueCode) override;
  void PostMessage(const char* userName, CORBA::Long messageId, const ObjSrv::ValueSeq& args) override;
  CORBA::Long GetServiceAccess(const char* serviceName, CORBA::Boolean& access1, CORBA::Boolean& access2) override;
  CORBA::Long GetAvailableSignals(ObjSrv::SignalDescriptionSeq_out signals) override;
  CORBA::Long GetInstanciatedSignals(ObjSrv::SignalInstanceSeq_out signals) override;
  CORBA::Long InstanciateSignal(const char* name, const ObjSrv::ValueSeq& args, ObjSrv::Transaction_ptr versionTrn,
                                CORBA::Long interval, ObjSrv::SignalInstance_out instance) override;
  // DestroySession uses this to check which database the session belongs to and then to close it.
  const std::shared_ptr<ts::Session>& session() const { return s_; }

 private:
  std::shared_ptr<ts::Session> s_;
};

// Shares ownership of the transaction, while the database lists its transactions through weak
// pointers. The servant can thus be what keeps a transaction alive, and the entry in the
// database's list expires by itself when the last owner goes.
class TransactionImpl : public POA_ObjSrv::Transaction, public ActiveObject {
 public:
  TransactionImpl(std::shared_ptr<ts::Database> db, std::shared_ptr<ts::Transaction> t)
      : db_(std::move(db)), t_(std::move(t)) {}
  ObjSrv::Session_ptr parentSession() override;
  CORBA::ULong trnflags() override;
  char* name() override;
  CORBA::Long StartTransaction(const char* name, CORBA::ULong flags, ObjSrv::Transaction_out trn) override;
  // As a variable-length out-parameter, errors needs an allocated sequence whenever the call
  // returns normally, also when there is nothing to report.
  CORBA::Long Commit(CORBA::Boolean restartOnErrors, ObjSrv::ErrorMessageSeq_out errors) override;
  CORBA::Long Rollback() override;
  CORBA::Long SetDescription(const char* description) override;
  char* ExecuteScript(const char* script) override;
  void ASYNCCommit(CORBA::Boolean restartOnErrors, CORBA::Short option, Notif::Progress_ptr progress) override;
  CORBA::Short ASYNCGetCurrentProgress(CORBA::String_out message) override;
  CORBA::Boolean ASYNCIsCommitFinished(ObjSrv::ErrorMessageSeq_out errors) override;
  CORBA::Long GetErrors(ObjSrv::ErrorMessageSeq_out errors) override;
  CORBA::Long CreateCursor(ObjSrv::Table_ptr tableRef, const ObjSrv::CursorDefinition& def, CORBA::ULong& count,
                           ObjSrv::Cursor_out newCursor) override;
  CORBA::Long CreateChildCursor(CORBA::Long parentId, const char* linkName, const ObjSrv::ChildCursorDefinition& def,
                                CORBA::ULong& count, ObjSrv::Cursor_out newCursor) override;
  void DestroyCursor(ObjSrv::Cursor_ptr cursorRef) override;
  CORBA::Long AddNewObject(const char* tableName, const ObjSrv::StringSeq& fieldNames, const ObjSrv::ValueSeq& values,
                           CORBA::Boolean flag, ObjSrv::TObject_out obj) override;
  CORBA::Long GetTObject(CORBA::Long recordId, ObjSrv::TObject_out obj) override;
  CORBA::Long FindTObject(const char* tableName, const char* condition, ObjSrv::TObject_out obj) override;
  CORBA::Long DeleteAllObjects(const char* tableName, const char* condition, CORBA::ULong& count) override;
  CORBA::Long ReleaseObject(ObjSrv::TObject_ptr obj) override;
  CORBA::Long CreateNewLink(CORBA::Long leftId, const char* linkName, CORBA::Long rightId) override;
  CORBA::Long CreateNewLinkWithFind(const char* leftTable, const char* leftCondition, const char* linkName,
                                    const char* rightTable, const char* rightCondition,
                                    CORBA::Boolean searchIfExists) override;
  CORBA::Long DestroyLink(CORBA::Long leftId, const char* linkName, CORBA::Long rightId) override;
  CORBA::Long DestroyAllLinks(ObjSrv::Table_ptr tableRef, const char* linkName) override;
  CORBA::Long AddNewObjects(const char* tableName, const ObjSrv::StringSeq& fieldNames, const ObjSrv::ValueSeqSeq& rows,
                            const ObjSrv::BooleanSeq& updateIfExists, CORBA::Long& extra) override;
  void AddNewObjectsEx(const char* tableName, const ObjSrv::StringSeq& fieldNames, const ObjSrv::ValueSeqSeq& rows,
                       const ObjSrv::BooleanSeq& updateIfExists, Notif::Progress_ptr progress) override;
  CORBA::Long AddNewLinks(const ObjSrv::StringSeq& leftConditions, const char* leftTable, const char* linkName,
                          const char* rightTable, const ObjSrv::StringSeq& rightConditions,
                          CORBA::Boolean searchIfExists, CORBA::ULong& extra) override;
  void AddNewLinksEx(const ObjSrv::StringSeq& leftConditions, const char* leftTable, const char* linkName,
                     const char* rightTable, const ObjSrv::StringSeq& rightConditions, CORBA::Boolean searchIfExists,
                     Notif::Progress_ptr progress) override;
  CORBA::Long CreateServiceInstance(const char* serviceName, ObjSrv::Service_out svc) override;
  void DestroyService(ObjSrv::Service_ptr svc) override;

  // Refers to the member itself; copy the shared_ptr to keep the transaction beyond the life of
  // this servant.
  const std::shared_ptr<ts::Transaction>& trn() const { return t_; }

 private:
  int32_t SessionSerial() const;
  int32_t CheckOpen() const;
  int32_t DoCommit(bool restart, std::vector<ErrorRec>& errors);
  // DoCommit, or what the control channel scripted for this commit.
  int32_t PlannedCommit(bool restart, std::vector<ErrorRec>& errors);
  int32_t DoAddObjects(const char* tableName, const ObjSrv::StringSeq& fieldNames, const ObjSrv::ValueSeqSeq& rows,
                       const ObjSrv::BooleanSeq& updateIfExists, CORBA::Long& extra);
  int32_t DoAddLinks(const ObjSrv::StringSeq& leftConditions, const char* leftTable, const char* linkName,
                     const char* rightTable, const ObjSrv::StringSeq& rightConditions, bool searchIfExists,
                     CORBA::ULong& extra);
  std::shared_ptr<ts::Database> db_;
  std::shared_ptr<ts::Transaction> t_;
};

// The progress plan scripted for the next reporting operation (the default one:
// a start, a middle and the final report), without the final report when withheld.
ProgressPlan NextProgressPlan(bool withholdFinal);
// Sends the reports of a finished job to a progress object (nil: none are sent,
// the pace and the end are kept) from the notifier thread, as the plan says.
// onFinal runs under the server lock when the job reaches its end, before the
// final report goes; a plan that dies ends the process there instead.
void SendReports(Notif::Progress_ptr progress, const std::string& what, int32_t result, int32_t extra,
                 const ProgressPlan& plan, std::function<void()> onFinal);
// SendReports with the next plan and nothing run at the end.
void ReportProgress(Notif::Progress_ptr progress, const std::string& what, int32_t result, int32_t extra,
                    bool withholdFinal);

// Sorting and filtering shared by cursors.
struct CursorSpec {
  std::string table;
  std::vector<std::string> fields;
  std::optional<Condition> filter;
  std::vector<std::string> distinct;
  std::vector<std::pair<std::string, bool>> order;  // field, descending
};

// spec and ids are taken by value, so a caller that is done with them can move them in. The
// reference comes back untyped and has to be narrowed to the interface that is handed to the
// client.
CORBA::Object_ptr MakeCursor(const std::shared_ptr<ts::Database>& db, const std::shared_ptr<ts::Transaction>& trn,
                             int32_t sessionSerial, CursorSpec spec, std::vector<int32_t> ids, CORBA::ULong& count);
CORBA::Object_ptr MakeTObject(const std::shared_ptr<ts::Database>& db, const std::shared_ptr<ts::Transaction>& trn,
                              int32_t sessionSerial, int32_t id);
CORBA::Object_ptr MakeService(const std::shared_ptr<ts::Database>& db, const std::shared_ptr<ts::Transaction>& trn,
                              int32_t sessionSerial, const ServiceDef& def);
// An instance can outlive its place in db.signals through such a shared pointer. CloseSession sets
// its deleted flag before dropping it from the list, so that a remaining holder can tell.
CORBA::Object_ptr SignalRef(const std::shared_ptr<ts::Database>& db, const std::shared_ptr<SignalInst>& inst,
                            int32_t sessionSerial);
void DestroyServantOf(CORBA::Object_ptr ref);
// Drops every reference the server keeps, before the ORB goes.
void ForgetAllReferences();
// Signal references are not in the three maps that ForgetAllReferences clears itself, so it calls
// this as well.
void ForgetSignalReferences();

}  // namespace ts
