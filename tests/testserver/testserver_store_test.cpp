// The reference server's database: what a transaction sees while others commit,
// the commits that first-committer-wins refuses, and the versions it keeps.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Store.h"

namespace ts {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : db_(MakeDemoDatabase("Demo")), hammer_(ProductId("Hammer")), wrench_(ProductId("Wrench")) {}

  std::shared_ptr<Transaction> Root() {
    auto trn = std::make_shared<Transaction>();
    RefreshView(*db_, *trn);
    return trn;
  }
  std::shared_ptr<Transaction> Child(const std::shared_ptr<Transaction>& parent) {
    auto trn = std::make_shared<Transaction>();
    trn->parent = parent;
    RefreshView(*db_, *trn);
    return trn;
  }
  int32_t ProductId(const std::string& name) const { return IdByName("Product", name); }
  int32_t IdByName(const std::string& table, const std::string& name) const {
    const auto cond = ParseCondition("@@Name@3@1@" + name + "@0@");
    const auto ids = SelectRecords(*db_, *db_->committed, table, &*cond);
    return ids.size() == 1 ? ids.front() : 0;
  }
  // The stock as the transaction sees it; -1 when it sees no such record.
  static int32_t Stock(const Transaction& trn, int32_t id) {
    const RecordData* rec = FindRecord(*trn.changes, id);
    return rec ? rec->values.find("Stock")->second.i : -1;
  }
  int32_t SetStock(Transaction& trn, int32_t id, int32_t stock) {
    return UpdateRecord(*db_, trn, id, {{"Stock", Val::Int(ObjSrv::vtInt, stock)}});
  }
  // Commits as the server does when the commit is not refused; gives the errors.
  std::vector<ErrorRec> Commit(Transaction& trn) {
    auto errors = ValidateChanges(*db_, trn);
    if (errors.empty()) ApplyChanges(*db_, trn);
    return errors;
  }

  std::shared_ptr<Database> db_;
  int32_t hammer_;
  int32_t wrench_;
};

// Two writers that both started before either committed: the later commit that
// writes or deletes a record the earlier one changed is refused and names it,
// into the database as into a common parent.
TEST_F(StoreTest, TheLaterOfTwoCommitsThatChangeOneRecordIsRefused) {
  enum class Op { kUpdate, kDelete };
  struct Case {
    const char* name;
    Op first, second;
    bool sameRecord, refused;
  } cases[] = {
      {"update after update", Op::kUpdate, Op::kUpdate, true, true},
      {"update after delete", Op::kDelete, Op::kUpdate, true, true},
      {"delete after update", Op::kUpdate, Op::kDelete, true, true},
      {"delete after delete", Op::kDelete, Op::kDelete, true, false},
      {"updates of two records", Op::kUpdate, Op::kUpdate, false, false},
  };
  for (const bool siblings : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (siblings ? ", siblings into their parent" : ", roots into the database"));
      db_ = MakeDemoDatabase("Demo");
      hammer_ = ProductId("Hammer");
      wrench_ = ProductId("Wrench");
      const auto parent = Root();
      const auto first = siblings ? Child(parent) : Root();
      const auto second = siblings ? Child(parent) : Root();
      const int32_t secondId = c.sameRecord ? hammer_ : wrench_;
      ASSERT_EQ(c.first == Op::kUpdate ? SetStock(*first, hammer_, 1) : DeleteRecord(*first, hammer_), rc::kOk);
      ASSERT_EQ(c.second == Op::kUpdate ? SetStock(*second, secondId, 2) : DeleteRecord(*second, secondId), rc::kOk);
      EXPECT_TRUE(Commit(*first).empty());
      const auto errors = Commit(*second);
      if (!c.refused) {
        EXPECT_TRUE(errors.empty());
        continue;
      }
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].code, rc::kWriteConflict);
      EXPECT_TRUE(errors[0].isError);
      EXPECT_EQ(errors[0].args, (std::vector<std::string>{"Product", std::to_string(hammer_)}));
      // The refused writer keeps its changes; what the first committed stays.
      EXPECT_EQ(Stock(*second, hammer_), c.second == Op::kUpdate ? 2 : -1);
      const auto target = siblings ? parent : Root();
      EXPECT_EQ(Stock(*target, hammer_), c.first == Op::kUpdate ? 1 : -1);
      // Started again on what is there now, the second writer commits.
      DiscardChanges(*db_, *second);
      if (Stock(*second, hammer_) >= 0) {
        ASSERT_EQ(SetStock(*second, hammer_, 2), rc::kOk);
      }
      EXPECT_TRUE(Commit(*second).empty());
    }
  }
}

