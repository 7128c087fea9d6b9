// Cursors checked against a model: random sequences (fixed seeds) of moves, reads,
// writes, inserts and deletes over the seeded orders, in row mode and in block mode,
// compared after every step with a model of the server's cursor and of the client's
// position, known count and block cache: the status, the position, the record read,
// and the number of requests the server received (the block cache must save every
// request it promises to save).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CursorServer.h"
#include "RavikAPI.h"

namespace {

using rk::testing::CursorServerTest;

// The defaults describe "no record": ID -1 and empty fields. Both models and RowOf use this type,
// so a record read through the API can be compared directly with the expected one.
struct Row {
    int32_t id = -1;
    int32_t number = 0;
    std::string customer;
    int32_t quantity = 0;
    // Compares all four fields, so one ASSERT_EQ checks the ID as well as the values.
    bool operator==(const Row&) const = default;
};

// The reference server's cursor over the orders, ordered by number.
struct ServerModel {
    // Kept sorted by number. The index of a row is its position in the cursor, so each insert or
    // erase shifts the positions behind it.
    std::vector<Row> rows;
    // Where the server's own cursor stands. It can differ from the client's position, because
    // reading a block does not move it.
    int32_t pos = 0;
    // Each method below that stands for a request adds one before it checks anything, since a
    // refused request has still travelled. Valid, Size and IndexOf are helpers and add nothing.
    size_t requests = 0;

    // Takes 64 bits so that callers can add a step to a position and test the sum before narrowing
    // it.
    bool Valid(int64_t prmPosition) const {
        return prmPosition >= 0 && prmPosition < static_cast<int64_t>(rows.size());
    }
    int32_t Size() const { return static_cast<int32_t>(rows.size()); }
    int32_t IndexOf(int32_t prmId) const {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == prmId) return static_cast<int32_t>(i);
        return -1;
    }

