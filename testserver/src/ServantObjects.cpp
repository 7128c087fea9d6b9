// Cursor, TObject, Service and SignalInstance servants.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "Servants.h"

namespace ts {
namespace {

// A transaction counts as alive while it is open and its session still exists and is open. The
// session is held weakly, so it is locked into s first; an expired session yields a null s and the
// answer is false.
bool Alive(const std::shared_ptr<ts::Transaction>& t) {
  auto s = t->session.lock();
  return t->open && s && s->open;
}

// Builds the wire form of one record with its values in the order of fields, one slot per
// requested name. A record whose table the database doesn't know gets class id 0.
ObjSrv::Record MakeRecord(const Database& db, const RecordData& rec, const std::vector<std::string>& fields) {
  ObjSrv::Record r;
  r.recordId = rec.id;
  const TableDef* t = db.FindTable(rec.table);
  r.classId = t ? t->classId : 0;
  r.values.length(static_cast<CORBA::ULong>(fields.size()));
  for (size_t k = 0; k < fields.size(); ++k) {
    Val v;
    // A failed lookup still fills its slot, with None. Skipping it would shift later values away
    // from their field names: for fields A, X, B with X unknown, B must stay at index 2.
    if (!LookupField(db, rec, fields[k], v)) v = Val::None();
    r.values[static_cast<CORBA::ULong>(k)] = ToWire(v);
  }
  return r;
}

// A cursor is a list of record ids plus a zero-based position. Field values are not kept here:
// they are looked up in the transaction's changes at the time of the call, so edits made elsewhere
// in the transaction show up. Most calls run in the same order: take the lock, set the out
// parameters, answer with a scripted result if there is one, then Check, then Valid.
class CursorImpl : public POA_ObjSrv::Cursor, public ActiveObject {
 public:
  // The initializers rely on the order in which the fields are declared: t_ must be set before
  // seenRemovals_ reads the counter through it. Arrange runs in the body because it needs db_, t_,
  // spec_ and ids_ together.
  CursorImpl(std::shared_ptr<ts::Database> db, std::shared_ptr<ts::Transaction> t, CursorSpec spec,
             std::vector<int32_t> ids)
      : db_(std::move(db)),
        t_(std::move(t)),
        spec_(std::move(spec)),
        ids_(std::move(ids)),
        seenRemovals_(t_->viewRemovals) {
    Arrange();
  }

  // Lets MakeCursor read the number of records after Arrange has run. It takes no lock itself.
  CORBA::ULong Size() const { return Count(); }

  ObjSrv::Transaction_ptr parentTransaction() override {
    Guard g(ServerLock());
    TS_ENTER("Cursor", "_get_parentTransaction", "");
    // A closed transaction or session gives a nil reference, not an exception or a result code.
    return Alive(t_) ? TransactionRef(db_, t_) : ObjSrv::Transaction::_nil();
  }

  // A fresh cursor stands at position 0, so this delivers the first record without any move before
  // it. An empty cursor has no valid position and answers kNoCurrentRecord.
  CORBA::Long GetCurrentRecord(ObjSrv::Record_out rec, CORBA::Long& position, CORBA::ULong& count) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Cursor", "GetCurrentRecord", "");
    // A variable-length out parameter must not be null when the call returns, so an empty record
    // is allocated before the first early return. The other methods with such parameters do the
    // same.
    rec = new ObjSrv::Record;
    position = pos_;
    count = Count();
    if (a.result) return ScriptedLong(*a.result);
    if (const int32_t r = Check()) return r;
    if (!Valid(pos_)) return rc::kNoCurrentRecord;
    *rec = MakeRecord(*db_, RecordAt(static_cast<size_t>(pos_)), spec_.fields);
    return rc::kOk;
  }

  CORBA::Long GetCurrentRecordID(CORBA::Long& recordId) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Cursor", "GetCurrentRecordID", "");
    recordId = -1;
    if (a.result) return ScriptedLong(*a.result);
    if (const int32_t r = Check()) return r;
    if (!Valid(pos_)) return rc::kNoCurrentRecord;
    recordId = ids_[static_cast<size_t>(pos_)];
    return rc::kOk;
  }

