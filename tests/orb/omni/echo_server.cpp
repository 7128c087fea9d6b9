// omniORB server of OrbTest::Echo for the ORB layer's interop tests (test-only; the library never
// links omniORB). Usage: orb_omni_echo_server <port>. Serves object key "EchoKey" on 127.0.0.1 and
// prints "READY" when it accepts calls.
#include <omniORB4/CORBA.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "OrbTest.hh"

// Answers the calls of the interop tests from a single servant, mostly by sending the arguments
// back. The servant also keeps a running Ping sum and the last registered callback, so Register
// must come before Notify or CallbackAdd, which call back into the client. The main function
// activates the servant under a fixed key, opens the POA manager, reports readiness and then stays
// in the ORB's loop.
class EchoImpl : public POA_OrbTest::Echo {
public:
    explicit EchoImpl(PortableServer::POA_ptr prmPoa) : itsPoa(PortableServer::POA::_duplicate(prmPoa)) {}

    CORBA::Long EchoLong(CORBA::Long value) override { return value; }
    char* EchoString(const char* text) override { return CORBA::string_dup(text); }
    CORBA::Long Mixed(const char* text, CORBA::Double number, CORBA::Long& outLong,
                      CORBA::String_out outText) override {
        outLong = static_cast<CORBA::Long>(number);
        // The out string must be a CORBA allocation, since its ownership passes to the caller.
        outText = CORBA::string_dup((std::string(text) + "!").c_str());
        return static_cast<CORBA::Long>(std::string(text).size());
    }
    void Raise(CORBA::Short code, const char* message, const char* detail) override {
        throw OrbTest::Failure(code, message, detail);
    }
    void RaiseSystem(CORBA::ULong minor) override { throw CORBA::BAD_PARAM(minor, CORBA::COMPLETED_YES); }
    void Ping(CORBA::Long value) override { itsPingSum += value; }
    CORBA::Long PingSum() override { return itsPingSum; }
    OrbTest::LongSeq* EchoLongs(const OrbTest::LongSeq& values) override { return new OrbTest::LongSeq(values); }
    OrbTest::StringSeq* EchoStrings(const OrbTest::StringSeq& values) override {
        return new OrbTest::StringSeq(values);
    }
    // During a request _this() gives the reference of the object being called, so the client gets
    // the same key back.
    OrbTest::Echo_ptr Self() override { return _this(); }
    // The listener argument is released after the call, so a duplicate is needed to keep it.
    void Register(OrbTest::Callback_ptr listener) override { itsCallback = OrbTest::Callback::_duplicate(listener); }
    void Notify(CORBA::Long count) override {
        for (CORBA::Long i = 0; i < count; ++i) {
            const std::string text = "report " + std::to_string(i);
            // The third argument marks the last report: with a count of 5 it is true only for i =
            // 4.
            itsCallback->OnReport(static_cast<CORBA::Short>(i), text.c_str(), i + 1 == count, i, 0);
        }
    }
    CORBA::Long CallbackAdd(CORBA::Long a, CORBA::Long b) override { return itsCallback->Add(a, b); }
    void Null() override {}

private:
    PortableServer::POA_var itsPoa;
    CORBA::Long itsPingSum = 0;
    OrbTest::Callback_var itsCallback;
};

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string endPoint = std::string("giop:tcp:127.0.0.1:") + argv[1];
    // The size limit is 64 MiB, well above the tests' largest sequences, and the null pair ends
    // the list.
    const char* options[][2] = {{"endPoint", endPoint.c_str()}, {"giopMaxMsgSize", "67108864"}, {nullptr, nullptr}};
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
    // Objects in this POA are reachable by their plain object id, which lets a client bind with
    // "EchoKey" alone.
    CORBA::Object_var insObject = orb->resolve_initial_references("omniINSPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(insObject);
    PortableServer::ObjectId_var id = PortableServer::string_to_ObjectId("EchoKey");
    EchoImpl* servant = new EchoImpl(poa);
    poa->activate_object_with_id(id, servant);
    // The POA holds its own reference since the activation, so the creator's is given up.
    servant->_remove_ref();
    // Until this call the POA manager holds requests back, so READY must be printed after it.
    poa->the_POAManager()->activate();
    std::printf("READY\n");
    // Output to a pipe is buffered, and run() blocks, so without the flush a waiting reader would
    // not see READY.
    std::fflush(stdout);
    orb->run();
    return 0;
}
