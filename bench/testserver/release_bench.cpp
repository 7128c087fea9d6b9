// The reference server: a session that holds 1,000 or 100,000 objects releases
// them one by one (ReleaseObject), asked by omniORB's own client over the
// protocol's IDL, so that only the server's side and the round trip are timed.
// A release finds its object by its ID, so its cost per object should not grow
// with what else is live (last / first <= 1.5).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ObjSrv.hh"
#include "RKSettings.h"
#include "Scrambler.h"
#include "TestServerProcess.h"

namespace {

void ReleaseEveryObjectOfASession(benchmark::State& prmState) {
    const auto count = static_cast<size_t>(prmState.range(0));
    rk::testing::TestServerProcess server;
    if (!server.Start() || !server.Control("log off").ok) {
        prmState.SkipWithError("the reference server did not start");
        return;
    }
    // GIOP 1.0, as our client speaks it.
    const char* options[][2] = {{"maxGIOPVersion", "1.0"}, {nullptr, nullptr}};
    int argc = 0;
    CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
    CORBA::Object_var object = orb->string_to_object(
        ("corbaloc:iiop:1.0@" + server.Host() + "/" + server.Name()).c_str());
    ObjSrv::DatabaseManager_var manager = ObjSrv::DatabaseManager::_narrow(object);
    ObjSrv::Database_var database;
    ObjSrv::Session_var session;
    ObjSrv::CallbackInfo callback;
    callback.flag = false;
    const std::string password = ts::Encipher("secret", RK_PASSWORD_KEY);
    if (CORBA::is_nil(manager) || manager->SearchDatabaseName("Demo", database.out()) != 0 ||
        database->CreateSession("admin", password.c_str(), "", callback, "localhost", session.out()) != 0) {
        prmState.SkipWithError("no session on the reference server");
        return;
    }
    ObjSrv::Transaction_var root = session->rootTransaction();
    ObjSrv::TObject_var order;
    CORBA::Long id = -1;
    if (root->FindTObject("Order", "@@Number@3@2@1@0@", order.out()) != 0 || order->GetID(id) != 0) {
        prmState.SkipWithError("no order 1");
        return;
    }
    std::vector<ObjSrv::TObject_var> objects(count);
    bool failed = root->ReleaseObject(order) != 0;
    for (auto _ : prmState) {
        prmState.PauseTiming();
        for (auto& held : objects) failed |= root->GetTObject(id, held.out()) != 0;
        prmState.ResumeTiming();
        for (auto& held : objects) failed |= root->ReleaseObject(held) != 0;
    }
    if (failed) prmState.SkipWithError("an object was not got or released");
    prmState.SetItemsProcessed(prmState.iterations() * static_cast<int64_t>(count));
    objects.clear();
    database->DestroySession(session);
    orb->destroy();
}
BENCHMARK(ReleaseEveryObjectOfASession)
    ->Arg(1000)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