// A parent's own write after its child read the record counts as a change too,
// and so does a parent's rollback of the version the child read.
TEST_F(StoreTest, AChildCommitOverAChangeOfItsParentIsRefused) {
  for (const bool rollback : {false, true}) {
    SCOPED_TRACE(rollback ? "parent rolled back" : "parent wrote");
    const auto parent = Root();
    if (rollback) {
      ASSERT_EQ(SetStock(*parent, hammer_, 5), rc::kOk);
    }
    const auto child = Child(parent);
    ASSERT_EQ(SetStock(*child, hammer_, Stock(*child, hammer_) - 1), rc::kOk);
    if (rollback) {
      DiscardChanges(*db_, *parent);
    } else {
      ASSERT_EQ(SetStock(*parent, hammer_, 5), rc::kOk);
    }
    const auto errors = Commit(*child);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, rc::kWriteConflict);
  }
}

// A transaction sees its own changes over its parent's (or the database) as they
// stood when it started, committed or rolled back; a commit of its own makes it
// see what others committed meanwhile.
TEST_F(StoreTest, ATransactionSeesItsParentAsItStoodWhenItStarted) {
  const int32_t initial = Stock(*Root(), hammer_);
  const auto reader = Root();
  const auto writer = Root();
  const auto early = Child(writer);
  ASSERT_EQ(SetStock(*writer, hammer_, 7), rc::kOk);
  const auto late = Child(writer);
  EXPECT_EQ(Stock(*early, hammer_), initial);
  EXPECT_EQ(Stock(*late, hammer_), 7);

  ASSERT_TRUE(Commit(*writer).empty());
  EXPECT_EQ(Stock(*reader, hammer_), initial);  // started before the commit
  EXPECT_EQ(Stock(*Root(), hammer_), 7);
  EXPECT_EQ(Stock(*late, hammer_), 7);  // its parent's commit leaves its view as it was
  EXPECT_EQ(Stock(*early, hammer_), initial);
  ASSERT_EQ(SetStock(*reader, wrench_, 1), rc::kOk);
  ASSERT_TRUE(Commit(*reader).empty());
  EXPECT_EQ(Stock(*reader, hammer_), 7);
  EXPECT_EQ(Stock(*reader, wrench_), 1);

  // A sub-transaction's commit moves its records into the parent, and the ones
  // it inserted and deleted are there or gone.
  const auto child = Child(reader);
  int32_t kite = 0;
  ASSERT_EQ(InsertRecord(*db_, *child, "Product", {{"Name", Val::Str("Kite")}}, kite), rc::kOk);
  ASSERT_EQ(DeleteRecord(*child, wrench_), rc::kOk);
  EXPECT_TRUE(Commit(*child).empty());
  EXPECT_NE(FindRecord(*reader->changes, kite), nullptr);
  EXPECT_EQ(FindRecord(*reader->changes, wrench_), nullptr);
  EXPECT_NE(FindRecord(*db_->committed, wrench_), nullptr);
}

// Versions that no transaction can see any more are not kept: a record changed by
// many commits keeps its latest version and the one an older reader still sees.
TEST_F(StoreTest, OnlyVersionsThatSomeoneSeesAreKept) {
  const int32_t initial = Stock(*Root(), hammer_);
  auto old = Root();
  for (int32_t k = 1; k <= 50; ++k) {
    const auto writer = Root();
    ASSERT_EQ(SetStock(*writer, hammer_, k), rc::kOk);
    ASSERT_TRUE(Commit(*writer).empty());
  }
  EXPECT_EQ(Stock(*old, hammer_), initial);
  EXPECT_EQ(Stock(*Root(), hammer_), 50);
  EXPECT_EQ(db_->committed->records.at(hammer_).size(), 2u);

  // A record deleted where every reader sees the deletion leaves nothing behind.
  old.reset();
  const auto deleter = Root();
  ASSERT_EQ(DeleteRecord(*deleter, hammer_), rc::kOk);
  ASSERT_TRUE(Commit(*deleter).empty());
  EXPECT_EQ(db_->committed->records.count(hammer_), 0u);
}

// The entries a layer keeps for its history, counted: what a long run that leaves
// no data behind must not grow.
struct History {
  size_t chains, indexed, links, pinned, readers;
  bool operator==(const History&) const = default;
};
History HistoryOf(const Layer& layer) {
  return {layer.records.size(), layer.recordIndex.size(), layer.links.size(),
          layer.pinnedRecords.size() + layer.pinnedLinks.size(), layer.above.size()};
}
std::ostream& operator<<(std::ostream& out, const History& h) {
  return out << "{chains " << h.chains << ", indexed " << h.indexed << ", links " << h.links << ", pinned " << h.pinned
             << ", readers " << h.readers << "}";
}

// Sub-transactions committed with nothing in them, one after the other, leave no
// reader behind in their parent, and the database's list of transactions keeps
// no entry of those that went.
TEST_F(StoreTest, EmptySubTransactionsLeaveNothingBehind) {
  const auto root = Root();
  db_->AddTransaction(root);
  const History before = HistoryOf(*root->changes);
  for (int k = 0; k < 1000; ++k) {
    auto child = Child(root);
    db_->AddTransaction(child);
    EXPECT_TRUE(Commit(*child).empty());
  }
  History after = HistoryOf(*root->changes);
  EXPECT_LE(after.readers, 1u);  // the last one's view, until the next settle
  after.readers = before.readers;
  EXPECT_EQ(after, before);
  EXPECT_LE(db_->transactions.size(), 2u);
}

