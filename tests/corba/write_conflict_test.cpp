// Two writers of one record, or of one unique key, against the reference server
// through the exports: the first commit wins, the later one is refused with an
// error record naming the record, and no update is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "RavikAPI.h"
#include "RecordFields.h"
#include "ServerSessionTest.h"

namespace {

using rk::testing::Eventually;
using rk::testing::IntegerField;
using rk::testing::TextField;

void IgnoreEvent(RKEvent*, intptr_t) {}

// One error record as RKGetLastErrors gave it.
struct ErrorSeen {
    int32_t code = 0;
    int severity = 0;
    std::vector<std::string> args;
};

std::vector<ErrorSeen> LastErrors(RKTRN_HDL prmTrn) {
    int32_t count = 0;
    const RKErrorInfo* errors = RKGetLastErrors(prmTrn, &count);
    std::vector<ErrorSeen> seen;
    for (int32_t k = 0; errors != nullptr && k < count; ++k) {
        ErrorSeen error{errors[k].errorCode, errors[k].severity, {}};
        for (int32_t a = 0; a < errors[k].argCount; ++a) error.args.emplace_back(errors[k].args[a]);
        seen.push_back(error);
    }
    return seen;
}

class WriteConflictTest : public rk::testing::ServerSessionTest {
protected:
    WriteConflictTest() : ServerSessionTest(IgnoreEvent) {}

    void SetUp() override {
        ServerSessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RecordField name = TextField("Hammer");
        const RKOBJECT_HDL hammer = RKFindObject(itsRoot, "Product",
                                                 RKMakeNewCondition("Name", RK_OPR_EQUAL, &name, 0));
        ASSERT_NE(hammer, 0u);
        itsHammer = RKGetRecordID(hammer);
        RKReleaseObject(hammer);
    }

    RKSESSION_HDL OpenSession() {
        const RKSESSION_HDL session = RKCreateSession(itsServerHdl, "alice", "wonderland", "Demo", "");
        EXPECT_NE(session, 0u);
        return session;
    }
    // The hammer's stock as the transaction sees it (-1 when it cannot be read).
    int32_t Stock(RKTRN_HDL prmTrn) const {
        const RKOBJECT_HDL hammer = RKGetObject(prmTrn, itsHammer);
        RecordField value{};
        const int status = hammer != 0 ? RKGetValue(hammer, "Stock", &value) : -1;
        RKReleaseObject(hammer);
        return status == 0 ? value.value.longVal : -1;
    }
    int SetStock(RKTRN_HDL prmTrn, int32_t prmStock) const {
        const RKOBJECT_HDL hammer = RKGetObject(prmTrn, itsHammer);
        const RecordField value = IntegerField(prmStock);
        const int status = hammer != 0 ? RKSetValue(hammer, "Stock", &value) : -1;
        RKReleaseObject(hammer);
        return status;
    }
    // The hammer's stock in the database, as a new session sees it.
    int32_t CommittedStock() {
        const RKSESSION_HDL session = OpenSession();
        const int32_t stock = Stock(RKGetRootTrn(session));
        RKReleaseSession(session);
        return stock;
    }
    // Takes one unit off the hammer's stock in a sub-transaction of a new session
    // and commits it into the database.
    void SellOneInNewSession() {
        const RKSESSION_HDL session = OpenSession();
        const RKTRN_HDL root = RKGetRootTrn(session);
        const RKTRN_HDL sub = RKStartTransaction(root, 0, "sell-one");
        ASSERT_NE(sub, 0u);
        EXPECT_EQ(SetStock(sub, Stock(sub) - 1), 0);
        EXPECT_EQ(RKCommit(sub, 1, 0, nullptr, 0), 0);
        RKReleaseTransaction(sub);
        EXPECT_EQ(RKCommit(root, 1, 0, nullptr, 0), 0);
        RKReleaseSession(session);
    }
    // A new order of the number in the transaction; its record ID, -1 when refused.
    static int32_t NewOrder(RKTRN_HDL prmTrn, int32_t prmNumber) {
        const RKOBJECT_HDL order = RKGetNewObject(prmTrn, "Order");
        RecordFieldEx number{};
        std::strncpy(number.fieldName, "Number", sizeof number.fieldName - 1);
        number.valueType = RK_TYPE_INTEGER;
        number.value.longVal = prmNumber;
        const int32_t id = RKSetValues(order, &number, 1) == 0 ? RKGetRecordID(order) : -1;
        RKReleaseObject(order);
        return id;
    }
    // The number of orders in the database, as a new session sees it.
    int32_t CommittedOrders() {
        const RKSESSION_HDL session = OpenSession();
        const char* fields[] = {"Number"};
        const RKCURSOR_HDL cursor = RKCreateCursor(RKGetRootTrn(session), "Order", fields, 1, "", 0);
        const int32_t count = cursor != 0 ? RKGetCount(cursor) : -1;
        RKReleaseCursor(cursor);
        RKReleaseSession(session);
        return count;
    }
    // The refused commit's only error names the hammer.
    void ExpectConflictOnTheHammer(RKTRN_HDL prmTrn) const {
        const std::vector<ErrorSeen> errors = LastErrors(prmTrn);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, RK_SERVER_WRITE_CONFLICT);
        EXPECT_NE(errors[0].severity, 0);
        EXPECT_EQ(errors[0].args, (std::vector<std::string>{"Product", std::to_string(itsHammer)}));
    }

