// The client side of the ORB layer against scripted GIOP peers.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <thread>

#include "FakePeer.h"
#include "IdleCheckForTest.h"
#include "Internal.h"
#include "OrbTestStubs.h"
#include "orb/Settings.h"

using namespace orbtest;
using rk::orb::CdrInput;
using rk::orb::CdrOutput;

namespace {

struct Seen {
    std::mutex mutex;
    std::vector<rk::orb::RequestHeader> requests;
    std::vector<CORBA::ObjectReferenceImpl> registered;
    std::vector<uint32_t> stringLengths;
    CORBA::Long pingSum = 0;
    void add(const rk::orb::RequestHeader& prmHeader) {
        std::lock_guard<std::mutex> guard(mutex);
        requests.push_back(prmHeader);
    }
};

// Serves the Echo operations on one connection until it closes.
void serveEcho(int prmFd, Seen& prmSeen, uint16_t prmPort) {
    RawMessage message;
    while (readRaw(prmFd, message)) {
        if (message.header.type != rk::orb::MsgType::Request) continue;
        CdrInput in = message.input();
        rk::orb::RequestHeader header;
        if (!rk::orb::readRequestHeader(in, header)) return;
        prmSeen.add(header);
        const std::string& op = header.operation;
        std::function<void(CdrOutput&)> body;
        uint32_t status = rk::orb::NO_EXCEPTION;
        if (op == "EchoLong") {
            int32_t value = 0;
            in.readLong(value);
            body = [value](CdrOutput& out) { out.writeLong(value); };
        } else if (op == "EchoString") {
            uint32_t length = 0;
            CdrInput peek = in;
            peek.readULong(length);
            {
                std::lock_guard<std::mutex> guard(prmSeen.mutex);
                prmSeen.stringLengths.push_back(length);
            }
            std::string text;
            in.readString(text);
            body = [text](CdrOutput& out) { out.writeString(text); };
        } else if (op == "Mixed") {
            std::string text;
            double number = 0;
            in.readString(text);
            in.readDouble(number);
            body = [text, number](CdrOutput& out) {
                out.writeLong(static_cast<int32_t>(text.size()));
                out.writeLong(static_cast<int32_t>(number));
                out.writeString(text + "!");
            };
        } else if (op == "Raise") {
            int16_t code = 0;
            std::string message1, detail;
            in.readShort(code);
            in.readString(message1);
            in.readString(detail);
            status = rk::orb::USER_EXCEPTION;
            body = [=](CdrOutput& out) {
                out.writeString("IDL:OrbTest/Failure:1.0");
                out.writeShort(code);
                out.writeString(message1);
                out.writeString(detail);
            };
        } else if (op == "RaiseSystem") {
            uint32_t minor = 0;
            in.readULong(minor);
            status = rk::orb::SYSTEM_EXCEPTION;
            body = [minor](CdrOutput& out) {
                out.writeString("IDL:omg.org/CORBA/BAD_PARAM:1.0");
                out.writeULong(minor);
                out.writeULong(CORBA::COMPLETED_YES);
            };
        } else if (op == "EchoLongs") {
            uint32_t length = 0;
            std::vector<int32_t> values;
            if (in.readULong(length) && in.checkCount(length, 4)) {
                values.resize(length);
                in.readLongArray(values.data(), length);
            }
            body = [values](CdrOutput& out) {
                out.writeULong(static_cast<uint32_t>(values.size()));
                out.writeLongArray(values.data(), values.size());
            };
        } else if (op == "Ping") {
            int32_t value = 0;
            in.readLong(value);
            std::lock_guard<std::mutex> guard(prmSeen.mutex);
            prmSeen.pingSum += value;
        } else if (op == "PingSum") {
            std::lock_guard<std::mutex> guard(prmSeen.mutex);
            const int32_t sum = prmSeen.pingSum;
            body = [sum](CdrOutput& out) { out.writeLong(sum); };
        } else if (op == "Self") {
            body = [prmPort](CdrOutput& out) {
                rk::orb::writeIor(out, CORBA::ObjectReferenceImpl::makeIiop("IDL:OrbTest/Echo:1.0", "127.0.0.1",
                                                                            prmPort, "Other"));
            };
        } else if (op == "Register") {
            CORBA::ObjectReferenceImpl reference;
            rk::orb::readIor(in, reference);
            std::lock_guard<std::mutex> guard(prmSeen.mutex);
            prmSeen.registered.push_back(reference);
        } else {
            status = rk::orb::SYSTEM_EXCEPTION;
            body = [](CdrOutput& out) {
                out.writeString("IDL:omg.org/CORBA/BAD_OPERATION:1.0");
                out.writeULong(0);
                out.writeULong(CORBA::COMPLETED_NO);
            };
        }
        if (header.responseExpected) sendRaw(prmFd, makeReply(header.requestId, status, body));
    }
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override { OrbTest::registerOrbTest(); }

    // A proxy bound to prmPeer under key "EchoKey"; closes its channel when the test ends.
    OrbTest::Echo* bind(const FakePeer& prmPeer) {
        OrbTest::Echo* echo = OrbTest::Echo::_bind(":EchoKey", prmPeer.host().c_str());
        itsBound.emplace_back(echo);
        return echo;
    }
    void TearDown() override {
        for (auto* echo : itsBound) {
            if (echo) echo->_closeChannel();
            CORBA::release(echo);
        }
    }
    std::vector<OrbTest::Echo*> itsBound;
};

TEST_F(ClientTest, TwoWayCallsShareOneConnectionWithIncreasingRequestIds) {
    Seen seen;
    FakePeer peer([&](int fd, int) { serveEcho(fd, seen, 0); });
    OrbTest::Echo* echo = bind(peer);
    EXPECT_EQ(peer.accepted(), 0);  // binding sends nothing
    EXPECT_EQ(echo->EchoLong(42), 42);
    EXPECT_EQ(echo->EchoLong(-7), -7);
    CORBA::Long outLong = 0;
    char* outText = nullptr;
    EXPECT_EQ(echo->Mixed("abc", 12.75, outLong, outText), 3);
    EXPECT_EQ(outLong, 12);
    EXPECT_STREQ(outText, "abc!");
    CORBA::string_free(outText);

    EXPECT_EQ(peer.accepted(), 1);
    ASSERT_EQ(seen.requests.size(), 3u);
    EXPECT_EQ(seen.requests[0].objectKey, "EchoKey");
    EXPECT_EQ(seen.requests[0].operation, "EchoLong");
    EXPECT_TRUE(seen.requests[0].responseExpected);
    EXPECT_LT(seen.requests[0].requestId, seen.requests[1].requestId);
    EXPECT_LT(seen.requests[1].requestId, seen.requests[2].requestId);
}

TEST_F(ClientTest, NullStringGoesAsEmptyString) {
    Seen seen;
    FakePeer peer([&](int fd, int) { serveEcho(fd, seen, 0); });
    char* text = bind(peer)->EchoString(nullptr);
    EXPECT_STREQ(text, "");
    CORBA::string_free(text);
    ASSERT_EQ(seen.stringLengths.size(), 1u);
    EXPECT_EQ(seen.stringLengths[0], 1u);
}

TEST_F(ClientTest, OnewayExpectsNoResponseAndKeepsOrder) {
    Seen seen;
    FakePeer peer([&](int fd, int) { serveEcho(fd, seen, 0); });
    OrbTest::Echo* echo = bind(peer);
    echo->Ping(5);
    echo->Ping(6);
    EXPECT_EQ(echo->PingSum(), 11);
    ASSERT_EQ(seen.requests.size(), 3u);
    EXPECT_FALSE(seen.requests[0].responseExpected);
}

TEST_F(ClientTest, UserExceptionIsDecodedByTheStubAndThrown) {
    Seen seen;
    FakePeer peer([&](int fd, int) { serveEcho(fd, seen, 0); });
    try {
        bind(peer)->Raise(17, "bad thing", "the detail");
        FAIL() << "nothing thrown";
    } catch (const OrbTest::Failure& failure) {
        EXPECT_EQ(failure.code, 17);
        EXPECT_STREQ(failure.message, "bad thing");
        EXPECT_STREQ(failure.detail, "the detail");
    }
    EXPECT_FALSE(CORBA::IT_chooseDefaultEnv());
}

TEST_F(ClientTest, SystemExceptionReplyIsThrownAsItsClass) {
    Seen seen;
    FakePeer peer([&](int fd, int) { serveEcho(fd, seen, 0); });
    try {
        bind(peer)->RaiseSystem(77);
        FAIL() << "nothing thrown";
    } catch (const CORBA::BAD_PARAM& failure) {
        EXPECT_EQ(failure.minor(), 77u);
        EXPECT_EQ(failure.completed(), CORBA::COMPLETED_YES);
    }
    // With the caller's own environment nothing is thrown.
    CORBA::Environment env;
    bind(peer)->RaiseSystem(5, env);
    ASSERT_NE(CORBA::BAD_PARAM::_narrow(env.exception()), nullptr);
}

TEST_F(ClientTest, EnvironmentHoldingAnExceptionSendsNothing) {
    Seen seen;
    FakePeer peer([&](int fd, int) { serveEcho(fd, seen, 0); });
    CORBA::Environment env;
    env = new CORBA::UNKNOWN(0, CORBA::COMPLETED_NO);
    EXPECT_EQ(bind(peer)->EchoLong(3, env), 0);
    EXPECT_EQ(peer.accepted(), 0);
}

TEST_F(ClientTest, LocationForwardIsFollowed) {
    Seen seenTarget, seenForwarder;
    FakePeer target([&](int fd, int) { serveEcho(fd, seenTarget, 0); });
    const uint16_t targetPort = target.port();
    FakePeer forwarder([&](int fd, int) {
        RawMessage message;
        while (readRaw(fd, message)) {
            CdrInput in = message.input();
            rk::orb::RequestHeader header;
            rk::orb::readRequestHeader(in, header);
            seenForwarder.add(header);
            sendRaw(fd, makeReply(header.requestId, rk::orb::LOCATION_FORWARD, [&](CdrOutput& out) {
                        rk::orb::writeIor(out, CORBA::ObjectReferenceImpl::makeIiop("IDL:OrbTest/Echo:1.0", "127.0.0.1",
                                                                                    targetPort, "Moved"));
                    }));
        }
    });
    EXPECT_EQ(bind(forwarder)->EchoLong(9), 9);
    ASSERT_EQ(seenTarget.requests.size(), 1u);
    EXPECT_EQ(seenTarget.requests[0].objectKey, "Moved");
    EXPECT_EQ(seenForwarder.requests.size(), 1u);
}

// Waits until prmDone answers true, with a bound that only a hang reaches.
template <class Done>
bool eventually(Done prmDone) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (prmDone()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return prmDone();
}

// Waits until this process's connection to prmPeer has received all that the peer sent before
// it closed, without the client reading any of it: what the next call finds there does not
// depend on when the scheduler delivers the close.
bool clientSocketSawTheClose(const FakePeer& prmPeer) {
    CORBA::ULong minor = 0;
    const auto connection = rk::orb::Runtime::instance().connection("127.0.0.1", prmPeer.port(), minor);
    if (connection == nullptr) return false;
    pollfd pfd{connection->socket(), POLLRDHUP, 0};
    return ::poll(&pfd, 1, 60000) == 1;
}

// A peer closes the connection after one reply, as an idle server does. When the socket is
// asked before the next write (the last reply is not recent), the next call goes on a new
// connection. Just after a reply the socket is not asked: a request written to a peer that
// said CloseConnection still goes again (it ran none); one written to a peer that vanished
// without a word may have run, so it fails as COMPLETED_MAYBE and is not sent again.
TEST_F(ClientTest, PeerClosingBetweenCallsIsRetriedUnlessTheRequestMayHaveRun) {
    struct Case {
        uint32_t idleCheckAfterMs;
        bool sendClose;
        bool retried;
    };
    for (const Case& c :
         {Case{0, true, true}, Case{0, false, true}, Case{600000, true, true}, Case{600000, false, false}}) {
        SCOPED_TRACE(testing::Message() << "idleCheckAfterMs=" << c.idleCheckAfterMs << " sendClose=" << c.sendClose);
        IdleCheckForTest idleCheck(c.idleCheckAfterMs);
        Seen seen;
        std::atomic<bool> closed{false};
        FakePeer peer([&](int fd, int connection) {
            if (connection > 0) return serveEcho(fd, seen, 0);
            RawMessage message;
            if (!readRaw(fd, message)) return;
            CdrInput in = message.input();
            rk::orb::RequestHeader header;
            rk::orb::readRequestHeader(in, header);
            seen.add(header);
            sendRaw(fd, makeReply(header.requestId, rk::orb::NO_EXCEPTION, [](CdrOutput& out) { out.writeLong(1); }));
            if (c.sendClose) sendRaw(fd, makeSimple(rk::orb::MsgType::CloseConnection));
            ::shutdown(fd, SHUT_RDWR);
            closed = true;
        });
        OrbTest::Echo* echo = bind(peer);
        EXPECT_EQ(echo->EchoLong(1), 1);
        ASSERT_TRUE(eventually([&] { return closed.load(); }));
        ASSERT_TRUE(clientSocketSawTheClose(peer));
        if (c.retried) {
            EXPECT_EQ(echo->EchoLong(2), 2);
        } else {
            try {
                echo->EchoLong(2);
                ADD_FAILURE() << "nothing thrown";
            } catch (const CORBA::COMM_FAILURE& failure) {
                EXPECT_NE(failure.minor(), CORBA::MINOR_CLOSED_BEFORE_WRITE);
                EXPECT_EQ(failure.completed(), CORBA::COMPLETED_MAYBE);
            }
            EXPECT_EQ(echo->EchoLong(3), 3) << "the next call opens a new connection";
        }
        EXPECT_EQ(peer.accepted(), 2);
        EXPECT_EQ(seen.requests.size(), 2u) << "no request reached the peer twice";
    }
}

TEST_F(ClientTest, CloseConnectionInsteadOfTwoRepliesEndsWithMinor10601AfterTwoAttempts) {
    std::atomic<int> requests{0};
    FakePeer peer([&](int fd, int) {
        RawMessage message;
        if (!readRaw(fd, message)) return;
        ++requests;
        sendRaw(fd, makeSimple(rk::orb::MsgType::CloseConnection));
    });
    try {
        bind(peer)->EchoLong(1);
        FAIL() << "nothing thrown";
    } catch (const CORBA::COMM_FAILURE& failure) {
        EXPECT_EQ(failure.minor(), CORBA::MINOR_CLOSED_BEFORE_WRITE);
        EXPECT_EQ(failure.completed(), CORBA::COMPLETED_NO);
    }
    EXPECT_EQ(requests.load(), 2);
}

TEST_F(ClientTest, FailuresOfThePeerBecomeSystemExceptions) {
    struct Case {
        const char* name;
        std::function<void(int fd, uint32_t id)> answer;
        std::string expectedId;
        CORBA::ULong expectedMinor;
    };
    const auto comm = "CORBA::StExcep::COMM_FAILURE";
    const auto marshal = "CORBA::StExcep::MARSHAL";
    const std::vector<Case> cases = {
        {"peer dies mid-reply",
         [](int fd, uint32_t id) {
             auto reply = makeReply(id, rk::orb::NO_EXCEPTION, [](CdrOutput& out) { out.writeLong(5); });
             reply.resize(reply.size() - 2);
             sendRaw(fd, reply);
         },
         comm, CORBA::MINOR_CONNECTION_LOST},
        {"peer closes without reply", [](int, uint32_t) {}, comm, CORBA::MINOR_CONNECTION_LOST},
        {"bad magic",
         [](int fd, uint32_t) {
             sendRaw(fd, std::vector<uint8_t>{'G', 'I', 'O', 'X', 1, 0, 1, 1, 0, 0, 0, 0});
         },
         comm, CORBA::MINOR_BAD_MESSAGE},
        {"GIOP 1.2 reply",
         [](int fd, uint32_t) {
             sendRaw(fd, std::vector<uint8_t>{'G', 'I', 'O', 'P', 1, 2, 1, 1, 0, 0, 0, 0});
         },
         comm, CORBA::MINOR_BAD_MESSAGE},
        {"reply header cut short",
         [](int fd, uint32_t) {
             sendRaw(fd, std::vector<uint8_t>{'G', 'I', 'O', 'P', 1, 0, 1, 1, 4, 0, 0, 0, 0, 0, 0, 0});
         },
         comm, CORBA::MINOR_BAD_MESSAGE},
        {"oversized reply",
         [](int fd, uint32_t) {
             sendRaw(fd, std::vector<uint8_t>{'G', 'I', 'O', 'P', 1, 0, 1, 1, 0xFF, 0xFF, 0xFF, 0x7F});
         },
         comm, CORBA::MINOR_MESSAGE_TOO_LARGE},
        {"result missing", [](int fd, uint32_t id) { sendRaw(fd, makeReply(id, rk::orb::NO_EXCEPTION, nullptr)); },
         marshal, CORBA::MINOR_TRUNCATED},
        {"system exception body missing",
         [](int fd, uint32_t id) { sendRaw(fd, makeReply(id, rk::orb::SYSTEM_EXCEPTION, nullptr)); }, marshal,
         CORBA::MINOR_TRUNCATED},
        {"unknown reply status", [](int fd, uint32_t id) { sendRaw(fd, makeReply(id, 9, nullptr)); }, marshal,
         CORBA::MINOR_BAD_MESSAGE},
        {"message error", [](int fd, uint32_t) { sendRaw(fd, makeSimple(rk::orb::MsgType::MessageError)); }, comm,
         CORBA::MINOR_MESSAGE_ERROR},
        {"big-endian reply",
         [](int fd, uint32_t id) {
             sendRaw(fd, makeReply(
                             id, rk::orb::NO_EXCEPTION, [](CdrOutput& out) { out.writeLong(0x01020304); }, false));
         },
         "", 0},
    };
    for (const Case& c : cases) {
        FakePeer peer([&](int fd, int) {
            RawMessage message;
            if (!readRaw(fd, message)) return;
            CdrInput in = message.input();
            rk::orb::RequestHeader header;
            rk::orb::readRequestHeader(in, header);
            c.answer(fd, header.requestId);
        });
        CORBA::Environment env;
        const CORBA::Long result = bind(peer)->EchoLong(0x01020304, env);
        if (c.expectedId.empty()) {
            EXPECT_FALSE(env) << c.name;
            EXPECT_EQ(result, 0x01020304) << c.name;
            continue;
        }
        ASSERT_TRUE(env) << c.name;
        EXPECT_EQ(env.exception_id(), c.expectedId) << c.name;
        EXPECT_EQ(CORBA::SystemException::_narrow(env.exception())->minor(), c.expectedMinor) << c.name;
    }
}

TEST_F(ClientTest, RefusedConnectionIsACommFailure) {
    OrbTest::Echo* echo = OrbTest::Echo::_bind(":EchoKey", ("127.0.0.1:" + std::to_string(unusedPort())).c_str());
    itsBound.push_back(echo);
    try {
        echo->EchoLong(1);
        FAIL() << "nothing thrown";
    } catch (const CORBA::COMM_FAILURE& failure) {
        EXPECT_EQ(failure.minor(), CORBA::MINOR_CONNECT_FAILED);
    }
}

TEST_F(ClientTest, BindParsesHostAndPortAndRefusesBadPorts) {
    for (const char* host : {"127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:12x"}) {
        CORBA::Environment env;
        EXPECT_EQ(OrbTest::Echo::_bind(":EchoKey", host, env), nullptr) << host;
        EXPECT_NE(CORBA::BAD_PARAM::_narrow(env.exception()), nullptr) << host;
    }
    OrbTest::Echo* echo = OrbTest::Echo::_bind("marker:Srv", "example.invalid");
    itsBound.push_back(echo);
    const CORBA::ObjectReferenceImpl* reference = echo->_pptr()->reference();
    EXPECT_EQ(reference->objectKey, "Srv");
    EXPECT_EQ(reference->port, 1570);
    EXPECT_EQ(reference->typeId, "IDL:OrbTest/Echo:1.0");
    EXPECT_EQ(OrbTest::Echo::_bind(nullptr, nullptr), nullptr);
}

TEST_F(ClientTest, SameRemoteReferenceGivesTheSameProxy) {
    Seen seen;
    FakePeer peer([&](int fd, int) { serveEcho(fd, seen, peer.port()); });
    OrbTest::Echo* echo = bind(peer);
    OrbTest::Echo* first = echo->Self();
    OrbTest::Echo* second = echo->Self();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, echo);
    EXPECT_EQ(first->_refCount(), 2u);
    OrbTest::Echo* again = OrbTest::Echo::_bind(":EchoKey", peer.host().c_str());
    EXPECT_EQ(again, echo);
    CORBA::release(again);
    CORBA::release(first);
    CORBA::release(second);
    OrbTest::Echo* fresh = echo->Self();  // the old proxy is gone: a new one
    EXPECT_EQ(fresh->_refCount(), 1u);
    CORBA::release(fresh);
}

