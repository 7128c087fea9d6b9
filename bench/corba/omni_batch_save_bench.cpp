// omniORB's client making the requests of corba_batch_save_bench to the same
// reference server: one session, then per iteration the 10,000 records built into
// the protocol's sequences and sent in one AddNewObjects.
//
//   RK_BENCH_SERVER=127.0.0.1:<port> corba_omni_batch_save_bench
#include <benchmark/benchmark.h>

#include "BatchBenchRecords.h"
#include "ObjSrv.hh"
#include "RKSettings.h"
#include "Scrambler.h"

#if defined(__SANITIZE_ADDRESS__)
// Times the saving of kRecords records by one AddNewObjects call through omniORB's stubs. The
// setup opens one session and takes its root transaction; each iteration then fills the field, row
// and flag sequences anew and sends them, so both building and sending are timed. The object
// references live in an inner scope that, after a completed run, closes before the ORB is
// destroyed. Under AddressSanitizer, the hook here makes the leak checker ignore leaks whose stack
// passes through omniORB's library.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libomniORB4.so\n";
}
#endif

namespace {

using namespace batch_bench;

void BM_SaveBatchOf10000Records(benchmark::State& prmState) {
    // Tested before the ORB exists, so this return has nothing to destroy, unlike the one after a
    // failed login.
    if (ServerAddress().empty()) {
        prmState.SkipWithError("RK_BENCH_SERVER is not set");
        return;
    }
    // GIOP 1.0, as our client speaks it.
    const char* options[][2] = {{"maxGIOPVersion", "1.0"}, {nullptr, nullptr}};
    int argc = 0;
    CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
    {
        const std::string location = "corbaloc::" + ServerAddress() + "/" + ServerName();
        CORBA::Object_var object = orb->string_to_object(location.c_str());
        ObjSrv::DatabaseManager_var manager = ObjSrv::DatabaseManager::_narrow(object);
        ObjSrv::Database_var database;
        ObjSrv::Session_var session;
        ObjSrv::CallbackInfo callback;
        callback.flag = 0;
        const std::string password = ts::Encipher("secret", RK_PASSWORD_KEY);
        // The order matters: each step uses the reference that the one before it obtained, and ||
        // stops at the first failure.
        if (CORBA::is_nil(manager) || manager->SearchDatabaseName("Demo", database.out()) != 0 ||
            database->CreateSession("admin", password.c_str(), "", callback, "bench", session.out()) != 0) {
            prmState.SkipWithError("no session on the server");
            orb->destroy();
            return;
        }
        ObjSrv::Transaction_var trn = session->rootTransaction();
        // Made outside the loop, so the cost of making the names is not timed.
        const std::vector<std::string> names = RecordNames();
        for (auto _ : prmState) {
            ObjSrv::StringSeq fields;
            fields.length(kFields);
            for (int j = 0; j < kFields; ++j) fields[static_cast<CORBA::ULong>(j)] = kFieldNames[j];
            ObjSrv::ValueSeqSeq rows;
            ObjSrv::BooleanSeq flags;
            // Rows and flags get the same length because index i stands for the same record in
            // both.
            rows.length(kRecords);
            flags.length(kRecords);
            for (int i = 0; i < kRecords; ++i) {
                ObjSrv::ValueSeq& row = rows[static_cast<CORBA::ULong>(i)];
                row.length(kFields);
                // Each accessor stores the value and sets the union's discriminator in one step.
                // The fixed indexes 0 to 4 need kFields to be at least 5.
                row[0].stringVal(names[static_cast<size_t>(i)].c_str());
                row[1].intVal(StockOf(i));
                row[2].doubleVal(PriceOf(i));
                row[3].enumVal(CategoryOf(i));
                row[4].durationVal(ShelfOf(i));
                flags[static_cast<CORBA::ULong>(i)] = false;
            }
            CORBA::Long extra = 0;
            if (trn->AddNewObjects(kTable, fields, rows, flags, extra) != 0) {
                prmState.SkipWithError("the save failed");
                break;
            }
        }
        prmState.SetItemsProcessed(prmState.iterations() * kRecords);
        // Also reached after a failed save, since break leaves only the loop.
        database->DestroySession(session);
    }
    orb->destroy();
}
BENCHMARK(BM_SaveBatchOf10000Records)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
