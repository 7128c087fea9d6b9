// The in-memory object database: schema, records, links, transactions, users.
// Everything here is guarded by the one server lock (ServerLock()).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "Condition.h"
#include "Values.h"

namespace ts {

std::recursive_mutex& ServerLock();
// Names of the schema (tables, fields, indexes) compare without regard to case.
bool EqualNoCase(const std::string& a, const std::string& b);
using Guard = std::lock_guard<std::recursive_mutex>;

// Result codes of the server (0 is success).
namespace rc {
constexpr int32_t kOk = 0;
constexpr int32_t kBadLogin = 1001;
constexpr int32_t kNoSuchDatabase = 1002;
constexpr int32_t kNoSuchTable = 1003;
constexpr int32_t kNoSuchField = 1004;
constexpr int32_t kNoSuchRecord = 1005;
constexpr int32_t kNoSuchIndex = 1006;
constexpr int32_t kBadValue = 1007;
constexpr int32_t kBadCondition = 1008;
constexpr int32_t kNoCurrentRecord = 1010;
constexpr int32_t kEndOfCursor = 1011;
constexpr int32_t kBadPosition = 1012;
constexpr int32_t kTransactionClosed = 1020;
constexpr int32_t kNoSuchTransaction = 1021;
constexpr int32_t kChildTransactionOpen = 1022;
constexpr int32_t kCommitFailed = 1037;
constexpr int32_t kCommitRestart = 1038;
constexpr int32_t kRequiredField = 1201;
constexpr int32_t kUniqueViolation = 1202;
constexpr int32_t kLinkExists = 1203;
constexpr int32_t kNoSuchLink = 1204;
constexpr int32_t kReadOnlyField = 1205;
constexpr int32_t kWriteConflict = 1206;  // a record changed by another commit since the transaction read it
constexpr int32_t kScriptError = 1301;
constexpr int32_t kNoSuchService = 1401;
constexpr int32_t kServiceState = 1402;
constexpr int32_t kBadArguments = 1403;
constexpr int32_t kNoSuchSignal = 1410;
constexpr int32_t kBadFileName = 1501;
constexpr int32_t kRdbmsUnsupported = 1502;
constexpr int32_t kDatabaseExists = 1503;
constexpr int32_t kDatabaseDown = 1504;
constexpr int32_t kDatabaseInUse = 1505;
constexpr int32_t kFileError = 1506;
constexpr int32_t kUnknownNativeType = 1601;
constexpr int32_t kWarnNothingToCommit = 2001;
}  // namespace rc

struct FieldDef {
  std::string name;
  ObjSrv::ValueType type = ObjSrv::vtString;
  bool required = false;
  ObjSrv::AccessMode rootAccess = ObjSrv::amReadWrite;
  ObjSrv::AccessMode versionAccess = ObjSrv::amReadWrite;
  ObjSrv::FieldKind kind = ObjSrv::fkPlain;
  std::string referencedTable;
  std::string secondName;
  int16_t auxNumber = 0;
  int16_t valueListId = -1;
  bool unique = false;  // the field's implied index admits each value once
  std::string text;     // text of the implied index
  Val defaultValue;
};

struct IndexDef {
  std::string name;
  bool unique = false;
  std::vector<std::string> fields;
  bool nnLink = false;
  std::string text;
  std::string target;  // right-hand table of an N:N link
};

struct TableDef {
  int32_t classId = 0;
  std::string name;
  std::string base;
  ObjSrv::ClassVisibility visibility = ObjSrv::cvPublic;
  ObjSrv::AccessMode rootAccess = ObjSrv::amFull;
  ObjSrv::AccessMode versionAccess = ObjSrv::amReadWrite;
  bool flag1 = false, flag2 = false, flag4 = false;
  std::vector<FieldDef> fields;   // own fields
  std::vector<IndexDef> indexes;  // own indexes
};

struct ValueListItem {
  int32_t value = 0;
  std::map<std::string, std::string> texts;  // language code -> text
};

struct Schema {
  std::string id;  // "demo" or "empty"
  std::vector<TableDef> tables;
  std::map<int16_t, std::vector<ValueListItem>> valueLists;
};

// A record's field values by name, kept in one block: a write copies its record.
class FieldValues {
 public:
  using Entry = std::pair<std::string, Val>;
  using const_iterator = std::vector<Entry>::const_iterator;

  FieldValues() = default;
  explicit FieldValues(const std::map<std::string, Val>& values) : entries_(values.begin(), values.end()) {}

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  const_iterator find(const std::string& name) const {
    const auto it = LowerBound(name);
    return it != entries_.end() && it->first == name ? it : entries_.end();
  }
  Val& operator[](const std::string& name) {
    auto it = entries_.begin() + (LowerBound(name) - entries_.cbegin());
    if (it == entries_.end() || it->first != name) it = entries_.insert(it, Entry(name, Val()));
    return it->second;
  }

