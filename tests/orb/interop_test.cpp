// Interoperation of the ORB layer with omniORB: our client against an omniORB server, and the
// omniORB server calling our callback servant through the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FakePeer.h"
#include "IdleCheckForTest.h"
#include "Internal.h"
#include "OmniServer.h"
#include "OrbTestStubs.h"

using namespace orbtest;

namespace {

// Runs the ORB layer's client against a live omniORB server, started afresh for each test on an
// unused port and reached through one bound proxy. Plain calls go out through that proxy and are
// compared with what the server echoes or throws. For callbacks the test registers a tie servant
// with the server. The server's calls to it then wait in a queue until some thread runs
// processNextEvent, and the servant writes what it received into a CallbackLog that the test
// reads.
class InteropTest : public ::testing::Test {
protected:
    void SetUp() override {
        OrbTest::registerOrbTest();
        itsServer = std::make_unique<OmniServer>(unusedPort());
        ASSERT_TRUE(itsServer->ready());
        itsEcho = OrbTest::Echo::_bind(":EchoKey", itsServer->host().c_str());
        ASSERT_NE(itsEcho, nullptr);
    }
    // GoogleTest runs this even when an ASSERT ended SetUp early, so the proxy may still be null
    // here. The channel is closed while the server is still up.
    void TearDown() override {
        if (itsEcho) itsEcho->_closeChannel();
        CORBA::release(itsEcho);
        itsServer.reset();
    }
    std::unique_ptr<OmniServer> itsServer;
    OrbTest::Echo* itsEcho = nullptr;
};

TEST_F(InteropTest, TwoWayAndOnewayCalls) {
    EXPECT_EQ(itsEcho->EchoLong(-123456), -123456);
    char* text = itsEcho->EchoString("grüße");
    EXPECT_STREQ(text, "grüße");
    CORBA::string_free(text);
    // A null text travels as an empty string, so the reply is "" and not null.
    text = itsEcho->EchoString(nullptr);
    EXPECT_STREQ(text, "");
    CORBA::string_free(text);
    CORBA::Long outLong = 0;
    char* outText = nullptr;
    // The server returns the length of "abcd", 4, cuts 99.5 down to 99 and appends "!" to the
    // text.
    EXPECT_EQ(itsEcho->Mixed("abcd", 99.5, outLong, outText), 4);
    EXPECT_EQ(outLong, 99);
    EXPECT_STREQ(outText, "abcd!");
    CORBA::string_free(outText);
    itsEcho->Ping(40);
    itsEcho->Ping(2);
    // The sum is 40 + 2 only if the server has handled both Pings before it answers this two-way
    // call.
    EXPECT_EQ(itsEcho->PingSum(), 42);
}

TEST_F(InteropTest, UserAndSystemExceptions) {
    try {
        itsEcho->Raise(1038, "server says no", "");
        FAIL() << "nothing thrown";
    } catch (const OrbTest::Failure& failure) {
        EXPECT_EQ(failure.code, 1038);
        EXPECT_STREQ(failure.message, "server says no");
        EXPECT_STREQ(failure.detail, "");
    }
    try {
        itsEcho->RaiseSystem(4711);
        FAIL() << "nothing thrown";
    } catch (const CORBA::BAD_PARAM& failure) {
        EXPECT_EQ(failure.minor(), 4711u);
        EXPECT_EQ(failure.completed(), CORBA::COMPLETED_YES);
    }
    EXPECT_EQ(itsEcho->EchoLong(1), 1);  // the connection stays usable
}

TEST_F(InteropTest, LargeSequences) {
    std::vector<CORBA::Long> values(256 * 1024);  // 1 MiB
    // The multiplier is odd, so the values are distinct modulo 2^32, and a block that is lost,
    // repeated or moved shows up in the comparison.
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<CORBA::Long>(i * 2654435761u);
    EXPECT_EQ(itsEcho->EchoLongs(values), values);
    EXPECT_TRUE(itsEcho->EchoLongs({}).empty());

    _IDL_SEQUENCE_string strings;
    strings.length(2000);
    // Lengths run from 0 to 36 and start again, so empty strings and every padding to a four-byte
    // boundary occur.
    for (CORBA::ULong i = 0; i < strings.length(); ++i) strings[i] = std::string(i % 37, 'x').c_str();
    std::unique_ptr<_IDL_SEQUENCE_string> echoed(itsEcho->EchoStrings(strings));
    ASSERT_EQ(echoed->length(), strings.length());
    for (CORBA::ULong i = 0; i < strings.length(); ++i)
        ASSERT_STREQ((*echoed)[i], static_cast<const char*>(strings[i]));
}

// Callers sharing the connection each get their own large echo, whichever of them reads it.
TEST_F(InteropTest, ConcurrentLargeSequencesOnOneConnection) {
    // The sizes run from 28 bytes to about 1.2 MB, so short and long replies mix on the
    // connection.
    const std::vector<size_t> counts = {262147, 100003, 65536, 7, 300001, 16383};
    // Elements are int because each thread writes its own one without a lock; neighbouring
    // vector<bool> elements would share a word and race.
    std::vector<int> matched(counts.size(), 0);
    std::vector<std::thread> callers;
    for (size_t i = 0; i < counts.size(); ++i) {
        callers.emplace_back([&, i] {
            std::vector<CORBA::Long> values(counts[i]);
            // Adding i shifts the pattern per caller, so data from another caller's reply differs
            // even at the same index.
            for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<CORBA::Long>((k + i) * 2654435761u);
            int same = 1;
            for (int round = 0; round < 3; ++round) {
                CORBA::Environment env;
                // The call and comparison finish before env is tested. One bad round sets same to
                // 0, and later rounds cannot raise it again.
                same &= itsEcho->EchoLongs(values, env) == values && !env ? 1 : 0;
            }
            matched[i] = same;
        });
    }
    for (std::thread& caller : callers) caller.join();
    for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(matched[i], 1) << counts[i] << " values";
    EXPECT_EQ(itsEcho->EchoLong(9), 9);
}

TEST_F(InteropTest, ReferenceFromOmniOrbIsTheSameProxyAndCallable) {
    OrbTest::Echo* self = itsEcho->Self();
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self, itsEcho);  // same host, port and key as the bound reference
    EXPECT_EQ(self->EchoLong(5), 5);
    // Self handed out a reference of its own, although the pointer equals itsEcho; TearDown
    // releases the bound one.
    CORBA::release(self);
}