// A record inserted and deleted (or a link added and removed) while a reader saw
// it: its versions go once the reader has ended, into the database as into a
// parent, so a long run of such units leaves the database as it was (a parent
// keeps the deletions among its own changes, until it commits).
TEST_F(StoreTest, VersionsThatAnEndedReaderKeptGo) {
  for (const bool siblings : {false, true}) {
    SCOPED_TRACE(siblings ? "sub-transactions into their parent" : "roots into the database");
    const auto parent = siblings ? Root() : nullptr;
    const auto start = [&] { return siblings ? Child(parent) : Root(); };
    Layer& target = siblings ? *parent->changes : *db_->committed;
    const Link link{"Supplies", SelectRecords(*db_, *db_->committed, "Supplier", nullptr).front(), hammer_};
    const bool linked = HasLink(*start()->changes, link);  // the target settles what ended before
    const History before = HistoryOf(target);
    for (int k = 0; k < 200; ++k) {
      const auto writer = start();
      int32_t id = 0;
      ASSERT_EQ(InsertRecord(*db_, *writer, "Order", {{"Number", Val::Int(ObjSrv::vtInt, 5000 + k)}}, id), rc::kOk);
      ASSERT_TRUE(Commit(*writer).empty());
      PutLink(*writer->changes, link, k % 2 == 0 ? !linked : linked);
      ASSERT_TRUE(Commit(*writer).empty());
      auto reader = start();
      ASSERT_NE(FindRecord(*reader->changes, id), nullptr);
      ASSERT_EQ(DeleteRecord(*writer, id), rc::kOk);
      ASSERT_TRUE(Commit(*writer).empty());
      EXPECT_NE(FindRecord(*reader->changes, id), nullptr);  // the reader still sees it
      EXPECT_GE(HistoryOf(target).pinned, 1u);
    }
    start();
    History after = HistoryOf(target);
    if (siblings) {
      EXPECT_EQ(after.chains, before.chains + 200);
      EXPECT_EQ(after.links, before.links + 1);
      for (const auto& [id, chain] : target.records) EXPECT_EQ(chain.size(), 1u);
      after.chains = after.indexed = before.chains;
      after.links = before.links;
    }
    EXPECT_EQ(after, before);
  }
}

// An old snapshot keeps the version of each record it saw and that others changed
// since; once it ends, each record keeps its latest version alone.
TEST_F(StoreTest, AnOldSnapshotsVersionsGoWhenItEnds) {
  const auto orders = SelectRecords(*db_, *db_->committed, "Order", nullptr);
  for (const bool siblings : {false, true}) {
    SCOPED_TRACE(siblings ? "a sub-transaction over its parent" : "a root over the database");
    const auto parent = siblings ? Root() : nullptr;
    const auto start = [&] { return siblings ? Child(parent) : Root(); };
    Layer& target = siblings ? *parent->changes : *db_->committed;
    for (const int32_t id : orders) {  // as a parent, versions of its own that the old snapshot sees
      if (siblings) {
        ASSERT_EQ(UpdateRecord(*db_, *parent, id, {{"Quantity", Val::Int(ObjSrv::vtInt, 1)}}), rc::kOk);
      }
    }
    start();
    const History before = HistoryOf(target);
    auto old = start();
    const int32_t seen = FindRecord(*old->changes, orders.front())->values.find("Quantity")->second.i;
    for (int32_t round = 1; round <= 3; ++round)
      for (const int32_t id : orders) {
        const auto writer = start();
        ASSERT_EQ(UpdateRecord(*db_, *writer, id, {{"Quantity", Val::Int(ObjSrv::vtInt, seen + round)}}), rc::kOk);
        ASSERT_TRUE(Commit(*writer).empty());
      }
    for (const int32_t id : orders) EXPECT_EQ(target.records.at(id).size(), 2u);  // the old snapshot's and the latest
    EXPECT_EQ(FindRecord(*old->changes, orders.front())->values.find("Quantity")->second.i, seen);
    old.reset();
    start();
    for (const int32_t id : orders) EXPECT_EQ(target.records.at(id).size(), 1u);
    const History after = HistoryOf(target);
    EXPECT_EQ(after.pinned, 0u);
    EXPECT_EQ(after.readers, before.readers);
  }
}