    int32_t itsHammer = 0;
};

// Two threads, each with its own session, read the stock, both write it less one
// and commit their sub-transaction and then their session's root: one root commit
// stores its value, the other is refused and kept open. Rolled back and done again
// in a new session, the second sale counts too.
TEST_F(WriteConflictTest, TwoSessionsSellTheSameProductAndTheLaterRootCommitIsRefused) {
    const int32_t before = CommittedStock();
    ASSERT_GT(before, 2);
    struct Seller {
        RKSESSION_HDL session = 0;
        RKTRN_HDL root = 0;
        int32_t seen = -1;
        int subResult = -1;
        int rootResult = -1;
    };
    Seller sellers[2];
    for (Seller& seller : sellers) {
        seller.session = OpenSession();
        seller.root = RKGetRootTrn(seller.session);
    }
    std::atomic<int> haveRead{0};
    auto sell = [&](Seller& prmSeller) {
        const RKTRN_HDL sub = RKStartTransaction(prmSeller.root, 0, "sell");
        prmSeller.seen = Stock(sub);
        ++haveRead;
        // Both have read before either writes.
        if (Eventually([&] { return haveRead.load() == 2; }) && SetStock(sub, prmSeller.seen - 1) == 0)
            prmSeller.subResult = RKCommit(sub, 1, 0, nullptr, 0);
        RKReleaseTransaction(sub);
        prmSeller.rootResult = RKCommit(prmSeller.root, 1, 0, nullptr, 0);
    };
    std::thread first(sell, std::ref(sellers[0]));
    std::thread second(sell, std::ref(sellers[1]));
    first.join();
    second.join();

    for (const Seller& seller : sellers) {
        EXPECT_EQ(seller.seen, before);
        EXPECT_EQ(seller.subResult, 0);
    }
    const bool firstWon = sellers[0].rootResult == 0;
    const Seller& winner = sellers[firstWon ? 0 : 1];
    const Seller& refused = sellers[firstWon ? 1 : 0];
    EXPECT_EQ(winner.rootResult, 0);
    ASSERT_EQ(refused.rootResult, RK_SERVER_COMMIT_KEPT_OPEN);
    ExpectConflictOnTheHammer(refused.root);
    EXPECT_EQ(CommittedStock(), before - 1);

    // Kept open: the refused root still holds its value until it is rolled back.
    EXPECT_EQ(Stock(refused.root), before - 1);
    RKRollback(refused.root);
    SellOneInNewSession();
    EXPECT_EQ(CommittedStock(), before - 2);
    for (const Seller& seller : sellers) RKReleaseSession(seller.session);
}