  CORBA::Long GetPreviousRecord(ObjSrv::Record_out rec, CORBA::Long& position, CORBA::ULong& count) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Cursor", "GetPreviousRecord", "");
    return Step(a, -1, rec, position, count);
  }

  CORBA::Long GetNextRecord(ObjSrv::Record_out rec, CORBA::Long& position, CORBA::ULong& count) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Cursor", "GetNextRecord", "");
    return Step(a, +1, rec, position, count);
  }

  // Reads a block of up to n records from position first without moving the cursor. The control
  // object may hold a block plan that changes what is delivered or what is reported about it, so
  // the reported numbers can differ from the rows in the sequence.
  CORBA::Long GetNRecords(CORBA::Long first, CORBA::Long n, ObjSrv::RecordSeq_out records, CORBA::Long& firstPosition,
                          CORBA::Long& lastPosition, CORBA::ULong& delivered) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Cursor", "GetNRecords", std::to_string(first) + ", " + std::to_string(n));
    records = new ObjSrv::RecordSeq;
    firstPosition = first;
    lastPosition = first;
    delivered = 0;
    if (a.result) return ScriptedLong(*a.result);
    if (const int32_t r = Check()) return r;
    if (first < 0 || n < 0) return rc::kBadPosition;
    // The plan is taken after the checks above, so a scripted, closed or badly positioned call
    // leaves it for a later one.
    const auto plan = Server().control.TakeBlockPlan();
    // A shift may point before the start, and the result is held at 0: first 7 with shift -10
    // reads from 0. The end of the list is tested afterwards, so a shift beyond it gives
    // kEndOfCursor.
    if (plan) first = std::max<CORBA::Long>(0, first + static_cast<CORBA::Long>(plan->shift));
    if (static_cast<size_t>(first) >= ids_.size()) return rc::kEndOfCursor;
    // The sum is formed in size_t because two large CORBA::Long values would overflow a signed
    // 32-bit sum. With 10 ids, first 7 and n 5, end is 10, rows is 3 and the last position is 9.
    // With n 0 the call succeeds with no rows.
    const size_t end = std::min(ids_.size(), static_cast<size_t>(first) + static_cast<size_t>(n));
    size_t rows = end - static_cast<size_t>(first);
    // A negative rows value in the plan means no limit. A limit can shorten the block but never
    // lengthen it, so the loop below stays inside ids_.
    if (plan && plan->rows >= 0) rows = std::min(rows, static_cast<size_t>(plan->rows));
    records->length(static_cast<CORBA::ULong>(rows));
    for (size_t k = 0; k < rows; ++k)
      (*records)[static_cast<CORBA::ULong>(k)] = MakeRecord(*db_, RecordAt(static_cast<size_t>(first) + k),
                                                            spec_.fields);
    // A declared count of 0 or more replaces the true one in delivered alone; the length of the
    // sequence stays at rows.
    delivered = plan && plan->declared >= 0 ? static_cast<CORBA::ULong>(plan->declared)
                                            : static_cast<CORBA::ULong>(rows);
    firstPosition = plan && plan->report ? static_cast<CORBA::Long>(*plan->report) : first;
    // Taken from end, before the plan's row limit, so a shortened block still reports the last
    // position of the full range.
    lastPosition = static_cast<CORBA::Long>(end) - 1;
    return rc::kOk;
  }

  CORBA::Long GetRecordCount(CORBA::ULong& count) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Cursor", "GetRecordCount", "");
    count = 0;
    if (a.result) return ScriptedLong(*a.result);
    if (const int32_t r = Check()) return r;
    count = Count();
    return rc::kOk;
  }

  CORBA::Long GetCurrentRecordValues(ObjSrv::ValueSeq_out values) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Cursor", "GetCurrentRecordValues", "");
    values = new ObjSrv::ValueSeq;
    if (a.result) return ScriptedLong(*a.result);
    if (const int32_t r = Check()) return r;
    if (!Valid(pos_)) return rc::kNoCurrentRecord;
    *values = MakeRecord(*db_, RecordAt(static_cast<size_t>(pos_)), spec_.fields).values;
    return rc::kOk;
  }

  // The pairs are all built first and passed on in a single UpdateRecord call. The cursor is not
  // sorted again afterwards, so the record keeps its position even if an ordering field was
  // changed.
  CORBA::Long SetCurrentRecordValues(const ObjSrv::StringSeq& fieldNames, const ObjSrv::ValueSeq& values) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Cursor", "SetCurrentRecordValues", Describe(fieldNames) + ", " + Describe(values));
    if (a.result) return ScriptedLong(*a.result);
    if (const int32_t r = Check()) return r;
    if (!Valid(pos_)) return rc::kNoCurrentRecord;
    if (fieldNames.length() != values.length()) return rc::kBadValue;
    std::vector<std::pair<std::string, Val>> pairs;
    for (CORBA::ULong k = 0; k < values.length(); ++k) pairs.emplace_back(fieldNames[k].in(), FromWire(values[k]));
    return UpdateRecord(*db_, *t_, ids_[static_cast<size_t>(pos_)], pairs);
  }

  // On an empty cursor this answers kEndOfCursor, since position 0 isn't valid there.
  CORBA::Long GoToFirstRecord() override { return Move("GoToFirstRecord", 0, false); }
  CORBA::Long GoToNextRecord() override { return Move("GoToNextRecord", +1, true); }
  CORBA::Long GoToPreviousRecord() override { return Move("GoToPreviousRecord", -1, true); }
  CORBA::Long GoToLastRecord() override {
    // Move takes the same lock again on this thread, so ServerLock has to allow nested locking.
    // The outer guard keeps the reading of the size and the move in one locked stretch.
    Guard g(ServerLock());
    return Move("GoToLastRecord", static_cast<CORBA::Long>(ids_.size()) - 1, false);
  }

  CORBA::Long GoToRecordID(CORBA::Long recordId, CORBA::Long& position) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Cursor", "GoToRecordID", std::to_string(recordId));
    position = pos_;
    if (a.result) return ScriptedLong(*a.result);
    if (const int32_t r = Check()) return r;
    // A linear search by id. An id that isn't in this cursor leaves the position as it was, even
    // if the transaction has such a record.
    const auto it = std::find(ids_.begin(), ids_.end(), recordId);
    if (it == ids_.end()) return rc::kNoSuchRecord;
    pos_ = static_cast<CORBA::Long>(it - ids_.begin());
    position = pos_;
    return rc::kOk;
  }

  CORBA::Long GoToRecordSequence(CORBA::Long position) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Cursor", "GoToRecordSequence", std::to_string(position));
    if (a.result) return ScriptedLong(*a.result);
    if (const int32_t r = Check()) return r;
    // Positions count from 0. With 3 records, -1 gives kBadPosition and 3 gives kEndOfCursor, and
    // the cursor stays where it was in both cases.
    if (!Valid(position)) return position < 0 ? rc::kBadPosition : rc::kEndOfCursor;
    pos_ = position;
    return rc::kOk;
  }

  // Searches from the start of the cursor, not from the current position, so repeating the call
  // finds the same record while the data stays unchanged. If nothing matches, or the condition
  // can't be parsed, the cursor doesn't move and position reports where it stands.
  CORBA::Long GoToFirstMatch(const char* condition, CORBA::Long& position) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Cursor", "GoToFirstMatch", Describe(condition));
    position = pos_;
    if (a.result) return ScriptedLong(*a.result);
    if (const int32_t r = Check()) return r;
    const auto cond = ParseCondition(condition);
    if (!cond) return rc::kBadCondition;
    for (size_t k = 0; k < ids_.size(); ++k) {
      const RecordData& rec = RecordAt(k);
      if (cond->Matches([&](const std::string& f, Val& v) { return LookupField(*db_, rec, f, v); })) {
        pos_ = static_cast<CORBA::Long>(k);
        position = pos_;
        return rc::kOk;
      }
    }
    return rc::kNoSuchRecord;
  }

  // Inserts into the transaction through InsertRecord, then adds the new id to this cursor and
  // makes it the current record. A failure before that point returns with recordId -1 and leaves
  // the list and position alone.
  CORBA::Long InsertNewRecord(const ObjSrv::StringSeq& fieldNames, const ObjSrv::ValueSeq& values,
                              ObjSrv::Table_ptr recordClass, CORBA::Long& recordId, CORBA::Long& position,
                              CORBA::ULong& count) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Cursor", "InsertNewRecord",
                      Describe(fieldNames) + ", " + Describe(values) + ", " + DescribeRef(recordClass));
    recordId = -1;
    position = 0;
    count = 0;
    if (a.result) return ScriptedLong(*a.result);
    if (const int32_t r = Check()) return r;
    if (fieldNames.length() != values.length()) return rc::kBadValue;
    std::string table = spec_.table;
    // A nil class means the cursor's own table. Another table is accepted if IsA relates it to the
    // cursor's table, which keeps unrelated records out of the list.
    if (!CORBA::is_nil(recordClass)) {
      table = TableNameOf(recordClass);
      if (table.empty() || !db_->IsA(table, spec_.table)) return rc::kNoSuchTable;
    }
    std::vector<std::pair<std::string, Val>> pairs;
    for (CORBA::ULong k = 0; k < values.length(); ++k) pairs.emplace_back(fieldNames[k].in(), FromWire(values[k]));
    int32_t id = 0;
    const int32_t r = InsertRecord(*db_, *t_, table, pairs, id);
    if (r != rc::kOk) return r;
    ids_.push_back(id);
    // The new id may belong anywhere in the order, so its position is looked up after sorting.
    // With ids 4 and 9, no ordering fields and a new id 7, the list becomes 4, 7, 9 and the
    // position is 1.
    Arrange();
    pos_ = static_cast<CORBA::Long>(std::find(ids_.begin(), ids_.end(), id) - ids_.begin());
    recordId = id;
    position = pos_;
    count = Count();
    return rc::kOk;
  }

  CORBA::Long DeleteCurrentRecord() override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Cursor", "DeleteCurrentRecord", "");
    if (a.result) return ScriptedLong(*a.result);
    if (const int32_t r = Check()) return r;
    if (!Valid(pos_)) return rc::kNoCurrentRecord;
    const int32_t r = DeleteRecord(*t_, ids_[static_cast<size_t>(pos_)]);
    if (r != rc::kOk) return r;
    // The list shrinks under an unchanged position, so the following record becomes the current
    // one.
    ids_.erase(ids_.begin() + pos_);
    // If the last record was deleted, the position steps back: with 3 records and position 2 it
    // becomes 1. Once the only record is gone it stays at 0, which Valid rejects on an empty list.
    if (pos_ >= static_cast<CORBA::Long>(ids_.size()) && pos_ > 0) --pos_;
    return rc::kOk;
  }

  // Compares places in the cursor, not the numbers themselves: in a cursor holding 9 then 4,
  // comparing 9 with 4 gives cmpBefore. An id missing from the cursor makes the pair cmpUnrelated.
  ObjSrv::IDCompareResult IDCompare(CORBA::Long firstId, CORBA::Long secondId) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Cursor", "IDCompare", std::to_string(firstId) + ", " + std::to_string(secondId));
    if (a.result) {
      const long v = std::strtol(a.result->c_str(), nullptr, 0);
      // The scripted text is free-form, so a number outside the enum's range becomes cmpNone
      // before the cast can produce an invalid enum value.
      return v >= 0 && v <= ObjSrv::cmpUnrelated ? static_cast<ObjSrv::IDCompareResult>(v) : ObjSrv::cmpNone;
    }
    const auto x = std::find(ids_.begin(), ids_.end(), firstId);
    const auto y = std::find(ids_.begin(), ids_.end(), secondId);
    if (x == ids_.end() || y == ids_.end()) return ObjSrv::cmpUnrelated;
    return x < y ? ObjSrv::cmpBefore : x == y ? ObjSrv::cmpSame : ObjSrv::cmpAfter;
  }

 private:
  // Must run before ids_ or pos_ is used to read or move. It refuses a closed transaction and
  // drops ids whose records are gone; the counter comparison saves that scan when nothing has been
  // removed. The list may get shorter here, so a Valid result from before the call no longer
  // holds.
  int32_t Check() {
    if (!Alive(t_)) return rc::kTransactionClosed;
    // Records deleted through other paths of the transaction leave the cursor.
    if (seenRemovals_ != t_->viewRemovals) {
      ids_.erase(std::remove_if(ids_.begin(), ids_.end(), [&](int32_t id) { return !FindRecord(*t_->changes, id); }),
                 ids_.end());
      seenRemovals_ = t_->viewRemovals;
    }
    return rc::kOk;
  }
  // An empty cursor has no valid position, not even 0, which is where pos_ starts.
  bool Valid(CORBA::Long p) const { return p >= 0 && static_cast<size_t>(p) < ids_.size(); }
  // The record at a position; Check keeps the positions to records of the transaction's view.
  const RecordData& RecordAt(size_t k) const {
    // A shared empty record stands in for a missing one, so the method can return a reference in
    // both cases. It is static because the reference outlives the call.
    static const RecordData gone;
    const RecordData* rec = FindRecord(*t_->changes, ids_[k]);
    return rec ? *rec : gone;
  }
  CORBA::ULong Count() const { return static_cast<CORBA::ULong>(ids_.size()); }

  // Shared body of GetNextRecord and GetPreviousRecord: moves by dir and delivers the record it
  // lands on. From position 0 of 3, a step of +1 delivers the second record.
  CORBA::Long Step(const CallAction& a, int dir, ObjSrv::Record_out& rec, CORBA::Long& position, CORBA::ULong& count) {
    rec = new ObjSrv::Record;
    position = pos_;
    count = Count();
    if (a.result) return ScriptedLong(*a.result);
    if (const int32_t r = Check()) return r;
    const CORBA::Long next = pos_ + dir;
    // Stepping past an end leaves pos_ alone, so the record at that end stays current and a step
    // the other way works from there.
    if (!Valid(next)) return dir > 0 ? rc::kEndOfCursor : rc::kBadPosition;
    pos_ = next;
    *rec = MakeRecord(*db_, RecordAt(static_cast<size_t>(pos_)), spec_.fields);
    position = pos_;
    count = Count();
    return rc::kOk;
  }

  // Shared body of the GoTo moves without a search. A relative target is added to pos_; otherwise
  // it is the new position itself.
  CORBA::Long Move(const char* op, CORBA::Long target, bool relative) {
    Guard g(ServerLock());
    auto a = TS_ENTER("Cursor", op, "");
    if (a.result) return ScriptedLong(*a.result);
    if (const int32_t r = Check()) return r;
    const CORBA::Long next = relative ? pos_ + target : target;
    // Stepping back from the first record is kBadPosition. An absolute target of -1 comes from
    // GoToLastRecord on an empty cursor and counts as kEndOfCursor.
    if (!Valid(next)) return next < 0 && relative ? rc::kBadPosition : rc::kEndOfCursor;
    pos_ = next;
    return rc::kOk;
  }

  // Ordering and distinct fields.
  void Arrange() {
    // Returns the value by copy. A missing record or failed lookup leaves v as it was created, so
    // the comparison still has something to work on.
    auto key = [&](int32_t id, const std::string& f) {
      Val v;
      if (const RecordData* rec = FindRecord(*t_->changes, id)) LookupField(*db_, *rec, f, v);
      return v;
    };
    std::stable_sort(ids_.begin(), ids_.end(), [&](int32_t a, int32_t b) {
      for (const auto& [f, desc] : spec_.order) {
        const int c = Compare(key(a, f), key(b, f));
        // The first ordering field that differs decides; later fields matter when the earlier ones
        // are equal. A descending field turns the comparison round.
        if (c != 0) return desc ? c > 0 : c < 0;
      }
      // Equal keys, or no ordering fields at all, fall back to ascending ids, which makes the
      // order the same on every run.
      return a < b;
    });
    if (spec_.distinct.empty()) return;
    std::vector<std::vector<Val>> seen;
    std::vector<int32_t> kept;
    for (const int32_t id : ids_) {
      std::vector<Val> k;
      for (const auto& f : spec_.distinct) k.push_back(key(id, f));
      // Compares the whole tuple of distinct fields. If ids 1, 2, 3 have the values A, B, A, then
      // 1 and 2 are kept and 3 is dropped.
      if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
      seen.push_back(k);
      kept.push_back(id);
    }
    ids_ = std::move(kept);
  }

  std::shared_ptr<ts::Database> db_;
  std::shared_ptr<ts::Transaction> t_;
  CursorSpec spec_;
  // Record ids in cursor order. Ids may linger after their records are removed, until the next
  // Check.
  std::vector<int32_t> ids_;
  CORBA::Long pos_ = 0;
  // Value of the transaction's viewRemovals when ids_ was last in step with it.
  uint64_t seenRemovals_ = 0;
};

