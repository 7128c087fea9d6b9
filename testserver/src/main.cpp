// The reference server: serves ObjSrv::DatabaseManager under the object key
// given by its server name on a loopback port, prints "PORT <n>" when ready and
// then reads control commands from standard input until "quit" or end of input.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Servants.h"

// After the ORB's own header, which Servants.h brings.
#include <omniORB4/callDescriptor.h>
#include <omniORB4/omniInterceptors.h>

#if defined(__SANITIZE_ADDRESS__)
// omniORB keeps a few objects of its INS POA until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libomniORB4.so\n";
}
#endif

namespace {

// SIGTERM and SIGINT, blocked in every thread and read by the control loop from this
// descriptor: no handler runs on whichever thread the system picks (a thread inside the
// ORB may not get to run one soon), and no signal comes before the loop can see it.
int OpenTerminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return -1;
  return signalfd(-1, &signals, SFD_CLOEXEC);
}

struct Options {
  std::string name = "RavikTest";
  int port = 0;
  std::string dataDir;
  std::vector<std::string> databases;
  bool verbose = false;
  bool control = true;  // read control commands from standard input
  std::chrono::milliseconds clientGrace = ts::ClientWatch::kDefaultGrace;
};

void Usage() {
  std::cerr << "usage: rk_testserver [--name SERVER] [--port N] [--data-dir DIR] [--database NAME]...\n"
               "                     [--client-grace-ms N] [--no-control] [--verbose]\n"
               "  Serves ObjSrv::DatabaseManager under the object key SERVER on 127.0.0.1:N\n"
               "  (N = 0: a free port), prints \"PORT <n>\" when ready, then reads control\n"
               "  commands from standard input until \"quit\" or its end; with --no-control it\n"
               "  ignores standard input and runs until SIGTERM or SIGINT. The sessions of a\n"
               "  client whose listener cannot be reached for N ms (default 10000) are ended.\n";
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    auto value = [&](std::string& out) {
      if (k + 1 >= argc) return false;
      out = argv[++k];
      return true;
    };
    std::string v;
    if (a == "--name") {
      if (!value(o.name) || o.name.empty()) return false;
    } else if (a == "--port") {
      if (!value(v)) return false;
      char* end = nullptr;
      const long p = std::strtol(v.c_str(), &end, 10);
      if (*end != '\0' || p < 0 || p > 65535) return false;
      o.port = static_cast<int>(p);
    } else if (a == "--client-grace-ms") {
      if (!value(v)) return false;
      char* end = nullptr;
      const long ms = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || ms < 1 || ms > 86400000) return false;
      o.clientGrace = std::chrono::milliseconds(ms);
    } else if (a == "--data-dir") {
      if (!value(o.dataDir)) return false;
    } else if (a == "--database") {
      if (!value(v) || !ts::IsSafeFileName(v)) return false;
      o.databases.push_back(v);
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--no-control") {
      o.control = false;
    } else {
      return false;
    }
  }
  if (o.databases.empty()) o.databases = {"Demo", "Archive"};
  return true;
}

// The TCP port of the first IIOP profile of a stringified object reference.
int PortOfIor(const std::string& ior) {
  if (ior.rfind("IOR:", 0) != 0) return -1;
  std::vector<unsigned char> b;
  for (size_t k = 4; k + 1 < ior.size(); k += 2)
    b.push_back(static_cast<unsigned char>(std::stoi(ior.substr(k, 2), nullptr, 16)));
  struct Reader {
    const std::vector<unsigned char>& buf;
    size_t base, pos;
    bool little;
    bool Ulong(uint32_t& v) {
      pos = base + ((pos - base + 3) & ~size_t{3});
      if (pos + 4 > buf.size()) return false;
      v = little ? buf[pos] | buf[pos + 1] << 8 | buf[pos + 2] << 16 | static_cast<uint32_t>(buf[pos + 3]) << 24
                 : static_cast<uint32_t>(buf[pos]) << 24 | buf[pos + 1] << 16 | buf[pos + 2] << 8 | buf[pos + 3];
      pos += 4;
      return true;
    }
    bool Ushort(uint16_t& v) {
      pos = base + ((pos - base + 1) & ~size_t{1});
      if (pos + 2 > buf.size()) return false;
      v = static_cast<uint16_t>(little ? buf[pos] | buf[pos + 1] << 8 : buf[pos] << 8 | buf[pos + 1]);
      pos += 2;
      return true;
    }
    bool Skip(size_t n) {
      if (pos + n > buf.size()) return false;
      pos += n;
      return true;
    }
  };
  if (b.empty()) return -1;
  Reader r{b, 0, 1, b[0] == 1};
  uint32_t len = 0, profiles = 0;
  if (!r.Ulong(len) || !r.Skip(len) || !r.Ulong(profiles)) return -1;
  for (uint32_t p = 0; p < profiles; ++p) {
    uint32_t tag = 0, size = 0;
    if (!r.Ulong(tag) || !r.Ulong(size) || r.pos + size > b.size()) return -1;
    const size_t start = r.pos;
    if (tag == 0 && size > 0) {
      Reader e{b, start, start + 1, b[start] == 1};
      uint32_t hostLen = 0;
      uint16_t port = 0;
      if (!e.Skip(2) || !e.Ulong(hostLen) || !e.Skip(hostLen) || !e.Ushort(port)) return -1;
      return port;
    }
    r.pos = start + size;
  }
  return -1;
}