TEST_F(ClientTest, CastDownFindsTheInterfaceOrLeavesBadParam10023) {
    Seen seen;
    FakePeer peer([&](int fd, int) { serveEcho(fd, seen, 0); });
    OrbTest::Echo* echo = bind(peer);
    CORBA::Environment env;
    EXPECT_EQ(CORBA::Object::_castDown(echo, "OrbTest_Echo", env), static_cast<void*>(echo));
    EXPECT_FALSE(env);
    EXPECT_EQ(CORBA::Object::_castDown(echo, "OrbTest_Callback", env), nullptr);
    ASSERT_NE(CORBA::BAD_PARAM::_narrow(env.exception()), nullptr);
    EXPECT_EQ(CORBA::BAD_PARAM::_narrow(env.exception())->minor(), CORBA::MINOR_NARROW_FAILED);
}

TEST_F(ClientTest, ConcurrentCallersShareTheConnectionAndGetTheirOwnReplies) {
    Seen seen;
    FakePeer peer([&](int fd, int) { serveEcho(fd, seen, 0); });
    OrbTest::Echo* echo = bind(peer);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                const CORBA::Long value = t * 1000 + i;
                if (echo->EchoLong(value) != value) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(peer.accepted(), 1);
}

TEST_F(ClientTest, ServantReferenceCarriesTheListenerOnTheLocalAddressThatReachedThePeer) {
    Seen seen;
    FakePeer peer([&](int fd, int) { serveEcho(fd, seen, 0); });
    OrbTest::CallbackLog log;
    auto* tie = new OrbTest::Callback_CallbackServant(new OrbTest::CallbackServant(log), "", nullptr, 1);
    auto* other = new OrbTest::Callback_CallbackServant(new OrbTest::CallbackServant(log), "", nullptr, 1);
    OrbTest::Echo* echo = bind(peer);
    echo->Register(tie);
    echo->Register(other);
    echo->Register(nullptr);
    ASSERT_EQ(seen.registered.size(), 3u);
    const CORBA::ObjectReferenceImpl& reference = seen.registered[0];
    EXPECT_EQ(reference.typeId, "IDL:OrbTest/Callback:1.0");
    EXPECT_EQ(reference.host, "127.0.0.1");
    EXPECT_NE(reference.port, 0);
    EXPECT_EQ(reference.objectKey, tie->_pptr()->objectKey());
    EXPECT_NE(seen.registered[1].objectKey, reference.objectKey);
    EXPECT_TRUE(seen.registered[2].isNil());
    CORBA::release(tie);
    EXPECT_TRUE(log.deleted);
    CORBA::release(other);
}