TEST_F(InteropTest, OmniOrbCallsOurServantThroughTheQueue) {
    OrbTest::CallbackLog log;
    // The tie owns the CallbackServant, so the release at the end deletes it and sets log.deleted.
    // The log is declared first because the servant writes to it.
    auto* tie = new OrbTest::Callback_CallbackServant(new OrbTest::CallbackServant(log), "", nullptr, 1);
    itsEcho->Register(tie);
    itsEcho->Notify(5);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // reached only by a hang
    while (log.messages.size() < 5 && std::chrono::steady_clock::now() < deadline) CORBA::Orbix.processNextEvent(100);
    ASSERT_EQ(log.messages.size(), 5u);
    EXPECT_EQ(log.messages[0], "report 0");
    EXPECT_EQ(log.results[4], 4);

    // A two-way callback arrives while this thread waits for its own reply: another thread
    // processes the queue.
    std::atomic<bool> stop{false};
    std::thread events([&] {
        while (!stop) CORBA::Orbix.processNextEvent(50);
    });
    // The server answers only after our servant's Add has returned, so this call would never
    // finish if no thread ran the queue.
    const CORBA::Long sum = itsEcho->CallbackAdd(20, 22);
    stop = true;
    // Joining first makes it certain that the events thread no longer touches the log when adds is
    // read.
    events.join();
    EXPECT_EQ(sum, 42);
    EXPECT_EQ(log.adds, 1);
    CORBA::release(tie);
    EXPECT_TRUE(log.deleted);
}

// Connections that anyone opens to the callback listener and leaves silent never keep the
// server's own callbacks out.
TEST_F(InteropTest, IdleConnectionsToTheListenerDoNotKeepTheServersCallbacksOut) {
    OrbTest::CallbackLog log;
    auto* tie = new OrbTest::Callback_CallbackServant(new OrbTest::CallbackServant(log), "", nullptr, 1);
    CORBA::ObjectReferenceImpl reference;
    ASSERT_TRUE(CORBA::ObjectReferenceImpl::fromString(tie->_object_to_string().c_str(), reference));
    std::vector<int> idle;
    const uint32_t bound = rk::orb::Runtime::instance().maxServingConnections.load();
    // Two more than the bound: the silent connections alone would fill every place, and the
    // server's callback connection must still get in.
    for (uint32_t i = 0; i < bound + 2; ++i) {
        const int fd = connectLoopback(reference.port);
        if (fd >= 0) idle.push_back(fd);
    }
    itsEcho->Register(tie);
    itsEcho->Notify(5);
    // Up to 100 waits of 100 ms, so about ten seconds at most if callbacks fail to arrive.
    for (int i = 0; i < 100 && log.messages.size() < 5; ++i) CORBA::Orbix.processNextEvent(100);
    EXPECT_EQ(log.messages.size(), 5u);
    for (int fd : idle) ::close(fd);
    CORBA::release(tie);
}

TEST_F(InteropTest, ServerRestartBetweenCallsIsRetriedAndADeadServerIsACommFailure) {
    IdleCheckForTest alwaysAsk(0);  // the restart may come within moments of the last reply
    EXPECT_EQ(itsEcho->EchoLong(1), 1);
    itsServer->stop();
    ASSERT_TRUE(itsServer->start());
    EXPECT_EQ(itsEcho->EchoLong(2), 2);  // old connection found closed: retried on a new one
    itsServer->stop();
    try {
        // No server is listening now, so the retry cannot connect either, and the minor code names
        // the failed connect.
        itsEcho->EchoLong(3);
        FAIL() << "nothing thrown";
    } catch (const CORBA::COMM_FAILURE& failure) {
        EXPECT_EQ(failure.minor(), CORBA::MINOR_CONNECT_FAILED);
    }
}

}  // namespace