// The client port of the connection whose request this thread is serving.
thread_local int t_requestPeerPort = 0;

CORBA::Boolean RememberPeer(omni::omniInterceptors::serverReceiveRequest_T::info_T& info) {
  // "giop:tcp:127.0.0.1:<port>"
  const std::string peer = info.peeraddress() ? info.peeraddress() : "";
  const size_t colon = peer.rfind(':');
  t_requestPeerPort = colon == std::string::npos ? 0 : std::atoi(peer.c_str() + colon + 1);
  return true;
}

// Runs a request's servant, after a hold that the control channel scripted for its
// operation: the ORB has taken the request off its connection by now.
void HoldThenServe(omniCallDescriptor* call, omniServant* servant) {
  ts::Server().control.HoldIfScripted(call->op());
  call->interceptedCall(servant);
}

// Calls each(fd, peerPort) for every TCP socket of this process on the local port:
// the listener with peer port 0, an accepted connection with its client's port.
template <class Each>
void ForEachSocketOnPort(int port, Each each) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  std::vector<int> fds;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (*end == '\0' && fd > 2) fds.push_back(static_cast<int>(fd));
  }
  closedir(dir);
  for (const int fd : fds) {
    sockaddr_in local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 || local.sin_family != AF_INET) continue;
    if (ntohs(local.sin_port) != port) continue;
    const bool listener = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0;
    each(fd, listener ? 0 : ntohs(peer.sin_port));
  }
}

// Shuts down the client connection that carries the current request (every
// accepted connection of the listening port when it is not known).
void DropClientConnection(int port) {
  ForEachSocketOnPort(port, [](int fd, int peerPort) {
    if (peerPort == 0) return;
    if (t_requestPeerPort != 0 && peerPort != t_requestPeerPort) return;
    shutdown(fd, SHUT_RDWR);
  });
}

// Lets a server started again on this port bind at once. omniORB sets SO_REUSEADDR
// on its listener only for a port it was given, not for one the system chose; then
// the connections that a killed server leaves behind (FIN-WAIT, TIME-WAIT for up to
// a minute) hold the port against a restart on it. The connections accepted from
// here on take the option from the listener.
bool AllowAddressReuse(int port) {
  bool found = false;
  ForEachSocketOnPort(port, [&](int fd, int peerPort) {
    const int on = 1;
    if (peerPort == 0) found = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
  });
  return found;
}

void Reply(const std::string& status, const std::vector<std::string>& lines) {
  for (const auto& l : lines) {
    std::string one = l;
    for (auto& c : one)
      if (c == '\n') c = ' ';
    std::cout << "| " << one << "\n";
  }
  std::cout << status << std::endl;
}

}  // namespace

