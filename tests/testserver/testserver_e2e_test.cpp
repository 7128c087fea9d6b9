// The reference server against an omniORB client: every interface's main paths,
// callbacks, the control channel's faults and the server's life cycle.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "ObjSrv.hh"
#include "RKSettings.h"
#include "Scrambler.h"
#include "Store.h"
#include "TestServerProcess.h"

#if defined(__SANITIZE_ADDRESS__)
// The leak checker of AddressSanitizer calls this hook at start for built-in suppressions, and the
// pattern drops leaks whose allocation stack runs through the omniORB library. Default visibility
// keeps the symbol findable by the sanitizer runtime even in a build that hides symbols. The guard
// leaves the hook out where GCC is not building with AddressSanitizer.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libomniORB4.so\n";
}
#endif

namespace {

using rk::testing::Eventually;
using rk::testing::TestServerProcess;

// One client ORB per test process, served on a loopback port for the callbacks.
class ClientOrb : public ::testing::Environment {
 public:
  // Creates the environment on the first call and hands out the same ORB afterwards, as a borrowed
  // pointer that callers must not release. The null check takes no lock, so the first call has to
  // come before a test starts threads; the fixture's SetUp() sees to that.
  static CORBA::ORB_ptr Get() {
    static ClientOrb* env = nullptr;
    if (!env) {
      env = new ClientOrb;
      ::testing::AddGlobalTestEnvironment(env);  // destroyed and torn down by GoogleTest
      // The endpoint names no port, so the system picks a free one and parallel test runs do not
      // collide. The call timeout is in milliseconds: a call without a reply fails after 20 s
      // instead of hanging the run. The null pair ends the list.
      const char* options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"},
                                  {"maxGIOPVersion", "1.0"},
                                  {"clientCallTimeOutPeriod", "20000"},
                                  {nullptr, nullptr}};
      // With an argument count of zero the ORB takes no settings from the test's command line.
      int argc = 0;
      env->orb_ = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
      CORBA::Object_var obj = env->orb_->resolve_initial_references("RootPOA");
      env->poa_ = PortableServer::POA::_narrow(obj);
      // A POA manager starts in the holding state, where incoming requests are queued. Without
      // this call no callback would reach an Agent or a ProgressSink.
      env->poa_->the_POAManager()->activate();
    }
    return env->orb_.in();
  }
  // Get() runs first, so the POA exists even if this is the first use of the client side.
  static PortableServer::POA_ptr Poa() {
    Get();
    return Instance()->poa_.in();
  }
  // The POA reference goes before the ORB it belongs to. Destroying the ORB also destroys the POA
  // and so lets go of the servants that Serve() activated, which is why raw servant pointers hold
  // good in the tests until here.
  void TearDown() override {
    poa_ = PortableServer::POA::_nil();
    if (!CORBA::is_nil(orb_)) {
      orb_->destroy();
      orb_ = CORBA::ORB::_nil();
    }
  }

 private:
  // Get() does not call back into this method but keeps its own static pointer, so the two do not
  // recurse.
  static ClientOrb* Instance() {
    Get();
    return instance_;
  }
  // Private, so that Get() is the only place that builds an environment and instance_ is set
  // exactly when Get() has run.
  ClientOrb() { instance_ = this; }
  static inline ClientOrb* instance_ = nullptr;
  CORBA::ORB_var orb_;
  PortableServer::POA_var poa_;
};

// Carries callback data from the ORB's threads to the test thread. Callbacks append with Add(); a
// test blocks in WaitFor() for what it expects, or looks with Now() to show that nothing more
// came.
template <class T>
class Recorder {
 public:
  void Add(T item) {
    std::lock_guard<std::mutex> g(lock_);
    items_.push_back(std::move(item));
    changed_.notify_all();
  }
  // Waits until `n` items arrived (a generous bound; the server has sent them already).
  std::vector<T> WaitFor(size_t n) {
    // Returns a copy of everything received so far, not just n items, and counts from the start of
    // the recording: a test that has seen one item asks for two to get the next. On timeout the
    // list is shorter than n, so callers check its size before they index it.
    std::unique_lock<std::mutex> g(lock_);
    // The condition is tested before the first sleep too, so items that came before the wait are
    // counted and no wake-up is missed.
    changed_.wait_for(g, std::chrono::seconds(60), [&] { return items_.size() >= n; });
    return items_;
  }
  // Takes the state at this moment without waiting, so a check for absence is worth only as much
  // as the Sync() or other delay before it.
  std::vector<T> Now() {
    std::lock_guard<std::mutex> g(lock_);
    return items_;
  }

 private:
  // Guards items_; both readers copy the list under it, so a test can walk its copy while
  // callbacks go on adding.
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<T> items_;
};

// One notification with its own copies of the texts, since the sequence passed to OnEvent()
// belongs to the ORB and ends with the call.
struct Event {
  CORBA::Long type;
  std::vector<std::string> args;
  CORBA::Long count;
  CORBA::Long info;
};

// The client's notification servant. It only records, so that checks run on the test thread, where
// a failed ASSERT can end the test.
class Agent : public POA_Notif::NotificationAgent {
 public:
  void OnEvent(CORBA::Long type, const Notif::StringSeq& args, CORBA::Long count, CORBA::Long info) override {
    Event e{type, {}, count, info};
    for (CORBA::ULong k = 0; k < args.length(); ++k) e.args.emplace_back(args[k].in());
    events.Add(e);
  }
  // Read directly by the tests through the raw pointer they kept; the recorder does its own
  // locking.
  Recorder<Event> events;
};

struct Report {
  CORBA::Short percent;
  std::string message;
  bool final;
  CORBA::Long result;
  CORBA::Long extra;
};

// Reports are oneway calls the client ORB may dispatch concurrently, so they are
// checked in the order of their progress rather than of their arrival.
std::vector<Report> ByProgress(std::vector<Report> reports) {
  // Arrivals of 50, 100 and 0 percent come back as 0, 50, 100, so a final report at 100 stands
  // last and can be checked by index. The sort is stable: reports of equal percentage keep their
  // order of arrival.
  std::stable_sort(reports.begin(), reports.end(),
                   [](const Report& a, const Report& b) { return a.percent < b.percent; });
  return reports;
}

// The client's progress servant for asynchronous commits and batches. Like Agent it only records,
// and the tests look at the reports later.
class ProgressSink : public POA_Notif::Progress {
 public:
  void OnReport(CORBA::Short percent, const char* message, CORBA::Boolean isFinal, CORBA::Long result,
                CORBA::Long extra) override {
    // The message is copied into a std::string here because the ORB's buffer is valid only during
    // the call.
    reports.Add(Report{percent, message, isFinal != 0, result, extra});
  }
  Recorder<Report> reports;
};

// Activates a client servant; the POA owns it afterwards.
template <class Servant, class Ref>
typename Ref::_ptr_type Serve(Servant* servant) {
  // Activation takes a reference of its own, so it must come before the creator's reference is
  // dropped below; the other way round the servant would be deleted while still in use. The root
  // POA makes up the object id and takes a given servant once only, so each call needs a fresh
  // one.
  PortableServer::ObjectId_var id = ClientOrb::Poa()->activate_object(servant);
  servant->_remove_ref();  // the POA owns it; it lives until the ORB goes
  CORBA::Object_var obj = ClientOrb::Poa()->id_to_reference(id);
  // The result is a reference the caller owns: it belongs in a _var or in a struct member that
  // releases it.
  return Ref::_narrow(obj);
}

// Builds a string sequence from literals. The length is set first because indexing past the
// current length is not allowed, and each assignment from a const char* copies the text.
ObjSrv::StringSeq Names(std::initializer_list<const char*> names) {
  ObjSrv::StringSeq s;
  s.length(static_cast<CORBA::ULong>(names.size()));
  CORBA::ULong k = 0;
  for (const char* n : names) s[k++] = n;
  return s;
}

// The setter of an IDL union stores the member and sets the discriminator with it, so the value
// reaches the server marked as an integer.
ObjSrv::Value IntValue(CORBA::Long v) {
  ObjSrv::Value x;
  x.intVal(v);
  return x;
}

// The const char* setter copies the text, so the argument may be a temporary.
ObjSrv::Value StrValue(const char* v) {
  ObjSrv::Value x;
  x.stringVal(v);
  return x;
}