 private:
  const_iterator LowerBound(const std::string& name) const {
    return std::lower_bound(entries_.begin(), entries_.end(), name,
                            [](const Entry& e, const std::string& n) { return e.first < n; });
  }
  std::vector<Entry> entries_;  // by name
};

struct RecordData {
  int32_t id = 0;
  std::string table;
  FieldValues values;
};

using Link = std::tuple<std::string, int32_t, int32_t>;  // link name, left, right

// A record's state in a layer from `seq` on; no record: deleted. `keys`: the
// unique keys this version is filed under in its layer (see Layer::uniqueKeys);
// `lookupKeys`: its keys in its table's lookup indexes (see Layer::indexEntries).
struct RecordVersion {
  uint64_t seq = 0;
  std::shared_ptr<const RecordData> rec;
  std::vector<std::string> keys;
  std::vector<std::string> lookupKeys;
};

struct LinkVersion {
  uint64_t seq = 0;
  bool present = false;
};

// What a transaction changed over the layer below it, as that layer stood at
// `belowSeq`; with nothing below, the database's committed data. Each change is
// a new version numbered by `seq`, so a layer on top (a reader) keeps seeing the
// versions it started on. The versions that no reader sees any more go: when
// their record changes again, and once the readers that kept them have ended
// (each chain that keeps an older version is filed in `pinnedRecords` or
// `pinnedLinks` under a reader that sees it, and looked at again when that
// reader has ended). Records are shared between layers, never copied by a commit.
//
// Besides `records`, a layer keeps lookups of its chains that come and go with
// them (a chain and the versions of a chain, see Put and Prune): `recordIndex`;
// `tables`, so that reading a table costs what that table holds in each layer of
// a view; and `indexEntries`, so that an equality on the fields of a declared
// index reads only the records that have or had those values.
struct Layer {
  Layer() = default;
  Layer(const Layer&) = delete;  // `recordIndex` and `tables` point into `records`
  Layer& operator=(const Layer&) = delete;
  ~Layer();  // counts itself in the `readersEnded` of the layer below

