// Interfaces without a server: registration, proxy factories, reference holders and sequences,
// narrowing, the stub guard, and the Notif skeletons reached through a loopback call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePeer.h"
#include "MemoryStream.h"
#include "idl/ObjSrv.h"

using idltest::MemoryStream;

namespace {

// The cast is needed to choose the constructor that takes a stringified reference, as a bare
// nullptr has no such type. The caller owns the one reference of the new proxy.
template <class I>
I* emptyProxy() {
    return new I(static_cast<const char*>(nullptr));
}

TEST(Registration, EveryMarkerHasItsRepositoryIdentifier) {
    const std::vector<std::pair<const char*, const char*>> table = {
        {"ObjSrv_TCException", "IDL:ObjSrv/TCException:1.0"},
        {"ObjSrv_DatabaseManager", "IDL:ObjSrv/DatabaseManager:1.0"},
        {"ObjSrv_Database", "IDL:ObjSrv/Database:1.0"},
        {"ObjSrv_Session", "IDL:ObjSrv/Session:1.0"},
        {"ObjSrv_Transaction", "IDL:ObjSrv/Transaction:1.0"},
        {"ObjSrv_Table", "IDL:ObjSrv/Table:1.0"},
        {"ObjSrv_Cursor", "IDL:ObjSrv/Cursor:1.0"},
        {"ObjSrv_TObject", "IDL:ObjSrv/TObject:1.0"},
        {"ObjSrv_Service", "IDL:ObjSrv/Service:1.0"},
        {"ObjSrv_SignalInstance", "IDL:ObjSrv/SignalInstance:1.0"},
        {"Notif_NotificationAgent", "IDL:Notif/NotificationAgent:1.0"},
        {"Notif_Progress", "IDL:Notif/Progress:1.0"},
    };
    // ObjSrv_TCException is looked up for its identifier only. It is an exception and not an
    // interface, so the check for a proxy factory leaves it out.
    for (const auto& [marker, repositoryId] : table) {
        SCOPED_TRACE(marker);
        EXPECT_EQ(CORBA::IT_implTable.repositoryId(marker), repositoryId);
        if (std::string(marker) != "ObjSrv_TCException") {
            EXPECT_NE(CORBA::Factory.find(marker), nullptr);
        }
    }
}

// Works through the factory's generic interface, as the ORB would, with the marker as the only
// hint of the type. NewEmptyProxy gives an untyped pointer, so the cast to Database must name the
// class that belongs to this marker.
TEST(ProxyFactory, CastsUpListsItsMarkerAndMakesEmptyProxies) {
    CORBA::ObjectFactoryClass* factory = CORBA::Factory.find("ObjSrv_Database");
    ASSERT_NE(factory, nullptr);
    CORBA::Environment env;
    auto* proxy = static_cast<ObjSrv::Database*>(factory->NewEmptyProxy());
    ASSERT_NE(proxy, nullptr);
    CORBA::Object* object = proxy;
    EXPECT_NE(object->_pptr(), nullptr);  // the dispatcher exists although no reference does
    EXPECT_TRUE(object->_isNull());
    // The cast is decided by the marker alone: its own marker gives back the same address, and a
    // marker outside the ancestry of Database gives null instead of a wrongly typed pointer.
    EXPECT_EQ(factory->IT_castUp(object, "ObjSrv_Database", env), static_cast<void*>(proxy));
    EXPECT_EQ(factory->IT_castUp(object, "ObjSrv_Table", env), nullptr);
    EXPECT_EQ(factory->_pptr(proxy), object->_pptr());

    _IDL_SEQUENCE_string names;
    factory->baseInterfaces(names);
    // The list runs from the interface itself to its base, so the order of the names matters here
    // as well as their number.
    ASSERT_EQ(names.length(), 2u);
    EXPECT_STREQ(names[0], "ObjSrv_Database");
    EXPECT_STREQ(names[1], "CORBA::Object");

    // Deleting a null proxy has to be accepted. The real proxy goes through release, which gives
    // back the reference that NewEmptyProxy handed out.
    factory->DeleteProxy(nullptr);
    CORBA::release(object);
}

// Follows one proxy's count through the holders: 1 when held takes it over, 2 with the copy, 3
// with the member and 4 with the sequence element. Assigning one holder to another duplicates,
// while assigning a plain pointer takes over the reference it brings.
TEST(References, HoldersCountReferencesAsTheirRulesSay) {
    ObjSrv::Table* table = emptyProxy<ObjSrv::Table>();
    CORBA::Object* object = table;
    EXPECT_EQ(ObjSrv::Table::_duplicate(nullptr), nullptr);
    ObjSrv::Table::_release(nullptr);
    {
        ObjSrv::Table_var held(table);  // takes the caller's reference over
        EXPECT_EQ(object->_refCount(), 1u);
        ObjSrv::Table_var copy(held);
        EXPECT_EQ(object->_refCount(), 2u);
        // Self-assignment must neither lose nor gain a reference. A holder that released first and
        // duplicated afterwards could destroy the object when it held the last one.
        copy = copy;
        EXPECT_EQ(object->_refCount(), 2u);
        ObjSrv::Table_mgr member;
        member = held;
        EXPECT_EQ(object->_refCount(), 3u);
        member = ObjSrv::Table::_duplicate(table);
        EXPECT_EQ(object->_refCount(), 3u);  // the held reference went, the handed one stays
        ObjSrv::Table* slots[2] = {nullptr, nullptr};
        ObjSrv::Table_SeqElem element(slots, 0);
        element = held;
        EXPECT_EQ(slots[0], table);
        EXPECT_EQ(object->_refCount(), 4u);
        // The plain array releases nothing by itself, so its reference is given back by hand, from
        // 4 to 3. The extra duplicate makes it 4 again, so that 1 is left once the three holders
        // are gone and the count can still be read after the block.
        CORBA::release(slots[0]);
        object->__duplicate();
    }
    EXPECT_EQ(object->_refCount(), 1u);
    CORBA::release(object);
}

TEST(References, SequencesOfReferencesOwnOneDuplicateOfEachElement) {
    ObjSrv::Database* databases[3] = {emptyProxy<ObjSrv::Database>(), emptyProxy<ObjSrv::Database>(),
                                      emptyProxy<ObjSrv::Database>()};
    // Reads the counts of all three proxies at once, so one comparison shows a reference lost or
    // kept too long on any element.
    const auto counts = [&] {
        std::vector<CORBA::ULong> result;
        for (ObjSrv::Database* d : databases) result.push_back(static_cast<CORBA::Object*>(d)->_refCount());
        return result;
    };
    for (int protocol : {1, 2}) {
        SCOPED_TRACE(protocol);
        ObjSrv::DatabaseSeq sent(3);
        sent.length(3);
        // The element takes over the pointer it is given, hence the duplicate. Each proxy then
        // counts 2: one for the array of this test and one for the sequence.
        for (CORBA::ULong i = 0; i < 3; ++i) sent[i] = ObjSrv::Database::_duplicate(databases[i]);
        EXPECT_EQ(counts(), (std::vector<CORBA::ULong>{2, 2, 2}));
        {
            MemoryStream stream(protocol);
            sent.encodeOp(stream);
            stream.rewind();
            ObjSrv::DatabaseSeq received;
            received.decodeOp(stream);
            ASSERT_EQ(received.length(), 3u);
            // Decoding in the same process gives back the proxy that already exists, by address,
            // and not a second one for the same object.
            EXPECT_EQ(received[1].in(), databases[1]);

            ObjSrv::DatabaseSeq assigned;
            assigned = received;
            assigned.length(1);  // releases the two dropped references and leaves nil there
            EXPECT_EQ(assigned.buffer()[1], nullptr);
            EXPECT_EQ(assigned.buffer()[2], nullptr);
            assigned = received;  // releases what it held before duplicating again
        }
        // By now received, assigned and the stream have gone out of scope. A count of 2 again
        // shows that encoding, decoding, shortening and assigning twice gave back exactly what
        // they took. The sequence sent still holds its own references, which go at the end of each
        // round.
        EXPECT_EQ(counts(), (std::vector<CORBA::ULong>{2, 2, 2}));
    }
    // An empty sequence must survive the round trip without getting a buffer, even when it is
    // decoded into the object that was encoded.
    ObjSrv::DatabaseSeq none;
    MemoryStream stream(2);
    none.encodeOp(stream);
    stream.rewind();
    none.decodeOp(stream);
    EXPECT_EQ(none.buffer(), nullptr);
    for (ObjSrv::Database* d : databases) CORBA::release(d);
}

// The nil record is compared byte by byte in both protocols, since its encoding is fixed. The
// record with an agent is judged by what comes back, which must be the same proxy.
TEST(References, CallbackRecordsCarryTheirAgentOrANilReference) {
    for (int protocol : {1, 2}) {
        SCOPED_TRACE(protocol);
        ObjSrv::CallbackInfo withoutAgent;
        MemoryStream nilStream(protocol);
        withoutAgent.encodeOp(nilStream);
        EXPECT_EQ(nilStream.bytes(), idltest::Expect(protocol).ul(0).ul(0).b(0).seq(0, 0).bytes());

        Notif::NotificationAgent* agent = emptyProxy<Notif::NotificationAgent>();
        ObjSrv::CallbackInfo info;
        info.agent = agent;
        MemoryStream stream(protocol);
        info.encodeOp(stream);
        stream.rewind();
        ObjSrv::CallbackInfo back;
        back.decodeOp(stream);
        EXPECT_EQ(back.agent.in(), agent);
    }
}

// A narrow to the wrong interface is an answer and not an error: null, with the environment still
// empty. A successful one returns the same proxy with one more reference, so the count is 2 and
// the test releases twice.
TEST(References, NarrowAnswersTheInterfacePartOrNullWithoutLeavingAFailure) {
    ObjSrv::Database* database = emptyProxy<ObjSrv::Database>();
    CORBA::Environment env;
    EXPECT_EQ(ObjSrv::Table::_narrow(database, env), nullptr);
    EXPECT_FALSE(env);
    ObjSrv::Database* same = ObjSrv::Database::_narrow(database, env);
    EXPECT_EQ(same, database);
    EXPECT_EQ(static_cast<CORBA::Object*>(database)->_refCount(), 2u);
    EXPECT_EQ(ObjSrv::Database::_narrow(nullptr, env), nullptr);
    CORBA::release(same);
    CORBA::release(database);
}

TEST(Stubs, NothingIsSentOnANilProxyOrWithAFailureAlreadyHeld) {
    ObjSrv::Transaction_var transaction(emptyProxy<ObjSrv::Transaction>());
    // An address that no real value has. It is only compared, never followed, so a stub that set
    // its out-pointer, even to null, would show up.
    ObjSrv::ErrorMessageSeq* const untouched = reinterpret_cast<ObjSrv::ErrorMessageSeq*>(0x1);
    {
        CORBA::Environment env;
        ObjSrv::ErrorMessageSeq* errors = untouched;
        // On a nil proxy the stub returns zero and leaves the environment empty, so a caller
        // cannot tell from env that nothing was sent. The count of 77 shows that a numeric
        // out-value is left alone too.
        EXPECT_EQ(transaction->Commit(1, errors, env), 0);
        EXPECT_EQ(errors, untouched);
        EXPECT_FALSE(env);
        CORBA::ULong count = 77;
        ObjSrv::Cursor* cursor = nullptr;
        EXPECT_EQ(transaction->CreateCursor(nullptr, ObjSrv::CursorDefinition(), count, cursor, env), 0);
        EXPECT_EQ(count, 77u);
        transaction->DestroyCursor(nullptr, env);
        EXPECT_FALSE(env);
    }
    {
        CORBA::Environment env;
        // A failure already held makes the stub return before it does anything, and the first
        // failure is kept. This lets a caller make several calls in a row and look at the
        // environment once at the end.
        env = new CORBA::NO_RESPONSE(5, CORBA::COMPLETED_NO);
        ObjSrv::Session_var session(emptyProxy<ObjSrv::Session>());
        CORBA::Boolean first = 7, second = 7;
        EXPECT_EQ(session->GetServiceAccess("svc", first, second, env), 0);
        EXPECT_EQ(first, 7);
        EXPECT_EQ(second, 7);
        ASSERT_TRUE(env);
        EXPECT_STREQ(env.exception_id(), "CORBA::StExcep::NO_RESPONSE");
    }
    // The default environment raises what it holds when the stub ends, never from a destructor.
    CORBA::IT_chooseDefaultEnv() = new CORBA::TRANSIENT(3, CORBA::COMPLETED_NO);
    EXPECT_THROW(transaction->Rollback(), CORBA::TRANSIENT);
    // Raising the exception must also empty the default environment. Otherwise the next call that
    // relies on it would find a failure already held.
    EXPECT_FALSE(CORBA::IT_chooseDefaultEnv());
}

// ------------------------------------------------------------------ skeletons

struct AgentServant {
    struct Event {
        CORBA::Long type, count, info;
        std::vector<std::string> arguments;
    };
    std::vector<Event>* events;
    bool* deleted;
    ~AgentServant() { *deleted = true; }
    void OnEvent(CORBA::Long prmType, _IDL_SEQUENCE_string prmArguments, CORBA::Long prmCount, CORBA::Long prmInfo,
                 CORBA::Environment&) {
        Event event{prmType, prmCount, prmInfo, {}};
        // Walks the sequence by its own length and not by prmCount, which comes from the sender
        // and may be larger or negative.
        for (CORBA::ULong i = 0; i < prmArguments.length(); ++i) event.arguments.emplace_back(prmArguments[i]);
        events->push_back(event);
    }
};

// Keeps a null message apart from an empty one through messageNull, because both are stored as an
// empty text.
struct ProgressServant {
    struct Report {
        CORBA::Short percent;
        std::string message;
        bool messageNull;
        CORBA::Boolean finished;
        CORBA::Long result, extra;
    };
    std::vector<Report>* reports;
    bool throwSystem = false;
    void OnReport(CORBA::Short prmPercent, const char* prmMessage, CORBA::Boolean prmFinished, CORBA::Long prmResult,
                  CORBA::Long prmExtra, CORBA::Environment&) {
        reports->push_back(
            {prmPercent, prmMessage ? prmMessage : "", prmMessage == nullptr, prmFinished, prmResult, prmExtra});
        // Throws only after the report is stored, so the test can see that the call arrived even
        // though it ended in an exception.
        if (throwSystem) throw CORBA::NO_PERMISSION(1, CORBA::COMPLETED_YES);
    }
};

// Dispatches queued incoming requests until prmDone holds (or a generous bound of attempts).
template <class Done>
void processUntil(Done prmDone) {
    for (int attempt = 0; attempt < 50 && !prmDone(); ++attempt)
        CORBA::Orbix.processNextEvent(CORBA::ORB::DEFAULT_TIMEOUT);
}

TEST(Skeletons, NotificationsAndReportsReachTheServantsThroughTheirTies) {
    std::vector<AgentServant::Event> events;
    bool agentDeleted = false;
    auto* agentTie = new Notif::NotificationAgentTie<AgentServant>(new AgentServant{&events, &agentDeleted});
    std::vector<ProgressServant::Report> reports;
    auto* servant = new ProgressServant{&reports};
    auto* progressTie = new Notif::ProgressTie<ProgressServant>(servant);
    // The TIE is only a shell around the servant: _deref must give the servant's own address, not
    // that of the TIE.
    EXPECT_EQ(static_cast<CORBA::Object*>(progressTie)->_deref(), static_cast<void*>(servant));

    // The proxies are made from the stringified references of the TIEs, so the calls below are
    // encoded, sent and dispatched by the skeletons instead of going straight to the C++ objects.
    Notif::NotificationAgent_var agent(
        new Notif::NotificationAgent(static_cast<CORBA::Object*>(agentTie)->_object_to_string().c_str()));
    Notif::Progress_var progress(
        new Notif::Progress(static_cast<CORBA::Object*>(progressTie)->_object_to_string().c_str()));

    CORBA::Environment env;
    _IDL_SEQUENCE_string arguments(2);
    arguments.length(2);
    arguments[0] = static_cast<const char*>("Person");
    arguments[1] = static_cast<const char*>("");
    agent->OnEvent(3, arguments, 2, 77, env);
    agent->OnEvent(5, _IDL_SEQUENCE_string(), 0, 0, env);
    progress->OnReport(40, "", 0, 0, 0, env);
    // The servant's exception must not disturb anything: both reports still have to be recorded
    // below.
    servant->throwSystem = true;
    progress->OnReport(100, "done", 1, 1038, 6, env);
    // Tells only that the requests were sent. They are dispatched in processUntil, so nothing may
    // be expected of the servants before that.
    ASSERT_FALSE(env);
    processUntil([&] { return events.size() == 2 && reports.size() == 2; });

    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, 3);
    EXPECT_EQ(events[0].arguments, (std::vector<std::string>{"Person", ""}));
    EXPECT_EQ(events[0].count, 2);
    EXPECT_EQ(events[0].info, 77);
    EXPECT_TRUE(events[1].arguments.empty());
    EXPECT_EQ(events[1].count, 0);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].message, "");
    // The first report sent an empty text, which has to arrive as an empty text and not as a null
    // pointer.
    EXPECT_FALSE(reports[0].messageNull);
    EXPECT_EQ(reports[1].percent, 100);
    EXPECT_EQ(reports[1].finished, 1);
    EXPECT_EQ(reports[1].result, 1038);
    EXPECT_EQ(reports[1].extra, 6);

    // A report sent to the notification agent is not handled and reaches no servant.
    Notif::Progress_var wrongTarget(
        new Notif::Progress(static_cast<CORBA::Object*>(agentTie)->_object_to_string().c_str()));
    wrongTarget->OnReport(1, "x", 0, 0, 0, env);
    agent->OnEvent(9, _IDL_SEQUENCE_string(), 0, 0, env);
    // Waiting for a missing report would prove nothing, so an event sent after it marks the end of
    // the wait. Once event 9 is there, the number of reports must still be 2.
    processUntil([&] { return events.size() == 3; });
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].type, 9);
    EXPECT_EQ(reports.size(), 2u);

    // The last reference to a TIE takes its servant with it.
    CORBA::release(agentTie);
    EXPECT_TRUE(agentDeleted);
    CORBA::release(progressTie);
}