// Gives every test a server process of its own, so changed data, scripted faults and logged
// requests do not leak from one test into the next. SetUp() starts it and finds the manager; the
// helpers below open databases, sessions and cursors from there.
class RefServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClientOrb::Get();
    ASSERT_TRUE(server.Start()) << server.Error();
    // The object key in the address is the server's name. Parsing the address does not contact the
    // server; the narrow below does, as such a reference carries no type, so a server that does
    // not answer shows up here.
    const std::string loc = "corbaloc::" + server.Host() + "/" + server.Name();
    CORBA::Object_var obj = ClientOrb::Get()->string_to_object(loc.c_str());
    manager = ObjSrv::DatabaseManager::_narrow(obj);
    ASSERT_FALSE(CORBA::is_nil(manager));
  }
  // Also runs when SetUp() failed or when the test itself ended the server, hence the check before
  // Stop(). The manager reference goes first, while its server is still there.
  void TearDown() override {
    manager = ObjSrv::DatabaseManager::_nil();
    if (server.Running()) {
      EXPECT_EQ(server.Stop(), 0);
    }
  }

  // Uses EXPECT because ASSERT works only in functions that return void. After a failure the
  // caller gets a nil reference and the test goes on.
  ObjSrv::Database_var Database(const char* name = "Demo") {
    ObjSrv::Database_var db;
    EXPECT_EQ(manager->SearchDatabaseName(name, db.out()), 0);
    return db;
  }

  // Opens a session as `user`; `agent` (optional) receives its notifications.
  ObjSrv::Session_var Open(const char* user, const char* password, Agent* agent = nullptr,
                           CORBA::Long* status = nullptr) {
    // A refusal is not a test failure here: the result goes to `status` when the caller asks for
    // it, and the returned session is nil. An agent must be newly allocated, since Serve() hands
    // it to the POA.
    ObjSrv::Database_var db = Database();
    ObjSrv::CallbackInfo cb;
    cb.flag = false;
    // The member takes over the reference that Serve() returns. Without an agent it stays nil and
    // the session gets no notifications.
    if (agent) cb.agent = Serve<Agent, Notif::NotificationAgent>(agent);
    cb.flag = false;
    // The server expects the password enciphered with this shared key; the clear text is refused
    // like a wrong password.
    const std::string scrambled = ts::Encipher(password, RK_PASSWORD_KEY);
    ObjSrv::Session_var s;
    const CORBA::Long r = db->CreateSession(user, scrambled.c_str(), "", cb, "testhost", s.out());
    if (status) *status = r;
    return s;
  }

  ObjSrv::Cursor_var OpenCursor(ObjSrv::Transaction_ptr trn, ObjSrv::Session_ptr s, const char* table,
                                const ObjSrv::StringSeq& fields, const char* filter, const char* index,
                                CORBA::ULong& count, CORBA::Long* status = nullptr) {
    // Looks up the table, builds an ascending index order and creates the cursor in the given
    // transaction. The row count comes back in `count`; a caller that passes no `status` learns of
    // a refusal only from these results.
    ObjSrv::Table_var t;
    EXPECT_EQ(s->GetTable(table, t.out()), 0);
    ObjSrv::CursorDefinition def;
    def.base.fieldNames = fields;
    def.base.filter = filter;
    ObjSrv::CursorIndexOrder order;
    order.indexName = index;
    order.direction = ObjSrv::sdAscending;
    // The order is a union of an index order and a list of sort fields, and this setter selects
    // the index arm. An empty index name is allowed and used by the tests of bad definitions.
    def.order.indexOrder(order);
    ObjSrv::Cursor_var c;
    const CORBA::Long r = trn->CreateCursor(t, def, count, c.out());
    if (status) *status = r;
    return c;
  }

  // Reads `count` rows from the first on and returns the first value of each as text, so the
  // cursor has to be opened with a string field in first place.
  std::vector<std::string> CursorNames(ObjSrv::Cursor_ptr c, CORBA::ULong count) {
    ObjSrv::RecordSeq_var recs;
    CORBA::Long first = 0, last = 0;
    CORBA::ULong delivered = 0;
    EXPECT_EQ(c->GetNRecords(0, static_cast<CORBA::Long>(count), recs.out(), first, last, delivered), 0);
    std::vector<std::string> names;
    for (CORBA::ULong k = 0; k < recs->length(); ++k) names.emplace_back(recs[k].values[0].stringVal());
    return names;
  }

  // Starts an asynchronous commit that reports to a new sink; the client's POA owns the sink.
  ProgressSink* CommitWithSink(ObjSrv::Transaction_ptr trn, CORBA::Short option) {
    // The sink is returned as a raw pointer so that the test can read its reports; it stays valid
    // because the POA holds it until the ORB goes.
    auto* sink = new ProgressSink;
    Notif::Progress_var progress = Serve<ProgressSink, Notif::Progress>(sink);
    trn->ASYNCCommit(false, option, progress);
    return sink;
  }

  // Looks at the log once, without waiting, so it suits requests whose reply the test already has.
  // For a request that may still be on its way WaitLogged() is the one to use.
  bool LogHas(const std::string& needle) {
    for (const auto& l : server.Log())
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }

  // Declared before the manager, so the reference is destroyed before the server object it points
  // into.
  TestServerProcess server;
  ObjSrv::DatabaseManager_var manager;
};

TEST_F(RefServerTest, ManagerListsDatabasesVersionsAndTexts) {
  // An exact comparison of doubles works here because the eight bytes cross the wire unchanged.
  EXPECT_EQ(manager->serverIdlVersion(), 3.97);
  CORBA::String_var version = manager->serverVersion();
  EXPECT_NE(std::string(version.in()), "");

  ObjSrv::DatabaseSeq_var dbs;
  ASSERT_EQ(manager->GetAvailableDatabases(dbs.out()), 0);
  ASSERT_EQ(dbs->length(), 2u);
  CORBA::String_var first = dbs[0]->name();
  EXPECT_STREQ(first.in(), "Demo");

  ObjSrv::Database_var none;
  // An unknown name gives a result code and a nil reference, not an exception.
  EXPECT_EQ(manager->SearchDatabaseName("Nope", none.out()), 1002);
  EXPECT_TRUE(CORBA::is_nil(none));

  ObjSrv::StringSeq_var all, pub;
  ASSERT_EQ(manager->GetAvailableServices(all.out(), false), 0);
  ASSERT_EQ(manager->GetAvailableServices(pub.out(), true), 0);
  // The flag asks for public services only, so one of the five is missing from the second list.
  EXPECT_EQ(all->length(), 5u);
  EXPECT_EQ(pub->length(), 4u);

  // The message text is empty, so the server takes its own wording for code 1002 in the language
  // asked for and puts the argument in. The last parameter adds the code in brackets, as the
  // German result shows.
  ObjSrv::ErrorMessage msg;
  msg.code = 1002;
  msg.arguments = Names({"Sales"});
  msg.isError = 1;
  msg.text = "";
  CORBA::String_var en = manager->FormatMessage(msg, "en", false);
  CORBA::String_var de = manager->FormatMessage(msg, "de", true);
  EXPECT_STREQ(en.in(), "Database Sales not found.");
  EXPECT_STREQ(de.in(), "[1002] Datenbank Sales nicht gefunden.");

  CORBA::String_var tools = manager->GetValueListText(1, 1, "fr");
  CORBA::String_var food = manager->GetValueListText(1, 2, "en");
  EXPECT_STREQ(tools.in(), "Outils");
  EXPECT_STREQ(food.in(), "Food");

  // Preset to another type, so the check below would fail if the server left the out parameter
  // alone. The code 99 has no counterpart and is refused.
  ObjSrv::ValueType type = ObjSrv::vtNoType;
  EXPECT_EQ(manager->ConvertMTTypeToAPI(9, type), 0);
  EXPECT_EQ(type, ObjSrv::vtString);
  EXPECT_NE(manager->ConvertMTTypeToAPI(99, type), 0);
}