// A unique key is refused where the transaction's view holds it, from the
// database or from changes not yet committed, and free again once its record
// committed another key or went.
TEST_F(StoreTest, AUniqueKeyIsRefusedWhereTheViewHasIt) {
  const auto insert = [&](Transaction& trn, int32_t number) {
    int32_t id = 0;
    return InsertRecord(*db_, trn, "Order", {{"Number", Val::Int(ObjSrv::vtInt, number)}}, id);
  };
  const auto orderId = [&](int32_t number) {
    const auto cond = ParseCondition("@@Number@3@2@" + std::to_string(number) + "@0@");
    const auto ids = SelectRecords(*db_, *db_->committed, "Order", &*cond);
    return ids.size() == 1 ? ids.front() : 0;
  };
  const auto before = Root();
  const auto root = Root();
  EXPECT_EQ(insert(*root, 1), rc::kUniqueViolation);  // committed
  ASSERT_EQ(insert(*root, 3), rc::kOk);
  EXPECT_EQ(insert(*Child(root), 3), rc::kUniqueViolation);  // in the parent's changes

  const auto writer = Root();
  ASSERT_EQ(UpdateRecord(*db_, *writer, orderId(1), {{"Number", Val::Int(ObjSrv::vtInt, 10)}}), rc::kOk);
  ASSERT_EQ(DeleteRecord(*writer, orderId(2)), rc::kOk);
  ASSERT_TRUE(Commit(*writer).empty());
  const auto after = Root();
  EXPECT_EQ(insert(*after, 1), rc::kOk);
  EXPECT_EQ(insert(*after, 2), rc::kOk);
  EXPECT_EQ(insert(*after, 10), rc::kUniqueViolation);
  EXPECT_EQ(insert(*before, 1), rc::kUniqueViolation);  // its snapshot still has them
  EXPECT_EQ(insert(*before, 2), rc::kUniqueViolation);
  EXPECT_EQ(insert(*before, 10), rc::kOk);
}

// A unique index's keys belong to the table that declares it, shared with its
// derived tables: a name that an unrelated table holds, seeded or new, is free
// (the unique `Name` of `Supplier` and the one `Item` declares and `Product` and
// `SpecialProduct` inherit), one that a base or derived table holds is refused,
// at the write and at the commit.
TEST_F(StoreTest, AUniqueKeyIsSharedOnlyByTheTableThatDeclaresItsIndexAndItsDerivedTables) {
  struct Case {
    const char* first;  // the table that takes the name first; null: a seeded record has it
    const char* second;
    const char* name;
    bool refused;
  } cases[] = {
      {nullptr, "Item", "Acme", false},
      {nullptr, "Product", "Globex", false},
      {nullptr, "Supplier", "Hammer", false},
      {nullptr, "Supplier", "Gift Box", false},
      {nullptr, "Product", "Misc", true},
      {nullptr, "Item", "Gift Box", true},
      {"Supplier", "Item", "Kite", false},
      {"Product", "Supplier", "Kite", false},
      {"Supplier", "SpecialProduct", "Kite", false},
      {"Item", "Product", "Kite", true},
      {"Product", "Item", "Kite", true},
      {"SpecialProduct", "Item", "Kite", true},
      {"Product", "SpecialProduct", "Kite", true},
  };
  const auto insert = [&](Transaction& trn, const char* table, const char* name, int32_t& id) {
    return InsertRecord(*db_, trn, table, {{"Name", Val::Str(name)}}, id);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first ? c.first : "seed") + " then " + c.second + ", " + c.name);
    db_ = MakeDemoDatabase("Demo");
    int32_t firstId = 0, secondId = 0;
    const auto writer = Root();
    if (c.first) {
      ASSERT_EQ(insert(*writer, c.first, c.name, firstId), rc::kOk);
    }
    EXPECT_EQ(insert(*writer, c.second, c.name, secondId), c.refused ? rc::kUniqueViolation : rc::kOk);
    if (!c.first) continue;
    for (const bool siblings : {false, true}) {
      SCOPED_TRACE(siblings ? "siblings into their parent" : "roots into the database");
      db_ = MakeDemoDatabase("Demo");
      const auto parent = Root();
      const auto first = siblings ? Child(parent) : Root();
      const auto second = siblings ? Child(parent) : Root();
      ASSERT_EQ(insert(*first, c.first, c.name, firstId), rc::kOk);
      ASSERT_EQ(insert(*second, c.second, c.name, secondId), rc::kOk);
      EXPECT_TRUE(Commit(*first).empty());
      std::vector<std::string> refusals;  // code, table, index and record of each error record
      for (const auto& e : Commit(*second)) {
        refusals.push_back(std::to_string(e.code));
        refusals.insert(refusals.end(), e.args.begin(), e.args.end());
      }
      const auto expected = c.refused ? std::vector<std::string>{"1202", c.second, "Name", std::to_string(secondId)}
                                      : std::vector<std::string>{};
      EXPECT_EQ(refusals, expected);
    }
  }
}