TEST_F(ClientTest, OversizedRequestIsAMarshalFailureAndNothingIsSent) {
    Seen seen;
    FakePeer peer([&](int fd, int) { serveEcho(fd, seen, 0); });
    OrbTest::Echo* echo = bind(peer);
    CORBA::Orbix.maxMessageSize(1024);
    try {
        echo->EchoLongs(std::vector<CORBA::Long>(1000, 1));
        FAIL() << "nothing thrown";
    } catch (const CORBA::MARSHAL& failure) {
        EXPECT_EQ(failure.minor(), CORBA::MINOR_MESSAGE_TOO_LARGE);
    }
    EXPECT_EQ(echo->EchoLongs(std::vector<CORBA::Long>(10, 3)), std::vector<CORBA::Long>(10, 3));
    CORBA::Orbix.maxMessageSize(64u * 1024 * 1024);
    EXPECT_EQ(seen.requests.size(), 1u);
}

// Sets the ORB's time-outs for one test and puts the previous ones back.
class TimeoutsForTest {
public:
    TimeoutsForTest(CORBA::ULong prmCallMs, CORBA::ULong prmConnectMs) {
        CORBA::Orbix.callTimeout(prmCallMs);
        CORBA::Orbix.connectTimeout(prmConnectMs);
    }
    ~TimeoutsForTest() {
        CORBA::Orbix.callTimeout(itsCall);
        CORBA::Orbix.connectTimeout(itsConnect);
    }

private:
    CORBA::ULong itsCall = CORBA::Orbix.callTimeout();
    CORBA::ULong itsConnect = CORBA::Orbix.connectTimeout();
};