// Stands for one record by its id and keeps no copy of its data. Calls that need the record look
// it up again through Find, so the object can outlive the record and then answers with
// kNoSuchRecord, a nil reference or an empty name.
class TObjectImpl : public POA_ObjSrv::TObject, public ActiveObject {
 public:
  TObjectImpl(std::shared_ptr<ts::Database> db, std::shared_ptr<ts::Transaction> t, int32_t id)
      : db_(std::move(db)), t_(std::move(t)), id_(id) {}

  ObjSrv::Table_ptr itsDefinition() override {
    Guard g(ServerLock());
    TS_ENTER("TObject", "_get_itsDefinition", "");
    const RecordData* rec = Find();
    return rec ? TableRef(db_, rec->table) : ObjSrv::Table::_nil();
  }
  char* itsTableName() override {
    Guard g(ServerLock());
    auto a = TS_ENTER("TObject", "_get_itsTableName", "");
    if (a.result) return CORBA::string_dup(a.result->c_str());
    const RecordData* rec = Find();
    return CORBA::string_dup(rec ? rec->table.c_str() : "");
  }
  CORBA::Long GetID(CORBA::Long& id) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("TObject", "GetID", "");
    // The id is filled in even when the call goes on to report kNoSuchRecord.
    id = id_;
    if (a.result) return ScriptedLong(*a.result);
    return Find() ? rc::kOk : rc::kNoSuchRecord;
  }
  CORBA::Long Destroy() override {
    Guard g(ServerLock());
    auto a = TS_ENTER("TObject", "Destroy", "");
    if (a.result) return ScriptedLong(*a.result);
    // Tested here without Find, so a closed transaction gets its own code. The calls that use Find
    // report kNoSuchRecord for that case too.
    if (!Alive(t_)) return rc::kTransactionClosed;
    return DeleteRecord(*t_, id_);
  }
  CORBA::Long GetFieldValue(const char* fieldName, ObjSrv::Value_out val) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("TObject", "GetFieldValue", Describe(fieldName));
    val = new ObjSrv::Value;
    // Puts the union into its default state, so an error return still carries a well-formed value.
    val->_default();
    if (a.result) return ScriptedLong(*a.result);
    const RecordData* rec = Find();
    if (!rec) return rc::kNoSuchRecord;
    Val v;
    if (!LookupField(*db_, *rec, fieldName, v)) return rc::kNoSuchField;
    *val = ToWire(v);
    return rc::kOk;
  }
  CORBA::Long SetFieldValue(const char* fieldName, const ObjSrv::Value& val) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("TObject", "SetFieldValue", Describe(fieldName) + ", " + Describe(val));
    if (a.result) return ScriptedLong(*a.result);
    if (!Find()) return rc::kNoSuchRecord;
    return UpdateRecord(*db_, *t_, id_, {{fieldName, FromWire(val)}});
  }
  CORBA::Long GetNFieldValues(const ObjSrv::StringSeq& fieldNames, ObjSrv::ValueSeq_out values) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("TObject", "GetNFieldValues", Describe(fieldNames));
    values = new ObjSrv::ValueSeq;
    if (a.result) return ScriptedLong(*a.result);
    const RecordData* rec = Find();
    if (!rec) return rc::kNoSuchRecord;
    values->length(fieldNames.length());
    for (CORBA::ULong k = 0; k < fieldNames.length(); ++k) {
      Val v;
      if (!LookupField(*db_, *rec, fieldNames[k].in(), v)) {
        // All or nothing: one unknown field empties the whole sequence. If the second of three
        // names is unknown, the caller gets no values, not one.
        values->length(0);
        return rc::kNoSuchField;
      }
      (*values)[k] = ToWire(v);
    }
    return rc::kOk;
  }
  CORBA::Long SetNFieldValues(const ObjSrv::StringSeq& fieldNames, const ObjSrv::ValueSeq& values) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("TObject", "SetNFieldValues", Describe(fieldNames) + ", " + Describe(values));
    if (a.result) return ScriptedLong(*a.result);
    // The record is looked for before the lengths are compared, so a missing record wins over
    // mismatched sequences.
    if (!Find()) return rc::kNoSuchRecord;
    if (fieldNames.length() != values.length()) return rc::kBadValue;
    std::vector<std::pair<std::string, Val>> pairs;
    for (CORBA::ULong k = 0; k < values.length(); ++k) pairs.emplace_back(fieldNames[k].in(), FromWire(values[k]));
    return UpdateRecord(*db_, *t_, id_, pairs);
  }

 private:
  // Returns null both for a closed transaction and for a record that isn't there. The pointer
  // leads into the transaction's changes, so callers use it under the lock and don't store it.
  const RecordData* Find() {
    if (!Alive(t_)) return nullptr;
    return FindRecord(*t_->changes, id_);
  }
  std::shared_ptr<ts::Database> db_;
  std::shared_ptr<ts::Transaction> t_;
  int32_t id_;
};