TEST_F(RefServerTest, SessionNeedsTheScrambledPasswordAndReadsTheSchema) {
  CORBA::Long status = 0;
  ObjSrv::Session_var bad = Open("admin", "wrong", nullptr, &status);
  EXPECT_EQ(status, 1001);
  EXPECT_TRUE(CORBA::is_nil(bad));
  {
    // The clear text is not a password.
    ObjSrv::Database_var db = Database();
    ObjSrv::CallbackInfo cb;
    cb.flag = false;
    ObjSrv::Session_var clear;
    EXPECT_EQ(db->CreateSession("admin", "secret", "", cb, "h", clear.out()), 1001);
  }

  ObjSrv::Session_var s = Open("admin", "secret", nullptr, &status);
  ASSERT_EQ(status, 0);
  ASSERT_FALSE(CORBA::is_nil(s));

  ObjSrv::TableDescriptionSeq_var info;
  // The descriptions and the table references are two calls, but they must list the tables in the
  // same order: clients pair them by index, as the loop does.
  ObjSrv::TableSeq_var tables;
  ASSERT_EQ(s->GetTablesInfo(info.out()), 0);
  ASSERT_EQ(s->GetTables(tables.out()), 0);
  ASSERT_EQ(info->length(), tables->length());
  for (CORBA::ULong k = 0; k < info->length(); ++k) EXPECT_EQ(tables[k]->classID(), info[k].classId);
  EXPECT_STREQ(info[1].name.in(), "Product");
  EXPECT_STREQ(info[1].inheritedTable.in(), "Item");
  EXPECT_TRUE(info[1].flag1 && !info[1].flag2 && info[1].flag4);

  ObjSrv::StringSeq_var hier;
  // The hierarchy lists a table before those derived from it, here Item, Product and
  // SpecialProduct in a row.
  ASSERT_EQ(s->GetTablesHier(hier.out()), 0);
  ASSERT_GE(hier->length(), 3u);
  EXPECT_STREQ(hier[0].in(), "Item");
  EXPECT_STREQ(hier[1].in(), "Product");
  EXPECT_STREQ(hier[2].in(), "SpecialProduct");

  ObjSrv::Table_var product;
  ASSERT_EQ(s->GetTable("Product", product.out()), 0);
  ObjSrv::FieldDescriptionSeq_var fields;
  ASSERT_EQ(product->GetFieldDescriptions(s, fields.out()), 0);
  // Without this flag the loop would pass even if the server left the Category field out.
  bool sawEnum = false;
  for (CORBA::ULong k = 0; k < fields->length(); ++k) {
    if (std::string(fields[k].name.in()) == "Category") {
      sawEnum = true;
      EXPECT_EQ(fields[k].type, ObjSrv::vtEnum);
      EXPECT_EQ(fields[k].valueListId, 1);
      EXPECT_EQ(fields[k].valueListItems.length(), 3u);
    }
  }
  EXPECT_TRUE(sawEnum);
  EXPECT_STREQ(fields[0].name.in(), "Name");  // inherited fields come first
  EXPECT_TRUE(product->IsFieldNameValid("Price"));
  EXPECT_TRUE(product->IsFieldNameValid("RecordID"));
  EXPECT_FALSE(product->IsFieldNameValid("Nope"));
  // The unique index on Name matters to other tests too: it is the reason why a second product
  // called Hammer is refused.
  EXPECT_TRUE(product->IsIndexUnique("Name"));
  EXPECT_FALSE(product->IsIndexUnique("ByPrice"));
  ObjSrv::StringSeq_var idx;
  ASSERT_EQ(product->GetIndexFields("ByPrice", false, idx.out()), 0);
  // The index covers two fields, and the one that decides the order first is listed first.
  ASSERT_EQ(idx->length(), 2u);
  EXPECT_STREQ(idx[0].in(), "Price");
  EXPECT_EQ(product->GetActualRecordCount(), 5u);

  ObjSrv::Transaction_var root = s->rootTransaction();
  CORBA::String_var rootName = root->name();
  EXPECT_NE(std::string(rootName.in()), "");
  ObjSrv::Transaction_var found;
  EXPECT_EQ(s->FindTransaction(rootName, found.out()), 0);
  EXPECT_FALSE(CORBA::is_nil(found));

  ObjSrv::Session_var other = Open("alice", "wonderland");
  // Another session may find the transaction by name; its release leaves it to its owner.
  ObjSrv::Transaction_var foreign;
  ASSERT_EQ(other->FindTransaction(rootName, foreign.out()), 0);
  other->ReleaseTransaction(foreign);
  ObjSrv::UserInfoSeq_var users;
  // With true the caller's own session is counted, giving admin and alice; with false only alice
  // is left. Each out() frees the previous list before the new one is stored.
  ASSERT_EQ(s->GetConnectedUsers(users.out(), true), 0);
  EXPECT_EQ(users->length(), 2u);
  ASSERT_EQ(s->GetConnectedUsers(users.out(), false), 0);
  ASSERT_EQ(users->length(), 1u);
  EXPECT_STREQ(users[0].name.in(), "alice");
  EXPECT_STREQ(users[0].detail.in(), "testhost");

  CORBA::Boolean a1 = false, a2 = false;
  EXPECT_EQ(s->GetServiceAccess("LongJob", a1, a2), 0);
  EXPECT_TRUE(a1 && a2);

  // Read again after the other session released the transaction: a release by a session that does
  // not own it must not destroy it.
  CORBA::String_var stillThere = root->name();
  EXPECT_STREQ(stillThere.in(), rootName.in());

  ObjSrv::Database_var db = Database();
  // Ending the session takes its user off the list at once, so one user is left.
  EXPECT_EQ(db->DestroySession(other), 0);
  ASSERT_EQ(s->GetConnectedUsers(users.out(), true), 0);
  EXPECT_EQ(users->length(), 1u);
}

TEST_F(RefServerTest, CursorsOrderFilterAndMove) {
  ObjSrv::Session_var s = Open("guest", "guest");
  ObjSrv::Transaction_var trn = s->rootTransaction();
  CORBA::ULong count = 0;
  // The rows come in order of price, cheapest first. This sequence also explains the next cursor,
  // whose filter keeps the last three of them.
  ObjSrv::Cursor_var all = OpenCursor(trn, s, "Product", Names({"Name", "Price"}), "", "ByPrice", count);
  ASSERT_EQ(count, 5u);
  EXPECT_EQ(CursorNames(all, count), (std::vector<std::string>{"Apple", "Wrench", "Hammer", "Teddy", "Gift Box"}));

  // The same products through the Name index: the filter selects and the index orders, so Hammer,
  // Teddy and Gift Box now come alphabetically.
  ObjSrv::Cursor_var dear = OpenCursor(trn, s, "Product", Names({"Name"}), "@@Price@6@2@10@0@", "Name", count);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(CursorNames(dear, count), (std::vector<std::string>{"Gift Box", "Hammer", "Teddy"}));

  // Row moves: the new cursor stands on its first record.
  ObjSrv::Record_var rec;
  // Positions count from zero; the preset of -1 shows that the server filled in the value.
  CORBA::Long pos = -1;
  CORBA::ULong n = 0;
  ASSERT_EQ(dear->GetCurrentRecord(rec.out(), pos, n), 0);
  EXPECT_EQ(pos, 0);
  EXPECT_STREQ(rec->values[0].stringVal(), "Gift Box");
  EXPECT_EQ(rec->classId, 104);
  // Reads and moves in one call, unlike the GoTo methods, which only move.
  ASSERT_EQ(dear->GetNextRecord(rec.out(), pos, n), 0);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(dear->GoToLastRecord(), 0);
  // Stepping past the last record is refused with a code of its own, so a client can tell the end
  // from an error.
  EXPECT_EQ(dear->GoToNextRecord(), 1011);
  CORBA::Long found = -1;
  // A match also moves the cursor. The three rows are Gift Box at 0, Hammer at 1 and Teddy at 2,
  // so Hammer is found at 1.
  EXPECT_EQ(dear->GoToFirstMatch("@@Name@3@1@Hammer@0@", found), 0);
  EXPECT_EQ(found, 1);
  // The first id is read where the match left the cursor, on Hammer, and the second on Teddy at
  // position 2. The comparison follows the order of the rows in this cursor, so Hammer counts as
  // before Teddy.
  CORBA::Long id1 = 0, id2 = 0;
  ASSERT_EQ(dear->GetCurrentRecordID(id1), 0);
  ASSERT_EQ(dear->GoToRecordSequence(2), 0);
  ASSERT_EQ(dear->GetCurrentRecordID(id2), 0);
  EXPECT_EQ(dear->IDCompare(id1, id2), ObjSrv::cmpBefore);
  EXPECT_EQ(dear->IDCompare(id2, id2), ObjSrv::cmpSame);

  // Sort fields, descending; distinct fields.
  ObjSrv::Table_var t;
  ASSERT_EQ(s->GetTable("Product", t.out()), 0);
  ObjSrv::CursorDefinition def;
  def.base.fieldNames = Names({"Name", "Category"});
  def.base.filter = "";
  ObjSrv::CursorSortFieldSeq sort;
  sort.length(1);
  sort[0].fieldName = "Stock";
  sort[0].direction = ObjSrv::sdDescending;
  // Selects the other arm of the order union; the index name is no longer part of the definition.
  def.order.sortFields(sort);
  ObjSrv::Cursor_var byStock;
  ASSERT_EQ(trn->CreateCursor(t, def, count, byStock.out()), 0);
  EXPECT_EQ(CursorNames(byStock, count), (std::vector<std::string>{"Apple", "Hammer", "Wrench", "Gift Box", "Teddy"}));
  // One row is kept for each different value of Category: the five products fall into three
  // categories. The definition keeps its sort field.
  def.base.distinctFields = Names({"Category"});
  ObjSrv::Cursor_var distinct;
  ASSERT_EQ(trn->CreateCursor(t, def, count, distinct.out()), 0);
  EXPECT_EQ(count, 3u);

  // Children of a supplier through the N:N link and through the foreign key.
  ObjSrv::TObject_var acme;
  ASSERT_EQ(trn->FindTObject("Supplier", "@@Name@3@1@Acme@0@", acme.out()), 0);
  CORBA::Long acmeId = 0;
  ASSERT_EQ(acme->GetID(acmeId), 0);
  // For the link the target table stays empty, as the link's name is enough. For the foreign key
  // below, the table that holds the field has to be named.
  ObjSrv::ChildCursorDefinition child;
  child.base.fieldNames = Names({"Name"});
  child.base.filter = "";
  child.targetTable = "";
  ObjSrv::Cursor_var supplied;
  ASSERT_EQ(trn->CreateChildCursor(acmeId, "Supplies", child, count, supplied.out()), 0);
  EXPECT_EQ(CursorNames(supplied, count), (std::vector<std::string>{"Hammer", "Wrench"}));
  ObjSrv::Cursor_var byKey;
  child.targetTable = "Product";
  ASSERT_EQ(trn->CreateChildCursor(acmeId, "Supplier", child, count, byKey.out()), 0);
  // The products whose Supplier field holds this id number two, as many as the link gives.
  EXPECT_EQ(count, 2u);

  CORBA::Long status = 0;
  // A filter that is not in the serialised form is refused, as is an unknown field name below. The
  // returned cursor is dropped at once, since only the status counts.
  OpenCursor(trn, s, "Product", Names({"Name"}), "not serialised", "", count, &status);
  EXPECT_NE(status, 0);
  OpenCursor(trn, s, "Product", Names({"Nope"}), "", "", count, &status);
  EXPECT_NE(status, 0);
  trn->DestroyCursor(all);
  // The call returns nothing to check, so the log has to show that the request arrived.
  EXPECT_TRUE(server.WaitLogged("Transaction.DestroyCursor(ref)"));
}