TEST_F(ClientTest, ReplyThatNeverComesEndsAtTheCallTimeout) {
    FakePeer peer([&](int fd, int) {
        RawMessage message;
        while (readRaw(fd, message)) {
        }
    });
    TimeoutsForTest timeouts(200, 10000);
    CORBA::Environment env;
    bind(peer)->EchoLong(1, env);
    ASSERT_NE(CORBA::COMM_FAILURE::_narrow(env.exception()), nullptr);
    EXPECT_EQ(CORBA::COMM_FAILURE::_narrow(env.exception())->minor(), CORBA::MINOR_TIMEOUT);
}

TEST_F(ClientTest, TimeOutsDefaultToTheBuildSettings) {
    EXPECT_EQ(CORBA::Orbix.connectTimeout(), CORBA::ULong{RK_CONNECT_TIMEOUT_MS});
    EXPECT_EQ(CORBA::Orbix.callTimeout(), CORBA::ULong{RK_CALL_TIMEOUT_MS});
    EXPECT_NE(CORBA::Orbix.connectTimeout(), 0u);
    EXPECT_NE(CORBA::Orbix.callTimeout(), 0u);
}

// The text of a time-out variable of the environment: milliseconds as decimal digits, within a
// day; anything else keeps the default.
TEST(TimeoutSetting, OnlyPlainMillisecondsWithinADayAreTaken) {
    struct Case {
        const char* text;
        bool zeroAllowed;
        std::optional<uint32_t> taken;
    };
    const Case cases[] = {
        {"30000", true, 30000},
        {"007", false, 7},
        {"86400000", false, 86400000},
        {"0", true, 0},
        {"0", false, std::nullopt},
        {nullptr, true, std::nullopt},
        {"", true, std::nullopt},
        {"-5", true, std::nullopt},
        {"+5", true, std::nullopt},
        {" 5", true, std::nullopt},
        {"5 ", true, std::nullopt},
        {"30s", true, std::nullopt},
        {"1e3", true, std::nullopt},
        {"0x10", true, std::nullopt},
        {"86400001", true, std::nullopt},
        {"4294967296", true, std::nullopt},
        {"99999999999999999999999", true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rk::orb::parseTimeoutSetting(c.text, c.zeroAllowed), c.taken)
            << (c.text ? c.text : "(null)") << " zero allowed " << c.zeroAllowed;
}

// However the reply is held back, the call ends at its time-out as a failure whose request may
// have run, and only its connection is closed: the next call connects again.
TEST_F(ClientTest, ReplyHeldBackInAnyWayEndsAtTheCallTimeout) {
    struct Case {
        const char* name;
        std::function<void(int fd, uint32_t id)> answer;
    };
    const std::vector<Case> cases = {
        {"half a reply, then silence",
         [](int fd, uint32_t id) {
             auto reply = makeReply(id, rk::orb::NO_EXCEPTION, [](CdrOutput& out) { out.writeLong(5); });
             reply.resize(reply.size() / 2);
             sendRaw(fd, reply);
         }},
        {"one byte at a time, each well within the time-out",
         [](int fd, uint32_t id) {
             auto reply = makeReply(id, rk::orb::NO_EXCEPTION,
                                    [](CdrOutput& out) { out.writeString(std::string(400, 'x')); });
             for (uint8_t byte : reply) {
                 if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return;
                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
             }
         }},
    };
    for (const Case& c : cases) {
        FakePeer peer([&](int fd, int connection) {
            rk::orb::RequestHeader header;
            while (readRequest(fd, header)) {
                if (connection == 0) {
                    c.answer(fd, header.requestId);
                    RawMessage rest;
                    readRaw(fd, rest);  // until the client closes
                    return;
                }
                sendRaw(fd, makeReply(header.requestId, rk::orb::NO_EXCEPTION,
                                      [](CdrOutput& out) { out.writeString("again"); }));
            }
        });
        OrbTest::Echo* echo = bind(peer);
        {
            TimeoutsForTest timeouts(300, 10000);
            CORBA::Environment env;
            CORBA::String_mgr text(echo->EchoString("x", env));
            const auto* failure = CORBA::COMM_FAILURE::_narrow(env.exception());
            ASSERT_NE(failure, nullptr) << c.name;
            EXPECT_EQ(failure->minor(), CORBA::MINOR_TIMEOUT) << c.name;
            EXPECT_EQ(failure->completed(), CORBA::COMPLETED_MAYBE) << c.name;
        }
        CORBA::String_mgr again(echo->EchoString("x"));
        EXPECT_STREQ(again.in(), "again") << c.name;
        EXPECT_EQ(peer.accepted(), 2) << c.name;
    }
}

// Calls one after another on one connection with changing time-outs: each call has its own.
// A reply slower than an earlier call's time-out still arrives; a call whose time-out is far
// shorter than an earlier one's ends at its own. The first call's time-out is not what is
// tested: it is long enough for a busy machine, and the second reply comes later still.
TEST_F(ClientTest, EachCallOnAConnectionKeepsItsOwnTimeout) {
    const CORBA::ULong firstCallMs = 2000;
    std::atomic<int> requests{0};
    FakePeer peer([&](int fd, int) {
        rk::orb::RequestHeader header;
        while (readRequest(fd, header)) {
            const int index = requests++;
            if (index == 1) std::this_thread::sleep_for(std::chrono::milliseconds(firstCallMs + 500));
            if (index == 2) continue;  // never answered
            sendRaw(fd, makeReply(header.requestId, rk::orb::NO_EXCEPTION,
                                  [](CdrOutput& out) { out.writeString("answer"); }));
        }
    });
    OrbTest::Echo* echo = bind(peer);
    {
        TimeoutsForTest timeouts(firstCallMs, 10000);
        CORBA::String_mgr text(echo->EchoString("x"));
        EXPECT_STREQ(text.in(), "answer");
    }
    {
        TimeoutsForTest timeouts(600000, 10000);
        CORBA::String_mgr text(echo->EchoString("x"));
        EXPECT_STREQ(text.in(), "answer");
    }
    TimeoutsForTest timeouts(200, 10000);
    const auto start = std::chrono::steady_clock::now();
    CORBA::Environment env;
    CORBA::String_mgr text(echo->EchoString("x", env));
    const auto* failure = CORBA::COMM_FAILURE::_narrow(env.exception());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->minor(), CORBA::MINOR_TIMEOUT);
    // Not held for the earlier call's ten minutes (a hang check, no measure of speed).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(peer.accepted(), 1);
}

// A peer that takes no bytes holds a request no longer than the call time-out either.
TEST_F(ClientTest, RequestThePeerDoesNotReadEndsAtTheCallTimeout) {
    std::atomic<bool> release{false};
    FakePeer peer([&](int, int) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    OrbTest::Echo* echo = bind(peer);
    TimeoutsForTest timeouts(300, 10000);
    CORBA::Environment env;
    echo->EchoLongs(std::vector<CORBA::Long>(8 * 1024 * 1024, 1), env);
    release = true;
    const auto* failure = CORBA::COMM_FAILURE::_narrow(env.exception());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->minor(), CORBA::MINOR_TIMEOUT);
    EXPECT_EQ(failure->completed(), CORBA::COMPLETED_MAYBE);
}