// A find by the fields of a lookup index (a unique field, a unique index, the
// leading fields of another) sees the same records as a scan of the whole view,
// at every layer: a transaction's own inserts, updates that change the key and
// deletes, its parent's uncommitted changes, a snapshot older than commits, and
// tables with derived tables. The conditions that no index serves read the
// table alone and agree too.
TEST_F(StoreTest, AFindSeesWhatAScanOfTheWholeViewSees) {
  const char* const queries[][2] = {
      {"Order", "@@Number@3@2@1@0@"},
      {"Order", "@@Number@3@2@2@0@"},
      {"Order", "@@Number@3@2@50@0@"},
      {"Order", "@@Number@3@2@60@0@"},
      {"Order", "@@Number@3@2@61@0@"},
      {"Order", "@@Number@3@2@70@0@"},
      {"Order", "@@Number@3@1@60@0@"},    // a text equality on a number field: no index
      {"Order", "@@Number@3@2@60.0@0@"},  // the same number written otherwise
      {"Order", "@@Number@3@2@61@1@1@@@Quantity@3@2@5@0@"},
      {"Order", "@@Number@3@2@61@2@1@@@Number@3@2@70@0@"},  // an OR: no index
      {"Order", "@@Customer@3@1@Smith@0@"},
      {"Order", ""},
      {"Product", "@@Name@3@1@Hammer@0@"},
      {"Product", "@@Name@3@1@Sledge@0@"},
      {"Product", "@@Name@3@1@Anvil@0@"},
      {"Product", "@@Name@3@1@Wrench@0@"},
      {"Product", "@@Name@3@1@Gift Box@0@"},
      {"Product", "@@Name@3@1@Gift Crate@0@"},
      {"Product", "@@Name@3@1@Misc@0@"},  // an item, not a product
      {"Product", "@@Name@3@1@Acme@0@"},  // a supplier's name
      {"Supplier", "@@Name@3@1@Acme@0@"},
      {"Supplier", "@@Name@3@1@Initech@0@"},
      {"Supplier", "@@Name@3@1@Hammer@0@"},  // a product's name
      {"Item", "@@Name@3@1@Gift Box@0@"},
      {"Item", "@@Name@3@1@Gift Crate@0@"},
      {"Item", "@@Name@3@1@Misc@0@"},
      {"SpecialProduct", "@@Name@3@1@Gift Crate@0@"},
      {"Product", "@@Price@3@2@12.5@0@"},  // the leading field of a non-unique index
      {"Product", "@@Price@3@2@12.5@1@1@@@Name@3@1@Anvil@0@"},
      {"Product", "@@Price@3@2@0@0@"},
      {"Product", "@@Name@3@4@A.*@0@"},                                   // a pattern: no index
      {"Product", "@@@0@0@@2@2@@@Name@3@1@Anvil@0@@@Price@3@2@12.5@0@"},  // an OR: no index
      {"Item", ""},
      {"Product", ""},
      {"SpecialProduct", ""},
  };
  const auto scan = [&](const Layer& view, const std::string& table, const Condition& cond) {
    std::vector<int32_t> ids;
    ForEachRecord(view, [&](const RecordData& rec) {
      if (db_->IsA(rec.table, table) &&
          cond.Matches([&](const std::string& f, Val& v) { return LookupField(*db_, rec, f, v); }))
        ids.push_back(rec.id);
    });
    return ids;
  };
  const auto number = [](int32_t n) { return std::pair<std::string, Val>("Number", Val::Int(ObjSrv::vtInt, n)); };
  const auto name = [](const char* n) { return std::pair<std::string, Val>("Name", Val::Str(n)); };
  const auto order = [&](int32_t n) {
    const auto cond = ParseCondition("@@Number@3@2@" + std::to_string(n) + "@0@");
    return SelectRecords(*db_, *db_->committed, "Order", &*cond).front();
  };
  const int32_t order1 = order(1), order2 = order(2), giftBox = ProductId("Gift Box"), apple = ProductId("Apple");
  const auto old = Root();  // a snapshot older than every commit below
  const auto a = Root();
  const auto b = Root();
  std::shared_ptr<Transaction> child, later;
  int32_t id = 0;
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"the seed", [] {}},
      {"own inserts",
       [&] {
         ASSERT_EQ(InsertRecord(*db_, *a, "Order", {number(50)}, id), rc::kOk);
         ASSERT_EQ(InsertRecord(*db_, *a, "Product", {name("Anvil"), {"Price", Val::Dbl(ObjSrv::vtDouble, 12.5)}}, id),
                   rc::kOk);
         ASSERT_EQ(InsertRecord(*db_, *b, "Supplier", {name("Initech")}, id), rc::kOk);
       }},
      {"own updates that change the key",
       [&] {
         ASSERT_EQ(UpdateRecord(*db_, *a, order1, {number(60)}), rc::kOk);
         ASSERT_EQ(UpdateRecord(*db_, *a, hammer_, {name("Sledge")}), rc::kOk);
         child = Child(a);
       }},
      {"a child's changes over its parent's uncommitted ones",
       [&] {
         ASSERT_EQ(InsertRecord(*db_, *child, "Order", {number(70)}, id), rc::kOk);
         ASSERT_EQ(UpdateRecord(*db_, *child, order1, {number(61), {"Quantity", Val::Int(ObjSrv::vtInt, 5)}}), rc::kOk);
         ASSERT_EQ(DeleteRecord(*child, wrench_), rc::kOk);
         ASSERT_EQ(UpdateRecord(*db_, *child, giftBox, {name("Gift Crate")}), rc::kOk);
       }},
      {"the child's commit into its parent", [&] { ASSERT_TRUE(Commit(*child).empty()); }},
      {"own deletes and a key given back",
       [&] {
         ASSERT_EQ(DeleteRecord(*a, order2), rc::kOk);
         ASSERT_EQ(UpdateRecord(*db_, *a, giftBox, {name("Gift Box")}), rc::kOk);
         ASSERT_EQ(UpdateRecord(*db_, *b, apple, {{"Price", Val::Dbl(ObjSrv::vtDouble, 12.5)}}), rc::kOk);
       }},
      {"a commit into the database", [&] { ASSERT_TRUE(Commit(*a).empty()); }},
      {"a second commit, with an older snapshot still open",
       [&] {
         ASSERT_TRUE(Commit(*b).empty());
         later = Root();
         ASSERT_EQ(UpdateRecord(*db_, *later, order1, {number(1)}), rc::kOk);
         ASSERT_EQ(DeleteRecord(*later, giftBox), rc::kOk);
       }},
      {"a third commit", [&] { ASSERT_TRUE(Commit(*later).empty()); }},
  };
  for (const auto& [step, run] : steps) {
    SCOPED_TRACE(step);
    run();
    const std::vector<std::pair<const char*, std::shared_ptr<Transaction>>> views = {
        {"old snapshot", old}, {"a", a}, {"b", b}, {"child", child}, {"later", later}, {"new", Root()}};
    for (const auto& [viewName, view] : views) {
      if (!view) continue;
      for (const auto& [table, text] : queries) {
        SCOPED_TRACE(std::string(viewName) + ": " + table + " " + text);
        const auto cond = ParseCondition(text);
        ASSERT_TRUE(cond);
        EXPECT_EQ(SelectRecords(*db_, *view->changes, table, &*cond), scan(*view->changes, table, *cond));
      }
    }
  }
  // What the views see, spelled out for a few of the finds above.
  const auto find = [&](const Transaction& trn, const char* table, const std::string& text) {
    const auto cond = ParseCondition(text);
    return SelectRecords(*db_, *trn.changes, table, &*cond);
  };
  EXPECT_EQ(find(*old, "Order", "@@Number@3@2@1@0@"), std::vector<int32_t>{order1});
  EXPECT_EQ(find(*old, "Product", "@@Name@3@1@Hammer@0@"), std::vector<int32_t>{hammer_});
  EXPECT_EQ(find(*Root(), "Order", "@@Number@3@2@1@0@"), std::vector<int32_t>{order1});
  EXPECT_TRUE(find(*Root(), "Order", "@@Number@3@2@61@0@").empty());
  EXPECT_TRUE(find(*Root(), "Order", "@@Number@3@2@2@0@").empty());
  EXPECT_EQ(find(*Root(), "Product", "@@Name@3@1@Sledge@0@"), std::vector<int32_t>{hammer_});
  EXPECT_EQ(find(*Root(), "Product", "@@Price@3@2@12.5@0@").size(), 3u);  // sledge, anvil, apple
  EXPECT_TRUE(find(*Root(), "Item", "@@Name@3@1@Gift Box@0@").empty());
}

