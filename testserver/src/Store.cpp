#include "Store.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

namespace ts {

std::recursive_mutex& ServerLock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsVirtualField(const std::string& f) { return f == "RecordID" || f == "ClassID"; }

}  // namespace

// ---- Database ----

const TableDef* Database::FindTable(const std::string& table) const {
  for (const auto& t : schema->tables)
    if (t.name == table) return &t;
  return nullptr;
}

std::vector<const FieldDef*> Database::FieldsOf(const std::string& table) const {
  std::vector<const TableDef*> chain;
  for (const TableDef* t = FindTable(table); t && chain.size() < 64; t = t->base.empty() ? nullptr : FindTable(t->base))
    chain.push_back(t);
  std::vector<const FieldDef*> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const auto& f : (*it)->fields) out.push_back(&f);
  return out;
}

const FieldDef* Database::FindField(const std::string& table, const std::string& field) const {
  for (const FieldDef* f : FieldsOf(table))
    if (f->name == field) return f;
  return nullptr;
}

std::vector<IndexDef> Database::IndexesOf(const std::string& table) const {
  std::vector<IndexDef> out;
  std::vector<const TableDef*> chain;
  for (const TableDef* t = FindTable(table); t && chain.size() < 64; t = t->base.empty() ? nullptr : FindTable(t->base))
    chain.push_back(t);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const auto& i : (*it)->indexes) out.push_back(i);
  for (const FieldDef* f : FieldsOf(table)) {
    IndexDef implied;
    implied.name = f->name;
    implied.unique = f->unique;
    implied.fields = {f->name};
    implied.text = f->text;
    out.push_back(implied);
  }
  return out;
}

std::optional<IndexDef> Database::FindIndex(const std::string& table, const std::string& name) const {
  for (auto& i : IndexesOf(table))
    if (EqualNoCase(i.name, name)) return i;
  return std::nullopt;
}

bool Database::IsA(const std::string& table, const std::string& base) const {
  int guard = 0;
  for (const TableDef* t = FindTable(table); t && guard < 64;
       t = t->base.empty() ? nullptr : FindTable(t->base), ++guard)
    if (t->name == base) return true;
  return false;
}

std::vector<std::string> Database::HierarchicalNames() const {
  std::vector<std::string> out;
  std::function<void(const std::string&, int)> walk = [&](const std::string& base, int depth) {
    if (depth > 64) return;
    for (const auto& t : schema->tables)
      if (t.base == base) {
        out.push_back(t.name);
        walk(t.name, depth + 1);
      }
  };
  walk("", 0);
  return out;
}

// ---- Catalogue ----

const ServiceDef* Catalog::FindService(const std::string& n) const {
  for (const auto& s : services)
    if (s.name == n) return &s;
  return nullptr;
}

const SignalDef* Catalog::FindSignal(const std::string& n) const {
  for (const auto& s : signals)
    if (s.name == n) return &s;
  return nullptr;
}

std::string Catalog::FormatMessage(int32_t code, const std::vector<std::string>& args, const std::string& text,
                                   const std::string& lang, bool addCode) const {
  std::string pattern;
  const auto it = messages.find(code);
  if (it != messages.end()) {
    auto t = it->second.texts.find(lang);
    if (t == it->second.texts.end()) t = it->second.texts.find("en");
    if (t != it->second.texts.end()) pattern = t->second;
  }
  if (pattern.empty()) pattern = !text.empty() ? text : "Unknown message " + std::to_string(code) + ".";
  std::string out;
  for (size_t k = 0; k < pattern.size(); ++k) {
    if (pattern[k] == '%' && k + 1 < pattern.size() && pattern[k + 1] >= '1' && pattern[k + 1] <= '9') {
      const size_t n = static_cast<size_t>(pattern[k + 1] - '1');
      if (n < args.size()) out += args[n];
      ++k;
    } else {
      out += pattern[k];
    }
  }
  if (addCode) out = "[" + std::to_string(code) + "] " + out;
  return out;
}

// ---- Records ----