// A client is sent replies only: a LocateReply (or any other message) in place of the reply fails
// the call, and the peer is told with MessageError, instead of the call waiting for ever.
TEST_F(ClientTest, MessageOtherThanAReplyFailsTheCall) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>(uint32_t id)> message;
    };
    const std::vector<Case> cases = {
        {"LocateReply",
         [](uint32_t id) {
             CdrOutput out;
             rk::orb::beginMessage(out, rk::orb::MsgType::LocateReply);
             out.writeULong(id);
             out.writeULong(rk::orb::OBJECT_HERE);
             rk::orb::finishMessage(out);
             return out.buffer();
         }},
        {"Request", [](uint32_t id) { return makeRequest(id, true, "Key", "EchoLong", nullptr); }},
        {"CancelRequest",
         [](uint32_t id) {
             CdrOutput out;
             rk::orb::beginMessage(out, rk::orb::MsgType::CancelRequest);
             out.writeULong(id);
             rk::orb::finishMessage(out);
             return out.buffer();
         }},
    };
    for (const Case& c : cases) {
        std::atomic<int> answerType{-1};
        FakePeer peer([&](int fd, int) {
            rk::orb::RequestHeader header;
            if (!readRequest(fd, header)) return;
            sendRaw(fd, c.message(header.requestId));
            RawMessage answer;
            if (readRaw(fd, answer)) answerType = static_cast<int>(answer.header.type);
        });
        TimeoutsForTest timeouts(20000, 10000);
        CORBA::Environment env;
        bind(peer)->EchoLong(1, env);
        const auto* failure = CORBA::COMM_FAILURE::_narrow(env.exception());
        ASSERT_NE(failure, nullptr) << c.name;
        EXPECT_EQ(failure->minor(), CORBA::MINOR_BAD_MESSAGE) << c.name;
        EXPECT_EQ(failure->completed(), CORBA::COMPLETED_MAYBE) << c.name;
        ASSERT_TRUE(eventually([&] { return answerType.load() != -1; })) << c.name;
        EXPECT_EQ(answerType.load(), static_cast<int>(rk::orb::MsgType::MessageError)) << c.name;
    }
}

TEST_F(ClientTest, ConnectToAPeerThatNeverAnswersEndsAtTheConnectTimeout) {
    SilentPeer silent;
    ASSERT_TRUE(silent.full());
    OrbTest::Echo* echo = OrbTest::Echo::_bind(":EchoKey", silent.host().c_str());
    itsBound.push_back(echo);
    TimeoutsForTest timeouts(600000, 300);
    CORBA::Environment env;
    echo->EchoLong(1, env);
    const auto* failure = CORBA::COMM_FAILURE::_narrow(env.exception());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->minor(), CORBA::MINOR_TIMEOUT);
    EXPECT_EQ(failure->completed(), CORBA::COMPLETED_NO);
}

