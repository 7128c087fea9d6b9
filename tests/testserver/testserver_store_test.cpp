// The reference server's database: what a transaction sees while others commit,
// the commits that first-committer-wins refuses, and the versions it keeps.
#include <gtest/gtest.h>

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
  int32_t ProductId(const std::string& name) const {
    const auto cond = ParseCondition("@@Name@3@1@" + name + "@0@");
    const auto ids = SelectRecords(*db_, *db_->committed, "Product", &*cond);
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
      ASSERT_EQ(c.first == Op::kUpdate ? SetStock(*first, hammer_, 1) : DeleteRecord(*db_, *first, hammer_), rc::kOk);
      ASSERT_EQ(c.second == Op::kUpdate ? SetStock(*second, secondId, 2) : DeleteRecord(*db_, *second, secondId),
                rc::kOk);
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
  ASSERT_EQ(DeleteRecord(*db_, *child, wrench_), rc::kOk);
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
  ASSERT_EQ(DeleteRecord(*db_, *deleter, hammer_), rc::kOk);
  ASSERT_TRUE(Commit(*deleter).empty());
  EXPECT_EQ(db_->committed->records.count(hammer_), 0u);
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
  ASSERT_EQ(DeleteRecord(*db_, *writer, orderId(2)), rc::kOk);
  ASSERT_TRUE(Commit(*writer).empty());
  const auto after = Root();
  EXPECT_EQ(insert(*after, 1), rc::kOk);
  EXPECT_EQ(insert(*after, 2), rc::kOk);
  EXPECT_EQ(insert(*after, 10), rc::kUniqueViolation);
  EXPECT_EQ(insert(*before, 1), rc::kUniqueViolation);  // its snapshot still has them
  EXPECT_EQ(insert(*before, 2), rc::kUniqueViolation);
  EXPECT_EQ(insert(*before, 10), rc::kOk);
}

}  // namespace
}  // namespace ts