// Two sub-transactions of one session read the stock and write it less one: the
// first commit into the root wins, the second is refused (kept open with restart
// on errors, ended without), and a new sub-transaction then sells again.
TEST_F(WriteConflictTest, TwoSubTransactionsOfOneSessionSellTheSameProductAndTheLaterCommitIsRefused) {
    struct Row {
        int restart;
        int refusal;
    } rows[] = {{1, RK_SERVER_COMMIT_KEPT_OPEN}, {0, RK_SERVER_COMMIT_FAILED}};
    const int32_t start = Stock(itsRoot);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.restart);
        const int32_t before = Stock(itsRoot);
        const RKTRN_HDL first = RKStartTransaction(itsRoot, 0, "first");
        const RKTRN_HDL second = RKStartTransaction(itsRoot, 0, "second");
        ASSERT_NE(first, 0u);
        ASSERT_NE(second, 0u);
        ASSERT_EQ(Stock(first), before);
        ASSERT_EQ(Stock(second), before);
        ASSERT_EQ(SetStock(first, before - 1), 0);
        ASSERT_EQ(SetStock(second, before - 1), 0);

        EXPECT_EQ(RKCommit(first, row.restart, 0, nullptr, 0), 0);
        EXPECT_EQ(RKCommit(second, row.restart, 0, nullptr, 0), row.refusal);
        ExpectConflictOnTheHammer(second);
        EXPECT_EQ(Stock(itsRoot), before - 1);
        RKRollback(second);
        RKReleaseTransaction(first);

        const RKTRN_HDL retry = RKStartTransaction(itsRoot, 0, "retry");
        ASSERT_EQ(SetStock(retry, Stock(retry) - 1), 0);
        EXPECT_EQ(RKCommit(retry, row.restart, 0, nullptr, 0), 0);
        RKReleaseTransaction(retry);
        EXPECT_EQ(Stock(itsRoot), before - 2);
    }
    EXPECT_EQ(RKCommit(itsRoot, 1, 0, nullptr, 0), 0);
    EXPECT_EQ(CommittedStock(), start - 4);
}

// Two writers each give a new order the same number, in the roots of two
// sessions and in two sub-transactions of one root: the later commit is refused
// with one error record 1202 naming the table, the index and its order (kept
// open with restart on errors, ended without), and the database holds one order
// of that number.
TEST_F(WriteConflictTest, TwoWritersGiveNewOrdersOneNumberAndTheLaterCommitIsRefused) {
    struct Row {
        bool sessions;
        int restart;
        int refusal;
    } rows[] = {{true, 1, RK_SERVER_COMMIT_KEPT_OPEN},
                {true, 0, RK_SERVER_COMMIT_FAILED},
                {false, 1, RK_SERVER_COMMIT_KEPT_OPEN},
                {false, 0, RK_SERVER_COMMIT_FAILED}};
    int32_t number = 70;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.sessions ? "two sessions" : "two sub-transactions") +
                     (row.restart ? ", restart" : ", no restart"));
        ++number;
        const int32_t before = CommittedOrders();
        ASSERT_GT(before, 0);
        RKSESSION_HDL sessions[2] = {OpenSession(), row.sessions ? OpenSession() : 0};
        const RKTRN_HDL root = RKGetRootTrn(sessions[0]);
        RKTRN_HDL writers[2] = {};
        int32_t ids[2] = {};
        for (int k = 0; k < 2; ++k) {
            writers[k] = row.sessions ? RKGetRootTrn(sessions[k]) : RKStartTransaction(root, 0, "writer");
            ASSERT_NE(writers[k], 0u);
            ids[k] = NewOrder(writers[k], number);
            ASSERT_GT(ids[k], 0);
        }
        EXPECT_EQ(RKCommit(writers[0], row.restart, 0, nullptr, 0), 0);
        EXPECT_EQ(RKCommit(writers[1], row.restart, 0, nullptr, 0), row.refusal);
        const std::vector<ErrorSeen> errors = LastErrors(writers[1]);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, RK_SERVER_DUPLICATE_KEY);
        EXPECT_NE(errors[0].severity, 0);
        EXPECT_EQ(errors[0].args, (std::vector<std::string>{"Order", "ByNumber", std::to_string(ids[1])}));
        if (row.restart) RKRollback(writers[1]);
        if (!row.sessions) {
            for (const RKTRN_HDL writer : writers) RKReleaseTransaction(writer);
            EXPECT_EQ(RKCommit(root, 1, 0, nullptr, 0), 0);
        }
        EXPECT_EQ(CommittedOrders(), before + 1);
        for (const RKSESSION_HDL session : sessions)
            if (session != 0) RKReleaseSession(session);
    }
}

}  // namespace