// A layer keeps the index entries and table lookups of the versions it keeps
// only: keys that commits changed or deleted leave once no reader sees them.
TEST_F(StoreTest, IndexEntriesGoWithTheVersionsThatHadThem) {
  const auto countEntries = [](const Layer& layer) {
    size_t count = 0;
    for (const auto& [tag, entries] : layer.indexEntries) count += entries.size();
    return count;
  };
  const size_t entries = countEntries(*db_->committed);
  const size_t orders = db_->committed->tables.at("Order").size();
  int32_t id = 0;
  {
    const auto writer = Root();
    ASSERT_EQ(InsertRecord(*db_, *writer, "Order", {{"Number", Val::Int(ObjSrv::vtInt, 100)}}, id), rc::kOk);
    ASSERT_TRUE(Commit(*writer).empty());
  }
  EXPECT_EQ(countEntries(*db_->committed), entries + 1);
  for (int32_t k = 101; k <= 150; ++k) {
    const auto writer = Root();
    ASSERT_EQ(UpdateRecord(*db_, *writer, id, {{"Number", Val::Int(ObjSrv::vtInt, k)}}), rc::kOk);
    ASSERT_TRUE(Commit(*writer).empty());
  }
  EXPECT_EQ(countEntries(*db_->committed), entries + 1);
  const auto deleter = Root();
  ASSERT_EQ(DeleteRecord(*deleter, id), rc::kOk);
  ASSERT_TRUE(Commit(*deleter).empty());
  EXPECT_EQ(countEntries(*db_->committed), entries);
  EXPECT_EQ(db_->committed->tables.at("Order").size(), orders);
}