// Keep-alive probes find a peer that vanished without a word before the call time-out would.
TEST_F(ClientTest, ClientConnectionsUseKeepAlive) {
    Seen seen;
    FakePeer peer([&](int fd, int) { serveEcho(fd, seen, 0); });
    EXPECT_EQ(bind(peer)->EchoLong(3), 3);
    CORBA::ULong minor = 0;
    auto connection = rk::orb::Runtime::instance().connection("127.0.0.1", peer.port(), minor);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(peer.accepted(), 1);  // the connection of the call
    int on = 0, idle = 0, interval = 0, probes = 0;
    socklen_t size = sizeof on;
    ASSERT_EQ(::getsockopt(connection->socket(), SOL_SOCKET, SO_KEEPALIVE, &on, &size), 0);
    ::getsockopt(connection->socket(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, &size);
    ::getsockopt(connection->socket(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, &size);
    ::getsockopt(connection->socket(), IPPROTO_TCP, TCP_KEEPCNT, &probes, &size);
    EXPECT_EQ(on, 1);
    EXPECT_GT(idle, 0);
    EXPECT_LT(static_cast<CORBA::ULong>(idle + interval * probes) * 1000, CORBA::Orbix.callTimeout());
}

// A peer that holds every reply back until it is let go (answer), answering EchoLong with 7.
struct HeldBackPeer {
    std::atomic<int> requests{0};
    std::atomic<bool> answer{false};
    std::atomic<bool> ended{false};
    FakePeer peer{[this](int fd, int) {
        rk::orb::RequestHeader header;
        while (readRequest(fd, header)) {
            ++requests;
            while (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sendRaw(fd, makeReply(header.requestId, rk::orb::NO_EXCEPTION, [](CdrOutput& out) { out.writeLong(7); }));
        }
        ended = true;
    }};
};

// EchoLong on a thread of its own.
class CallOnAThread {
public:
    explicit CallOnAThread(OrbTest::Echo* prmEcho)
        : itsThread([this, prmEcho] {
              CORBA::Environment env;
              result = prmEcho->EchoLong(7, env);
              failed = static_cast<bool>(env);
          }) {}
    ~CallOnAThread() { join(); }
    void join() {
        if (itsThread.joinable()) itsThread.join();
    }
    CORBA::Long result = 0;
    bool failed = true;

private:
    std::thread itsThread;
};

// Two servers on one host:port share one connection, and two holders of one server's reference
// share one proxy. Closing the channel for one of them while the other is in a call leaves that
// call alone (its request is neither cut off nor sent twice); the connection closes once no
// proxy uses it.
TEST_F(ClientTest, ChannelClosesOnlyWhenNoProxyOrHolderUsesIt) {
    struct Case {
        const char* firstServer;
        const char* secondServer;
    };
    for (const Case& c : {Case{":FirstServer", ":SecondServer"}, Case{":SharedServer", ":SharedServer"}}) {
        HeldBackPeer held;
        OrbTest::Echo* first = OrbTest::Echo::_bind(c.firstServer, held.peer.host().c_str());
        OrbTest::Echo* second = OrbTest::Echo::_bind(c.secondServer, held.peer.host().c_str());
        EXPECT_EQ(first == second, std::string(c.firstServer) == c.secondServer);
        CallOnAThread caller(first);
        ASSERT_TRUE(eventually([&] { return held.requests.load() == 1; })) << c.secondServer;
        second->_closeChannel();
        CORBA::release(second);
        held.answer = true;
        caller.join();
        EXPECT_FALSE(caller.failed) << c.secondServer;
        EXPECT_EQ(caller.result, 7) << c.secondServer;
        EXPECT_EQ(held.requests.load(), 1) << c.secondServer;
        EXPECT_EQ(held.peer.accepted(), 1) << c.secondServer;
        EXPECT_FALSE(held.ended.load()) << c.secondServer;
        // The close asked for is done when the last proxy goes.
        CORBA::release(first);
        EXPECT_TRUE(eventually([&] { return held.ended.load(); })) << c.secondServer;
        EXPECT_EQ(held.peer.accepted(), 1) << c.secondServer;
    }
}

// A connection that the run time is asked to close while a call is under way on it ends after
// that call, which gets its reply; the next call goes on a new connection.
TEST_F(ClientTest, ConnectionAskedToCloseEndsAfterTheCallUnderWay) {
    HeldBackPeer held;
    OrbTest::Echo* echo = bind(held.peer);
    {
        CallOnAThread caller(echo);
        ASSERT_TRUE(eventually([&] { return held.requests.load() == 1; }));
        rk::orb::Runtime::instance().closeChannel("127.0.0.1", held.peer.port(), false);
        held.answer = true;
        caller.join();
        EXPECT_FALSE(caller.failed);
        EXPECT_EQ(caller.result, 7);
    }
    EXPECT_TRUE(eventually([&] { return held.ended.load(); }));
    EXPECT_EQ(echo->EchoLong(8), 7);
    EXPECT_EQ(held.peer.accepted(), 2);
}

// A request already written is never reported as unsent when this process closes its
// connections: it may have run, so it is not sent again.
TEST_F(ClientTest, CallInFlightWhenTheRunTimeClosesItsConnectionsIsNotSentAgain) {
    std::atomic<int> requests{0};
    FakePeer peer([&](int fd, int connection) {
        rk::orb::RequestHeader header;
        while (readRequest(fd, header)) {
            ++requests;
            if (connection == 0) continue;  // the first one is never answered
            sendRaw(fd, makeReply(header.requestId, rk::orb::NO_EXCEPTION, [](CdrOutput& out) { out.writeLong(1); }));
        }
    });
    OrbTest::Echo* echo = bind(peer);
    TimeoutsForTest timeouts(20000, 10000);
    CORBA::Environment env;
    std::thread caller([&] { echo->EchoLong(1, env); });
    ASSERT_TRUE(eventually([&] { return requests.load() == 1; }));
    rk::orb::Runtime::instance().shutdown();
    caller.join();
    const auto* failure = CORBA::COMM_FAILURE::_narrow(env.exception());
    ASSERT_NE(failure, nullptr);
    EXPECT_NE(failure->minor(), CORBA::MINOR_CLOSED_BEFORE_WRITE);
    EXPECT_EQ(failure->completed(), CORBA::COMPLETED_MAYBE);
    EXPECT_EQ(requests.load(), 1);
}

// In GIOP 1.0 only the server sends CloseConnection: the client closes with shutdown alone.
TEST_F(ClientTest, ClosingTheChannelSendsNoCloseConnection) {
    std::atomic<int> afterReply{-2};
    FakePeer peer([&](int fd, int) {
        rk::orb::RequestHeader header;
        if (!readRequest(fd, header)) return;
        sendRaw(fd, makeReply(header.requestId, rk::orb::NO_EXCEPTION, [](CdrOutput& out) { out.writeLong(2); }));
        RawMessage next;
        afterReply = readRaw(fd, next) ? static_cast<int>(next.header.type) : -1;
    });
    OrbTest::Echo* echo = bind(peer);
    EXPECT_EQ(echo->EchoLong(2), 2);
    echo->_closeChannel();
    ASSERT_TRUE(eventually([&] { return afterReply.load() != -2; }));
    EXPECT_EQ(afterReply.load(), -1) << "message type " << afterReply.load();
}

// A wait for a job follows the connection that took the job's request: it is lost once that
// connection has ended, whoever noticed it, also when a new connection to the same port is open
// by then. An end that says nothing about the server hands over to the next connection: a
// connection closed because a call on it timed out, or one the server closed in order
// (CloseConnection, as servers close idle connections), after which the channel connects again
// and is lost only when that fails.
TEST_F(ClientTest, AChannelFollowsTheConnectionThatCarriedTheRequest) {
    enum class Case {
        kServerClosedIdle,
        kAnotherCallNoticedFirst,
        kTimedOutThenLost,
        kClosedInOrder,
        kClosedInOrderThenGone
    };
    for (Case c : {Case::kServerClosedIdle, Case::kAnotherCallNoticedFirst, Case::kTimedOutThenLost,
                   Case::kClosedInOrder, Case::kClosedInOrderThenGone}) {
        SCOPED_TRACE(static_cast<int>(c));
        const bool inOrder = c == Case::kClosedInOrder || c == Case::kClosedInOrderThenGone;
        std::atomic<bool> release{false};
        std::atomic<bool> releaseNext{false};
        FakePeer peer([&](int fd, int connection) {
            rk::orb::RequestHeader header;
            const bool holdSecond = c == Case::kTimedOutThenLost && connection == 0;
            if (inOrder && connection == 1) {
                // The connection that the channel opened itself goes away without a word.
                while (!releaseNext) std::this_thread::yield();
                return;
            }
            for (int request = 0; readRequest(fd, header); ++request) {
                if (holdSecond && request == 1) continue;  // never answered: that call times out
                sendRaw(fd,
                        makeReply(header.requestId, rk::orb::NO_EXCEPTION, [](CdrOutput& out) { out.writeLong(1); }));
                // The connection that answered the followed request, or the one after it, goes away.
                const bool followed = connection == (c == Case::kTimedOutThenLost ? 1 : 0);
                if (!followed) continue;
                while (!release) std::this_thread::yield();
                if (inOrder) sendRaw(fd, makeSimple(rk::orb::MsgType::CloseConnection));
                return;
            }
        });
        OrbTest::Echo* echo = bind(peer);
        EXPECT_FALSE(CORBA::Channel().lost());
        EXPECT_EQ(echo->EchoLong(1), 1);
        const CORBA::Channel channel = CORBA::Channel::ofLastSentRequest();
        EXPECT_FALSE(channel.lost());
        if (c == Case::kTimedOutThenLost) {
            {
                TimeoutsForTest timeouts(200, 10000);
                CORBA::Environment env;
                echo->EchoLong(2, env);
                EXPECT_NE(CORBA::COMM_FAILURE::_narrow(env.exception()), nullptr);
            }
            EXPECT_FALSE(channel.lost()) << "a time-out of another call says nothing of the server";
            EXPECT_EQ(echo->EchoLong(3), 1);  // on a new connection, which the channel follows
            EXPECT_FALSE(channel.lost());
        }
        if (c == Case::kClosedInOrderThenGone) peer.stopAccepting();
        release = true;
        if (c == Case::kAnotherCallNoticedFirst) {
            // Another call finds the connection closed and goes on a new one to the same port.
            ASSERT_TRUE(eventually([&] {
                CORBA::Environment env;
                return echo->EchoLong(4, env) == 1 && !env.exception();
            }));
            EXPECT_GE(peer.accepted(), 2);
        }
        if (c == Case::kClosedInOrder) {
            // Once the channel has seen the CloseConnection, it has connected again, and is not lost.
            ASSERT_TRUE(eventually([&] {
                EXPECT_FALSE(channel.lost());
                return peer.accepted() == 2;
            }));
            EXPECT_FALSE(channel.lost());
            EXPECT_EQ(peer.accepted(), 2) << "one new connection, while it stays open";
            releaseNext = true;
        }
        EXPECT_TRUE(eventually([&] { return channel.lost(); }));
        if (c == Case::kClosedInOrderThenGone) {
            EXPECT_EQ(peer.accepted(), 1);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- large replies

namespace {

// Distinct values per position and size, so that a byte out of place shows.
std::vector<CORBA::Long> patternOf(size_t prmCount) {
    std::vector<CORBA::Long> values(prmCount);
    for (size_t i = 0; i < prmCount; ++i) values[i] = static_cast<CORBA::Long>((i + 1) * 2654435761u ^ prmCount);
    return values;
}

// Cut points every prmStep bytes below prmEnd.
std::vector<size_t> every(size_t prmStep, size_t prmEnd) {
    std::vector<size_t> cuts;
    for (size_t at = prmStep; at < prmEnd; at += prmStep) cuts.push_back(at);
    return cuts;
}

// Sends prmBytes in the pieces between the cut points, a moment apart, so that the receiver
// most likely reads each piece on its own. False when the connection ended.
bool sendInPieces(int prmFd, const std::vector<uint8_t>& prmBytes, const std::vector<size_t>& prmCuts,
                  size_t prmUpTo = SIZE_MAX) {
    size_t from = 0;
    std::vector<size_t> ends = prmCuts;
    ends.push_back(std::min(prmUpTo, prmBytes.size()));
    for (size_t end : ends) {
        end = std::min(end, ends.back());
        if (end <= from) continue;
        if (from != 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        for (size_t at = from; at < end;) {
            const ssize_t n = ::send(prmFd, prmBytes.data() + at, end - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        from = end;
    }
    return true;
}

std::vector<CORBA::Long> longsOfRequest(CdrInput& prmIn) {
    uint32_t length = 0;
    std::vector<CORBA::Long> values;
    if (prmIn.readULong(length) && prmIn.checkCount(length, 4)) {
        values.resize(length);
        prmIn.readLongArray(values.data(), length);
    }
    return values;
}

// The reply of EchoLongs: the sequence, then prmTrailing bytes that no decoder asks for.
std::vector<uint8_t> longsReply(uint32_t prmRequestId, const std::vector<CORBA::Long>& prmValues, bool prmLittle,
                                size_t prmTrailing = 0) {
    return makeReply(
        prmRequestId, rk::orb::NO_EXCEPTION,
        [&](CdrOutput& out) {
            out.writeULong(static_cast<uint32_t>(prmValues.size()));
            out.writeLongArray(prmValues.data(), prmValues.size());
            for (size_t i = 0; i < prmTrailing; ++i) out.writeOctet(static_cast<uint8_t>(i));
        },
        prmLittle);
}

// Answers EchoLong at once and EchoLongs through prmAnswer, until the connection ends or prmAnswer
// answers false.
void serveLongs(int prmFd, const std::function<bool(int, uint32_t, const std::vector<CORBA::Long>&)>& prmAnswer) {
    RawMessage message;
    while (readRaw(prmFd, message)) {
        CdrInput in = message.input();
        rk::orb::RequestHeader header;
        if (!rk::orb::readRequestHeader(in, header)) return;
        if (header.operation == "EchoLongs") {
            if (!prmAnswer(prmFd, header.requestId, longsOfRequest(in))) return;
            continue;
        }
        int32_t value = 0;
        in.readLong(value);
        sendRaw(prmFd,
                makeReply(header.requestId, rk::orb::NO_EXCEPTION, [&](CdrOutput& out) { out.writeLong(value); }));
    }
}

}  // namespace

// However the peer cuts a large reply, the caller gets exactly the values, in either byte order,
// and the connection serves the next call.
TEST_F(ClientTest, LongSequenceReplyIsWholeWhereverThePeerCutsIt) {
    struct Case {
        const char* name;
        size_t count;
        std::vector<size_t> cuts;
        bool little = true;
        size_t trailing = 0;
    };
    const std::vector<Case> cases = {
        {"empty", 0, {}},
        {"one long, byte by byte", 1, every(1, 40)},
        {"message header apart", 300000, {12}},
        {"cuts inside the reply header and inside longs", 300001, {5, 13, 17, 70001, 70003, 512 * 1024 + 1}},
        {"just under the read buffer", 16380, {60000}},
        {"many small pieces", 70001, every(4099, 280100)},
        {"big-endian", 100003, {12, 40000, 40001}, false},
        {"bytes after the sequence that no one reads", 200000, {30000, 800001}, true, 37},
        {"a whole megabyte and a bit", 262147, {64 * 1024 - 3}},
    };
    for (const Case& c : cases) {
        FakePeer peer([&](int fd, int) {
            serveLongs(fd, [&](int prmFd, uint32_t prmId, const std::vector<CORBA::Long>& prmValues) {
                return sendInPieces(prmFd, longsReply(prmId, prmValues, c.little, c.trailing), c.cuts);
            });
        });
        OrbTest::Echo* echo = bind(peer);
        const std::vector<CORBA::Long> values = patternOf(c.count);
        CORBA::Environment env;
        const std::vector<CORBA::Long> echoed = echo->EchoLongs(values, env);
        ASSERT_FALSE(env) << c.name << ": " << env.exception_id();
        EXPECT_TRUE(echoed == values) << c.name << ": " << echoed.size() << " values";
        EXPECT_EQ(echo->EchoLong(77), 77) << c.name;
        EXPECT_EQ(peer.accepted(), 1) << c.name;
    }
}

// Strings that reach past the reply's first bytes are read whole, alone or in a sequence.
TEST_F(ClientTest, StringsPastTheFirstBytesOfAReplyAreReadWhole) {
    const std::string longText(300 * 1024 + 5, 'q');
    FakePeer peer([&](int fd, int) {
        RawMessage message;
        while (readRaw(fd, message)) {
            CdrInput in = message.input();
            rk::orb::RequestHeader header;
            if (!rk::orb::readRequestHeader(in, header)) return;
            std::vector<uint8_t> reply;
            if (header.operation == "Mixed") {
                reply = makeReply(header.requestId, rk::orb::NO_EXCEPTION, [&](CdrOutput& out) {
                    out.writeLong(11);
                    out.writeLong(22);
                    out.writeString(longText);
                });
            } else {
                uint32_t count = 0;
                in.readULong(count);
                std::vector<std::string> texts(count);
                for (std::string& text : texts) in.readString(text);
                reply = makeReply(header.requestId, rk::orb::NO_EXCEPTION, [&](CdrOutput& out) {
                    out.writeULong(count);
                    for (const std::string& text : texts) out.writeString(text);
                });
            }
            sendInPieces(fd, reply, {12, 100, 20001, 65536 + 3, 200000});
        }
    });
    OrbTest::Echo* echo = bind(peer);

    CORBA::Long outLong = 0;
    char* outText = nullptr;
    EXPECT_EQ(echo->Mixed("x", 1.0, outLong, outText), 11);
    EXPECT_EQ(outLong, 22);
    ASSERT_NE(outText, nullptr);
    EXPECT_TRUE(outText == longText) << std::strlen(outText) << " characters";
    CORBA::string_free(outText);

    const CORBA::ULong count = 3000;
    std::vector<std::string> texts(count);
    _IDL_SEQUENCE_string values(count);
    values.length(count);
    for (CORBA::ULong i = 0; i < count; ++i) {
        texts[i] = std::string(i % 97, static_cast<char>('a' + i % 26));
        values[i] = texts[i].c_str();
    }
    std::unique_ptr<_IDL_SEQUENCE_string> echoed(echo->EchoStrings(values));
    ASSERT_NE(echoed, nullptr);
    ASSERT_EQ(echoed->length(), count);
    for (CORBA::ULong i = 0; i < count; ++i) ASSERT_STREQ((*echoed)[i], texts[i].c_str()) << i;
}

// A reply whose lengths lie fails the call without reading past its message: a sequence longer
// than the body is a MARSHAL failure and the connection goes on; a body that stops short is a
// communication failure of a request that may have run, and the next call connects again.
// Only the case that waits for the call time-out shortens it: elsewhere the failure must come
// from the reply, however long a busy machine takes to move it.
TEST_F(ClientTest, LargeReplyThatLiesAboutItsLengthsFails) {
    struct Case {
        const char* name;
        // What the peer does with the first reply; false: it closes the connection after.
        std::function<bool(int fd, std::vector<uint8_t>& reply)> send;
        const char* expectedId;
        CORBA::ULong expectedMinor;
        int expectedConnections;
        bool endsAtTheCallTimeout = false;
    };
    const auto comm = "CORBA::StExcep::COMM_FAILURE";
    const auto marshal = "CORBA::StExcep::MARSHAL";
    const size_t count = 300000;
    const size_t lengthAt = rk::orb::kGiopHeaderSize + 12;  // after the reply header
    const auto setULong = [](std::vector<uint8_t>& prmBytes, size_t prmAt, uint32_t prmValue) {
        std::memcpy(prmBytes.data() + prmAt, &prmValue, 4);
    };
    const std::vector<Case> cases = {
        {"sequence longer than the body",
         [&](int fd, std::vector<uint8_t>& reply) {
             setULong(reply, lengthAt, 1000000);
             return sendInPieces(fd, reply, {100, 70000});
         },
         marshal, CORBA::MINOR_TRUNCATED, 1},
        {"body stops short, then the peer closes",
         [](int fd, std::vector<uint8_t>& reply) {
             return !sendInPieces(fd, reply, {100, 70000}, 100 * 1024);
         },
         comm, CORBA::MINOR_CONNECTION_LOST, 2},
        {"header claims nearly the largest body, then the peer closes",
         [&](int fd, std::vector<uint8_t>& reply) {
             setULong(reply, 8, 60u * 1024 * 1024);
             setULong(reply, lengthAt, 15u * 1024 * 1024 - 1000);
             return !sendInPieces(fd, reply, {100, 70000}, 200 * 1024);
         },
         comm, CORBA::MINOR_CONNECTION_LOST, 2},
        {"body stops short, then silence",
         [](int fd, std::vector<uint8_t>& reply) {
             sendInPieces(fd, reply, {100}, 100 * 1024);
             RawMessage rest;
             readRaw(fd, rest);  // until the client closes
             return false;
         },
         comm, CORBA::MINOR_TIMEOUT, 2, true},
    };
    for (const Case& c : cases) {
        std::atomic<bool> lied{false};
        FakePeer peer([&](int fd, int connection) {
            serveLongs(fd, [&](int prmFd, uint32_t prmId, const std::vector<CORBA::Long>& prmValues) {
                std::vector<uint8_t> reply = longsReply(prmId, prmValues, true);
                // Only the first reply on the first connection lies: a request that the
                // time-out cut short gets no answer, and the next connection is served honestly.
                if (connection == 0 && !lied.exchange(true)) return c.send(prmFd, reply);
                return sendInPieces(prmFd, reply, {});
            });
        });
        OrbTest::Echo* echo = bind(peer);
        const std::vector<CORBA::Long> values = patternOf(count);
        {
            std::optional<TimeoutsForTest> timeouts;
            if (c.endsAtTheCallTimeout) timeouts.emplace(500, 10000);
            CORBA::Environment env;
            const std::vector<CORBA::Long> echoed = echo->EchoLongs(values, env);
            ASSERT_TRUE(env) << c.name;
            EXPECT_EQ(env.exception_id(), std::string(c.expectedId)) << c.name;
            const auto* failure = CORBA::SystemException::_narrow(env.exception());
            ASSERT_NE(failure, nullptr) << c.name;
            EXPECT_EQ(failure->minor(), c.expectedMinor) << c.name;
            if (std::string(c.expectedId) == comm) {
                EXPECT_EQ(failure->completed(), CORBA::COMPLETED_MAYBE) << c.name;
            }
        }
        EXPECT_EQ(echo->EchoLong(5), 5) << c.name;
        EXPECT_TRUE(echo->EchoLongs(values) == values) << c.name;
        EXPECT_EQ(peer.accepted(), c.expectedConnections) << c.name;
    }
}

// Callers that share one connection each get their own large reply, whoever reads it: the peer
// answers only once every request is in, in the reverse order, each reply in pieces.
TEST_F(ClientTest, ConcurrentCallersGetTheirOwnLargeReplies) {
    const std::vector<size_t> counts = {100003, 250000, 3, 70001, 16384};
    FakePeer peer([&](int fd, int) {
        std::vector<std::pair<uint32_t, std::vector<CORBA::Long>>> requests;
        RawMessage message;
        while (requests.size() < counts.size() && readRaw(fd, message)) {
            CdrInput in = message.input();
            rk::orb::RequestHeader header;
            if (!rk::orb::readRequestHeader(in, header)) return;
            if (header.operation == "EchoLongs") {
                requests.emplace_back(header.requestId, longsOfRequest(in));
                continue;
            }
            int32_t value = 0;
            in.readLong(value);
            sendRaw(fd,
                    makeReply(header.requestId, rk::orb::NO_EXCEPTION, [&](CdrOutput& out) { out.writeLong(value); }));
        }
        for (auto request = requests.rbegin(); request != requests.rend(); ++request)
            sendInPieces(fd, longsReply(request->first, request->second, true), {40, 9000, 65536, 131073});
        serveLongs(fd, [](int prmFd, uint32_t prmId, const std::vector<CORBA::Long>& prmValues) {
            return sendInPieces(prmFd, longsReply(prmId, prmValues, true), {});
        });
    });
    OrbTest::Echo* echo = bind(peer);
    EXPECT_EQ(echo->EchoLong(1), 1);  // the connection exists before the callers start
    std::vector<std::thread> callers;
    std::vector<int> matched(counts.size(), 0);
    for (size_t i = 0; i < counts.size(); ++i) {
        callers.emplace_back([&, i] {
            const std::vector<CORBA::Long> values = patternOf(counts[i]);
            CORBA::Environment env;
            matched[i] = echo->EchoLongs(values, env) == values && !env ? 1 : 0;
        });
    }
    for (std::thread& caller : callers) caller.join();
    for (size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(matched[i], 1) << counts[i] << " values";
    EXPECT_TRUE(echo->EchoLongs(patternOf(90000)) == patternOf(90000));
    EXPECT_EQ(peer.accepted(), 1);
}

// After an array received straight into the caller's memory the reply goes on at the right
// place and alignment: a double, a second large array, a string, in either byte order.
TEST_F(ClientTest, ValuesAfterALargeArrayAreReadFromTheirPlace) {
    const std::vector<CORBA::Long> first = patternOf(100001);  // odd: the double needs padding
    const std::vector<CORBA::Long> second = patternOf(70001);
    for (const bool little : {true, false}) {
        FakePeer peer([&](int fd, int) {
            rk::orb::RequestHeader header;
            while (readRequest(fd, header)) {
                const auto reply = makeReply(
                    header.requestId, rk::orb::NO_EXCEPTION,
                    [&](CdrOutput& out) {
                        out.writeULong(static_cast<uint32_t>(first.size()));
                        out.writeLongArray(first.data(), first.size());
                        out.writeDouble(2.5);
                        out.writeULong(static_cast<uint32_t>(second.size()));
                        out.writeLongArray(second.data(), second.size());
                        out.writeString("end");
                    },
                    little);
                if (!sendInPieces(fd, reply, {100, 70001, 400007, 400013})) return;
            }
        });
        OrbTest::Echo* echo = bind(peer);
        CORBA::Environment env;
        std::vector<CORBA::Long> firstRead, secondRead;
        CORBA::Double number = 0;
        char* text = nullptr;
        {
            CORBA::Request request(echo, "Values", env);
            request.invoke(CORBA::Flags(0), env);
            ASSERT_FALSE(env) << little;
            for (std::vector<CORBA::Long>* values : {&firstRead, &secondRead}) {
                CORBA::ULong length = 0;
                request >> length;
                ASSERT_TRUE(request.checkLength(length, 4)) << little;
                values->resize(length);
                request.decodeLongArray(values->data(), length);
                if (values == &firstRead) request >> number;
            }
            request.decodeStringOp(text);
            request.checkEnv(env);
        }
        EXPECT_FALSE(env) << little;
        EXPECT_TRUE(firstRead == first) << little;
        EXPECT_EQ(number, 2.5) << little;
        EXPECT_TRUE(secondRead == second) << little;
        EXPECT_STREQ(text, "end") << little;
        CORBA::string_free(text);
    }
}

// ---------------------------------------------------------------- sending

// However a message is cut into parts, and however little the socket takes at once, every byte
// arrives once and in order: also where a large message's first piece goes out on its own and
// ends inside a part, at a part's end or past many small parts.
TEST(WriteAllTest, EveryByteArrivesOnceAndInOrderWhereverThePartsEnd) {
    struct Case {
        const char* name;
        std::vector<size_t> parts;
    };
    std::vector<size_t> manySmall(3000, 7);
    manySmall.push_back(300000);
    const Case cases[] = {
        {"small message", {56, 4, 1000}},
        {"largest message sent at once", {56, 4, 128 * 1024 - 60}},
        {"header, count and a large block", {56, 4, 1 << 20}},
        {"first piece ends inside a part", {5000, 300000}},
        {"first piece ends at a part's end", {8 * 1024, 200000}},
        {"first piece spans many small parts", manySmall},
        {"empty parts around", {0, 56, 0, 0, 200000, 0}},
    };
    for (const bool withDeadline : {false, true}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (withDeadline ? ", with a deadline" : "");
            int fds[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
            const int small = 4096;  // the socket takes a little at a time
            ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            size_t total = 0;
            for (size_t size : c.parts) total += size;
            std::vector<uint8_t> bytes(total);
            for (size_t i = 0; i < total; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 251);
            std::vector<iovec> parts;
            size_t at = 0;
            for (size_t size : c.parts) {
                parts.push_back(iovec{bytes.data() + at, size});
                at += size;
            }
            std::vector<uint8_t> received;
            std::thread reader([&received, fd = fds[1]] {
                uint8_t chunk[3000];
                for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
                    received.insert(received.end(), chunk, chunk + n);
            });
            const rk::orb::Deadline deadline = withDeadline ? rk::orb::Deadline::after(60000) : rk::orb::Deadline();
            const size_t sent = rk::orb::writeAll(fds[0], parts.data(), parts.size(), deadline);
            ::shutdown(fds[0], SHUT_WR);
            reader.join();
            ::close(fds[0]);
            ::close(fds[1]);
            EXPECT_EQ(sent, total) << name;
            EXPECT_TRUE(received == bytes) << name;
        }
    }
}