TEST_F(RefServerTest, ObjectsCommitIntoTheDatabaseAndNestedTransactionsRollBack) {
  ObjSrv::Session_var s = Open("admin", "secret");
  ObjSrv::Session_var other = Open("alice", "wonderland");
  ObjSrv::Transaction_var root = s->rootTransaction();

  // Values are matched to field names by position: Saw goes to Name and 7 to Stock.
  ObjSrv::ValueSeq values;
  values.length(2);
  values[0] = StrValue("Saw");
  values[1] = IntValue(7);
  ObjSrv::TObject_var saw;
  ASSERT_EQ(root->AddNewObject("Product", Names({"Name", "Stock"}), values, false, saw.out()), 0);
  ASSERT_EQ(saw->SetFieldValue("Price",
                               [] {
                                 ObjSrv::Value v;
                                 v.doubleVal(9.5);
                                 return v;
                               }()),
            0);
  ObjSrv::Value_var price;
  ASSERT_EQ(saw->GetFieldValue("Price", price.out()), 0);
  EXPECT_EQ(price->doubleVal(), 9.5);
  CORBA::String_var tableName = saw->itsTableName();
  EXPECT_STREQ(tableName.in(), "Product");
  EXPECT_NE(saw->SetFieldValue("Name", StrValue("Hammer")), 0);  // unique name

  // Not visible to another session before the commit.
  ObjSrv::Transaction_var otherRoot = other->rootTransaction();
  ObjSrv::TObject_var seen;
  EXPECT_NE(otherRoot->FindTObject("Product", "@@Name@3@1@Saw@0@", seen.out()), 0);

  ObjSrv::ErrorMessageSeq_var errors;
  ASSERT_EQ(root->Commit(false, errors.out()), 0);
  EXPECT_EQ(errors->length(), 0u);
  ObjSrv::Table_var product;
  ASSERT_EQ(s->GetTable("Product", product.out()), 0);
  // The five products of the sample data and the new one.
  EXPECT_EQ(product->GetActualRecordCount(), 6u);

  // A sub-transaction that is rolled back leaves nothing behind.
  ObjSrv::Transaction_var sub;
  ASSERT_EQ(root->StartTransaction("sub1", 0, sub.out()), 0);
  CORBA::ULong deleted = 0;
  // The sub-transaction sees the committed product too and deletes all six within itself. The
  // count after the rollback shows that the table was not touched.
  ASSERT_EQ(sub->DeleteAllObjects("Product", "", deleted), 0);
  EXPECT_EQ(deleted, 6u);
  ObjSrv::StringSeq_var open;
  ObjSrv::Database_var db = Database();
  ASSERT_EQ(db->GetOpenTransactions(open.out(), false), 0);
  EXPECT_EQ(open->length(), 3u);  // two roots and sub1
  ASSERT_EQ(sub->Rollback(), 0);
  // Rolling back ends the work, while the release gives up the session's hold on the transaction;
  // so the release comes second.
  s->ReleaseTransaction(sub);
  EXPECT_EQ(product->GetActualRecordCount(), 6u);

  // A required field left empty: with restart the transaction stays open (1038).
  ObjSrv::Transaction_var sub2;
  ASSERT_EQ(root->StartTransaction("sub2", 0, sub2.out()), 0);
  ObjSrv::TObject_var order;
  // Shrinks the sequence used above to one value, so that it matches the single field name.
  values.length(1);
  values[0] = StrValue("Nobody");
  ASSERT_EQ(sub2->AddNewObject("Order", Names({"Customer"}), values, false, order.out()), 0);
  // The order has a customer but no number, so the commit fails with one error record. Because of
  // the restart flag the same transaction can be mended and committed again below.
  EXPECT_EQ(sub2->Commit(true, errors.out()), 1038);
  ASSERT_EQ(errors->length(), 1u);
  EXPECT_EQ(errors[0].code, 1201);
  EXPECT_EQ(errors[0].isError, 1);
  ObjSrv::ErrorMessageSeq_var again;
  // The errors of the failed commit can be read again and are not used up by the first reading.
  ASSERT_EQ(sub2->GetErrors(again.out()), 0);
  EXPECT_EQ(again->length(), 1u);
  ASSERT_EQ(order->SetFieldValue("Number", IntValue(3)), 0);
  EXPECT_EQ(sub2->Commit(true, errors.out()), 0);
  // A nested commit only hands its changes to the parent; this commit carries the order into the
  // database.
  ASSERT_EQ(root->Commit(false, errors.out()), 0);

  // Empty commit: a warning.
  ASSERT_EQ(root->Commit(false, errors.out()), 0);
  ASSERT_EQ(errors->length(), 1u);
  EXPECT_EQ(errors[0].isError, 0);

  // Links.
  ObjSrv::TObject_var acme;
  ASSERT_EQ(root->FindTObject("Supplier", "@@Name@3@1@Acme@0@", acme.out()), 0);
  CORBA::Long acmeId = 0, sawId = 0;
  acme->GetID(acmeId);
  saw->GetID(sawId);
  // A pair of objects can be linked once under a given name, so repeating the call is refused. The
  // same holds for removing a link that is gone.
  EXPECT_EQ(root->CreateNewLink(acmeId, "Supplies", sawId), 0);
  EXPECT_NE(root->CreateNewLink(acmeId, "Supplies", sawId), 0);
  EXPECT_EQ(root->DestroyLink(acmeId, "Supplies", sawId), 0);
  EXPECT_NE(root->DestroyLink(acmeId, "Supplies", sawId), 0);
  EXPECT_EQ(root->ReleaseObject(acme), 0);
  EXPECT_EQ(saw->Destroy(), 0);

  // The script's answers are joined line by line: the echoed text, then the number of suppliers,
  // which is 2.
  CORBA::String_var out = root->ExecuteScript("echo hi\ncount Supplier\n");
  EXPECT_STREQ(out.in(), "hi\n2\n");
}

// A value that does not fit the field's kind is refused with the server's own code
// and leaves the field as it was.
TEST_F(RefServerTest, AValueThatDoesNotFitTheFieldIsRefused) {
  ObjSrv::Session_var s = Open("admin", "secret");
  ObjSrv::Transaction_var root = s->rootTransaction();
  ObjSrv::TObject_var hammer;
  ASSERT_EQ(root->FindTObject("Product", "@@Name@3@1@Hammer@0@", hammer.out()), 0);
  // Kept as the reference for every refusal below: each bad text must leave exactly this price in
  // place.
  ObjSrv::Value_var before;
  ASSERT_EQ(hammer->GetFieldValue("Price", before.out()), 0);
  // Three ways to miss a number: no digits at all, a number with something after it, and an empty
  // text. The second shows that the whole text has to be a number and not just its beginning.
  for (const char* text : {"not a number", "12.5x", ""}) {
    EXPECT_EQ(hammer->SetFieldValue("Price", StrValue(text)), ts::rc::kBadValue) << text;
    ObjSrv::Value_var after;
    ASSERT_EQ(hammer->GetFieldValue("Price", after.out()), 0);
    EXPECT_EQ(after->doubleVal(), before->doubleVal()) << text;
  }
  // The good value stands before the bad one on purpose. A server that stored field by field would
  // already have written 99 to Stock when it reached the text for Price.
  ObjSrv::StringSeq names = Names({"Stock", "Price"});
  ObjSrv::ValueSeq values;
  values.length(2);
  values[0] = IntValue(99);
  values[1] = StrValue("cheap");
  EXPECT_EQ(hammer->SetNFieldValues(names, values), ts::rc::kBadValue);
  ObjSrv::Value_var stock;
  ASSERT_EQ(hammer->GetFieldValue("Stock", stock.out()), 0);
  EXPECT_NE(stock->intVal(), 99);  // nothing of the refused write is stored
  // A text that is a number is still taken.
  ASSERT_EQ(hammer->SetFieldValue("Price", StrValue("13.25")), 0);
  ObjSrv::Value_var price;
  ASSERT_EQ(hammer->GetFieldValue("Price", price.out()), 0);
  // 13.25 has an exact binary form, so the value converted from text can be compared for equality.
  EXPECT_EQ(price->doubleVal(), 13.25);
  // The changed price lives only in this transaction and is dropped here.
  EXPECT_EQ(root->Rollback(), 0);
}

TEST_F(RefServerTest, BatchesReportProgressToTheEnd) {
  ObjSrv::Session_var s = Open("admin", "secret");
  ObjSrv::Transaction_var root = s->rootTransaction();
  ObjSrv::ValueSeqSeq rows;
  rows.length(2);
  for (CORBA::ULong k = 0; k < 2; ++k) {
    rows[k].length(2);
    rows[k][0] = StrValue(k == 0 ? "Drill" : "Apple");
    rows[k][1] = IntValue(5);
  }
  // One flag for each row: the new Drill is inserted, while Apple, whose unique name is taken, is
  // updated instead of being refused.
  ObjSrv::BooleanSeq update;
  update.length(2);
  update[0] = false;
  update[1] = true;  // Apple exists: updated
  CORBA::Long extra = 0;
  ASSERT_EQ(root->AddNewObjects("Product", Names({"Name", "Stock"}), rows, update, extra), 0);
  // The count covers both kinds of row, one inserted and one updated.
  EXPECT_EQ(extra, 2);

  auto* sink = new ProgressSink;
  Notif::Progress_var progress = Serve<ProgressSink, Notif::Progress>(sink);
  // The flags stay as they were, so Level is marked for update although the test has made no such
  // product. The batch must still end with result 0 and two rows.
  rows[0][0] = StrValue("Chisel");
  rows[1][0] = StrValue("Level");
  root->AddNewObjectsEx("Product", Names({"Name", "Stock"}), rows, update, progress);
  // Sync() comes before the wait, so that the reports have left the server and only their dispatch
  // in the client is waited for.
  server.Sync();
  auto reports = ByProgress(sink->reports.WaitFor(3));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_TRUE(reports[2].final);
  EXPECT_EQ(reports[2].result, 0);
  EXPECT_EQ(reports[2].extra, 2);

  // Both sides are chosen by filters. Chisel is not committed yet, but the batch ran in this same
  // transaction, so it is found.
  ObjSrv::StringSeq left = Names({"@@Name@3@1@Globex@0@"}), right = Names({"@@Name@3@1@Chisel@0@"});
  CORBA::ULong made = 0;
  EXPECT_EQ(root->AddNewLinks(left, "Supplier", "Supplies", "Product", right, false, made), 0);
  EXPECT_EQ(made, 1u);
  // The link exists by now. With the last flag false that is an error; with true the pair is
  // passed over, and the count of links made is 0.
  EXPECT_NE(root->AddNewLinks(left, "Supplier", "Supplies", "Product", right, false, made), 0);
  EXPECT_EQ(root->AddNewLinks(left, "Supplier", "Supplies", "Product", right, true, made), 0);
  EXPECT_EQ(made, 0u);
}

