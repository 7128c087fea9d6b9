// Soak of the reference server: each pattern of work that leaves no data behind
// runs for many units against a server of its own, through omniORB's client over
// the protocol's IDL (a root transaction commits into the database again and
// again, as the server allows), and the server process's resident memory
// (VmRSS of /proc/<pid>/status) is printed at intervals. Flat: less than 5 MB of
// growth over the last 150,000 units (over the last three quarters with fewer units).
//
//   testserver_soak [--units N] [--every N] [pattern...]
//
// Patterns (all when none is named):
//   empty-sub      a sub-transaction of a session's root, started and committed with nothing in it, released
//   insert-delete  an order inserted and committed, a reader's new snapshot that sees it, the order deleted
//                  and committed, then the reader's next snapshot
//   old-snapshot   one of 10,000 orders written and committed; every 10,000 units an old snapshot that saw
//                  them all ends and a new one starts
//   sessions       32 threads, each unit a session of its own (opened with a notification agent, closed);
//                  four sessions stay open throughout and hear of every other
//   product-names  one of 1,000 products given a new Name and committed
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ObjSrv.hh"
#include "RKSettings.h"
#include "Scrambler.h"
#include "TestServerProcess.h"

namespace {

// Takes every notification in and does nothing with it.
class QuietAgent : public POA_Notif::NotificationAgent {
public:
    void OnEvent(CORBA::Long, const Notif::StringSeq&, CORBA::Long, CORBA::Long) override {}
};

struct Client {
    CORBA::ORB_var orb;
    PortableServer::POA_var poa;
    Notif::NotificationAgent_var agent;
};

Client& TheClient() {
    static Client client = [] {
        Client made;
        const char* options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"}, {nullptr, nullptr}};
        int argc = 0;
        made.orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
        CORBA::Object_var object = made.orb->resolve_initial_references("RootPOA");
        made.poa = PortableServer::POA::_narrow(object);
        made.poa->the_POAManager()->activate();
        auto* agent = new QuietAgent;
        PortableServer::ObjectId_var id = made.poa->activate_object(agent);
        agent->_remove_ref();
        CORBA::Object_var reference = made.poa->id_to_reference(id);
        made.agent = Notif::NotificationAgent::_narrow(reference);
        return made;
    }();
    return client;
}

// The resident memory of a process in MB; -1 when it cannot be read.
double ResidentMb(pid_t prmPid) {
    std::ifstream status("/proc/" + std::to_string(prmPid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

ObjSrv::Value IntValue(CORBA::Long prmValue) {
    ObjSrv::Value value;
    value.intVal(prmValue);
    return value;
}

ObjSrv::Value TextValue(const std::string& prmText) {
    ObjSrv::Value value;
    value.stringVal(prmText.c_str());
    return value;
}

ObjSrv::StringSeq Names(const char* prmName) {
    ObjSrv::StringSeq names;
    names.length(1);
    names[0] = prmName;
    return names;
}

// A reference server of its own for one pattern, and sessions on its database Demo.
class Soak {
public:
    bool Start() {
        if (!itsServer.Start()) return false;
        const std::string location = "corbaloc::" + itsServer.Host() + "/" + itsServer.Name();
        CORBA::Object_var object = TheClient().orb->string_to_object(location.c_str());
        itsManager = ObjSrv::DatabaseManager::_narrow(object);
        return !CORBA::is_nil(itsManager) && itsManager->SearchDatabaseName("Demo", itsDatabase.out()) == 0;
    }
    ObjSrv::Session_ptr Open(bool prmWithAgent = false) {
        ObjSrv::CallbackInfo callback;
        callback.flag = false;
        if (prmWithAgent) callback.agent = Notif::NotificationAgent::_duplicate(TheClient().agent);
        const std::string password = ts::Encipher("secret", RK_PASSWORD_KEY);
        ObjSrv::Session_var session;
        itsDatabase->CreateSession("admin", password.c_str(), "", callback, "soak", session.out());
        return session._retn();
    }
    ObjSrv::Database_ptr Database() { return itsDatabase.in(); }
    double Resident() { return ResidentMb(itsServer.Pid()); }

private:
    rk::testing::TestServerProcess itsServer;
    ObjSrv::DatabaseManager_var itsManager;
    ObjSrv::Database_var itsDatabase;
};

bool Committed(ObjSrv::Transaction_ptr prmTrn) {
    ObjSrv::ErrorMessageSeq_var errors;
    return prmTrn->Commit(false, errors.out()) == 0;
}

// Runs units [prmFrom, prmTo) of a pattern; false when one failed.
using Units = std::function<bool(long prmFrom, long prmTo)>;

// Runs the units in steps, printing the server's memory after each, and tells whether it stayed flat.
bool Measure(const char* prmName, Soak& prmSoak, long prmUnits, long prmEvery, const Units& prmRun) {
    const long quiet = prmUnits > 150000 ? prmUnits - 150000 : prmUnits / 4;  // the warm-up
    double atQuiet = prmSoak.Resident();
    std::cout << prmName << ": units 0, server " << atQuiet << " MB" << std::endl;
    for (long done = 0; done < prmUnits;) {
        const long next = std::min(prmUnits, done + prmEvery);
        if (!prmRun(done, next)) {
            std::cout << prmName << ": a unit failed after " << done << " units" << std::endl;
            return false;
        }
        const double resident = prmSoak.Resident();
        if (done < quiet && next >= quiet) atQuiet = resident;
        done = next;
        std::cout << prmName << ": units " << done << ", server " << resident << " MB" << std::endl;
    }
    const double growth = prmSoak.Resident() - atQuiet;
    const bool flat = growth < 5.0;
    std::cout << prmName << ": growth over the last " << prmUnits - quiet << " units " << growth
              << " MB: " << (flat ? "flat" : "GROWS") << std::endl;
    return flat;
}

bool EmptySubTransactions(Soak& prmSoak, long prmUnits, long prmEvery) {
    ObjSrv::Session_var session = prmSoak.Open();
    ObjSrv::Transaction_var root = session->rootTransaction();
    return Measure("empty-sub", prmSoak, prmUnits, prmEvery, [&](long prmFrom, long prmTo) {
        for (long unit = prmFrom; unit < prmTo; ++unit) {
            ObjSrv::Transaction_var sub;
            if (root->StartTransaction("", 0, sub.out()) != 0 || !Committed(sub)) return false;
            session->ReleaseTransaction(sub);
        }
        return true;
    });
}

bool InsertDelete(Soak& prmSoak, long prmUnits, long prmEvery) {
    ObjSrv::Session_var writer = prmSoak.Open(), reader = prmSoak.Open();
    ObjSrv::Transaction_var root = writer->rootTransaction(), snapshot = reader->rootTransaction();
    ObjSrv::ValueSeq number;
    number.length(1);
    number[0] = IntValue(900000);
    return Measure("insert-delete", prmSoak, prmUnits, prmEvery, [&](long prmFrom, long prmTo) {
        for (long unit = prmFrom; unit < prmTo; ++unit) {
            ObjSrv::TObject_var order;
            if (root->AddNewObject("Order", Names("Number"), number, false, order.out()) != 0 || !Committed(root))
                return false;
            if (snapshot->Rollback() != 0) return false;  // a new snapshot, with the order
            if (order->Destroy() != 0 || !Committed(root)) return false;
            root->ReleaseObject(order);
        }
        return snapshot->Rollback() == 0;
    });
}

bool OldSnapshot(Soak& prmSoak, long prmUnits, long prmEvery) {
    constexpr long kOrders = 10000;
    ObjSrv::Session_var writer = prmSoak.Open(), reader = prmSoak.Open();
    ObjSrv::Transaction_var root = writer->rootTransaction(), snapshot = reader->rootTransaction();
    std::vector<ObjSrv::TObject_var> orders;
    for (long k = 0; k < kOrders; ++k) {
        ObjSrv::ValueSeq number;
        number.length(1);
        number[0] = IntValue(static_cast<CORBA::Long>(1000 + k));
        orders.emplace_back();
        if (root->AddNewObject("Order", Names("Number"), number, false, orders.back().out()) != 0) return false;
    }
    if (!Committed(root) || snapshot->Rollback() != 0) return false;
    return Measure("old-snapshot", prmSoak, prmUnits, prmEvery, [&](long prmFrom, long prmTo) {
        for (long unit = prmFrom; unit < prmTo; ++unit) {
            if (orders[static_cast<size_t>(unit % kOrders)]->SetFieldValue("Quantity",
                                                                           IntValue(static_cast<CORBA::Long>(unit))) !=
                    0 ||
                !Committed(root))
                return false;
            if (unit % kOrders == kOrders - 1 && snapshot->Rollback() != 0) return false;  // it ends, a new one starts
        }
        return true;
    });
}

bool Sessions(Soak& prmSoak, long prmUnits, long prmEvery) {
    constexpr int kThreads = 32;
    std::vector<ObjSrv::Session_var> listeners;
    for (int k = 0; k < 4; ++k) listeners.emplace_back(prmSoak.Open(true));
    return Measure("sessions", prmSoak, prmUnits, prmEvery, [&](long prmFrom, long prmTo) {
        std::atomic<bool> failed{false};
        std::atomic<long> next{prmFrom};
        std::vector<std::thread> threads;
        for (int k = 0; k < kThreads; ++k)
            threads.emplace_back([&] {
                try {
                    while (next++ < prmTo) {
                        ObjSrv::Session_var session = prmSoak.Open(true);
                        if (CORBA::is_nil(session)) {
                            failed = true;
                            return;
                        }
                        ObjSrv::Transaction_var root = session->rootTransaction();
                        if (prmSoak.Database()->DestroySession(session) != 0) failed = true;
                    }
                } catch (const CORBA::Exception& e) {
                    std::cout << "sessions: " << e._name() << std::endl;
                    failed = true;
                }
            });
        for (auto& thread : threads) thread.join();
        return !failed.load();
    });
}

bool ProductNames(Soak& prmSoak, long prmUnits, long prmEvery) {
    constexpr long kProducts = 1000;
    ObjSrv::Session_var session = prmSoak.Open();
    ObjSrv::Transaction_var root = session->rootTransaction();
    std::vector<ObjSrv::TObject_var> products;
    for (long k = 0; k < kProducts; ++k) {
        ObjSrv::ValueSeq name;
        name.length(1);
        name[0] = TextValue("Soak " + std::to_string(k));
        products.emplace_back();
        if (root->AddNewObject("Product", Names("Name"), name, false, products.back().out()) != 0) return false;
    }
    if (!Committed(root)) return false;
    return Measure("product-names", prmSoak, prmUnits, prmEvery, [&](long prmFrom, long prmTo) {
        for (long unit = prmFrom; unit < prmTo; ++unit)
            if (products[static_cast<size_t>(unit % kProducts)]->SetFieldValue(
                    "Name", TextValue("Soak name " + std::to_string(kProducts + unit))) != 0 ||
                !Committed(root))
                return false;
        return true;
    });
}

}  // namespace

int main(int prmArgc, char** prmArgv) {
    long units = 200000, every = 10000;
    std::vector<std::string> patterns;
    for (int k = 1; k < prmArgc; ++k) {
        const std::string word = prmArgv[k];
        if ((word == "--units" || word == "--every") && k + 1 < prmArgc) {
            const long value = std::strtol(prmArgv[++k], nullptr, 10);
            if (value <= 0) {
                std::cerr << "testserver_soak: " << word << " takes a positive count\n";
                return 2;
            }
            (word == "--units" ? units : every) = value;
        } else {
            patterns.push_back(word);
        }
    }
    const std::vector<std::pair<std::string, bool (*)(Soak&, long, long)>> all = {{"empty-sub", EmptySubTransactions},
                                                                                  {"insert-delete", InsertDelete},
                                                                                  {"old-snapshot", OldSnapshot},
                                                                                  {"sessions", Sessions},
                                                                                  {"product-names", ProductNames}};
    if (patterns.empty())
        for (const auto& [name, run] : all) patterns.push_back(name);
    int failures = 0;
    for (const auto& name : patterns) {
        const auto it = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.first == name; });
        if (it == all.end()) {
            std::cerr << "testserver_soak: no pattern " << name << "\n";
            return 2;
        }
        Soak soak;
        if (!soak.Start()) {
            std::cerr << "testserver_soak: the reference server did not start\n";
            return 1;
        }
        try {
            if (!it->second(soak, units, every)) ++failures;
        } catch (const CORBA::Exception& e) {
            std::cout << name << ": " << e._name() << std::endl;
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