    // Moves only when the target exists. From position 0 a step of -1 gives 1012 (before the
    // start), from the last record a step of 1 gives 1011 (past the end), and the cursor stays put
    // both times.
    int Relative(int32_t prmStep) {
        ++requests;
        const int64_t next = static_cast<int64_t>(pos) + prmStep;
        if (!Valid(next)) return next < 0 ? 1012 : 1011;
        pos = static_cast<int32_t>(next);
        return 0;
    }
    // prmSequence decides how a negative target is reported: 1012 when it is true, otherwise 1011.
    // GotoLast on an empty list passes -1 with false and so expects 1011.
    int Absolute(int64_t prmTarget, bool prmSequence) {
        ++requests;
        if (!Valid(prmTarget)) return prmSequence && prmTarget < 0 ? 1012 : 1011;
        pos = static_cast<int32_t>(prmTarget);
        return 0;
    }
    // The position is written even on failure: an unknown ID gives 1005 and the position where the
    // cursor already stood.
    int GoToRecordID(int32_t prmId, int32_t& prmPositionOut) {
        ++requests;
        prmPositionOut = pos;
        const int32_t index = IndexOf(prmId);
        if (index < 0) return 1005;
        pos = prmPositionOut = index;
        return 0;
    }
    int GetCurrentRecord(Row& prmOut, int32_t& prmPositionOut) {
        ++requests;
        prmPositionOut = pos;
        // The position is invalid when no records are left: it is then 0, and there is no row 0.
        if (!Valid(pos)) return 1010;
        prmOut = rows[static_cast<size_t>(pos)];
        return 0;
    }
    int GetCurrentRecordID(int32_t& prmIdOut) {
        ++requests;
        prmIdOut = -1;
        if (!Valid(pos)) return 1010;
        prmIdOut = rows[static_cast<size_t>(pos)].id;
        return 0;
    }
    int Step(int32_t prmStep, Row& prmOut, int32_t& prmPositionOut, uint32_t& prmCountOut) {
        ++requests;
        prmPositionOut = pos;
        // Written before the range check, so a step that fails still tells the client the current
        // number of records.
        prmCountOut = static_cast<uint32_t>(Size());
        const int64_t next = static_cast<int64_t>(pos) + prmStep;
        if (!Valid(next)) return prmStep > 0 ? 1011 : 1012;
        pos = prmPositionOut = static_cast<int32_t>(next);
        prmOut = rows[static_cast<size_t>(pos)];
        return 0;
    }
    // Reads without touching pos. This is why the client has to synchronise the server's cursor
    // before it changes or deletes a record in block mode.
    int GetNRecords(int32_t prmFirst, int32_t prmCount, std::vector<Row>& prmBlockOut, int32_t& prmFirstOut) {
        ++requests;
        prmFirstOut = prmFirst;
        if (prmFirst < 0 || prmCount < 0) return 1012;
        if (prmFirst >= Size()) return 1011;
        // A block is cut off at the end of the list: with 10 records, first 8 and count 5, end is
        // 10 and two rows are returned.
        const int32_t end = std::min(Size(), prmFirst + prmCount);
        prmBlockOut.assign(rows.begin() + prmFirst, rows.begin() + end);
        return 0;
    }
    // Writes to the row at the server's position, whatever the client believes. The number is not
    // changed, so the order stays intact.
    int SetQuantity(int32_t prmQuantity) {
        ++requests;
        if (!Valid(pos)) return 1010;
        rows[static_cast<size_t>(pos)].quantity = prmQuantity;
        return 0;
    }
    int Insert(const Row& prmRow) {
        ++requests;
        // Finds the first row with a larger number and inserts before it, which keeps the rows
        // sorted. With numbers 1, 2, 3 a new -1 lands at index 0 and a new 100000 at index 3. The
        // cursor then stands on the new row.
        const auto at = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.number > prmRow.number; });
        pos = static_cast<int32_t>(rows.insert(at, prmRow) - rows.begin());
        return 0;
    }
    int Delete() {
        ++requests;
        if (!Valid(pos)) return 1010;
        rows.erase(rows.begin() + pos);
        // Normally the cursor now names the record that followed. Only when the last one went does
        // it step back: from 5 rows at position 4 to 4 rows at position 3. With nothing left it
        // stays at 0.
        if (pos >= Size() && pos > 0) --pos;
        return 0;
    }
    int Compare(int32_t prmFirst, int32_t prmSecond) {
        ++requests;
        const int32_t a = IndexOf(prmFirst), b = IndexOf(prmSecond);
        if (a < 0 || b < 0) return 4;
        // The result is 1 when the first ID comes earlier, 2 when both are the same record and 3
        // when it comes later. An ID that is not in the list gives 4.
        return a < b ? 1 : a == b ? 2 : 3;
    }
};

// What the cursor promises on the client: its position, known count and block cache.
struct CursorModel {
    explicit CursorModel(ServerModel& prmServer) : server(prmServer) {}
    // A reference, not a copy: what this model sends changes the same rows and request counter
    // that the test compares.
    ServerModel& server;
    // The client's position. In block mode it moves without telling the server, and Sync brings
    // the server's cursor after it.
    int32_t pos = 0;
    // 0 means "not known", and the next GetCount then has to ask. An empty list also gives 0, so
    // its count is asked for each time.
    uint32_t count = 0;
    int32_t blockSize = 1;
    std::vector<Row> cache;
    // The position of cache[0]. The cache is one unbroken run of records: first 10 with 5 rows
    // covers positions 10 to 14.
    int32_t first = 0;

    bool Block() const { return blockSize >= 2; }
    bool Cached() const {
        const int64_t offset = static_cast<int64_t>(pos) - first;
        return offset >= 0 && offset < static_cast<int64_t>(cache.size());
    }
    // Call only after Cached() has returned true, as the index is not checked here.
    const Row& CachedRow() const { return cache[static_cast<size_t>(pos - first)]; }
    void Clear() {
        cache.clear();
        first = 0;
    }
    // Looks the ID up among the cached rows and returns its position in the whole list. It gives
    // -1 in row mode, which sends callers to the server.
    int32_t FindCached(int32_t prmId) const {
        if (!Block()) return -1;
        for (size_t i = 0; i < cache.size(); ++i)
            if (cache[i].id == prmId) return first + static_cast<int32_t>(i);
        return -1;
    }

