// The scan of cursor_scan_bench made by omniORB's own client over the protocol's
// IDL: the same requests (CreateCursor, GetNRecords from position 0 in blocks until
// the server reports the end, DestroyCursor), every value of every record looked at.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ObjSrv.hh"
#include "RKSettings.h"
#include "Scrambler.h"

namespace {

// Times a full table scan through omniORB's stubs. Connect() logs in once and keeps the session,
// root transaction and table in a static Connection that the runs of both block sizes share; the
// failures it tests for are kept as text in error. BM_CursorScan looks at error first, then in
// each iteration creates a cursor, fetches blocks until the server returns nonzero, and destroys
// the cursor. Touch reads the values, so the cost of using the decoded records is part of the
// time.
struct Connection {
    CORBA::ORB_var orb;
    ObjSrv::Session_var session;
    ObjSrv::Transaction_var root;
    ObjSrv::Table_var table;
    std::string error;
};

Connection& Connect() {
    // The static is initialised on the first call only. A failed setup is kept as well: later runs
    // skip with the same text and do not try again.
    static Connection connection = [] {
        Connection made;
        const char* hostP = std::getenv("CURSOR_BENCH_SERVER");
        const char* nameP = std::getenv("CURSOR_BENCH_NAME");
        if (hostP == nullptr || nameP == nullptr) {
            made.error = "set CURSOR_BENCH_SERVER and CURSOR_BENCH_NAME (compare_cursor_scan.sh does)";
            return made;
        }
        // GIOP 1.0, as our client speaks it: the same requests and replies on the wire.
        const char* options[][2] = {{"maxGIOPVersion", "1.0"}, {nullptr, nullptr}};
        int argc = 0;
        made.orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
        const std::string location = std::string("corbaloc:iiop:1.0@") + hostP + "/" + nameP;
        CORBA::Object_var object = made.orb->string_to_object(location.c_str());
        ObjSrv::DatabaseManager_var manager = ObjSrv::DatabaseManager::_narrow(object);
        ObjSrv::Database_var database;
        // _narrow gives nil when the object is not a DatabaseManager, so nil is tested before the
        // first call through the reference.
        if (CORBA::is_nil(manager) || manager->SearchDatabaseName("Demo", database.out()) != 0) {
            made.error = "no database Demo on the reference server";
            return made;
        }
        ObjSrv::CallbackInfo callback;
        callback.flag = false;
        const std::string password = ts::Encipher("secret", RK_PASSWORD_KEY);
        if (database->CreateSession("admin", password.c_str(), "", callback, "localhost", made.session.out()) != 0 ||
            CORBA::is_nil(made.session)) {
            made.error = "no session on the reference server";
            return made;
        }
        made.root = made.session->rootTransaction();
        if (made.session->GetTable("Order", made.table.out()) != 0) made.error = "no table Order";
        return made;
    }();
    return connection;
}

// The accessors of a CORBA union are valid only for the member that is set, hence the switch on
// _d(). Record 7 with the values "abc" and 5 gives 7 + 3 + 5 = 15; other kinds add nothing.
int64_t Touch(const ObjSrv::Record& prmRecord) {
    int64_t sum = prmRecord.recordId;
    for (CORBA::ULong i = 0; i < prmRecord.values.length(); ++i) {
        const ObjSrv::Value& value = prmRecord.values[i];
        switch (value._d()) {
            case ObjSrv::vtString: sum += static_cast<int64_t>(std::strlen(value.stringVal())); break;
            case ObjSrv::vtInt: sum += value.intVal(); break;
            case ObjSrv::vtDateTime: sum += value.dateTimeVal(); break;
            case ObjSrv::vtRecId: sum += value.recId(); break;
            default: break;
        }
    }
    return sum;
}

void BM_CursorScan(benchmark::State& prmState) {
    Connection& connection = Connect();
    if (!connection.error.empty()) {
        prmState.SkipWithError(connection.error.c_str());
        return;
    }
    const CORBA::Long blockSize = static_cast<CORBA::Long>(prmState.range(0));
    ObjSrv::CursorDefinition definition;
    // A sequence must be given its length before its elements can be assigned.
    definition.base.fieldNames.length(5);
    const char* const fields[] = {"Number", "Customer", "When", "ProductRef", "Quantity"};
    for (CORBA::ULong i = 0; i < 5; ++i) definition.base.fieldNames[i] = fields[i];
    definition.base.filter = "";
    ObjSrv::CursorIndexOrder order;
    order.indexName = "";
    order.direction = ObjSrv::sdAscending;
    // Copies the struct into the union and selects that member, so order must be filled in before
    // this.
    definition.order.indexOrder(order);
    int64_t records = 0;
    for (auto _ : prmState) {
        CORBA::ULong count = 0;
        ObjSrv::Cursor_var cursor;
        connection.root->CreateCursor(connection.table, definition, count, cursor.out());
        if (CORBA::is_nil(cursor)) {
            prmState.SkipWithError("no cursor");
            return;
        }
        int64_t sum = 0;
        // Reset for each scan, so the counter reports the records of one scan, not the sum over
        // the iterations.
        records = 0;
        // Only a nonzero result ends the loop. With blocks of 100 the positions asked for are 0,
        // 100, 200 and so on.
        for (CORBA::Long start = 0;; start += blockSize) {
            ObjSrv::RecordSeq_var block;
            CORBA::Long first = 0, last = 0;
            CORBA::ULong delivered = 0;
            if (cursor->GetNRecords(start, blockSize, block.out(), first, last, delivered) != 0) break;
            for (CORBA::ULong i = 0; i < block->length() && i < delivered; ++i) {
                sum += Touch(block[i]);
                ++records;
            }
        }
        // The Cursor_var only drops the client's reference; the cursor on the server is ended by
        // this request.
        connection.root->DestroyCursor(cursor);
        benchmark::DoNotOptimize(sum);
    }
    prmState.counters["records"] = static_cast<double>(records);
}

// Much of a scan is waiting for replies, which CPU time would not count, so wall time is used.
BENCHMARK(BM_CursorScan)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