namespace {
std::atomic<int32_t>& RecordIdCounter() {
  static std::atomic<int32_t> last{1000};
  return last;
}
}  // namespace

int32_t NextRecordId() { return ++RecordIdCounter(); }

void KeepRecordIdsAbove(int32_t id) {
  int32_t cur = RecordIdCounter().load();
  while (cur < id && !RecordIdCounter().compare_exchange_weak(cur, id)) {
  }
}

bool LookupField(const Database& db, const RecordData& rec, const std::string& field, Val& out) {
  if (field == "RecordID" || field == "id") {  // "id": the record ID under its short name
    out = Val::Int(ObjSrv::vtRecId, rec.id);
    return true;
  }
  if (field == "ClassID") {
    const TableDef* t = db.FindTable(rec.table);
    out = Val::Int(ObjSrv::vtInt, t ? t->classId : 0);
    return true;
  }
  const FieldDef* f = db.FindField(rec.table, field);
  if (!f) return false;
  const auto it = rec.values.find(field);
  out = it != rec.values.end() ? it->second : f->defaultValue;
  return true;
}

std::vector<int32_t> SelectRecords(const Database& db, const Data& data, const std::string& table,
                                   const Condition* cond) {
  std::vector<int32_t> ids;
  for (const auto& [id, rec] : data.records) {
    if (!db.IsA(rec.table, table)) continue;
    if (cond && !cond->Matches([&](const std::string& f, Val& v) { return LookupField(db, rec, f, v); })) continue;
    ids.push_back(id);
  }
  return ids;
}

namespace {

int32_t CheckUnique(const Database& db, const Transaction& trn, const RecordData& rec) {
  for (const auto& idx : db.IndexesOf(rec.table)) {
    if (!idx.unique || idx.nnLink) continue;
    std::vector<Val> key;
    for (const auto& f : idx.fields) {
      Val v;
      LookupField(db, rec, f, v);
      key.push_back(v);
    }
    for (const auto& [id, other] : trn.view.records) {
      if (id == rec.id || !db.FindIndex(other.table, idx.name)) continue;
      bool same = true;
      for (size_t k = 0; same && k < idx.fields.size(); ++k) {
        Val v;
        LookupField(db, other, idx.fields[k], v);
        same = v == key[k];
      }
      if (same) return rc::kUniqueViolation;
    }
  }
  return rc::kOk;
}

}  // namespace

int32_t WriteValues(const Database& db, Transaction& trn, RecordData& rec,
                    const std::vector<std::pair<std::string, Val>>& values, bool creating) {
  RecordData next = rec;
  for (const auto& [name, value] : values) {
    if (IsVirtualField(name)) return rc::kReadOnlyField;
    const FieldDef* f = db.FindField(rec.table, name);
    if (!f) return rc::kNoSuchField;
    if (f->rootAccess == ObjSrv::amNone || f->rootAccess == ObjSrv::amRead ||
        (f->rootAccess == ObjSrv::amCreate && !creating))
      return rc::kReadOnlyField;
    Val v;
    if (!CoerceTo(f->type, value, v)) return rc::kBadValue;
    if (f->type == ObjSrv::vtEnum && v.set && f->valueListId >= 0 && db.schema->valueLists.count(f->valueListId)) {
      const auto& items = db.schema->valueLists.at(f->valueListId);
      if (std::none_of(items.begin(), items.end(), [&](const ValueListItem& i) { return i.value == v.i; }))
        return rc::kBadValue;
    }
    next.values[name] = v;
  }
  if (const int32_t r = CheckUnique(db, trn, next)) return r;
  rec = std::move(next);
  trn.dirty.insert(rec.id);
  return rc::kOk;
}

int32_t InsertRecord(const Database& db, Transaction& trn, const std::string& table,
                     const std::vector<std::pair<std::string, Val>>& values, int32_t& newId) {
  if (!db.FindTable(table)) return rc::kNoSuchTable;
  RecordData rec;
  rec.id = NextRecordId();
  rec.table = table;
  const int32_t r = WriteValues(db, trn, rec, values, true);
  if (r != rc::kOk) return r;
  newId = rec.id;
  trn.view.records[rec.id] = std::move(rec);
  trn.deleted.erase(newId);
  return rc::kOk;
}