TEST_F(RefServerTest, AsyncCommitReportsAndAWithheldReportNeverComes) {
  ObjSrv::Session_var s = Open("admin", "secret");
  ObjSrv::Transaction_var root = s->rootTransaction();
  ObjSrv::TObject_var obj;
  ObjSrv::ValueSeq values;
  values.length(1);
  values[0] = StrValue("Rake");
  ASSERT_EQ(root->AddNewObject("Product", Names({"Name"}), values, false, obj.out()), 0);

  // The option has no effect the test looks at; it comes back in the log line checked below, which
  // proves that it crossed the wire.
  ProgressSink* sink = CommitWithSink(root, 3);
  server.Sync();
  auto reports = ByProgress(sink->reports.WaitFor(3));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_FALSE(reports[0].final);
  EXPECT_TRUE(reports[2].final);
  EXPECT_EQ(reports[2].percent, 100);
  EXPECT_EQ(reports[2].result, 0);
  ObjSrv::ErrorMessageSeq_var errors;
  EXPECT_TRUE(root->ASYNCIsCommitFinished(errors.out()));
  CORBA::String_var message;
  EXPECT_EQ(root->ASYNCGetCurrentProgress(message.out()), 100);
  EXPECT_TRUE(LogHas("Transaction.ASYNCCommit(false, 3, ref)"));

  // From here the final report is withheld: of the usual three reports only two arrive, and
  // neither is marked final.
  ASSERT_TRUE(server.Control("fault ASYNCCommit noreport").ok);
  ProgressSink* quiet = CommitWithSink(root, 0);
  server.Sync();
  reports = ByProgress(quiet->reports.WaitFor(2));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_FALSE(reports[1].final);
  // Waiting for two reports would not notice a late third one. This second Sync() gives it the
  // chance to come before the list is read once more.
  server.Sync();
  EXPECT_EQ(quiet->reports.Now().size(), 2u);
  // Polling agrees with the reports: the commit counts as unfinished and its progress stays at the
  // last value sent.
  EXPECT_FALSE(root->ASYNCIsCommitFinished(errors.out()));
  EXPECT_EQ(root->ASYNCGetCurrentProgress(message.out()), 50);
}

TEST_F(RefServerTest, ScriptedCommitResultsErrorsAndProgressPlans) {
  ObjSrv::Session_var s = Open("admin", "secret");
  ObjSrv::Transaction_var root = s->rootTransaction();
  ObjSrv::ErrorMessageSeq_var errors;

  // A scripted result with scripted error records; the next commit is a real one again.
  ASSERT_TRUE(server.Control("commit result 1038 warning 100 warn arg a arg b error 200 \"went wrong\"").ok);
  EXPECT_EQ(root->Commit(false, errors.out()), 1038);
  ASSERT_EQ(errors->length(), 2u);
  EXPECT_EQ(errors[0].code, 100);
  EXPECT_EQ(errors[0].isError, 0);
  ASSERT_EQ(errors[0].arguments.length(), 2u);
  EXPECT_STREQ(errors[0].arguments[1].in(), "b");
  EXPECT_STREQ(errors[0].text.in(), "warn");
  EXPECT_EQ(errors[1].code, 200);
  EXPECT_NE(errors[1].isError, 0);
  EXPECT_STREQ(errors[1].text.in(), "went wrong");
  // Scripted errors are kept like real ones, so GetErrors() returns the same two records.
  EXPECT_EQ(root->GetErrors(errors.out()), 0);
  EXPECT_EQ(errors->length(), 2u);
  EXPECT_EQ(root->Commit(false, errors.out()), 0);
  ASSERT_EQ(errors->length(), 1u);  // nothing to commit
  EXPECT_EQ(errors[0].isError, 0);
  // A result without a number is not accepted. The search at position 0 tests that the answer
  // begins with this text.
  EXPECT_EQ(server.Control("commit result").status.rfind("ERR usage", 0), 0u);

  // Four reports before the final one, paced; the result and errors of the commit plan.
  ASSERT_TRUE(server.Control("commit result 17 error 17 bad").ok);
  // The two commands work together: the first fixes how the commit ends, the second how many
  // reports come before that and how far apart.
  ASSERT_TRUE(server.Control("progress reports 4 pace 5").ok);
  ProgressSink* sink = CommitWithSink(root, 0);
  server.Sync();
  auto reports = ByProgress(sink->reports.WaitFor(5));
  ASSERT_EQ(reports.size(), 5u);
  for (size_t k = 0; k < 4; ++k) {
    // Four reports share the way to 100 evenly, so they carry 0, 25, 50 and 75 and the fifth is
    // the final one.
    EXPECT_EQ(reports[k].percent, static_cast<CORBA::Short>(k * 25));
    EXPECT_FALSE(reports[k].final);
  }
  EXPECT_TRUE(reports[4].final);
  EXPECT_EQ(reports[4].result, 17);
  EXPECT_TRUE(root->ASYNCIsCommitFinished(errors.out()));
  ASSERT_EQ(errors->length(), 1u);
  EXPECT_EQ(errors[0].code, 17);

  // No final report: the commit never finishes.
  ASSERT_TRUE(server.Control("progress reports 1 nofinal").ok);
  ProgressSink* quiet = CommitWithSink(root, 0);
  server.Sync();
  EXPECT_EQ(quiet->reports.WaitFor(1).size(), 1u);
  EXPECT_FALSE(root->ASYNCIsCommitFinished(errors.out()));

  // The server ends in the middle of the job, after its reports before the final one.
  ASSERT_TRUE(server.Control("progress reports 2 die").ok);
  ProgressSink* last = CommitWithSink(root, 0);
  // No Sync() here, because the server is going away by itself; WaitFor() alone waits for the two
  // reports.
  EXPECT_EQ(last->reports.WaitFor(2).size(), 2u);
  // A server that has ended answers no ping: its control channel is closed.
  EXPECT_TRUE(Eventually([&] { return !server.Control("ping").ok; }));
  EXPECT_EQ(last->reports.Now().size(), 2u);
}

// The order of the logins matters: admin's agent must be registered before alice arrives, or there
// would be nobody to tell.
TEST_F(RefServerTest, NotificationsReachTheClientAgent) {
  auto* agent = new Agent;
  ObjSrv::Session_var s = Open("admin", "secret", agent);
  auto* aliceAgent = new Agent;
  ObjSrv::Session_var alice = Open("alice", "wonderland", aliceAgent);
  // admin was told that alice came.
  auto events = agent->events.WaitFor(1);
  // At least one event is asked for rather than exactly one, and only the first is looked at.
  ASSERT_GE(events.size(), 1u);
  EXPECT_EQ(events[0].type, 102);
  EXPECT_EQ(events[0].args[0], "alice");

  ObjSrv::ValueSeq args;
  args.length(2);
  args[0] = StrValue("hello");
  args[1] = IntValue(42);
  // The receiver gets all values as text, led by the sender's name and the message number. Two
  // arguments therefore arrive as four, which is also the count reported; the number is repeated
  // in `info`.
  s->PostMessage("alice", 5001, args);
  server.Sync();
  auto got = aliceAgent->events.WaitFor(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, 100);
  EXPECT_EQ(got[0].info, 5001);
  EXPECT_EQ(got[0].count, 4);
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"admin", "5001", "hello", "42"}));

  // A table subscription reports the commits of every session.
  ASSERT_EQ(alice->SubscribeToClassNotification("Item", 1 | 2 | 4, false), 0);
  ObjSrv::Transaction_var root = s->rootTransaction();
  ObjSrv::TObject_var obj;
  ObjSrv::ValueSeq values;
  values.length(1);
  values[0] = StrValue("Spade");
  ASSERT_EQ(root->AddNewObject("Product", Names({"Name"}), values, false, obj.out()), 0);
  ObjSrv::ErrorMessageSeq_var errors;
  ASSERT_EQ(root->Commit(false, errors.out()), 0);
  server.Sync();
  // WaitFor() counts from the first event, so the new one is at index 1, behind the posted
  // message.
  got = aliceAgent->events.WaitFor(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].type, 101);
  EXPECT_EQ(got[1].args[0], "Product");
  EXPECT_EQ(got[1].args[1], "insert");

  // The control channel can send any event.
  ASSERT_TRUE(server.Control("notify Demo 7 99 a de").ok);
  server.Sync();
  got = aliceAgent->events.WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].type, 7);
  EXPECT_EQ(got[2].info, 99);
  EXPECT_EQ(got[2].args, (std::vector<std::string>{"a", "de"}));
}