namespace {

// The control channel's "signal offer" and "signal withdraw": signal types offered for a
// test, taken away again; the seeded types stay.
std::string OfferSignalType(ts::Catalog& catalog, bool offer, std::istringstream& words) {
  std::string name;
  if (!(words >> name)) return "ERR usage: signal offer|withdraw <name> ...";
  auto& defs = catalog.signals;
  const auto known = std::find_if(defs.begin(), defs.end(), [&](const ts::SignalDef& d) { return d.name == name; });
  if (!offer) {
    if (known == defs.end() || known->name == "LowStock" || known->name == "PriceAbove") return "ERR not offered";
    defs.erase(known);
    return "OK";
  }
  if (known != defs.end()) return "ERR already offered";
  ts::SignalDef def;
  def.name = name;
  std::string argument;
  long type = 0;
  while (words >> argument) {
    if (!(words >> type) || type < ObjSrv::vtRecId || type > ObjSrv::vtDouble2)
      return "ERR usage: signal offer <name> [<argument> <type 0-12>]...";
    def.args.emplace_back(argument, static_cast<ObjSrv::ValueType>(type));
  }
  defs.push_back(std::move(def));
  return "OK";
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseOptions(argc, argv, opt)) {
    Usage();
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // Before any thread starts, so that every thread inherits the blocked signals.
  const int signalFd = OpenTerminationSignals();
  if (signalFd < 0) return 1;

  bool ownDataDir = false;
  std::error_code ec;
  if (opt.dataDir.empty()) {
    char templ[] = "/tmp/rk_testserver.XXXXXX";
    if (!mkdtemp(templ)) {
      std::cerr << "rk_testserver: cannot create a data directory\n";
      return 1;
    }
    opt.dataDir = templ;
    ownDataDir = true;
  } else if (!std::filesystem::is_directory(opt.dataDir, ec)) {
    std::cerr << "rk_testserver: no such data directory: " << opt.dataDir << "\n";
    return 2;
  }

  ts::ServerState& s = ts::Server();
  s.serverName = opt.name;
  s.dataDir = opt.dataDir;
  s.catalog = ts::MakeCatalog();
  for (const auto& n : opt.databases) s.databases.push_back(ts::MakeDemoDatabase(n));

  const std::string endPoint = "giop:tcp:127.0.0.1:" + std::to_string(opt.port);
  // One thread at a time serves a connection's requests, so they are served in the
  // order they came: otherwise the ORB serves a request that arrives while an earlier
  // one of the same connection is still in its servant (after a oneway, say) on a
  // thread of its own. Other connections, and the callbacks that the server sends
  // from its own threads, go on meanwhile.
  // The server is a client only of its callbacks: a client that does not take one
  // in within the bound loses it (see Notifier), and a callback under way when the
  // server ends holds the end no longer than that.
  const std::string sendBound = std::to_string(ts::Notifier::kSendBoundMs);
  const char* orbOptions[][2] = {{"endPoint", endPoint.c_str()},
                                 {"maxServerThreadPerConnection", "1"},  // see above
                                 {"traceLevel", opt.verbose ? "10" : "0"},
                                 {"clientCallTimeOutPeriod", sendBound.c_str()},
                                 {"clientConnectTimeOutPeriod", sendBound.c_str()},
                                 {nullptr, nullptr}};
  int orbArgc = 1;
  char* orbArgv[] = {argv[0], nullptr};
  int exitCode = 0;
  try {
    s.orb = CORBA::ORB_init(orbArgc, orbArgv, "omniORB4", orbOptions);
    omniORB::getInterceptors()->serverReceiveRequest.add(RememberPeer);
    omniORB::getInterceptors()->invokeLocalCall.add(HoldThenServe);
    CORBA::Object_var rootObj = s.orb->resolve_initial_references("RootPOA");
    s.poa = PortableServer::POA::_narrow(rootObj);
    CORBA::Object_var insObj = s.orb->resolve_initial_references("omniINSPOA");
    PortableServer::POA_var insPoa = PortableServer::POA::_narrow(insObj);

    auto* manager = new ts::DatabaseManagerImpl;
    PortableServer::ObjectId_var managerId = PortableServer::string_to_ObjectId(opt.name.c_str());
    insPoa->activate_object_with_id(managerId, manager);
    manager->_remove_ref();
    CORBA::Object_var managerRef = insPoa->id_to_reference(managerId);

    s.poa->the_POAManager()->activate();
    insPoa->the_POAManager()->activate();
    s.notifier.Start();
    s.signalClock.Start();
    s.clientWatch.Start(opt.clientGrace);

    CORBA::String_var ior = s.orb->object_to_string(managerRef);
    const int port = PortOfIor(ior.in());
    if (port <= 0) throw std::runtime_error("no IIOP port in the manager's reference");
    if (!AllowAddressReuse(port)) throw std::runtime_error("cannot set address reuse on the listening socket");
    s.control.SetDropper([port] { DropClientConnection(port); });
    std::cout << "PORT " << port << std::endl;

    // Control loop.
    std::string pending;
    bool running = true;
    while (running) {
      pollfd fds[2] = {{opt.control ? STDIN_FILENO : -1, POLLIN, 0}, {signalFd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) break;
      if (!fds[0].revents) continue;
      char buf[4096];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "quit") {
          Reply("OK", {});
          running = false;
          break;
        }
        std::vector<std::string> out;
        std::string status;
        if (line.rfind("notify ", 0) == 0 || line.rfind("event ", 0) == 0 || line.rfind("signal ", 0) == 0 ||
            line.rfind("seed ", 0) == 0 || line == "sessions" || line == "sync") {
          // Commands on the database state take the server lock.
          ts::Guard g(ts::ServerLock());
          std::istringstream words(line);
          std::string cmd;
          words >> cmd;
          if (cmd == "sessions") {
            for (const auto& db : s.databases)
              for (const auto& ses : ts::SessionsOf(*db)) out.push_back(ses->user + " " + db->name + " " + ses->host);
            status = "OK " + std::to_string(out.size());
          } else if (cmd == "sync") {
            status = "OK";
          } else if (cmd == "signal") {
            // signal drop <id>: the server deletes an instance on its own, as if its
            // owner had; the session's next listing no longer has it.
            // signal offer <name> [<argument> <type number>]...: one more signal type
            // (never raised); signal withdraw <name>: the offered type goes again.
            std::string verb, rest;
            long id = 0;
            if (words >> verb && (verb == "offer" || verb == "withdraw")) {
              status = OfferSignalType(s.catalog, verb == "offer", words);
            } else if (verb != "drop" || !(words >> id) || (words >> rest)) {
              status = "ERR usage: signal drop <id> | offer <name> [<argument> <type>]... | withdraw <name>";
            } else {
              size_t dropped = 0;
              for (const auto& db : s.databases)
                for (const auto& inst : db->signals)
                  if (inst->id == id && !inst->deleted) {
                    inst->deleted = true;
                    ++dropped;
                  }
              status = dropped != 0 ? "OK" : "ERR no signal " + std::to_string(id);
            }
          } else if (cmd == "seed") {
            // seed <database> <count>: committed orders for sessions opened afterwards
            std::string dbName;
            long count = 0;
            const auto db = (words >> dbName >> count) ? s.FindDatabase(dbName) : nullptr;
            if (!db || count < 0 || count > 1000000)
              status = "ERR usage: seed <database> <count>";
            else
              status = "OK " + std::to_string(ts::SeedOrders(*db, static_cast<int32_t>(count)));
          } else if (cmd == "event") {
            // event <user> <type> <declared count> <info> [texts...]: to every open session of
            // the user; the declared count is sent as given; "" stands for an empty text.
            std::string user;
            long type = 0, declared = 0, info = 0;
            std::vector<std::string> texts;
            if (!(words >> user >> type >> declared >> info)) {
              status = "ERR usage: event <user> <type> <declared count> <info> [texts...]";
            } else {
              std::string t;
              while (words >> t) texts.push_back(t == "\"\"" ? std::string() : t);
              std::vector<std::shared_ptr<ts::Session>> to;
              for (const auto& db : s.databases)
                for (const auto& ses : ts::SessionsOf(*db))
                  if (ses->user == user) to.push_back(ses);
              ts::SendEventDeclared(to, static_cast<int32_t>(type), texts, static_cast<int32_t>(declared),
                                    static_cast<int32_t>(info));
              status = "OK " + std::to_string(to.size());
            }
          } else {
            // notify <database|*> <type> <info> [texts...]
            std::string dbName;
            long type = 0, info = 0;
            std::vector<std::string> texts;
            if (!(words >> dbName >> type >> info)) {
              status = "ERR usage: notify <database|*> <type> <info> [texts...]";
            } else {
              std::string t;
              while (words >> t) texts.push_back(t);
              size_t count = 0;
              for (const auto& db : s.databases) {
                if (dbName != "*" && db->name != dbName) continue;
                const auto to = ts::SessionsOf(*db);
                count += to.size();
                ts::SendEvent(to, static_cast<int32_t>(type), texts, static_cast<int32_t>(info));
              }
              status = "OK " + std::to_string(count);
            }
          }
        } else {
          status = s.control.Command(line, out);
        }
        if (line == "sync") s.notifier.WaitIdle();
        Reply(status, out);
      }
    }
    s.clientWatch.Stop();
    s.signalClock.Stop();
    s.notifier.Stop();
    s.orb->shutdown(true);
    {
      ts::Guard g(ts::ServerLock());
      ts::ForgetAllReferences();
      s.sessionObjects.Clear();
      s.databases.clear();
    }
    s.poa = PortableServer::POA::_nil();
    insPoa = PortableServer::POA::_nil();
    insObj = CORBA::Object::_nil();
    rootObj = CORBA::Object::_nil();
    managerRef = CORBA::Object::_nil();
    s.orb->destroy();
    s.orb = CORBA::ORB::_nil();
  } catch (const CORBA::Exception& e) {
    std::cerr << "rk_testserver: CORBA exception " << e._name() << "\n";
    exitCode = 1;
  } catch (const std::exception& e) {
    std::cerr << "rk_testserver: " << e.what() << "\n";
    exitCode = 1;
  }
  s.clientWatch.Stop();
  s.signalClock.Stop();
  s.notifier.Stop();
  if (ownDataDir) std::filesystem::remove_all(opt.dataDir, ec);
  return exitCode;
}