int32_t DeleteRecord(Transaction& trn, int32_t id) {
  if (!trn.view.records.erase(id)) return rc::kNoSuchRecord;
  ++trn.viewRemovals;
  trn.dirty.erase(id);
  trn.deleted.insert(id);
  for (auto it = trn.view.links.begin(); it != trn.view.links.end();) {
    if (std::get<1>(*it) == id || std::get<2>(*it) == id) {
      trn.removedLinks.insert(*it);
      trn.addedLinks.erase(*it);
      it = trn.view.links.erase(it);
    } else {
      ++it;
    }
  }
  return rc::kOk;
}

std::vector<ErrorRec> ValidateChanges(const Database& db, const Transaction& trn) {
  std::vector<ErrorRec> errors;
  for (const int32_t id : trn.dirty) {
    const auto it = trn.view.records.find(id);
    if (it == trn.view.records.end()) continue;
    for (const FieldDef* f : db.FieldsOf(it->second.table)) {
      if (!f->required) continue;
      const auto v = it->second.values.find(f->name);
      // A required field must be given a value; its default does not count.
      const bool missing = v == it->second.values.end() || !v->second.set ||
                           (v->second.type == ObjSrv::vtString && v->second.s.empty());
      if (missing)
        errors.push_back(ErrorRec{rc::kRequiredField, {f->name, it->second.table, std::to_string(id)}, true, ""});
    }
  }
  return errors;
}

std::vector<ChangeNote> ApplyChanges(Database& db, Transaction& trn) {
  Data& target = trn.parent ? trn.parent->view : db.committed;
  std::vector<ChangeNote> notes;
  for (const int32_t id : trn.deleted) {
    const auto it = target.records.find(id);
    if (it == target.records.end()) continue;
    notes.push_back({it->second.table, 4, id});
    target.records.erase(it);
    if (trn.parent) {
      ++trn.parent->viewRemovals;
      trn.parent->deleted.insert(id);
      trn.parent->dirty.erase(id);
    }
  }
  for (const int32_t id : trn.dirty) {
    const auto it = trn.view.records.find(id);
    if (it == trn.view.records.end()) continue;
    notes.push_back({it->second.table, target.records.count(id) ? 2 : 1, id});
    target.records[id] = it->second;
    if (trn.parent) {
      trn.parent->dirty.insert(id);
      trn.parent->deleted.erase(id);
    }
  }
  for (const auto& l : trn.removedLinks) {
    target.links.erase(l);
    if (trn.parent) {
      trn.parent->removedLinks.insert(l);
      trn.parent->addedLinks.erase(l);
    }
  }
  for (const auto& l : trn.addedLinks) {
    // A link whose ends are gone in the target does not survive.
    if (!target.records.count(std::get<1>(l)) || !target.records.count(std::get<2>(l))) continue;
    target.links.insert(l);
    if (trn.parent) {
      trn.parent->addedLinks.insert(l);
      trn.parent->removedLinks.erase(l);
    }
  }
  RefreshView(db, trn);
  return notes;
}

void RefreshView(const Database& db, Transaction& trn) {
  trn.view = trn.parent ? trn.parent->view : db.committed;
  ++trn.viewRemovals;
  trn.dirty.clear();
  trn.deleted.clear();
  trn.addedLinks.clear();
  trn.removedLinks.clear();
}

void DiscardChanges(const Database& db, Transaction& trn) { RefreshView(db, trn); }

// ---- Files ----

bool IsSafeFileName(const std::string& name) {
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

namespace {

std::string Escape(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (c == '%' || c == ' ' || c == '\n' || c == '\r' || c == '=' || static_cast<unsigned char>(c) < 0x20) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out.empty() ? "%" : out;  // a lone '%' stands for the empty text
}

std::string Unescape(const std::string& s) {
  if (s == "%") return "";
  std::string out;
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '%' && k + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[k + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[k + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(k + 1, 2), nullptr, 16));
      k += 2;
    } else {
      out += s[k];
    }
  }
  return out;
}