TEST_F(RefServerTest, ServicesRunWithTypedArguments) {
  ObjSrv::Session_var s = Open("admin", "secret");
  ObjSrv::Transaction_var root = s->rootTransaction();
  ObjSrv::Service_var recount;
  ASSERT_EQ(root->CreateServiceInstance("RecountStock", recount.out()), 0);
  EXPECT_TRUE(recount->isBlocking());
  EXPECT_TRUE(recount->hasReturnInfo());
  ObjSrv::ArgumentDescriptionSeq_var desc;
  ASSERT_EQ(recount->GetArgumentsDescription(desc.out()), 0);
  ASSERT_EQ(desc->length(), 3u);
  EXPECT_EQ(desc[2].type, ObjSrv::vtIdList);
  ObjSrv::ValueType rt = ObjSrv::vtNoType;
  ASSERT_EQ(recount->GetReturnDescription(rt), 0);
  EXPECT_EQ(rt, ObjSrv::vtInt);

  ObjSrv::ArgumentValueSeq args;
  // Three arguments are described but two are given, so the trailing id list may be left out.
  args.length(2);
  args[0].value(StrValue("Product"));
  args[1].value(IntValue(10));
  ASSERT_EQ(recount->Start(args), 0);
  EXPECT_EQ(recount->GetStatus(), ObjSrv::ssFinished);
  ObjSrv::Value_var result;
  ASSERT_EQ(recount->GetReturnValue(result.out()), 0);
  // The second argument is a lower bound for the stock. Apple has 500, Hammer 40, Wrench 15 and
  // Gift Box exactly 10, which still counts; Teddy with 3 is left out, so the sum is 565.
  EXPECT_EQ(result->intVal(), 40 + 15 + 500 + 10);

  // An empty list lacks the arguments that are required, so the start is refused.
  ObjSrv::ArgumentValueSeq missing;
  EXPECT_NE(recount->Start(missing), 0);

  ObjSrv::Service_var job;
  ASSERT_EQ(root->CreateServiceInstance("LongJob", job.out()), 0);
  EXPECT_FALSE(job->isBlocking());
  ObjSrv::ArgumentValueSeq steps;
  steps.length(1);
  // The job runs in two steps and moves on by one each time its percentage is asked for: the first
  // question gives 50, the second 100. Another call of GetPercentageCompleted() in between would
  // shift these numbers, while GetLockStatus() does not.
  steps[0].value(IntValue(2));
  ASSERT_EQ(job->Start(steps), 0);
  CORBA::String_var text;
  EXPECT_EQ(job->GetLockStatus(text.out()), ObjSrv::lsLocked);
  EXPECT_EQ(job->GetPercentageCompleted(text.out()), 50);
  EXPECT_EQ(job->GetPercentageCompleted(text.out()), 100);
  EXPECT_EQ(job->GetStatus(), ObjSrv::ssFinished);
  ASSERT_EQ(job->GetReturnValue(result.out()), 0);
  EXPECT_STREQ(result->stringVal(), "done in 2 steps");
  root->DestroyService(job);

  ObjSrv::Service_var none;
  EXPECT_NE(root->CreateServiceInstance("Nope", none.out()), 0);
}

TEST_F(RefServerTest, SignalsRaiseEventsAndCanBeSuspended) {
  auto* agent = new Agent;
  ObjSrv::Session_var s = Open("admin", "secret", agent);
  ObjSrv::SignalDescriptionSeq_var available;
  ASSERT_EQ(s->GetAvailableSignals(available.out()), 0);
  ASSERT_EQ(available->length(), 2u);
  EXPECT_STREQ(available[0].arguments[0].name.in(), "Threshold");

  ObjSrv::ValueSeq args;
  args.length(1);
  args[0] = IntValue(5);  // Teddy has 3 in stock
  ObjSrv::SignalInstance_var low;
  // The threshold is met already, so the signal is raised when it is created and the event comes
  // without waiting for the interval. The nil transaction ties it to none in particular.
  ASSERT_EQ(s->InstanciateSignal("LowStock", args, ObjSrv::Transaction::_nil(), 60, low.out()), 0);
  server.Sync();
  auto events = agent->events.WaitFor(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, 110);
  // The first argument is the instance id as text, which tells a client with several signals which
  // one was raised.
  EXPECT_EQ(events[0].args[0], std::to_string(low->instanceId()));
  EXPECT_TRUE(low->IsRaised());
  EXPECT_EQ(low->timeInterval(), 60);
  low->timeInterval(30);
  EXPECT_EQ(low->timeInterval(), 30);

  ASSERT_EQ(low->Suspend(), 0);
  EXPECT_TRUE(low->IsSuspended());
  // The condition still holds, but a suspended signal sends nothing even when it is evaluated on
  // request; the count stays at one.
  low->EvaluateNow();
  server.Sync();
  EXPECT_EQ(agent->events.Now().size(), 1u);
  ASSERT_EQ(low->Resume(), 0);
  // With a threshold of 1 no product is low any more, so the next evaluation takes the raised
  // state back.
  args[0] = IntValue(1);
  ASSERT_EQ(low->ChangeArguments(args), 0);
  low->EvaluateNow();
  server.Sync();
  EXPECT_FALSE(low->IsRaised());
  ObjSrv::ValueSeq_var current;
  ASSERT_EQ(low->GetStartupArguments(current.out()), 0);
  // The instance reports the changed arguments and not those it was created with.
  EXPECT_EQ(current[0].intVal(), 1);

  ObjSrv::SignalInstanceSeq_var mine;
  ASSERT_EQ(s->GetInstanciatedSignals(mine.out()), 0);
  EXPECT_EQ(mine->length(), 1u);
  ASSERT_EQ(low->Delete(), 0);
  ASSERT_EQ(s->GetInstanciatedSignals(mine.out()), 0);
  EXPECT_EQ(mine->length(), 0u);
  ObjSrv::SignalInstance_var unknown;
  EXPECT_NE(s->InstanciateSignal("Nope", args, ObjSrv::Transaction::_nil(), 1, unknown.out()), 0);
}

TEST_F(RefServerTest, TimedServicesRunOnTheClockUntilDoneOrKilled) {
  ObjSrv::Session_var s = Open("admin", "secret");
  ObjSrv::Transaction_var root = s->rootTransaction();
  ObjSrv::Service_var quick, slow;
  ASSERT_EQ(root->CreateServiceInstance("TimedJob", quick.out()), 0);
  ASSERT_EQ(root->CreateServiceInstance("TimedJob", slow.out()), 0);

  ObjSrv::ArgumentValueSeq args;
  args.length(2);
  // The job gets its length in milliseconds and the text it is to return.
  args[0].value(IntValue(30));
  args[1].value(StrValue("all done"));
  ASSERT_EQ(quick->Start(args), 0);
  CORBA::String_var text;
  CORBA::Short last = 0;
  // Asks for progress and then for the status on each round, so the percentage is checked against
  // the round before. The job moves with time, not with the number of questions as LongJob does.
  ASSERT_TRUE(Eventually([&] {
    const CORBA::Short percent = quick->GetPercentageCompleted(text.out());
    EXPECT_GE(percent, last);  // progress never goes back
    last = percent;
    return quick->GetStatus() == ObjSrv::ssFinished;
  }));
  EXPECT_EQ(quick->GetPercentageCompleted(text.out()), 100);
  EXPECT_STREQ(text.in(), "30 of 30 ms");
  ObjSrv::Value_var result;
  ASSERT_EQ(quick->GetReturnValue(result.out()), 0);
  EXPECT_STREQ(result->stringVal(), "all done");

  // Ten minutes: it runs until it is killed, and stays where it stopped.
  args.length(1);
  // One argument this time: the text may be left out. Only the first is needed to keep the job
  // running far beyond the test.
  args[0].value(IntValue(600000));
  ASSERT_EQ(slow->Start(args), 0);
  EXPECT_EQ(slow->GetStatus(), ObjSrv::ssRunning);
  EXPECT_EQ(slow->GetLockStatus(text.out()), ObjSrv::lsLocked);
  // A return value exists only after the job has finished, so it is refused while the job runs and
  // also after the kill.
  EXPECT_NE(slow->GetReturnValue(result.out()), 0);
  slow->Kill();
  ASSERT_TRUE(Eventually([&] { return slow->GetStatus() == ObjSrv::ssKilled; }));
  const CORBA::Short stopped = slow->GetPercentageCompleted(text.out());
  EXPECT_LT(stopped, 100);
  // Asked twice on purpose: a killed job must not go on counting with the clock. Its lock is gone
  // as well.
  EXPECT_EQ(slow->GetPercentageCompleted(text.out()), stopped);
  EXPECT_EQ(slow->GetLockStatus(text.out()), ObjSrv::lsNone);
  EXPECT_NE(slow->GetReturnValue(result.out()), 0);
}