    int Fill() {
        // Has to be worked out before Clear, which sets first to 0 and would make each move look
        // like a forward one.
        const bool backwards = pos < first;
        if (!Cached()) Clear();
        if (blockSize < 2 || !cache.empty()) return 0;
        // Moving forwards, the block starts at pos; moving backwards, it ends there, so that
        // further steps the same way are served from the cache. With block size 5 and first at 10,
        // going to 9 loads 5 to 9. Near the start it loads from 0.
        const int32_t start = !backwards ? pos : pos >= blockSize ? pos - blockSize + 1 : 0;
        std::vector<Row> block;
        int32_t reported = 0;
        const int status = server.GetNRecords(start, blockSize, block, reported);
        // After a failed request block is still empty, so the cache is emptied too and first
        // returns to 0.
        first = status == 0 ? reported : 0;
        cache = block;
        return status;
    }
    int Sync() {
        const int32_t saved = blockSize;
        // With block size 1, Goto takes the row mode path and sends an absolute move, even if the
        // position is cached. The target is the client's own position, so a failure leaves pos
        // unchanged.
        blockSize = 1;
        const int status = Goto(pos);
        blockSize = saved;
        return status;
    }
    int Ensure(Row* prmRecordP) {
        // A negative position is refused with -4 on the client, without a request. Past the end
        // the server has to answer, unless the caller has checked the known count.
        int status = pos < 0 ? -4 : Cached() ? 0 : Fill();
        if (prmRecordP == nullptr || status != 0) return status;
        if (!Cached()) status = Sync();
        return status == 0 ? GetCurrentValues(*prmRecordP) : status;
    }
    // Callers change pos first and pass the result of the attempt. The argument is evaluated
    // before this body runs, so a failure puts the old position back over anything the attempt
    // wrote.
    int Restoring(int32_t prmOld, int prmStatus) {
        if (prmStatus != 0) pos = prmOld;
        return prmStatus;
    }