// Two writers that both started before either committed give one unique key to
// two records, by a new record or a new value: the later commit is refused with
// an error record naming the table, the index and its record, into the database
// as into a common parent, and also when each writer's key came up from a
// sub-transaction of its own.
TEST_F(StoreTest, TheLaterOfTwoCommitsThatGiveOneRecordsUniqueKeyToAnotherIsRefused) {
  enum class Op {
    kNewOrder,
    kRenumberFirstOrder,
    kRenumberSecondOrder,
    kNewProduct,
    kRenameWrench,
    kReplaceFirstOrder
  };
  const auto orderId = [&](int32_t number) {
    const auto cond = ParseCondition("@@Number@3@2@" + std::to_string(number) + "@0@");
    const auto ids = SelectRecords(*db_, *db_->committed, "Order", &*cond);
    return ids.size() == 1 ? ids.front() : 0;
  };
  const auto number = [](int32_t n) {
    return std::vector<std::pair<std::string, Val>>{{"Number", Val::Int(ObjSrv::vtInt, n)}};
  };
  const auto kite = std::vector<std::pair<std::string, Val>>{{"Name", Val::Str("Kite")}};
  // Does the operation; gives the record that took the key (7 or "Kite").
  const auto apply = [&](Transaction& trn, Op op, int32_t& id) {
    switch (op) {
      case Op::kNewOrder: return InsertRecord(*db_, trn, "Order", number(7), id);
      case Op::kRenumberFirstOrder: id = orderId(1); return UpdateRecord(*db_, trn, id, number(7));
      case Op::kRenumberSecondOrder: id = orderId(2); return UpdateRecord(*db_, trn, id, number(7));
      case Op::kNewProduct: return InsertRecord(*db_, trn, "Product", kite, id);
      case Op::kRenameWrench: id = wrench_; return UpdateRecord(*db_, trn, id, kite);
      case Op::kReplaceFirstOrder:  // its number goes to a new order of the same transaction, and 8 to another
        if (const int32_t r = DeleteRecord(trn, orderId(1))) return r;
        if (const int32_t r = InsertRecord(*db_, trn, "Order", number(1), id)) return r;
        return InsertRecord(*db_, trn, "Order", number(8), id);
    }
    return rc::kBadArguments;
  };
  struct Case {
    const char* name;
    Op first, second;
    bool refused;
  } cases[] = {
      {"two new orders", Op::kNewOrder, Op::kNewOrder, true},
      {"a renumbered order, then a new one", Op::kRenumberFirstOrder, Op::kNewOrder, true},
      {"a new order, then a renumbered one", Op::kNewOrder, Op::kRenumberFirstOrder, true},
      {"two renumbered orders", Op::kRenumberFirstOrder, Op::kRenumberSecondOrder, true},
      {"two new products", Op::kNewProduct, Op::kNewProduct, true},
      {"a renamed product, then a new one", Op::kRenameWrench, Op::kNewProduct, true},
      {"a number given on within one transaction, then other keys", Op::kReplaceFirstOrder, Op::kNewOrder, false},
  };
  enum class Level { kRoots, kSiblings, kRootsOfSubTransactions };
  for (const Level level : {Level::kRoots, Level::kSiblings, Level::kRootsOfSubTransactions}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (level == Level::kRoots      ? ", roots into the database"
                                          : level == Level::kSiblings ? ", siblings into their parent"
                                                                      : ", roots whose sub-transactions wrote"));
      db_ = MakeDemoDatabase("Demo");
      hammer_ = ProductId("Hammer");
      wrench_ = ProductId("Wrench");
      const auto parent = Root();
      const auto first = level == Level::kSiblings ? Child(parent) : Root();
      const auto second = level == Level::kSiblings ? Child(parent) : Root();
      int32_t firstId = 0, secondId = 0;
      for (const auto& [trn, op, id] :
           {std::tuple(first, c.first, &firstId), std::tuple(second, c.second, &secondId)}) {
        if (level != Level::kRootsOfSubTransactions) {
          ASSERT_EQ(apply(*trn, op, *id), rc::kOk);
          continue;
        }
        const auto sub = Child(trn);
        ASSERT_EQ(apply(*sub, op, *id), rc::kOk);
        ASSERT_TRUE(Commit(*sub).empty());
      }
      EXPECT_TRUE(Commit(*first).empty());
      const auto errors = Commit(*second);
      if (!c.refused) {
        EXPECT_TRUE(errors.empty());
        continue;
      }
      const bool order = c.second != Op::kNewProduct;
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].code, rc::kUniqueViolation);
      EXPECT_TRUE(errors[0].isError);
      EXPECT_EQ(errors[0].args, (std::vector<std::string>{order ? "Order" : "Product", order ? "ByNumber" : "Name",
                                                          std::to_string(secondId)}));
      // What the first committed stays; the refused writer keeps its changes,
      // and started again on what is there now, it is refused at the write.
      const auto target = level == Level::kSiblings ? parent : Root();
      const auto condition = ParseCondition(order ? "@@Number@3@2@7@0@" : "@@Name@3@1@Kite@0@");
      EXPECT_EQ(SelectRecords(*db_, *target->changes, order ? "Order" : "Product", &*condition),
                std::vector<int32_t>{firstId});
      EXPECT_NE(FindRecord(*second->changes, secondId), nullptr);
      DiscardChanges(*db_, *second);
      EXPECT_EQ(apply(*second, c.second, secondId), rc::kUniqueViolation);
    }
  }
}