std::string EncodeVal(const Val& v) {
  char buf[64];
  std::string body;
  if (!v.set) {
    body = "-";
  } else if (v.type == ObjSrv::vtString) {
    body = Escape(v.s);
  } else if (v.type == ObjSrv::vtDouble || v.type == ObjSrv::vtDouble2) {
    std::snprintf(buf, sizeof buf, "%.17g", v.d);
    body = buf;
  } else {
    body = v.AsText();
  }
  return std::to_string(static_cast<int>(v.type)) + ":" + body;
}

bool DecodeVal(const std::string& text, Val& v) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  int t = 0;
  try {
    t = std::stoi(text.substr(0, colon));
  } catch (...) {
    return false;
  }
  if (t < 0 || t > ObjSrv::vtNoType) return false;
  const auto type = static_cast<ObjSrv::ValueType>(t);
  const std::string body = text.substr(colon + 1);
  if (body == "-") {
    v = Val::None();
    v.type = type;
    return true;
  }
  if (type == ObjSrv::vtString) {
    v = Val::Str(Unescape(body));
    return true;
  }
  return CoerceTo(type, Val::Str(body), v) ||
         (type == ObjSrv::vtDouble || type == ObjSrv::vtDouble2 ? (v = Val::Dbl(type, std::atof(body.c_str())), true)
                                                                : false);
}

}  // namespace

int32_t SaveDatabaseFile(const Database& db, const std::string& path) {
  std::ofstream out(path, std::ios::trunc);
  if (!out) return rc::kFileError;
  out << "RKDB 1\n";
  out << "schema " << db.schema->id << "\n";
  out << "meta " << Escape(db.metaVersion) << "\n";
  for (const auto& [id, rec] : db.committed.records) {
    out << "record " << id << " " << Escape(rec.table);
    for (const auto& [f, v] : rec.values) out << " " << Escape(f) << "=" << EncodeVal(v);
    out << "\n";
  }
  for (const auto& [name, l, r] : db.committed.links) out << "link " << Escape(name) << " " << l << " " << r << "\n";
  out << "end\n";
  return out.good() ? rc::kOk : rc::kFileError;
}

int32_t LoadDatabaseFile(const std::string& path, const std::string& name, std::shared_ptr<Database>& out) {
  std::ifstream in(path);
  if (!in) return rc::kFileError;
  std::string line;
  if (!std::getline(in, line) || line != "RKDB 1") return rc::kFileError;
  auto db = std::make_shared<Database>();
  db->name = name;
  bool ended = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "schema") {
      std::string id;
      words >> id;
      db->schema = SchemaById(id);
      if (!db->schema) return rc::kFileError;
    } else if (kind == "meta") {
      std::string m;
      words >> m;
      db->metaVersion = Unescape(m);
    } else if (kind == "record") {
      RecordData rec;
      std::string table, pair;
      if (!(words >> rec.id >> table) || !db->schema) return rc::kFileError;
      rec.table = Unescape(table);
      if (!db->FindTable(rec.table)) return rc::kFileError;
      while (words >> pair) {
        const size_t eq = pair.find('=');
        Val v;
        if (eq == std::string::npos || !DecodeVal(pair.substr(eq + 1), v)) return rc::kFileError;
        rec.values[Unescape(pair.substr(0, eq))] = v;
      }
      db->committed.records[rec.id] = std::move(rec);
    } else if (kind == "link") {
      std::string n;
      int32_t l = 0, r = 0;
      if (!(words >> n >> l >> r)) return rc::kFileError;
      db->committed.links.insert({Unescape(n), l, r});
    } else if (kind == "end") {
      ended = true;
      break;
    } else if (!kind.empty()) {
      return rc::kFileError;
    }
  }
  if (!ended || !db->schema) return rc::kFileError;
  // Record IDs stay unique across the server.
  if (!db->committed.records.empty()) KeepRecordIdsAbove(db->committed.records.rbegin()->first);
  out = std::move(db);
  return rc::kOk;
}

}  // namespace ts