    int GotoFirst() {
        // Not wrapped in Restoring: the position is 0 afterwards even when the list is empty and
        // the call fails.
        pos = 0;
        return Block() ? Ensure(nullptr) : server.Absolute(0, false);
    }
    int GotoPrevious() {
        const int32_t old = pos--;
        // At position 0 the two modes differ: block mode sees -1 and returns -4 without a request,
        // row mode asks the server and gets 1012.
        return Restoring(old, Block() ? Ensure(nullptr) : server.Relative(-1));
    }
    int GotoNext() {
        const int32_t old = pos++;
        if (!Block()) return Restoring(old, server.Relative(1));
        // A known count saves the request at the end: with count 10, moving on from 9 gives 1011
        // at once. A count of 0 is unknown and proves nothing, so the cache or the server must
        // decide.
        if (count != 0 && static_cast<uint32_t>(pos) >= count) return Restoring(old, 1011);
        return Restoring(old, Ensure(nullptr));
    }
    int GotoLast() {
        // Writes the count into pos, and the next line turns it into the last index: 10 records
        // give 9, none leave 0. The count costs a request only when it is unknown.
        GetCount(pos);
        if (pos > 0) --pos;
        return Block() ? Ensure(nullptr) : server.Absolute(server.Size() - 1, false);
    }
    int Goto(int32_t prmPosition) {
        const int32_t old = pos;
        pos = prmPosition;
        return Restoring(old, Block() ? Ensure(nullptr) : server.Absolute(prmPosition, true));
    }
    int GotoRecordID(int32_t prmId) {
        const int32_t cached = FindCached(prmId);
        // Only block mode gets here, and the target is in the cache, so Goto finishes without a
        // request.
        if (cached != -1) return Goto(cached);
        int32_t position = pos;
        const int status = server.GoToRecordID(prmId, position);
        if (status == 0) pos = position;
        return status;
    }
    int GetCount(int32_t& prmCountOut) {
        if (count == 0) ++server.requests, count = static_cast<uint32_t>(server.Size());
        prmCountOut = static_cast<int32_t>(count);
        return 0;
    }
    int GetCurrentValues(Row& prmOut) {
        if (Cached()) {
            prmOut = CachedRow();
            return 0;
        }
        Clear();
        // Not cached, so the server's current record is read, and the client takes over the
        // server's position as well.
        return server.GetCurrentRecord(prmOut, pos);
    }
    int StepAndRead(Row& prmOut, int32_t prmStep) {
        const int32_t old = pos;
        pos += prmStep;
        if (Block()) return Restoring(old, Ensure(&prmOut));
        // One request moves, reads and refreshes the known count, which Step writes through the
        // reference. Step also sets pos on failure, and Restoring then overrules it.
        return Restoring(old, server.Step(prmStep, prmOut, pos, count));
    }
    int GetCurrentRecordID(int32_t& prmIdOut) {
        if (!Block()) return server.GetCurrentRecordID(prmIdOut);
        const int status = Ensure(nullptr);
        // When nothing could be loaded prmIdOut keeps the caller's value, which is -1 in this
        // test.
        if (status == 0 && Cached()) prmIdOut = CachedRow().id;
        return status;
    }
    int SetQuantity(int32_t prmQuantity) {
        int32_t id = -1;
        // The ID is fetched before the write so that the record can be found again afterwards. In
        // block mode with the record cached this costs nothing, and the whole method makes three
        // requests: move, write and find.
        GetCurrentRecordID(id);
        if (Block()) {
            // The cached rows would show the old quantity. The server's cursor must also be moved
            // to the client's position, or the write would hit another record.
            Clear();
            count = 0;
            Sync();
        }
        const int status = server.SetQuantity(prmQuantity);
        // Each part runs only if the one before it failed: find the record by its ID, else stay at
        // the same position, else go to the first record.
        if (status == 0 && GotoRecordID(id) != 0 && Goto(pos) != 0) GotoFirst();
        return status;
    }
    int Insert(const Row& prmRow) {
        // Positions and count are out of date after an insert, so both are dropped before the new
        // record is looked up. That lookup therefore always goes to the server.
        Clear();
        count = 0;
        server.Insert(prmRow);
        if (GotoRecordID(prmRow.id) == 0) return 0;
        GotoFirst();
        return -11;
    }
    int Delete() {
        // Deleting acts on the server's position, so that has to match the client's first.
        // Afterwards pos is left alone: deleting the last of 5 records puts the server at 3 while
        // the client still reports 4.
        if (Block()) Sync();
        Clear();
        count = 0;
        return server.Delete();
    }
    int Compare(int32_t prmFirst, int32_t prmSecond) {
        // Equal IDs are answered without a request, even for an ID that does not exist, where the
        // server would have said 4.
        if (prmFirst == prmSecond) return 2;
        const int32_t a = FindCached(prmFirst), b = FindCached(prmSecond);
        // Two cached positions are enough for an answer. If either ID is outside the cache, the
        // server is asked about both.
        if (a != -1 && b != -1) return a < b ? 1 : a > b ? 3 : 2;
        return server.Compare(prmFirst, prmSecond);
    }
};

Row RowOf(const RKRecord& prmRecord) {
    Row row;
    row.id = prmRecord.recordId;
    // A record with fewer than three values has only its ID compared. The values are expected in
    // the order number, customer, quantity.
    if (prmRecord.count < 3) return row;
    row.number = prmRecord.values[0].value.longVal;
    // Records inserted by this test get no customer. If the value is then not a string, the text
    // stays empty, which is what the model stores for them.
    if (prmRecord.values[1].valueType == RK_TYPE_STRING) row.customer = prmRecord.values[1].value.stringVal;
    row.quantity = prmRecord.values[2].value.longVal;
    return row;
}

RecordFieldEx IntegerNamed(const char* prmNameP, int32_t prmValue) {
    RecordFieldEx field{};
    // The field starts zeroed and at most its size minus one is copied, so the name is always
    // terminated.
    std::strncpy(field.fieldName, prmNameP, sizeof field.fieldName - 1);
    field.valueType = RK_TYPE_INTEGER;
    field.value.longVal = prmValue;
    return field;
}

class CursorModelTest : public CursorServerTest, public ::testing::WithParamInterface<int> {
protected:
    // The requests to server cursors since the last call.
    size_t DrainCursorRequests() {
        // Must run once after each step, since what one call fetches is no longer counted by the
        // next. Only lines that begin with "Cursor." count; requests to other objects are ignored.
        const auto reply = Server().Control("log drain");
        return static_cast<size_t>(
            std::count_if(reply.lines.begin(), reply.lines.end(),
                          [](const std::string& prmLine) { return prmLine.rfind("Cursor.", 0) == 0; }));
    }
};