  std::shared_ptr<Layer> below;
  uint64_t belowSeq = 0;
  uint64_t seq = 0;
  std::map<int32_t, std::vector<RecordVersion>> records;                 // versions oldest first
  std::unordered_map<int32_t, std::vector<RecordVersion>*> recordIndex;  // the chains of `records`, for lookups
  // The chains of `records` by the table of their record, by ID; a chain that
  // only deletes is filed under the table of the record it ends.
  std::unordered_map<std::string, std::map<int32_t, const std::vector<RecordVersion>*>> tables;
  // (lookup key, record ID) for each key of each version of `records` here, by
  // the lookup index's tag (so a find reads the entries of its index alone):
  // every version of every layer is filed, and a key leaves with the last version
  // here that has it, when nobody sees that any more. Ordered, so that the
  // leading fields of an index find their records.
  std::unordered_map<std::string, std::set<std::pair<std::string, int32_t>>> indexEntries;
  std::map<Link, std::vector<LinkVersion>> links;
  // The layers started on this one (its readers); the entries of those that ended
  // go when the layer settles its readers.
  std::vector<std::weak_ptr<const Layer>> above;
  // The chains that keep older versions than their latest, by the point (the
  // `belowSeq`) of a reader that sees such a version.
  std::map<uint64_t, std::set<int32_t>> pinnedRecords;
  std::map<uint64_t, std::set<Link>> pinnedLinks;
  // Readers of this layer that ended, counted by their destructor (on whichever
  // thread lets them go), and the count that the layer last settled.
  std::atomic<uint64_t> readersEnded{0};
  uint64_t readersSettled = 0;
  // The records of this layer by the key of each of their unique indexes (as
  // LookupIndex keys it, so within the declaring table): each record under the
  // keys of its versions here that are filed, and no longer once those versions
  // are gone, as nobody sees them. The bottom layer files every version of a
  // record; another layer files the versions of the records in `keyed`, from the
  // one that made the record or gave it a new key on. So a record that a reader
  // sees under a key is filed under it in the layer of the version it sees or in
  // one below, which keeps that version.
  std::unordered_map<std::string, std::set<int32_t>> uniqueKeys;
  std::set<int32_t> keyed;  // records made or given a new key here, above the bottom layer
};

struct Database;

// A new empty layer over `below` as it stands now.
std::shared_ptr<Layer> LayerOver(const std::shared_ptr<Layer>& below);
// Drops the versions that only readers of the layer which have ended since the
// last time kept (nothing when none ended).
void SettleEndedReaders(Layer& layer);
// The record as the layer's owner sees it (its own latest version over what it
// sees below); null when there is none.
const RecordData* FindRecord(const Layer& top, int32_t id);
bool HasLink(const Layer& top, const Link& link);
// Every record (in ascending ID order) and every link that the layer's owner sees.
void ForEachRecord(const Layer& top, const std::function<void(const RecordData&)>& visit);
void ForEachLink(const Layer& top, const std::function<void(const Link&)>& visit);
// A new version in the layer: the record, or its deletion (null); `newKey`: the
// version makes the record or writes a field of one of its unique indexes.
void PutRecord(const Database& db, Layer& layer, int32_t id, std::shared_ptr<const RecordData> rec, bool newKey);
void PutLink(Layer& layer, const Link& link, bool present);

struct Session;
struct Transaction;

struct SignalInst {
  int32_t id = 0;
  std::string name;
  std::vector<Val> args;
  int32_t interval = 0;
  bool suspended = false;
  bool raised = false;
  bool sendEvent = true;
  std::weak_ptr<Session> session;
  std::shared_ptr<Transaction> versionTrn;
  bool deleted = false;
  // The next evaluation by the signal clock; the check interval is in milliseconds.
  std::chrono::steady_clock::time_point due{};
};

// An index by which equal values are looked up: an own index of a table (not of
// an N:N link) or the implied index of a unique field. Its keys are `tag`, then
// per field its value and '\x1f': as text for a text field, as a number for any
// other, so that the equality of a condition that reads that field the same way
// finds the records it can match. The tag names the declaring table, so the keys
// of an index are shared by that table and its derived tables alone: a unique
// index admits each key once among them.
struct LookupIndex {
  std::string tag;  // the declaring table's and the index's positions in the schema
  std::string name;
  std::vector<std::string> fields;
  std::vector<bool> byText;
  bool unique = false;
};

struct Database {
  std::string name;
  std::string metaVersion = "1.0";
  std::shared_ptr<const Schema> schema;
  std::shared_ptr<Layer> committed = std::make_shared<Layer>();
  bool down = false;
  bool journal = false;
  std::string journalPath;
  mutable std::map<std::string, std::vector<LookupIndex>> uniqueIndexes;  // by table, as met
  mutable std::map<std::string, std::vector<LookupIndex>> lookupIndexes;  // by table, as met
  std::vector<std::weak_ptr<Session>> sessions;
  // Every open transaction; the entries of those that went are dropped as the
  // list grows (AddTransaction).
  std::vector<std::weak_ptr<Transaction>> transactions;
  std::vector<std::shared_ptr<SignalInst>> signals;

  const TableDef* FindTable(const std::string& name) const;
  // Own and inherited fields, base class first.
  std::vector<const FieldDef*> FieldsOf(const std::string& table) const;
  const FieldDef* FindField(const std::string& table, const std::string& field) const;
  // Own and inherited indexes, plus the implied index of every field.
  std::vector<IndexDef> IndexesOf(const std::string& table) const;
  std::optional<IndexDef> FindIndex(const std::string& table, const std::string& name) const;
  // The lookup indexes that the table and its base tables declare.
  const std::vector<LookupIndex>& LookupIndexesOf(const std::string& table) const;
  // The unique ones among those: a record's unique keys are its keys in them.
  const std::vector<LookupIndex>& UniqueIndexesOf(const std::string& table) const;
  bool IsA(const std::string& table, const std::string& base) const;
  void AddTransaction(const std::shared_ptr<Transaction>& trn);
  std::vector<std::string> HierarchicalNames() const;
};

struct ErrorRec {
  int32_t code = 0;
  std::vector<std::string> args;
  bool isError = true;
  std::string text;
};

struct Transaction {
  int32_t serial = 0;
  std::string name;
  uint32_t flags = 0;
  std::string description;
  std::weak_ptr<Session> session;
  std::shared_ptr<Transaction> parent;  // null for a root transaction
  // Its changes since it started or last committed or rolled back, over its
  // parent's (or the database's) data as they stood then.
  std::shared_ptr<Layer> changes;
  std::vector<ErrorRec> errors;
  uint64_t viewRemovals = 0;  // records taken out of the view: deletes and refreshes
  bool open = true;
  // Asynchronous commit.
  bool asyncRunning = false;
  bool asyncFinished = false;
  int16_t asyncPercent = 0;
  std::string asyncMessage;
  int32_t asyncResult = 0;
  std::vector<ErrorRec> asyncErrors;