// Runs a service as a small state machine: idle, running, then finished or killed, and it can be
// started again unless it is running. There is no worker thread: LongJob moves on when its
// progress is asked for, and TimedJob catches up with the clock in Advance. The other services
// finish inside Start.
class ServiceImpl : public POA_ObjSrv::Service, public ActiveObject {
 public:
  ServiceImpl(std::shared_ptr<ts::Database> db, std::shared_ptr<ts::Transaction> t, ServiceDef def)
      : db_(std::move(db)), t_(std::move(t)), def_(std::move(def)), returnType_(def_.returnType) {}

  char* name() override {
    Guard g(ServerLock());
    TS_ENTER("Service", "_get_name", "");
    return CORBA::string_dup(def_.name.c_str());
  }
  CORBA::Boolean isBlocking() override { return Flag("_get_isBlocking", def_.blocking); }
  CORBA::Boolean hasReturnInfo() override { return Flag("_get_hasReturnInfo", def_.hasReturn); }
  CORBA::Boolean isInternal() override { return Flag("_get_isInternal", def_.internal); }
  CORBA::Boolean canExecute() override { return Flag("_get_canExecute", def_.canExecute); }

  // Describes the arguments in their defined order, which is the order in which Start matches
  // them.
  CORBA::Long GetArgumentsDescription(ObjSrv::ArgumentDescriptionSeq_out args) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Service", "GetArgumentsDescription", "");
    args = new ObjSrv::ArgumentDescriptionSeq;
    if (a.result) return ScriptedLong(*a.result);
    args->length(static_cast<CORBA::ULong>(def_.args.size()));
    for (size_t k = 0; k < def_.args.size(); ++k) {
      (*args)[static_cast<CORBA::ULong>(k)].name = def_.args[k].name.c_str();
      (*args)[static_cast<CORBA::ULong>(k)].type = def_.args[k].type;
      (*args)[static_cast<CORBA::ULong>(k)].mandatory = def_.args[k].mandatory;
    }
    return rc::kOk;
  }
  CORBA::Long GetReturnDescription(ObjSrv::ValueType& type) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Service", "GetReturnDescription", "");
    type = ObjSrv::vtNoType;
    if (a.result) return ScriptedLong(*a.result);
    // A service whose kind of result depends on its arguments knows it once started.
    if (def_.hasReturn && returnType_ == ObjSrv::vtNoType) return rc::kServiceState;
    type = returnType_;
    return rc::kOk;
  }
  // Checks the arguments against the definition, then runs the service chosen by name. Errors
  // return before status_, result_ or returnType_ is set for the new run, so a refused start keeps
  // the outcome of the previous one.
  CORBA::Long Start(const ObjSrv::ArgumentValueSeq& args) override {
    Guard g(ServerLock());
    std::string text = "[";
    for (CORBA::ULong k = 0; k < args.length(); ++k) {
      text += k ? ", " : "";
      // An id list and a plain value are different members of the union, so the discriminator is
      // tested before either is read. An id list of 4 and 7 is written as ids(4 7).
      if (args[k]._d() == ObjSrv::vtIdList) {
        text += "ids(";
        for (CORBA::ULong i = 0; i < args[k].idList().length(); ++i)
          text += (i ? " " : "") + std::to_string(args[k].idList()[i]);
        text += ")";
      } else {
        text += std::to_string(static_cast<int>(args[k]._d())) + "/" + Describe(args[k].value());
      }
    }
    auto a = TS_ENTER("Service", "Start", text + "]");
    if (a.result) return ScriptedLong(*a.result);
    if (!Alive(t_)) return rc::kTransactionClosed;
    // Needed before the state test: a TimedJob whose time is up stays marked as running until
    // Advance sees it, and would refuse a new start.
    Advance();
    if (!def_.canExecute || status_ == ObjSrv::ssRunning) return rc::kServiceState;
    if (args.length() > def_.args.size()) return rc::kBadArguments;
    std::vector<Val> vals;
    std::vector<int32_t> ids;
    // Keeps vals in step with def_.args, one entry per argument, since the branches below read it
    // by index. Omitted optional arguments become None; a missing mandatory one is an error. The
    // named services therefore depend on the number and order of arguments in their definitions.
    for (size_t k = 0; k < def_.args.size(); ++k) {
      const bool given = k < args.length();
      if (!given) {
        if (def_.args[k].mandatory) return rc::kBadArguments;
        vals.push_back(Val::None());
        continue;
      }
      const auto& arg = args[static_cast<CORBA::ULong>(k)];
      if (def_.args[k].type == ObjSrv::vtIdList) {
        if (arg._d() != ObjSrv::vtIdList) return rc::kBadArguments;
        // Ids from list arguments are gathered in ids, while vals gets a None to hold the place.
        // Several list arguments would end up in the same list.
        for (CORBA::ULong i = 0; i < arg.idList().length(); ++i) ids.push_back(arg.idList()[i]);
        vals.push_back(Val::None());
      } else {
        if (arg._d() == ObjSrv::vtIdList) return rc::kBadArguments;
        Val v;
        // The value is converted to the declared type, so the branches can read the matching
        // member. A value that can't be converted fails the start.
        if (!CoerceTo(def_.args[k].type, FromWire(arg.value()), v)) return rc::kBadArguments;
        vals.push_back(v);
      }
    }
    if (def_.name == "RecountStock") {
      // Total stock of the table's records with at least MinStock (and among Ids when given).
      if (!db_->FindTable(vals[0].s)) return rc::kNoSuchTable;
      int32_t total = 0;
      for (const int32_t id : SelectRecords(*db_, *t_->changes, vals[0].s, nullptr)) {
        // An empty id list means no restriction, not an empty selection.
        if (!ids.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
        Val stock;
        const RecordData* rec = FindRecord(*t_->changes, id);
        if (!rec || !LookupField(*db_, *rec, "Stock", stock)) continue;
        // The limit is inclusive and is skipped if it wasn't given. Stocks of 5, 12 and 20 with a
        // limit of 12 add up to 32.
        if (vals[1].set && stock.AsNumber() < vals[1].AsNumber()) continue;
        total += static_cast<int32_t>(stock.AsNumber());
      }
      result_ = Val::Int(ObjSrv::vtInt, total);
      status_ = ObjSrv::ssFinished;
      percent_ = 100;
    } else if (def_.name == "LongJob") {
      // Advances by one step at every progress query.
      steps_ = std::max<int32_t>(1, vals[0].i);
      done_ = 0;
      percent_ = 0;
      status_ = ObjSrv::ssRunning;
      result_ = Val::None();
    } else if (def_.name == "TimedJob") {
      // Runs on the server's clock; the queries see its progress.
      durationMs_ = std::max<int32_t>(1, vals[0].i);
      started_ = std::chrono::steady_clock::now();
      finalText_ = vals[1].set ? vals[1].s : "finished after " + std::to_string(durationMs_) + " ms";
      percent_ = 0;
      status_ = ObjSrv::ssRunning;
      result_ = Val::None();
    } else if (def_.name == "Echo") {
      const int32_t which = vals[0].i;
      // Argument 0 is the selector itself, so it can't be chosen. With 4 defined arguments, 1 to 3
      // are accepted.
      if (which < 1 || static_cast<size_t>(which) >= def_.args.size()) return rc::kBadArguments;
      returnType_ = def_.args[static_cast<size_t>(which)].type;
      result_ = vals[static_cast<size_t>(which)];
      result_.type = returnType_;  // a list answers as a value without a member
      status_ = ObjSrv::ssFinished;
      percent_ = 100;
    } else {
      status_ = ObjSrv::ssFinished;
      percent_ = 100;
    }
    return rc::kOk;
  }
  void Kill() override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Service", "Kill", "");
    if (a.result) return;
    // A timed job that has already run its time ends as finished, not killed. Once killed, Advance
    // leaves it alone and GetReturnValue refuses to answer.
    Advance();
    if (status_ == ObjSrv::ssRunning) status_ = ObjSrv::ssKilled;
  }
  // This query is what drives LongJob: a call while it is running completes one step. With 3
  // steps, successive calls return 33, 66 and 100, and the third finishes the job. A scripted
  // answer returns earlier and uses up no step.
  CORBA::Short GetPercentageCompleted(CORBA::String_out text) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Service", "GetPercentageCompleted", "");
    if (a.result) {
      text = CORBA::string_dup("");
      return static_cast<CORBA::Short>(ScriptedLong(*a.result));
    }
    Advance();
    // Holds once a TimedJob has been started; before that the step text below is used, with 0 of
    // 1.
    if (durationMs_ > 0) {
      text = CORBA::string_dup(
          (std::to_string(std::min<int64_t>(ElapsedMs(), durationMs_)) + " of " + std::to_string(durationMs_) + " ms")
              .c_str());
      return percent_;
    }
    if (status_ == ObjSrv::ssRunning) {
      ++done_;
      percent_ = static_cast<int16_t>(std::min<int32_t>(100, done_ * 100 / steps_));
      // The result is set in the same call that reaches the last step, so a finished status comes
      // with its value.
      if (done_ >= steps_) {
        status_ = ObjSrv::ssFinished;
        result_ = Val::Str("done in " + std::to_string(steps_) + " steps");
      }
    }
    text = CORBA::string_dup(("step " + std::to_string(done_) + " of " + std::to_string(steps_)).c_str());
    return percent_;
  }
  ObjSrv::ServiceStatus GetStatus() override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Service", "GetStatus", "");
    if (a.result) {
      const long v = std::strtol(a.result->c_str(), nullptr, 0);
      // As in IDCompare, a scripted number outside the enum falls back to a valid value, here
      // ssIdle.
      return v >= 0 && v <= ObjSrv::ssKilled ? static_cast<ObjSrv::ServiceStatus>(v) : ObjSrv::ssIdle;
    }
    Advance();
    return status_;
  }
  ObjSrv::LockStatus GetLockStatus(CORBA::String_out text) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Service", "GetLockStatus", "");
    if (a.result) {
      text = CORBA::string_dup("scripted");
      const long v = std::strtol(a.result->c_str(), nullptr, 0);
      return v >= 0 && v <= ObjSrv::lsUnknown ? static_cast<ObjSrv::LockStatus>(v) : ObjSrv::lsNone;
    }
    Advance();
    const bool locked = status_ == ObjSrv::ssRunning;
    // The joined string is a temporary that lives until the end of this statement, long enough for
    // string_dup to copy it.
    text = CORBA::string_dup(locked ? ("locked by " + def_.name).c_str() : "");
    return locked ? ObjSrv::lsLocked : ObjSrv::lsNone;
  }
  CORBA::Long GetReturnValue(ObjSrv::Value_out val) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("Service", "GetReturnValue", "");
    val = new ObjSrv::Value;
    val->_default();
    if (a.result) return ScriptedLong(*a.result);
    Advance();
    // Asking while idle, running or killed is a state error, and so is asking a service defined
    // without a result.
    if (status_ != ObjSrv::ssFinished || !def_.hasReturn) return rc::kServiceState;
    *val = ToWire(result_);
    return rc::kOk;
  }

 private:
  // Shared body of the boolean attributes: the scripted answer if there is one, otherwise the
  // value from the definition.
  CORBA::Boolean Flag(const char* op, bool v) {
    Guard g(ServerLock());
    auto a = TS_ENTER("Service", op, "");
    return a.result ? ScriptedBool(*a.result) : v;
  }
  int64_t ElapsedMs() const {
    // The steady clock isn't affected by changes to the system time, so progress can't jump or run
    // backwards.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
  }
  // A service that runs on the clock: its progress, and its end once its time is up.
  void Advance() {
    // Leaves LongJob alone, whose duration stays 0, and doesn't touch jobs that are finished or
    // killed.
    if (durationMs_ <= 0 || status_ != ObjSrv::ssRunning) return;
    const int64_t elapsed = ElapsedMs();
    if (elapsed >= durationMs_) {
      status_ = ObjSrv::ssFinished;
      percent_ = 100;
      result_ = Val::Str(finalText_);
    } else {
      // Elapsed is below the duration here, so 100 is reserved for a finished job: 500 of 2000 ms
      // gives 25 and 1999 gives 99. The product is computed in 64 bits.
      percent_ = static_cast<int16_t>(elapsed * 100 / durationMs_);
    }
  }
  std::shared_ptr<ts::Database> db_;
  std::shared_ptr<ts::Transaction> t_;
  ServiceDef def_;
  // Starts as the defined type; Echo replaces it with the type of the argument it returns. It must
  // stay declared after def_, from which it is initialized.
  ObjSrv::ValueType returnType_;
  ObjSrv::ServiceStatus status_ = ObjSrv::ssIdle;
  int16_t percent_ = 0;
  // steps_ starts at 1, which is what the progress text shows before a first start.
  int32_t steps_ = 1, done_ = 0;
  int32_t durationMs_ = 0;
  std::chrono::steady_clock::time_point started_{};
  std::string finalText_;
  Val result_;
};