TEST_P(CursorModelTest, RandomSequencesAgreeWithTheModel) {
    const int blockSize = GetParam();
    constexpr int kSteps = 600;

    // The seeded orders as the model's starting point, read through a cursor of their own.
    ServerModel server;
    {
        const RKCURSOR_HDL reader = OpenOrders();
        ASSERT_NE(reader, 0u);
        RKRecord record{};
        // The first record is read in place, without moving, and the others by stepping until the
        // status is no longer 0.
        for (int status = RKGetCurrentValues(reader, &record); status == 0; status = RKGetNextRecord(reader, &record))
            server.rows.push_back(RowOf(record));
        RKReleaseCursor(reader);
    }
    ASSERT_EQ(server.Size(), kOrders);
    for (int32_t i = 0; i < kOrders; ++i) ASSERT_EQ(server.rows[static_cast<size_t>(i)].number, i + 1);

    const RKCURSOR_HDL cursor = OpenOrders();
    ASSERT_NE(cursor, 0u);
    ASSERT_EQ(RKSetFetchBuffer(cursor, blockSize), 0);
    CursorModel model(server);
    // An opened cursor already knows its count. Starting the model at 0 would make it expect a
    // count request that the cursor never sends.
    model.count = static_cast<uint32_t>(kOrders);
    model.blockSize = blockSize;
    // Throws away the requests made by opening the cursors and reading the seed rows, so that the
    // first step is compared from zero.
    DrainCursorRequests();

    // Each block size gets its own repeatable sequence, for example seed 7936 for size 1 and 39612
    // for size 5. The generator's output is fixed by the C++ standard, so a failing step can be
    // reproduced anywhere.
    std::mt19937 random(static_cast<uint32_t>(7919 * blockSize + 17));
    // prmLimit must be greater than 0, since it is the divisor.
    auto below = [&](int prmLimit) { return static_cast<int>(random() % static_cast<uint32_t>(prmLimit)); };
    // The seeded numbers start at 1, so low numbers always sort to the very front. Each number is
    // used once, which leaves no ties in the order.
    int32_t nextHigh = 100000, nextLow = -1;
    RKRecord record{};
    Row lastRead;  // the record handed out last, as the model saw it
    bool haveRead = false;

    for (int step = 0; step < kSteps; ++step) {
        // A value from 0 to 99, so the limits below act as percentages: under 15 is a 15 percent
        // share, 15 to 24 a 10 percent share, and so on.
        const int choice = below(100);
        std::string what;
        int actual = 0, expected = 0;
        bool read = false;
        Row expectedRow;
        auto AnyId = [&] {
            // One pick in five is an ID that no record has. The test for an empty list comes first
            // because below(0) would divide by zero.
            if (server.rows.empty() || below(5) == 0) return 999999;
            return server.rows[static_cast<size_t>(below(server.Size()))].id;
        };
        if (choice < 15) {
            what = "GotoNext";
            actual = RKGotoNext(cursor);
            expected = model.GotoNext();
        } else if (choice < 25) {
            what = "GotoPrevious";
            actual = RKGotoPrevious(cursor);
            expected = model.GotoPrevious();
        } else if (choice < 37) {
            what = "GetNextRecord";
            actual = RKGetNextRecord(cursor, &record);
            expected = model.StepAndRead(expectedRow, 1);
            read = true;
        } else if (choice < 43) {
            what = "GetPreviousRecord";
            actual = RKGetPreviousRecord(cursor, &record);
            expected = model.StepAndRead(expectedRow, -1);
            read = true;
        } else if (choice < 46) {
            what = "GotoFirst";
            actual = RKGotoFirst(cursor);
            expected = model.GotoFirst();
        } else if (choice < 49) {
            what = "GotoLast";
            actual = RKGotoLast(cursor);
            expected = model.GotoLast();
        } else if (choice < 57) {
            // Gives targets from -2 to two past the record count, so both ends are overshot now
            // and then.
            const int32_t target = below(server.Size() + 5) - 2;
            what = "Goto " + std::to_string(target);
            actual = RKGoto(cursor, target);
            expected = model.Goto(target);
        } else if (choice < 63) {
            const int32_t id = AnyId();
            what = "GotoRecordID " + std::to_string(id);
            actual = RKGotoRecordID(cursor, id);
            expected = model.GotoRecordID(id);
        } else if (choice < 73) {
            what = "GetCurrentValues";
            actual = RKGetCurrentValues(cursor, &record);
            expected = model.GetCurrentValues(expectedRow);
            read = true;
        } else if (choice < 79) {
            what = "GetCurrentRecordID";
            int32_t id = -1;
            expected = model.GetCurrentRecordID(id);
            actual = expected;  // the export gives the ID only
            ASSERT_EQ(RKGetCurrentRecordID(cursor), id) << "step " << step;
        } else if (choice < 83) {
            what = "GetCount";
            int32_t count = 0;
            model.GetCount(count);
            ASSERT_EQ(RKGetCount(cursor), count) << "step " << step;
        } else if (choice < 88) {
            const int32_t quantity = below(1000);
            what = "SetCurrentValues " + std::to_string(quantity);
            const RecordFieldEx field = IntegerNamed("Quantity", quantity);
            actual = RKSetCurrentValues(cursor, &field, 1);
            expected = model.SetQuantity(quantity);
        } else if (choice < 92) {
            const int32_t number = below(2) == 0 ? nextLow-- : nextHigh++;
            const int32_t quantity = below(1000);
            what = "InsertNewRecord " + std::to_string(number);
            const RecordFieldEx fields[] = {IntegerNamed("Number", number), IntegerNamed("Quantity", quantity)};
            int32_t newId = 0;
            actual = RKInsertNewRecord(cursor, fields, 2, nullptr, &newId);
            // The server chooses the ID, so the model takes it over instead of predicting it, and
            // it has to be valid before it is used.
            ASSERT_GT(newId, 0) << "step " << step;
            expected = model.Insert(Row{newId, number, "", quantity});
        } else if (choice < 96) {
            what = "DeleteCurrentRecord";
            actual = RKDeleteCurrentRecord(cursor);
            expected = model.Delete();
        } else {
            const int32_t a = AnyId();
            // One time in three both IDs are the same on purpose, to reach the answer that needs
            // no request.
            const int32_t b = below(3) == 0 ? a : AnyId();
            what = "CursorIDCompare " + std::to_string(a) + " " + std::to_string(b);
            actual = RKCursorIDCompare(cursor, a, b);
            expected = model.Compare(a, b);
        }
        // Adds the step number and operation to any failure below, which together with the fixed
        // seed is enough to find the step again.
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        ASSERT_EQ(actual, expected);
        ASSERT_EQ(RKGetCurrentRecordPos(cursor), model.pos);
        // Compared for each step and then reset, so one request too many cannot be hidden by one
        // too few later on.
        ASSERT_EQ(DrainCursorRequests(), server.requests);
        server.requests = 0;
        if (read && actual == 0) {
            ASSERT_EQ(RowOf(record), expectedRow);
            lastRead = expectedRow;
            haveRead = true;
        } else if (haveRead && !read) {
            // Whatever the step did, the record handed out last is still readable.
            ASSERT_EQ(RowOf(record), lastRead);
        }
        // A failed read may have changed the record, so it is not compared again until a read
        // succeeds.
        if (read && actual != 0) haveRead = false;
    }
    RKReleaseCursor(cursor);
}

// 1 is row mode and 2 the smallest size that counts as block mode. 5 and 13 give longer blocks,
// with more moves inside the cache.
INSTANTIATE_TEST_SUITE_P(BlockSizes, CursorModelTest, ::testing::Values(1, 2, 5, 13),
                         [](const ::testing::TestParamInfo<int>& prmInfo) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and each must be unique: RowMode, Block2, Block5, Block13.
                             return prmInfo.param == 1 ? std::string("RowMode")
                                                       : "Block" + std::to_string(prmInfo.param);
                         });

}  // namespace