TEST_F(RefServerTest, EchoReturnsAValueOfEveryKind) {
  ObjSrv::Session_var s = Open("admin", "secret");
  ObjSrv::Transaction_var root = s->rootTransaction();
  ObjSrv::Value recId, boolean, duration, dbl, dateTime, ulong, lng, enm, fk, dbl2;
  recId.recId(17);
  boolean.boolVal(true);
  duration.durationVal(3600);
  dbl.doubleVal(2.5);
  dateTime.dateTimeVal(1700000000);
  // Larger than 2147483647, the highest signed 32-bit value, so a signed conversion on the way
  // would show.
  ulong.ulongVal(4000000000u);
  lng.longVal(7);
  enm.enumVal(3);
  fk.fkId(-1);
  // A power of two, so it compares exactly after the round trip.
  dbl2.double2Val(-0.125);
  // The order matters: the value at index k - 1 is sent as argument k, so the entries have to
  // follow the order of the service's arguments. The list, argument 12, has no entry here and is
  // filled in separately.
  const std::vector<std::pair<ObjSrv::ValueType, ObjSrv::Value>> cases = {
      {ObjSrv::vtRecId, recId},       {ObjSrv::vtBool, boolean}, {ObjSrv::vtInt, IntValue(-42)},
      {ObjSrv::vtDuration, duration}, {ObjSrv::vtDouble, dbl},   {ObjSrv::vtDateTime, dateTime},
      {ObjSrv::vtULong, ulong},       {ObjSrv::vtLong, lng},     {ObjSrv::vtString, StrValue("echo")},
      {ObjSrv::vtEnum, enm},          {ObjSrv::vtFkId, fk},      {ObjSrv::vtDouble2, dbl2}};
  for (const auto& [kind, value] : cases) {
    SCOPED_TRACE(static_cast<int>(kind));
    ObjSrv::Service_var echo;
    ASSERT_EQ(root->CreateServiceInstance("Echo", echo.out()), 0);
    ObjSrv::ValueType type = ObjSrv::vtRecId;
    EXPECT_NE(echo->GetReturnDescription(type), 0);  // not known before the start
    // Which, then the arguments in order up to the chosen one (lists travel as lists).
    const CORBA::ULong which = kind == ObjSrv::vtDouble2 ? 13 : static_cast<CORBA::ULong>(kind) + 1;
    ObjSrv::ArgumentValueSeq args;
    args.length(which + 1);
    args[0].value(IntValue(static_cast<CORBA::Long>(which)));
    for (CORBA::ULong k = 1; k < which; ++k) {
      if (k == 12)
        args[k].idList(ObjSrv::IdList());
      else
        args[k].value(cases[k - 1].second);
    }
    args[which].value(value);
    ASSERT_EQ(echo->Start(args), 0);
    // The return type depends on the chosen argument, so it is known only now.
    ASSERT_EQ(echo->GetReturnDescription(type), 0);
    EXPECT_EQ(type, kind);
    ObjSrv::Value_var result;
    ASSERT_EQ(echo->GetReturnValue(result.out()), 0);
    // The discriminator is checked for every kind; the contents are compared for three of them
    // below.
    ASSERT_EQ(result->_d(), kind);
    if (kind == ObjSrv::vtString) {
      EXPECT_STREQ(result->stringVal(), "echo");
    } else if (kind == ObjSrv::vtDouble2) {
      EXPECT_EQ(result->double2Val(), -0.125);
    } else if (kind == ObjSrv::vtULong) {
      EXPECT_EQ(result->ulongVal(), 4000000000u);
    }
    root->DestroyService(echo);
  }

  // A list answers as a value without a member.
  ObjSrv::Service_var echo;
  ASSERT_EQ(root->CreateServiceInstance("Echo", echo.out()), 0);
  ObjSrv::ArgumentValueSeq args;
  args.length(13);
  // Chooses the list, so the eleven values before it only fill the places.
  args[0].value(IntValue(12));
  for (CORBA::ULong k = 1; k < 12; ++k) args[k].value(cases[k - 1].second);
  ObjSrv::IdList ids;
  ids.length(2);
  ids[0] = 4;
  ids[1] = 5;
  args[12].idList(ids);
  ASSERT_EQ(echo->Start(args), 0);
  // The returned value has no member to carry the ids, so the log is where their arrival shows.
  EXPECT_TRUE(LogHas("ids(4 5)"));
  ObjSrv::Value_var result;
  ASSERT_EQ(echo->GetReturnValue(result.out()), 0);
  EXPECT_EQ(result->_d(), ObjSrv::vtIdList);
}

TEST_F(RefServerTest, SignalClockRaisesOnTheCheckInterval) {
  auto* agent = new Agent;
  ObjSrv::Session_var s = Open("admin", "secret", agent);
  ObjSrv::ValueSeq args;
  args.length(1);
  args[0] = IntValue(1);  // nothing has less than one in stock
  ObjSrv::SignalInstance_var low;
  // A short interval, so that the clock evaluates the signal often while the test runs. The signal
  // starts out not raised.
  ASSERT_EQ(s->InstanciateSignal("LowStock", args, ObjSrv::Transaction::_nil(), 5, low.out()), 0);
  EXPECT_FALSE(low->IsRaised());
  // Only the clock evaluates it after the change: its event comes all the same.
  args[0] = IntValue(5);
  ASSERT_EQ(low->ChangeArguments(args), 0);
  // The test does not call EvaluateNow(), so this event can come only from the clock.
  const auto events = agent->events.WaitFor(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, 110);
  EXPECT_EQ(events[0].info, low->instanceId());
  EXPECT_TRUE(low->IsRaised());

  // A suspended signal is left alone by the clock; one resumed is watched again.
  ASSERT_EQ(low->Suspend(), 0);
  args[0] = IntValue(1);
  ASSERT_EQ(low->ChangeArguments(args), 0);
  // Changing the arguments does not evaluate the condition. The signal keeps its old state until
  // the clock looks at it again, after Resume().
  EXPECT_TRUE(low->IsRaised());
  ASSERT_EQ(low->Resume(), 0);
  ASSERT_TRUE(Eventually([&] { return !low->IsRaised(); }));
  args[0] = IntValue(5);
  ASSERT_EQ(low->ChangeArguments(args), 0);
  // An event marks the change to raised and not each check. The signal was raised, taken back and
  // raised again, which makes two events in all, however often the clock ran.
  EXPECT_EQ(agent->events.WaitFor(2).size(), 2u);
  ASSERT_EQ(low->Delete(), 0);
}

TEST_F(RefServerTest, AdministrationStaysInsideTheDataDirectory) {
  ObjSrv::Database_var demo = Database();
  // Names that leave the data directory, name a subdirectory, are hidden or are empty share one
  // refusal code. The empty name is tried with saving only.
  for (const char* escape : {"../outside.rkdb", "/tmp/x.rkdb", "a/b", "..", ".hidden", ""}) {
    EXPECT_EQ(manager->SaveDatabaseAsScript(demo, escape), 1501) << escape;
    ObjSrv::Database_var loaded;
    if (escape[0]) {
      EXPECT_EQ(manager->LoadDatabase(escape, loaded.out()), 1501) << escape;
    }
  }
  // Journal names follow the same rule as database files.
  EXPECT_EQ(manager->EnableJournal(demo, "../journal"), 1501);
  EXPECT_EQ(manager->EnableJournal(demo, "demo.journal"), 0);
  EXPECT_EQ(manager->DisableJournal(demo, ""), 0);

  // Saving under another file name leaves Demo loaded as it was. The copy becomes a database only
  // when it is loaded, named after its file without the extension.
  ASSERT_EQ(manager->SaveDatabase(demo, "copy.rkdb"), 0);  // clone
  ObjSrv::Database_var copy;
  ASSERT_EQ(manager->LoadDatabase("copy.rkdb", copy.out()), 0);
  CORBA::String_var copyName = copy->name();
  EXPECT_STREQ(copyName.in(), "copy");
  ObjSrv::Database_var twice;
  // One file cannot be loaded twice at the same time.
  EXPECT_EQ(manager->LoadDatabase("copy.rkdb", twice.out()), 1503);

  ASSERT_EQ(manager->SaveDatabaseAsScript(demo, "demo.script"), 0);
  ObjSrv::Database_var scripted;
  // The way through a script must keep users and data: the login below and the five products show
  // both.
  ASSERT_EQ(manager->LoadDatabaseFromScript("rebuilt.rkdb", "demo.script", scripted.out()), 0);
  ObjSrv::CallbackInfo cb;
  cb.flag = false;
  ObjSrv::Session_var s;
  // The helper Open() works on Demo only, so the session on the rebuilt database is opened by
  // hand.
  const std::string pw = ts::Encipher("secret", RK_PASSWORD_KEY);
  ASSERT_EQ(scripted->CreateSession("admin", pw.c_str(), "", cb, "h", s.out()), 0);
  ObjSrv::Table_var product;
  ASSERT_EQ(s->GetTable("Product", product.out()), 0);
  EXPECT_EQ(product->GetActualRecordCount(), 5u);
  // An open session protects its database from being destroyed. The same call succeeds once the
  // session has ended.
  EXPECT_EQ(manager->DestroyDatabase(scripted), 1505);  // in use
  ASSERT_EQ(scripted->DestroySession(s), 0);
  EXPECT_EQ(manager->DestroyDatabase(scripted), 0);

  ObjSrv::Database_var empty;
  ASSERT_EQ(manager->CreateEmptyDatabase("Scratch", empty.out()), 0);
  ObjSrv::DatabaseSeq_var dbs;
  ASSERT_EQ(manager->GetAvailableDatabases(dbs.out()), 0);
  EXPECT_EQ(dbs->length(), 4u);  // Demo, Archive, copy, Scratch
  ASSERT_EQ(manager->ShutdownDatabase(empty), 0);
  ObjSrv::Session_var refused;
  // The reference still answers after the shutdown, but a login gets the code for a database that
  // is down.
  EXPECT_EQ(empty->CreateSession("admin", pw.c_str(), "", cb, "h", refused.out()), 1504);

  ObjSrv::Database_var rdbms;
  EXPECT_EQ(manager->CreateDatabaseFromRdbms("x.rkdb", "", "dsn", rdbms.out()), 1502);
  EXPECT_TRUE(CORBA::is_nil(rdbms));
}