// A remote view of a signal instance that the database also holds. State lives in the shared
// SignalInst, so changes made here reach its other holders, and the deleted flag tells them when
// it is gone even though the object still exists.
class SignalInstanceImpl : public POA_ObjSrv::SignalInstance, public ActiveObject {
 public:
  SignalInstanceImpl(std::shared_ptr<ts::Database> db, std::shared_ptr<SignalInst> inst)
      : db_(std::move(db)), inst_(std::move(inst)) {}

  CORBA::Long instanceId() override {
    Guard g(ServerLock());
    auto a = TS_ENTER("SignalInstance", "_get_instanceId", "");
    return a.result ? ScriptedLong(*a.result) : inst_->id;
  }
  char* signalName() override {
    Guard g(ServerLock());
    auto a = TS_ENTER("SignalInstance", "_get_signalName", "");
    return CORBA::string_dup(a.result ? a.result->c_str() : inst_->name.c_str());
  }
  CORBA::Long timeInterval() override {
    Guard g(ServerLock());
    auto a = TS_ENTER("SignalInstance", "_get_timeInterval", "");
    return a.result ? ScriptedLong(*a.result) : inst_->interval;
  }
  void timeInterval(CORBA::Long v) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("SignalInstance", "_set_timeInterval", std::to_string(v));
    if (a.result) return;
    inst_->interval = v;
    // Runs after the assignment so that scheduling sees the new interval. A scripted call returns
    // before both and changes nothing.
    ScheduleSignal(*inst_);
  }
  ObjSrv::Transaction_ptr versionTrn() override {
    Guard g(ServerLock());
    TS_ENTER("SignalInstance", "_get_versionTrn", "");
    // An instance may have no version transaction, so the null test must come before Alive, which
    // dereferences its argument.
    if (!inst_->versionTrn || !Alive(inst_->versionTrn)) return ObjSrv::Transaction::_nil();
    return TransactionRef(db_, inst_->versionTrn);
  }
  CORBA::Boolean bSendUserEventOnRaise() override {
    Guard g(ServerLock());
    auto a = TS_ENTER("SignalInstance", "_get_bSendUserEventOnRaise", "");
    return a.result ? ScriptedBool(*a.result) : inst_->sendEvent;
  }
  void bSendUserEventOnRaise(CORBA::Boolean v) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("SignalInstance", "_set_bSendUserEventOnRaise", v ? "true" : "false");
    if (!a.result) inst_->sendEvent = v;
  }
  CORBA::Long GetStartupArguments(ObjSrv::ValueSeq_out args) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("SignalInstance", "GetStartupArguments", "");
    args = new ObjSrv::ValueSeq;
    if (a.result) return ScriptedLong(*a.result);
    if (inst_->deleted) return rc::kNoSuchSignal;
    args->length(static_cast<CORBA::ULong>(inst_->args.size()));
    for (size_t k = 0; k < inst_->args.size(); ++k) (*args)[static_cast<CORBA::ULong>(k)] = ToWire(inst_->args[k]);
    return rc::kOk;
  }
  CORBA::Long ChangeArguments(const ObjSrv::ValueSeq& args) override {
    Guard g(ServerLock());
    auto a = TS_ENTER("SignalInstance", "ChangeArguments", Describe(args));
    if (a.result) return ScriptedLong(*a.result);
    if (inst_->deleted) return rc::kNoSuchSignal;
    // The definition is looked up by name at each change, and its argument list decides how many
    // values are needed and of which types.
    const SignalDef* def = Server().catalog.FindSignal(inst_->name);
    if (!def || args.length() != def->args.size()) return rc::kBadArguments;
    std::vector<Val> vals;
    for (CORBA::ULong k = 0; k < args.length(); ++k) {
      Val v;
      if (!CoerceTo(def->args[k].second, FromWire(args[k]), v)) return rc::kBadArguments;
      vals.push_back(v);
    }
    // Stored after all values have been converted, so one bad argument leaves the old set
    // complete.
    inst_->args = vals;
    return rc::kOk;
  }
  void EvaluateNow() override {
    Guard g(ServerLock());
    auto a = TS_ENTER("SignalInstance", "EvaluateNow", "");
    if (a.result || inst_->deleted) return;
    // A fresh evaluation reports a raised signal again.
    inst_->raised = false;
    // Receives the whole database, so the evaluation isn't limited to this instance.
    EvaluateSignals(*db_);
  }
  CORBA::Long Suspend() override { return SetSuspended("Suspend", true); }
  CORBA::Long Resume() override { return SetSuspended("Resume", false); }
  CORBA::Boolean IsSuspended() override {
    Guard g(ServerLock());
    auto a = TS_ENTER("SignalInstance", "IsSuspended", "");
    return a.result ? ScriptedBool(*a.result) : inst_->suspended;
  }
  CORBA::Boolean IsRaised() override {
    Guard g(ServerLock());
    auto a = TS_ENTER("SignalInstance", "IsRaised", "");
    // The conditional binds more loosely than the and, so the deleted test belongs to the real
    // answer alone, and a scripted one is returned as it is.
    return a.result ? ScriptedBool(*a.result) : inst_->raised && !inst_->deleted;
  }
  CORBA::Long Delete() override {
    Guard g(ServerLock());
    auto a = TS_ENTER("SignalInstance", "Delete", "");
    if (a.result) return ScriptedLong(*a.result);
    if (inst_->deleted) return rc::kNoSuchSignal;
    // Set before the instance leaves the list, because others may still hold the shared pointer
    // and learn of the deletion from this flag. A second Delete finds it and returns
    // kNoSuchSignal.
    inst_->deleted = true;
    auto& list = db_->signals;
    list.erase(std::remove(list.begin(), list.end(), inst_), list.end());
    // Comes last: no member is used after the servant has left.
    Leave();
    return rc::kOk;
  }

  const std::shared_ptr<SignalInst>& inst() const { return inst_; }

 private:
  CORBA::Long SetSuspended(const char* op, bool v) {
    Guard g(ServerLock());
    auto a = TS_ENTER("SignalInstance", op, "");
    if (a.result) return ScriptedLong(*a.result);
    if (inst_->deleted) return rc::kNoSuchSignal;
    inst_->suspended = v;
    // Resuming schedules the signal anew; suspending just sets the flag.
    if (!v) ScheduleSignal(*inst_);
    return rc::kOk;
  }
  std::shared_ptr<ts::Database> db_;
  std::shared_ptr<SignalInst> inst_;
};

