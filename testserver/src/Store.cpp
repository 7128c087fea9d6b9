#include "Store.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

namespace ts {

std::recursive_mutex& ServerLock() {
  static std::recursive_mutex lock;
  return lock;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

namespace {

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

const std::vector<LookupIndex>& Database::UniqueIndexesOf(const std::string& table) const {
  auto it = uniqueIndexes.find(table);
  if (it == uniqueIndexes.end()) {
    std::vector<LookupIndex> unique;
    for (const auto& idx : LookupIndexesOf(table))
      if (idx.unique) unique.push_back(idx);
    it = uniqueIndexes.emplace(table, std::move(unique)).first;
  }
  return it->second;
}

void Database::AddTransaction(const std::shared_ptr<Transaction>& trn) {
  // Before the list would grow, the entries of transactions that went are dropped:
  // the list stays within twice the most transactions open at once.
  if (transactions.size() == transactions.capacity())
    transactions.erase(std::remove_if(transactions.begin(), transactions.end(),
                                      [](const std::weak_ptr<Transaction>& t) { return t.expired(); }),
                       transactions.end());
  transactions.push_back(trn);
}

const std::vector<LookupIndex>& Database::LookupIndexesOf(const std::string& table) const {
  auto it = lookupIndexes.find(table);
  if (it != lookupIndexes.end()) return it->second;
  std::vector<LookupIndex> out;
  int guard = 0;
  for (const TableDef* t = FindTable(table); t && guard < 64;
       t = t->base.empty() ? nullptr : FindTable(t->base), ++guard) {
    const std::string declaring = std::to_string(t - schema->tables.data());
    const auto add = [&](const std::string& tag, const std::string& name, const std::vector<std::string>& fields,
                         bool unique) {
      LookupIndex idx{tag + '\x1f', name, fields, {}, unique};
      for (const auto& name : fields) {
        const FieldDef* f = FindField(t->name, name);
        if (!f) return;  // an index of a field that the table lacks finds nothing
        idx.byText.push_back(f->type == ObjSrv::vtString);
      }
      out.push_back(std::move(idx));
    };
    for (size_t k = 0; k < t->indexes.size(); ++k)
      if (!t->indexes[k].nnLink)
        add(declaring + "." + std::to_string(k), t->indexes[k].name, t->indexes[k].fields, t->indexes[k].unique);
    for (size_t k = 0; k < t->fields.size(); ++k)
      if (t->fields[k].unique) add(declaring + ":" + std::to_string(k), t->fields[k].name, {t->fields[k].name}, true);
  }
  return lookupIndexes.emplace(table, std::move(out)).first->second;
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

// ---- Layers ----

namespace {

// The version of a chain that a reader at `at` sees; null when the chain starts later.
template <typename Version>
const Version* VersionAt(const std::vector<Version>& chain, uint64_t at) {
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (it->seq <= at) return &*it;
  return nullptr;
}

const std::vector<RecordVersion>* ChainOf(const Layer& layer, int32_t id) {
  const auto it = layer.recordIndex.find(id);
  return it == layer.recordIndex.end() ? nullptr : it->second;
}

// The record as the layers from `layer` down show it to a reader at `at`.
const std::shared_ptr<const RecordData>* RecordAt(const Layer* layer, uint64_t at, int32_t id) {
  for (; layer; at = layer->belowSeq, layer = layer->below.get()) {
    const auto* chain = ChainOf(*layer, id);
    if (!chain) continue;
    if (const RecordVersion* v = VersionAt(*chain, at)) return &v->rec;
  }
  return nullptr;
}

// The lookups of a layer's record chains by ID and by table follow the chains;
// links have none. A record whose chain leaves the layer is no longer filed there.
void Indexed(Layer& layer, int32_t id, std::vector<RecordVersion>* chain, const RecordVersion& first) {
  if (chain) {
    // A deletion is filed under the table of the record it ends, as the layer shows it.
    const auto* shown = first.rec ? &first.rec : RecordAt(&layer, layer.seq, id);
    layer.tables[shown && *shown ? (*shown)->table : std::string()].emplace(id, chain);
    layer.recordIndex[id] = chain;
  } else {
    layer.recordIndex.erase(id);
    layer.keyed.erase(id);
    for (auto& [table, chains] : layer.tables)
      if (chains.erase(id)) break;
  }
}
void Indexed(Layer&, const Link&, std::vector<LinkVersion>*, const LinkVersion&) {}

// The tag of the lookup index that a lookup key or the start of one belongs to.
std::string TagOf(const std::string& key) { return key.substr(0, key.find('\x1f') + 1); }

// A record is filed in its layer under the keys of the versions of its chain
// there, its unique keys (`keys`) and its lookup keys (`lookupKeys`): a version
// files the keys that the chain does not have yet, and the keys that only dropped
// versions had leave. Links have no keys.
bool HasKey(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}
void FileKeys(Layer& layer, int32_t id, const std::vector<RecordVersion>& chain, const RecordVersion& version) {
  for (const auto& key : version.keys)
    if (std::none_of(chain.begin(), chain.end(), [&](const RecordVersion& v) { return HasKey(v.keys, key); }))
      layer.uniqueKeys[key].insert(id);
  for (const auto& key : version.lookupKeys) layer.indexEntries[TagOf(key)].emplace(key, id);
}
void FileKeys(Layer&, const Link&, const std::vector<LinkVersion>&, const LinkVersion&) {}
template <typename Kept>
void UnfileDropped(Layer& layer, int32_t id, const std::vector<RecordVersion>& chain, const Kept& kept) {
  // Calls `unfile` with each key of the list that dropped versions have and no kept one.
  const auto onlyDropped = [&](std::vector<std::string> RecordVersion::*list, const auto& unfile) {
    for (size_t k = 0; k < chain.size(); ++k) {
      if (kept(k)) continue;
      for (const auto& key : chain[k].*list) {
        bool stays = false;
        for (size_t j = 0; j < chain.size() && !stays; ++j) stays = kept(j) && HasKey(chain[j].*list, key);
        if (!stays) unfile(key);
      }
    }
  };
  onlyDropped(&RecordVersion::keys, [&](const std::string& key) {
    const auto records = layer.uniqueKeys.find(key);
    if (records == layer.uniqueKeys.end()) return;
    records->second.erase(id);
    if (records->second.empty()) layer.uniqueKeys.erase(records);
  });
  onlyDropped(&RecordVersion::lookupKeys, [&](const std::string& key) {
    const auto entries = layer.indexEntries.find(TagOf(key));
    if (entries == layer.indexEntries.end()) return;
    entries->second.erase({key, id});
    if (entries->second.empty()) layer.indexEntries.erase(entries);
  });
}
template <typename Kept>
void UnfileDropped(Layer&, const Link&, const std::vector<LinkVersion>&, const Kept&) {}

// The sequence numbers that the layer is read at: by the layers started on it,
// and its latest by its owner; ascending.
std::vector<uint64_t> ReadersOf(Layer& layer) {
  std::vector<uint64_t> seqs{layer.seq};
  auto& above = layer.above;
  above.erase(std::remove_if(above.begin(), above.end(),
                             [&](const std::weak_ptr<const Layer>& weak) {
                               const auto reader = weak.lock();
                               if (reader) seqs.push_back(reader->belowSeq);
                               return !reader;
                             }),
              above.end());
  std::sort(seqs.begin(), seqs.end());
  return seqs;
}

bool Absent(const RecordVersion& v) { return !v.rec; }
bool Absent(const LinkVersion& v) { return !v.present; }

// Keeps the versions of the layer's chain that a reader sees; true when nothing
// is left to tell (a deletion in the bottom layer).
template <typename Key, typename Version>
bool Prune(Layer& layer, const Key& key, std::vector<Version>& chain, const std::vector<uint64_t>& readers) {
  // A version is seen by the first reader at or after it, unless the next version came first.
  const auto seen = [&](size_t k) {
    const auto reader = std::lower_bound(readers.begin(), readers.end(), chain[k].seq);
    return reader != readers.end() && (k + 1 == chain.size() || *reader < chain[k + 1].seq);
  };
  UnfileDropped(layer, key, chain, seen);
  size_t kept = 0;
  for (size_t k = 0; k < chain.size(); ++k) {
    if (!seen(k)) continue;
    if (kept != k) chain[kept] = std::move(chain[k]);  // the sequence numbers that `seen` reads stay
    ++kept;
  }
  chain.resize(kept);
  return !layer.below && chain.size() == 1 && Absent(chain.front());
}

template <typename Key>
using Pinned = std::map<uint64_t, std::set<Key>>;

Pinned<int32_t>& PinnedOf(Layer& layer, const std::map<int32_t, std::vector<RecordVersion>>&) {
  return layer.pinnedRecords;
}
Pinned<Link>& PinnedOf(Layer& layer, const std::map<Link, std::vector<LinkVersion>>&) { return layer.pinnedLinks; }

// Keeps the versions of a chain that its readers see: drops the chain when nothing
// is left to tell, and files it under a reader of each older version it keeps.
template <typename Key, typename Version>
void Keep(Layer& layer, std::map<Key, std::vector<Version>>& chains,
          typename std::map<Key, std::vector<Version>>::iterator it, const std::vector<uint64_t>& readers) {
  auto& chain = it->second;
  if (Prune(layer, it->first, chain, readers)) {
    Indexed(layer, it->first, nullptr, Version{});
    chains.erase(it);
    return;
  }
  for (size_t k = 0; k + 1 < chain.size(); ++k)
    PinnedOf(layer, chains)[*std::lower_bound(readers.begin(), readers.end(), chain[k].seq)].insert(it->first);
}

// Appends a version and keeps what the readers see.
template <typename Key, typename Version>
void Put(Layer& layer, std::map<Key, std::vector<Version>>& chains, const Key& key, Version version) {
  const auto [it, added] = chains.try_emplace(key);
  if (added) Indexed(layer, key, &it->second, version);
  FileKeys(layer, key, it->second, version);
  it->second.push_back(std::move(version));
  Keep(layer, chains, it, ReadersOf(layer));
}

// Looks again at the chains filed under readers that have ended: they keep what
// the readers there now see, and are filed again under those.
template <typename Key, typename Version>
void SettlePinned(Layer& layer, std::map<Key, std::vector<Version>>& chains, const std::vector<uint64_t>& readers) {
  auto& pinned = PinnedOf(layer, chains);
  std::set<Key> keys;
  for (auto at = pinned.begin(); at != pinned.end();) {
    if (std::binary_search(readers.begin(), readers.end(), at->first)) {
      ++at;
      continue;
    }
    keys.merge(at->second);
    at = pinned.erase(at);
  }
  for (const Key& key : keys)
    if (const auto it = chains.find(key); it != chains.end()) Keep(layer, chains, it, readers);
}

// ---- Lookups of record chains: by table and by index key ----

// The key of a number: equal numbers give one text, whatever their kind.
std::string NumberKey(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", x == 0 ? 0.0 : x);
  return buf;
}

// A field's part of a lookup key, as an equality reads the field: as its text, or
// as its number (a field without a value equals no number).
void AppendKeyPart(std::string& key, const Val& v, bool byText) {
  key += byText ? v.AsText() : v.set ? NumberKey(v.AsNumber()) : std::string(1, '\x1e');
  key += '\x1f';
}

// The key of a record in a lookup index.
std::string IndexKey(const Database& db, const LookupIndex& idx, const RecordData& rec) {
  std::string key = idx.tag;
  for (size_t k = 0; k < idx.fields.size(); ++k) {
    Val v;
    LookupField(db, rec, idx.fields[k], v);
    AppendKeyPart(key, v, idx.byText[k]);
  }
  return key;
}

// The keys of a record in the lookup indexes of its table.
std::vector<std::string> IndexKeysOf(const Database& db, const RecordData& rec) {
  std::vector<std::string> keys;
  for (const auto& idx : db.LookupIndexesOf(rec.table)) keys.push_back(IndexKey(db, idx, rec));
  return keys;
}

const std::vector<RecordVersion>& ChainIn(const std::vector<RecordVersion>& chain) { return chain; }
const std::vector<RecordVersion>& ChainIn(const std::vector<RecordVersion>* chain) { return *chain; }

// Visits, in ascending ID order, the records that the layers from `top` down show
// of the chains that `chainsOf` gives of each layer (a map by ID, or null).
template <typename ChainsOf>
void VisitView(const Layer& top, const ChainsOf& chainsOf, const std::function<void(const RecordData&)>& visit) {
  std::map<int32_t, const RecordData*> overlay;
  uint64_t at = top.seq;
  const Layer* bottom = &top;
  for (; bottom->below; at = bottom->belowSeq, bottom = bottom->below.get())
    if (const auto* chains = chainsOf(*bottom))
      for (const auto& [id, chain] : *chains)
        if (!overlay.count(id))
          if (const RecordVersion* v = VersionAt(ChainIn(chain), at)) overlay.emplace(id, v->rec.get());
  auto over = overlay.begin();
  if (const auto* chains = chainsOf(*bottom))
    for (const auto& [id, chain] : *chains) {
      for (; over != overlay.end() && over->first < id; ++over)
        if (over->second) visit(*over->second);
      if (over != overlay.end() && over->first == id) {
        if (over->second) visit(*over->second);
        ++over;
        continue;
      }
      const RecordVersion* v = VersionAt(ChainIn(chain), at);
      if (v && v->rec) visit(*v->rec);
    }
  for (; over != overlay.end(); ++over)
    if (over->second) visit(*over->second);
}

// The equalities that every record matching the condition meets: its own
// comparison and those of its AND children, unless an OR child could match alone.
void RequiredEqualities(const Condition& cond, std::vector<const Condition*>& out) {
  if (!cond.orList.empty()) return;
  if (cond.op == 3 && cond.valueType != 4) out.push_back(&cond);
  for (const auto& child : cond.andList) RequiredEqualities(child, out);
}

// The start of the keys under which the records of `table` that can match the
// condition are filed, in the lookup index whose leading fields the condition's
// equalities cover most; nothing when it covers none. An equality covers a field
// when it reads the field as the index keys it: as text or as a number.
std::optional<std::string> IndexPrefixFor(const Database& db, const std::string& table, const Condition& cond) {
  std::vector<const Condition*> equalities;
  RequiredEqualities(cond, equalities);
  std::optional<std::string> best;
  size_t bestFields = 0;
  for (const auto& idx : equalities.empty() ? std::vector<LookupIndex>() : db.LookupIndexesOf(table)) {
    std::string prefix = idx.tag;
    size_t k = 0;
    for (; k < idx.fields.size(); ++k) {
      const auto eq = std::find_if(equalities.begin(), equalities.end(), [&](const Condition* e) {
        return e->field == idx.fields[k] && (e->valueType <= 1) == idx.byText[k];
      });
      if (eq == equalities.end()) break;
      AppendKeyPart(prefix, idx.byText[k] ? Val::Str((*eq)->text) : Val::Dbl(ObjSrv::vtDouble, (*eq)->number),
                    idx.byText[k]);
    }
    if (k > bestFields) {
      bestFields = k;
      best = std::move(prefix);
    }
  }
  return best;
}

// The IDs filed under keys that start with `prefix` in the layers from `top` down, ascending.
std::vector<int32_t> FiledUnder(const Layer& top, const std::string& prefix) {
  std::vector<int32_t> ids;
  const std::string tag = TagOf(prefix);
  for (const Layer* layer = &top; layer; layer = layer->below.get()) {
    const auto entries = layer->indexEntries.find(tag);
    if (entries == layer->indexEntries.end()) continue;
    for (auto it = entries->second.lower_bound({prefix, INT32_MIN});
         it != entries->second.end() && it->first.starts_with(prefix); ++it)
      ids.push_back(it->second);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace

Layer::~Layer() {
  // Release: the settle that reads the count (acquire) sees this layer's entry in
  // `above` as ended.
  if (below) below->readersEnded.fetch_add(1, std::memory_order_release);
}

void SettleEndedReaders(Layer& layer) {
  const uint64_t ended = layer.readersEnded.load(std::memory_order_acquire);
  if (ended == layer.readersSettled) return;
  layer.readersSettled = ended;
  const std::vector<uint64_t> readers = ReadersOf(layer);
  SettlePinned(layer, layer.records, readers);
  SettlePinned(layer, layer.links, readers);
}

std::shared_ptr<Layer> LayerOver(const std::shared_ptr<Layer>& below) {
  auto layer = std::make_shared<Layer>();
  layer->below = below;
  layer->belowSeq = below->seq;
  below->above.push_back(layer);
  return layer;
}

const RecordData* FindRecord(const Layer& top, int32_t id) {
  const auto* rec = RecordAt(&top, top.seq, id);
  return rec ? rec->get() : nullptr;
}

bool HasLink(const Layer& top, const Link& link) {
  uint64_t at = top.seq;
  for (const Layer* layer = &top; layer; at = layer->belowSeq, layer = layer->below.get()) {
    const auto it = layer->links.find(link);
    if (it == layer->links.end()) continue;
    if (const LinkVersion* v = VersionAt(it->second, at)) return v->present;
  }
  return false;
}

void ForEachRecord(const Layer& top, const std::function<void(const RecordData&)>& visit) {
  VisitView(
      top, [](const Layer& layer) { return &layer.records; }, visit);
}

void ForEachRecordOf(const Database& db, const Layer& top, const std::string& table,
                     const std::function<void(const RecordData&)>& visit) {
  std::vector<const RecordData*> found;
  size_t tablesFound = 0;
  for (const auto& t : db.schema->tables) {
    if (!db.IsA(t.name, table)) continue;
    const size_t before = found.size();
    const auto chainsOf = [&](const Layer& layer) {
      const auto it = layer.tables.find(t.name);
      return it == layer.tables.end() ? nullptr : &it->second;
    };
    VisitView(top, chainsOf, [&](const RecordData& rec) { found.push_back(&rec); });
    if (found.size() != before) ++tablesFound;
  }
  if (tablesFound > 1)
    std::sort(found.begin(), found.end(), [](const RecordData* a, const RecordData* b) { return a->id < b->id; });
  for (const RecordData* rec : found) visit(*rec);
}

void ForEachLink(const Layer& top, const std::function<void(const Link&)>& visit) {
  std::map<Link, bool> overlay;
  uint64_t at = top.seq;
  const Layer* bottom = &top;
  for (; bottom->below; at = bottom->belowSeq, bottom = bottom->below.get())
    for (const auto& [link, chain] : bottom->links)
      if (!overlay.count(link))
        if (const LinkVersion* v = VersionAt(chain, at)) overlay.emplace(link, v->present);
  for (const auto& [link, present] : overlay)
    if (present) visit(link);
  for (const auto& [link, chain] : bottom->links) {
    if (overlay.count(link)) continue;
    const LinkVersion* v = VersionAt(chain, at);
    if (v && v->present) visit(link);
  }
}

void PutLink(Layer& layer, const Link& link, bool present) {
  Put(layer, layer.links, link, LinkVersion{++layer.seq, present});
}

// ---- Records in a transaction ----

std::vector<int32_t> SelectRecords(const Database& db, const Layer& view, const std::string& table,
                                   const Condition* cond) {
  std::vector<int32_t> ids;
  const auto matches = [&](const RecordData& rec) {
    return !cond || cond->Matches([&](const std::string& f, Val& v) { return LookupField(db, rec, f, v); });
  };
  if (const auto prefix = cond ? IndexPrefixFor(db, table, *cond) : std::nullopt) {
    // What the index gives is checked whole against the view: it may have or
    // have had the key in a version that the view does not see.
    for (const int32_t id : FiledUnder(view, *prefix)) {
      const RecordData* rec = FindRecord(view, id);
      if (rec && db.IsA(rec->table, table) && matches(*rec)) ids.push_back(id);
    }
    return ids;
  }
  ForEachRecordOf(db, view, table, [&](const RecordData& rec) {
    if (matches(rec)) ids.push_back(rec.id);
  });
  return ids;
}

namespace {

// True when two versions of one record hold the same values (or none) in the
// fields of the indexes, and so the same keys.
bool SameKeyValues(const std::vector<LookupIndex>& indexes, const RecordData& a, const RecordData& b) {
  return std::all_of(indexes.begin(), indexes.end(), [&](const LookupIndex& idx) {
    return std::all_of(idx.fields.begin(), idx.fields.end(), [&](const std::string& field) {
      const auto x = a.values.find(field), y = b.values.find(field);
      return x == a.values.end() ? y == b.values.end() : y != b.values.end() && x->second == y->second;
    });
  });
}

// A new version of a record in the layer, filed under the record's unique keys
// where the layer files the record (see Layer::uniqueKeys) and under its lookup
// keys everywhere (see Layer::indexEntries).
void PutVersion(const Database& db, Layer& layer, int32_t id, std::shared_ptr<const RecordData> rec, bool newKey) {
  RecordVersion version{++layer.seq, std::move(rec), {}, {}};
  if (version.rec) version.lookupKeys = IndexKeysOf(db, *version.rec);
  if (version.rec && (newKey || !layer.below || layer.keyed.count(id))) {
    const auto& indexes = db.UniqueIndexesOf(version.rec->table);
    const auto* chain = ChainOf(layer, id);
    const RecordVersion* last = chain ? &chain->back() : nullptr;
    if (last && last->rec && last->keys.size() == indexes.size() && SameKeyValues(indexes, *last->rec, *version.rec))
      version.keys = last->keys;  // a write of other fields, as most are
    else
      for (const auto& idx : indexes) version.keys.push_back(IndexKey(db, idx, *version.rec));
    if (layer.below) layer.keyed.insert(id);
  }
  Put(layer, layer.records, id, std::move(version));
}

bool InIndex(const LookupIndex& idx, const std::vector<std::pair<std::string, Val>>& fields) {
  return std::any_of(fields.begin(), fields.end(), [&](const auto& f) {
    return std::find(idx.fields.begin(), idx.fields.end(), f.first) != idx.fields.end();
  });
}

// True when the values write a field of a unique index of the table: the record's key changes.
bool WritesUniqueKey(const Database& db, const std::string& table,
                     const std::vector<std::pair<std::string, Val>>& values) {
  const auto& indexes = db.UniqueIndexesOf(table);
  return std::any_of(indexes.begin(), indexes.end(), [&](const LookupIndex& idx) { return InIndex(idx, values); });
}

// Another record that the owner of `view` sees with the same values as `rec` in
// the unique index, found among the records filed under the key in the view's
// layers (records of the tables that share the index); 0 when there is none.
// `skip` tells the records to leave out: those whose state the caller decides.
int32_t DuplicateKey(const Database& db, const Layer& view, const LookupIndex& idx, const RecordData& rec,
                     const std::function<bool(int32_t)>& skip) {
  const std::string key = IndexKey(db, idx, rec);
  std::set<int32_t> candidates;
  for (const Layer* layer = &view; layer; layer = layer->below.get())
    if (const auto it = layer->uniqueKeys.find(key); it != layer->uniqueKeys.end())
      candidates.insert(it->second.begin(), it->second.end());
  for (const int32_t id : candidates) {
    const RecordData* other = skip(id) ? nullptr : FindRecord(view, id);
    if (!other) continue;
    bool same = true;
    for (size_t k = 0; same && k < idx.fields.size(); ++k) {
      Val ours, theirs;
      LookupField(db, rec, idx.fields[k], ours);
      LookupField(db, *other, idx.fields[k], theirs);
      same = theirs == ours;
    }
    if (same) return id;
  }
  return 0;
}

// A unique index is checked when a record is made and when one of its fields is
// written, against the transaction's view.
int32_t CheckUnique(const Database& db, const Transaction& trn, const RecordData& rec,
                    const std::vector<std::pair<std::string, Val>>& written, bool creating) {
  for (const auto& idx : db.UniqueIndexesOf(rec.table)) {
    if (!creating && !InIndex(idx, written)) continue;
    if (DuplicateKey(db, *trn.changes, idx, rec, [&](int32_t id) { return id == rec.id; })) return rc::kUniqueViolation;
  }
  return rc::kOk;
}

// Writes values into `next` after checking each; on a refusal `next` is to be dropped.
int32_t WriteValues(const Database& db, const Transaction& trn, RecordData& next,
                    const std::vector<std::pair<std::string, Val>>& values, bool creating) {
  for (const auto& [name, value] : values) {
    if (IsVirtualField(name)) return rc::kReadOnlyField;
    const FieldDef* f = db.FindField(next.table, name);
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
  if (const int32_t r = CheckUnique(db, trn, next, values, creating)) return r;
  return rc::kOk;
}

// The record as the transaction's commit found it: what it saw below its own changes.
// True when the record that the transaction's commit would replace in `target`
// is another than the one the transaction saw below its own changes.
bool ChangedSince(const Transaction& trn, const Layer& target, int32_t id, const RecordData* mine) {
  const Layer* below = trn.changes->below.get();
  const uint64_t seenAt = trn.changes->belowSeq;
  if (&target == below) {
    // The target is what the transaction started on: it changed only if it has a newer version.
    const auto* chain = ChainOf(target, id);
    if (!chain || chain->back().seq <= seenAt) return false;
  }
  const auto* seen = RecordAt(below, seenAt, id);
  const auto* now = RecordAt(&target, target.seq, id);
  const RecordData* seenRec = seen ? seen->get() : nullptr;
  const RecordData* nowRec = now ? now->get() : nullptr;
  return seenRec != nowRec && (mine || nowRec);  // two deletions lose nothing
}

// The latest version of each of the transaction's records: deletions first, then writes.
std::vector<std::pair<int32_t, const std::shared_ptr<const RecordData>*>> OwnChanges(const Transaction& trn) {
  std::vector<std::pair<int32_t, const std::shared_ptr<const RecordData>*>> deletions, writes;
  for (const auto& [id, chain] : trn.changes->records)
    (chain.back().rec ? writes : deletions).emplace_back(id, &chain.back().rec);
  deletions.insert(deletions.end(), writes.begin(), writes.end());
  return deletions;
}

// The links that the layer's owner sees with one of the records at either end.
std::vector<Link> LinksOf(const Layer& top, const std::set<int32_t>& ids) {
  std::vector<Link> links;
  ForEachLink(top, [&](const Link& l) {
    if (ids.count(std::get<1>(l)) || ids.count(std::get<2>(l))) links.push_back(l);
  });
  return links;
}

const Layer& TargetOf(const Database& db, const Transaction& trn) {
  return trn.parent ? *trn.parent->changes : *db.committed;
}

}  // namespace

void PutRecord(const Database& db, Layer& layer, int32_t id, std::shared_ptr<const RecordData> rec, bool newKey) {
  PutVersion(db, layer, id, std::move(rec), newKey);
}

void AddCommitted(Database& db, RecordData rec) {
  const int32_t id = rec.id;
  PutRecord(db, *db.committed, id, std::make_shared<const RecordData>(std::move(rec)), true);
}

int32_t UpdateRecord(const Database& db, Transaction& trn, int32_t id,
                     const std::vector<std::pair<std::string, Val>>& values) {
  const RecordData* current = FindRecord(*trn.changes, id);
  if (!current) return rc::kNoSuchRecord;
  RecordData next = *current;
  if (const int32_t r = WriteValues(db, trn, next, values, false)) return r;
  // A record keeps its key in the layer where it got it, unless a write changes it.
  const bool newKey = WritesUniqueKey(db, next.table, values);
  PutRecord(db, *trn.changes, id, std::make_shared<const RecordData>(std::move(next)), newKey);
  return rc::kOk;
}

int32_t InsertRecord(const Database& db, Transaction& trn, const std::string& table,
                     const std::vector<std::pair<std::string, Val>>& values, int32_t& newId) {
  if (!db.FindTable(table)) return rc::kNoSuchTable;
  RecordData rec;
  rec.id = NextRecordId();
  rec.table = table;
  if (const int32_t r = WriteValues(db, trn, rec, values, true)) return r;
  newId = rec.id;
  PutRecord(db, *trn.changes, newId, std::make_shared<const RecordData>(std::move(rec)), true);
  return rc::kOk;
}

int32_t DeleteRecord(Transaction& trn, int32_t id) {
  if (!FindRecord(*trn.changes, id)) return rc::kNoSuchRecord;
  Put(*trn.changes, trn.changes->records, id, RecordVersion{++trn.changes->seq, nullptr, {}, {}});
  ++trn.viewRemovals;
  for (const auto& l : LinksOf(*trn.changes, {id})) PutLink(*trn.changes, l, false);
  return rc::kOk;
}

std::vector<ErrorRec> ValidateChanges(const Database& db, const Transaction& trn) {
  std::vector<ErrorRec> errors;
  for (const auto& [id, chain] : trn.changes->records) {
    const RecordData* rec = chain.back().rec.get();
    if (!rec) continue;
    for (const FieldDef* f : db.FieldsOf(rec->table)) {
      if (!f->required) continue;
      const auto v = rec->values.find(f->name);
      // A required field must be given a value; its default does not count.
      const bool missing = v == rec->values.end() || !v->second.set ||
                           (v->second.type == ObjSrv::vtString && v->second.s.empty());
      if (missing) errors.push_back(ErrorRec{rc::kRequiredField, {f->name, rec->table, std::to_string(id)}, true, ""});
    }
  }
  const Layer& target = TargetOf(db, trn);
  for (const auto& [id, mine] : OwnChanges(trn)) {
    if (!ChangedSince(trn, target, id, mine->get())) continue;
    const auto* seen = RecordAt(trn.changes->below.get(), trn.changes->belowSeq, id);
    const RecordData* named = *mine ? mine->get() : seen ? seen->get() : nullptr;
    const std::string table = named ? named->table : std::string();
    errors.push_back(ErrorRec{rc::kWriteConflict,
                              {table, std::to_string(id)},
                              true,
                              "Record " + std::to_string(id) + " of " + table + " was changed by another commit."});
  }
  // Each key that the transaction made or changed, against the target as it
  // stands now: what the target holds of the transaction's own records is replaced.
  const auto own = [&](int32_t id) { return trn.changes->records.count(id) != 0; };
  for (const auto& [id, chain] : trn.changes->records) {
    const RecordData* rec = chain.back().rec.get();
    if (!rec || !trn.changes->keyed.count(id)) continue;
    for (const auto& idx : db.UniqueIndexesOf(rec->table)) {
      if (!DuplicateKey(db, target, idx, *rec, own)) continue;
      errors.push_back(ErrorRec{rc::kUniqueViolation,
                                {rec->table, idx.name, std::to_string(id)},
                                true,
                                "Record " + std::to_string(id) + " of " + rec->table + " has the key of unique index " +
                                    idx.name + " that another commit gave to another record."});
    }
  }
  return errors;
}

std::vector<ChangeNote> ApplyChanges(Database& db, Transaction& trn) {
  Layer& target = trn.parent ? *trn.parent->changes : *db.committed;
  std::vector<ChangeNote> notes;
  std::set<int32_t> deleted;
  for (const auto& [id, rec] : OwnChanges(trn)) {
    const RecordData* before = !*rec || !trn.parent ? FindRecord(target, id) : nullptr;
    if (*rec) {
      if (!trn.parent) notes.push_back({(*rec)->table, before ? 2 : 1, id});
    } else {
      if (!before) continue;
      if (!trn.parent) notes.push_back({before->table, 4, id});
      if (trn.parent) ++trn.parent->viewRemovals;
      deleted.insert(id);
    }
    PutVersion(db, target, id, *rec, trn.changes->keyed.count(id) != 0);
  }
  const auto putLink = [&](const Link& link, bool present) {
    Put(target, target.links, link, LinkVersion{++target.seq, present});
  };
  for (const bool present : {false, true})
    for (const auto& [link, chain] : trn.changes->links) {
      if (chain.back().present != present || HasLink(target, link) == present) continue;
      // A link whose ends are gone in the target does not survive.
      if (present && (!FindRecord(target, std::get<1>(link)) || !FindRecord(target, std::get<2>(link)))) continue;
      putLink(link, present);
    }
  // A deleted record's links go as they stand now: also those that another
  // commit added since the transaction's snapshot.
  if (!deleted.empty())
    for (const auto& link : LinksOf(target, deleted)) putLink(link, false);
  RefreshView(db, trn);  // the versions that only this transaction's old view saw go with it
  return notes;
}

void RefreshView(const Database& db, Transaction& trn) {
  const auto& below = trn.parent ? trn.parent->changes : db.committed;
  trn.changes = LayerOver(below);  // the old view ends, unless a child transaction still reads it
  ++trn.viewRemovals;
  SettleEndedReaders(*below);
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
  ForEachRecord(*db.committed, [&](const RecordData& rec) {
    out << "record " << rec.id << " " << Escape(rec.table);
    for (const auto& [f, v] : rec.values) out << " " << Escape(f) << "=" << EncodeVal(v);
    out << "\n";
  });
  ForEachLink(*db.committed, [&](const Link& link) {
    const auto& [name, l, r] = link;
    out << "link " << Escape(name) << " " << l << " " << r << "\n";
  });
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
      AddCommitted(*db, std::move(rec));
    } else if (kind == "link") {
      std::string n;
      int32_t l = 0, r = 0;
      if (!(words >> n >> l >> r)) return rc::kFileError;
      PutLink(*db->committed, {Unescape(n), l, r}, true);
    } else if (kind == "end") {
      ended = true;
      break;
    } else if (!kind.empty()) {
      return rc::kFileError;
    }
  }
  if (!ended || !db->schema) return rc::kFileError;
  // Record IDs stay unique across the server.
  if (!db->committed->records.empty()) KeepRecordIdsAbove(db->committed->records.rbegin()->first);
  out = std::move(db);
  return rc::kOk;
}

}  // namespace ts