TEST_F(RefServerTest, ControlChannelScriptsResultsAndFaults) {
  // Scripted result, logged arguments.
  ASSERT_TRUE(server.Control("result SearchDatabaseName 77").ok);
  ObjSrv::Database_var db;
  EXPECT_EQ(manager->SearchDatabaseName("Demo", db.out()), 77);
  EXPECT_EQ(manager->SearchDatabaseName("Demo", db.out()), 0);  // once only
  EXPECT_TRUE(LogHas("DatabaseManager.SearchDatabaseName(\"Demo\")"));

  // Server exception.
  ASSERT_TRUE(server.Control("fault GetAvailableDatabases tcexception 12 \"no way\" \"the detail\"").ok);
  ObjSrv::DatabaseSeq_var dbs;
  // The try block is used instead of EXPECT_THROW because the members of the exception are checked
  // too.
  try {
    manager->GetAvailableDatabases(dbs.out());
    ADD_FAILURE() << "no exception";
  } catch (const ObjSrv::TCException& e) {
    EXPECT_EQ(e.code, 12);
    EXPECT_STREQ(e.message.in(), "no way");
    EXPECT_STREQ(e.detail.in(), "the detail");
  }

  // System exception with its minor code, twice.
  ASSERT_TRUE(server.Control("fault DatabaseManager.GetAvailableDatabases system COMM_FAILURE 10601 no times 2").ok);
  for (int k = 0; k < 2; ++k) {
    try {
      manager->GetAvailableDatabases(dbs.out());
      ADD_FAILURE() << "no exception";
    } catch (const CORBA::COMM_FAILURE& e) {
      EXPECT_EQ(e.minor(), 10601u);
    }
  }
  EXPECT_EQ(manager->GetAvailableDatabases(dbs.out()), 0);

  ASSERT_TRUE(server.Control("fault GetAvailableDatabases system BAD_PARAM 3").ok);
  EXPECT_THROW(manager->GetAvailableDatabases(dbs.out()), CORBA::BAD_PARAM);

  // A dropped connection: the call fails; the next call reconnects.
  ASSERT_TRUE(server.Control("fault GetAvailableDatabases drop").ok);
  // Only the base class is expected, because the kind of system exception raised for a lost
  // connection is not what this test is about.
  EXPECT_THROW(manager->GetAvailableDatabases(dbs.out()), CORBA::SystemException);
  // Catching here turns a failed reconnection into a message with the exception's name and codes.
  try {
    EXPECT_EQ(manager->GetAvailableDatabases(dbs.out()), 0);
  } catch (const CORBA::SystemException& e) {
    ADD_FAILURE() << e._name() << " minor " << e.minor() << " completed " << e.completed();
  }

  // The IDL version.
  ASSERT_TRUE(server.Control("idlversion 3.9").ok);
  EXPECT_EQ(manager->serverIdlVersion(), 3.9);

  // Bad commands are refused.
  EXPECT_FALSE(server.Control("fault X system NOPE 1").ok);
  EXPECT_FALSE(server.Control("frobnicate").ok);
  EXPECT_FALSE(server.Control("hold GetAvailableDatabases soon").ok);
  // "always" keeps the fault in force without a limit, so the normal call afterwards proves that
  // "clear" removed it.
  ASSERT_TRUE(server.Control("fault GetAvailableDatabases tcexception 1 a b always").ok);
  ASSERT_TRUE(server.Control("clear").ok);
  EXPECT_EQ(manager->GetAvailableDatabases(dbs.out()), 0);
  server.ClearLog();
  EXPECT_TRUE(server.Log().empty());
}

// The server serves one connection's requests one at a time, and other connections
// meanwhile: a request held between the ORB and its servant keeps only its own
// connection waiting. The held request goes on once a later request was served.
TEST_F(RefServerTest, AnotherConnectionIsServedWhileOneConnectionsRequestWaits) {
  // The held call has to return within the client's timeout of 20 s, so the test passes only if
  // the later request sets it free.
  ASSERT_TRUE(server.Control("hold GetAvailableDatabases 60000").ok);
  // The held call needs a thread of its own because it blocks until the reply. Checks inside use
  // EXPECT, since ASSERT would leave only the lambda.
  std::thread held([&] {
    ObjSrv::DatabaseSeq_var dbs;
    EXPECT_EQ(manager->GetAvailableDatabases(dbs.out()), 0);
  });
  // Makes sure that the first request has reached the server and is waiting; otherwise the second
  // could overtake it and prove nothing.
  ASSERT_TRUE(server.WaitLogged("held GetAvailableDatabases"));
  // The first connection waits for its reply: this call opens a connection of its own.
  ObjSrv::Database_var db;
  EXPECT_EQ(manager->SearchDatabaseName("Demo", db.out()), 0);
  held.join();
  // The order is the proof: the request that came later was served first, and the held one reached
  // its servant afterwards.
  EXPECT_EQ(server.Log(),
            (std::vector<std::string>{"held GetAvailableDatabases", "DatabaseManager.SearchDatabaseName(\"Demo\")",
                                      "DatabaseManager.GetAvailableDatabases()"}));
}

// The request log keeps the latest requests only, however many came.
TEST_F(RefServerTest, TheRequestLogKeepsTheLatestRequests) {
  server.ClearLog();
  // Has to match the limit in the server. With 50 calls more than the limit and the search at the
  // end, 10051 requests are made and the oldest 51 must be gone.
  constexpr int kLogBound = 10000;
  for (int k = 0; k < kLogBound + 50; ++k) manager->serverIdlVersion();
  ObjSrv::Database_var db;
  EXPECT_EQ(manager->SearchDatabaseName("Demo", db.out()), 0);
  const auto log = server.Log();
  ASSERT_EQ(log.size(), static_cast<size_t>(kLogBound));
  // Reading an attribute is logged under its operation name with the _get_ prefix. The front is
  // one of the repeated reads and the search stands last, so it was the oldest entries that were
  // dropped.
  EXPECT_EQ(log.front(), "DatabaseManager._get_serverIdlVersion()");
  EXPECT_EQ(log.back(), "DatabaseManager.SearchDatabaseName(\"Demo\")");
}

// A session whose client takes in no notifications (its listener accepts nothing)
// holds neither the server's memory nor its end: "quit" drops what waits for the
// session and ends the server without waiting for the client.
TEST_F(RefServerTest, QuitEndsTheServerWhileASessionTakesNoNotifications) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  const int small = 4096;
  // Set before listen(), so that connections to this socket inherit the small buffer and fill up
  // soon.
  setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  // The port stays 0 from the initialisation, so the system chooses one; getsockname() reads it
  // back below for the address.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  // There is no accept() anywhere. The kernel still completes connections for a listening socket,
  // so the server can connect and write, but nobody reads.
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string where = "corbaloc::127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/Stuck";
  CORBA::Object_var obj = ClientOrb::Get()->string_to_object(where.c_str());

  ObjSrv::CallbackInfo cb;
  // A plain _narrow would ask the object for its type and wait for an answer that this listener
  // does not give.
  cb.agent = Notif::NotificationAgent::_unchecked_narrow(obj);
  cb.flag = false;
  const std::string scrambled = ts::Encipher("secret", RK_PASSWORD_KEY);
  ObjSrv::Session_var s;
  ASSERT_EQ(Database()->CreateSession("admin", scrambled.c_str(), "", cb, "stuck", s.out()), 0);
  // Far more than the client's socket can take: the sends to it stall.
  const std::string text(100000, 'n');
  // 200 events of 100000 characters make about 20 million bytes. Each command must still be
  // answered at once, so the control channel may not wait for the stalled sends.
  for (int k = 0; k < 200; ++k) ASSERT_TRUE(server.Control("notify Demo 7 0 " + text).ok);
  manager = ObjSrv::DatabaseManager::_nil();
  EXPECT_EQ(server.Stop(), 0);  // not killed after the test process's bound of 30 s
  close(listener);
}

TEST(TestServerLifecycle, ManyServersStartAndStopCleanly) {
  if (!TestServerProcess::Available()) GTEST_SKIP() << "reference server not built";
  // One server after another, each with its own name and database. The object goes out of scope at
  // the end of a round, so nothing is carried over to the next.
  for (int k = 0; k < 4; ++k) {
    TestServerProcess server({"--name", "Other" + std::to_string(k), "--database", "Only"});
    ASSERT_TRUE(server.Start()) << server.Error();
    EXPECT_GT(server.Port(), 0);
    EXPECT_TRUE(server.Control("ping").ok);
    EXPECT_EQ(server.Stop(), 0);
  }
}

// Without the control channel there is no "quit" to send, so the process is ended from outside and
// must still return exit code 0.
TEST(TestServerLifecycle, WithoutControlItRunsUntilTerminated) {
  if (!TestServerProcess::Available()) GTEST_SKIP() << "reference server not built";
  TestServerProcess server({"--no-control"});
  ASSERT_TRUE(server.Start()) << server.Error();
  EXPECT_EQ(server.Terminate(), 0);
}

TEST(TestServerLifecycle, RefusesBadOptions) {
  if (!TestServerProcess::Available()) GTEST_SKIP() << "reference server not built";
  // Ports end at 65535, so the server must refuse this value at the start instead of cutting it
  // down to another port.
  TestServerProcess server({"--port", "70000"});
  EXPECT_FALSE(server.Start());
  // A database name becomes part of a file name, so a path in it is refused at the start as well.
  TestServerProcess escape({"--database", "../x"});
  EXPECT_FALSE(escape.Start());
}

}  // namespace