// The skeleton hands the declared count on as it arrived, also one that the sequence does not
// hold (the session's servant believes it only as far as texts arrived); a notification whose
// texts cannot be read, one that declares more texts than its bytes carry, reaches no servant.
TEST(Skeletons, DeclaredCountReachesTheServantAsSentAndUnreadableTextsReachNoServant) {
    // Two sources feed one servant: the stub for counts that disagree with the sequence, and a
    // plain socket for bodies whose declared number of texts is false.
    std::vector<AgentServant::Event> events;
    bool agentDeleted = false;
    auto* agentTie = new Notif::NotificationAgentTie<AgentServant>(new AgentServant{&events, &agentDeleted});
    const std::string reference = static_cast<CORBA::Object*>(agentTie)->_object_to_string();
    Notif::NotificationAgent_var agent(new Notif::NotificationAgent(reference.c_str()));
    _IDL_SEQUENCE_string one(1);
    one.length(1);
    one[0] = static_cast<const char*>("Person");
    CORBA::Environment env;
    agent->OnEvent(1, one, 2, 0, env);   // more than the sequence holds
    agent->OnEvent(2, one, -1, 0, env);  // negative
    ASSERT_FALSE(env);

    CORBA::ObjectReferenceImpl target;
    // Reads the port and the object key back from the reference, so that the handmade requests
    // address the same servant as the proxy does.
    ASSERT_TRUE(CORBA::ObjectReferenceImpl::fromString(reference.c_str(), target));
    const int fd = orbtest::connectLoopback(target.port);
    ASSERT_GE(fd, 0);
    struct Unreadable {
        const char* what;
        uint32_t declaredTexts;
    };
    // Each row declares more texts than the single one that follows. 3 fails at the second text,
    // 0x7fffffff is the largest positive long, and 0xffffffff read as a long is -1, so a signed
    // comparison with a limit would let it through.
    for (const Unreadable& row : {Unreadable{"a length past the bytes", 3}, Unreadable{"a huge length", 0x7fffffffu},
                                  Unreadable{"a length that is negative as a long", 0xffffffffu}}) {
        SCOPED_TRACE(row.what);
        // The false argument asks for no response, so the test has no reply to read from this
        // socket. The body starts with event type 3, which no other call here uses, so such an
        // event would be recognised if it reached the servant.
        orbtest::sendRaw(fd, orbtest::makeRequest(7, false, target.objectKey, "OnEvent", [&](rk::orb::CdrOutput& out) {
                             out.writeLong(3);
                             out.writeULong(row.declaredTexts);
                             out.writeString("only one");
                         }));
    }
    agent->OnEvent(4, one, 1, 0, env);  // the last, sent after the others on the same connection
    ASSERT_FALSE(env);
    processUntil([&] { return !events.empty() && events.back().type == 4; });
    ::close(fd);

    // Only types 1, 2 and 4 may be there. The counts 2 and -1 arrive unchanged although the
    // sequence holds one text, so a servant must not use the count as an index limit.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, 1);
    EXPECT_EQ(events[0].count, 2);
    EXPECT_EQ(events[0].arguments, std::vector<std::string>{"Person"});
    EXPECT_EQ(events[1].type, 2);
    EXPECT_EQ(events[1].count, -1);
    EXPECT_EQ(events[2].type, 4);
    CORBA::release(agentTie);
    EXPECT_TRUE(agentDeleted);
}

}  // namespace