// One reference per signal instance, keyed by address. The map holds no ownership of the instance;
// the servant behind the reference keeps it alive through its shared pointer.
std::map<const SignalInst*, ObjSrv::SignalInstance_var>& SignalRefs() {
  static std::map<const SignalInst*, ObjSrv::SignalInstance_var> refs;
  return refs;
}

}  // namespace

// Creates a cursor over ids that have already been selected. The count is read after the
// constructor has removed duplicates, so it can be lower than the number of ids passed in.
CORBA::Object_ptr MakeCursor(const std::shared_ptr<ts::Database>& db, const std::shared_ptr<ts::Transaction>& trn,
                             int32_t sessionSerial, CursorSpec spec, std::vector<int32_t> ids, CORBA::ULong& count) {
  auto* impl = new CursorImpl(db, trn, std::move(spec), std::move(ids));
  count = impl->Size();
  return Activate(impl, sessionSerial, impl->oid.out());
}

// Doesn't test whether the record exists; a wrong id shows up as kNoSuchRecord when the object is
// used.
CORBA::Object_ptr MakeTObject(const std::shared_ptr<ts::Database>& db, const std::shared_ptr<ts::Transaction>& trn,
                              int32_t sessionSerial, int32_t id) {
  auto* impl = new TObjectImpl(db, trn, id);
  return Activate(impl, sessionSerial, impl->oid.out());
}