  bool Changed() const { return !changes->records.empty() || !changes->links.empty(); }
};

struct Subscription {
  std::string table;  // "" for every table
  int32_t mask = 0;   // 1 insert, 2 update, 4 delete
  bool flag = false;
};

struct Session {
  int32_t serial = 0;
  std::shared_ptr<Database> db;
  std::string user;
  std::string host;
  std::string dbVersion;
  std::string languageCode = "en";
  std::shared_ptr<Transaction> root;
  std::vector<Subscription> subscriptions;
  std::vector<std::pair<std::string, int32_t>> operSubscriptions;
  bool open = true;
};

// Server-wide definitions shared by every database.
struct ServiceArg {
  std::string name;
  ObjSrv::ValueType type;
  bool mandatory;
};

struct ServiceDef {
  std::string name;
  bool blocking = true;
  bool hasReturn = true;
  bool internal = false;
  bool canExecute = true;
  bool access1 = true, access2 = false;
  ObjSrv::ValueType returnType = ObjSrv::vtInt;
  std::vector<ServiceArg> args;
};

struct SignalDef {
  std::string name;
  std::vector<std::pair<std::string, ObjSrv::ValueType>> args;
  // Raised when a record of `table` has `field` below (or above) the first argument.
  std::string table;
  std::string field;
  bool below = true;
};

struct User {
  std::string name;
  std::string password;
};

struct Message {
  std::map<std::string, std::string> texts;  // language -> text with %1..%9
};

struct Catalog {
  std::vector<User> users;
  std::vector<ServiceDef> services;
  std::vector<SignalDef> signals;
  std::map<int32_t, Message> messages;
  const ServiceDef* FindService(const std::string& name) const;
  const SignalDef* FindSignal(const std::string& name) const;
  std::string FormatMessage(int32_t code, const std::vector<std::string>& args, const std::string& text,
                            const std::string& lang, bool addCode) const;
};

// ---- Data operations inside a transaction's view ----

// A record put straight into the database's committed data (seed, files).
void AddCommitted(Database& db, RecordData rec);

int32_t NextRecordId();
void KeepRecordIdsAbove(int32_t id);

// Every record of `table` and of its derived tables that the layer's owner sees,
// in ascending ID order; reads those tables only.
void ForEachRecordOf(const Database& db, const Layer& top, const std::string& table,
                     const std::function<void(const RecordData&)>& visit);
// Record IDs of `table` (and its subclasses) that match `cond`, ascending. When
// the condition requires equalities on the leading fields of a lookup index of
// the table, only the records filed under those values are read.
std::vector<int32_t> SelectRecords(const Database& db, const Layer& view, const std::string& table,
                                   const Condition* cond);
bool LookupField(const Database& db, const RecordData& rec, const std::string& field, Val& out);
// Writes values into a record of the transaction; checks types, access and unique indexes.
int32_t UpdateRecord(const Database& db, Transaction& trn, int32_t id,
                     const std::vector<std::pair<std::string, Val>>& values);
int32_t InsertRecord(const Database& db, Transaction& trn, const std::string& table,
                     const std::vector<std::pair<std::string, Val>>& values, int32_t& newId);
// Deletes the record and its links.
int32_t DeleteRecord(Transaction& trn, int32_t id);
// Validation before a commit: the errors of required fields, the records that
// this transaction writes and another commit changed since it read them (first
// committer wins), and the unique keys that it made or changed which the target
// (its parent's data or the database) now gives to another record.
std::vector<ErrorRec> ValidateChanges(const Database& db, const Transaction& trn);
// Applies a transaction's changes to its parent (or the database) and starts a
// fresh view; a deleted record's links go as the target has them then. Gives
// the changes of a commit into the database.
struct ChangeNote {
  std::string table;
  int op;  // 1 insert, 2 update, 4 delete
  int32_t id;
};
std::vector<ChangeNote> ApplyChanges(Database& db, Transaction& trn);
void RefreshView(const Database& db, Transaction& trn);
void DiscardChanges(const Database& db, Transaction& trn);

// The seed: server-wide catalogue and the demo database.
Catalog MakeCatalog();
std::shared_ptr<Database> MakeDemoDatabase(const std::string& name);
std::shared_ptr<Database> MakeEmptyDatabase(const std::string& name);
std::shared_ptr<const Schema> SchemaById(const std::string& id);
// Adds `count` committed orders (five fields each) numbered after the highest
// order number of the database; returns the first new number.
int32_t SeedOrders(Database& db, int32_t count);

// Archive and script files (one text format) inside the data directory.
bool IsSafeFileName(const std::string& name);
int32_t SaveDatabaseFile(const Database& db, const std::string& path);
int32_t LoadDatabaseFile(const std::string& path, const std::string& name, std::shared_ptr<Database>& out);

}  // namespace ts