// A commit that deletes a record takes the record's links, at either end, as its
// target has them at the commit: also a link that another transaction, started
// before, added and committed meanwhile. Either order leaves no link to a record
// that is gone.
TEST_F(StoreTest, ACommitThatDeletesARecordTakesItsLinksAsTheTargetHasThem) {
  for (const bool siblings : {false, true}) {
    for (const bool linkFirst : {true, false}) {
      for (const bool left : {true, false}) {
        SCOPED_TRACE(std::string(siblings ? "siblings" : "roots") + (linkFirst ? ", link first" : ", delete first") +
                     (left ? ", left end deleted" : ", right end deleted"));
        db_ = MakeDemoDatabase("Demo");
        const int32_t acme = IdByName("Supplier", "Acme");
        const int32_t teddy = ProductId("Teddy");
        const Link link{"Supplies", acme, teddy};
        const auto parent = Root();
        const auto linker = siblings ? Child(parent) : Root();
        const auto deleter = siblings ? Child(parent) : Root();
        PutLink(*linker->changes, link, true);
        ASSERT_EQ(DeleteRecord(*deleter, left ? acme : teddy), rc::kOk);
        EXPECT_TRUE(Commit(*(linkFirst ? linker : deleter)).empty());
        EXPECT_TRUE(Commit(*(linkFirst ? deleter : linker)).empty());
        if (siblings) {
          ASSERT_TRUE(Commit(*parent).empty());
        }
        const auto now = Root();
        EXPECT_FALSE(HasLink(*now->changes, link));
        ForEachLink(*now->changes, [&](const Link& l) {
          EXPECT_NE(std::get<1>(l), left ? acme : teddy);
          EXPECT_NE(std::get<2>(l), left ? acme : teddy);
        });
        EXPECT_EQ(FindRecord(*now->changes, left ? acme : teddy), nullptr);
      }
    }
  }
}

// The unique keys of versions that nobody sees any more are not kept: many
// commits that give records new keys leave the keys filed as they were, in the
// database as in a parent, but for those an older reader still sees.
TEST_F(StoreTest, UniqueKeysAreKeptOnlyForVersionsThatSomeoneSees) {
  const auto entries = [](const Layer& layer) {
    size_t n = 0;
    for (const auto& [key, records] : layer.uniqueKeys) n += records.size();
    return n;
  };
  const auto rename = [&](Transaction& trn, int32_t k) {
    return UpdateRecord(*db_, trn, hammer_, {{"Name", Val::Str("Hammer " + std::to_string(k))}});
  };
  // A unit of work in a root transaction of its own, which ends with it.
  const auto unit = [&](const std::function<int32_t(Transaction&)>& work) {
    const auto trn = Root();
    ASSERT_EQ(work(*trn), rc::kOk);
    ASSERT_TRUE(Commit(*trn).empty());
  };
  const size_t initial = entries(*db_->committed);
  auto old = Root();
  for (int32_t k = 1; k <= 100; ++k) {
    unit([&](Transaction& trn) { return rename(trn, k); });
    int32_t order = 0;
    unit([&](Transaction& trn) {
      return InsertRecord(*db_, trn, "Order", {{"Number", Val::Int(ObjSrv::vtInt, 100 + k)}}, order);
    });
    unit([&](Transaction& trn) { return DeleteRecord(trn, order); });
  }
  // The old reader sees the hammer's first name; the orders came and went after it.
  EXPECT_EQ(entries(*db_->committed), initial + 1);
  EXPECT_EQ(FindRecord(*old->changes, hammer_)->values.find("Name")->second.s, "Hammer");
  old.reset();
  unit([&](Transaction& trn) { return rename(trn, 101); });
  EXPECT_EQ(entries(*db_->committed), initial);
  // Writes of other fields keep the key while the versions that had it go.
  for (int32_t k = 1; k <= 3; ++k) unit([&](Transaction& trn) { return SetStock(trn, hammer_, k); });
  EXPECT_EQ(entries(*db_->committed), initial);
  int32_t twin = 0;
  EXPECT_EQ(InsertRecord(*db_, *Root(), "Product", {{"Name", Val::Str("Hammer 101")}}, twin), rc::kUniqueViolation);

  // Sub-transactions that rename into a long-lived parent.
  const auto parent = Root();
  for (int32_t k = 1; k <= 100; ++k) {
    const auto child = Child(parent);
    ASSERT_EQ(rename(*child, 200 + k), rc::kOk);
    ASSERT_TRUE(Commit(*child).empty());
  }
  EXPECT_EQ(entries(*parent->changes), 1u);
  EXPECT_EQ(parent->changes->uniqueKeys.size(), 1u);
}

}  // namespace
}  // namespace ts