// The servant gets its own copy of the definition and its own run state, so two objects for the
// same service run independently.
CORBA::Object_ptr MakeService(const std::shared_ptr<ts::Database>& db, const std::shared_ptr<ts::Transaction>& trn,
                              int32_t sessionSerial, const ServiceDef& def) {
  auto* impl = new ServiceImpl(db, trn, def);
  return Activate(impl, sessionSerial, impl->oid.out());
}

// Returns the existing reference for an instance or creates one. The session serial matters when a
// servant is created; later calls for the same instance reuse that servant whatever serial they
// pass.
CORBA::Object_ptr SignalRef(const std::shared_ptr<ts::Database>& db, const std::shared_ptr<SignalInst>& inst,
                            int32_t sessionSerial) {
  auto& refs = SignalRefs();
  // This must come before the lookup. After an instance is freed, a new one may get the same
  // address, and a leftover entry would then hand out the reference of the deleted one.
  for (auto it = refs.begin(); it != refs.end();) {  // drop references of deleted instances
    if (!ServantOf<SignalInstanceImpl>(it->second.in()))
      it = refs.erase(it);
    else
      ++it;
  }
  auto it = refs.find(inst.get());
  if (it == refs.end()) {
    auto* impl = new SignalInstanceImpl(db, inst);
    CORBA::Object_var obj = Activate(impl, sessionSerial, impl->oid.out());
    // The narrowed reference is a separate one owned by the map, while obj releases the reference
    // from Activate at the end of the block.
    it = refs.emplace(inst.get(), ObjSrv::SignalInstance::_narrow(obj)).first;
  }
  // The caller receives a reference of its own to release, and the map keeps its one.
  return CORBA::Object::_duplicate(it->second.in());
}

// Releases the stored references without deactivating servants here. A later SignalRef call for
// the same instance creates a new servant.
void ForgetSignalReferences() { SignalRefs().clear(); }

void DestroyServantOf(CORBA::Object_ptr ref) {
  if (CORBA::is_nil(ref)) return;
  try {
    // The adapter throws if the reference wasn't created by it, which the handler below treats as
    // nothing to do.
    PortableServer::ObjectId_var id = Server().poa->reference_to_id(ref);
    Deactivate(id.in());
  } catch (const CORBA::Exception&) {
    // not one of ours, or already gone
  }
}

}  // namespace ts
