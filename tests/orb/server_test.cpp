// The serving side of the ORB layer: raw GIOP clients calling a TIE servant through the queue.
#include <gtest/gtest.h>

#include <filesystem>

#include "Eventually.h"
#include "FakePeer.h"
#include "Internal.h"
#include "OrbTestStubs.h"

using namespace orbtest;
using rk::orb::CdrInput;
using rk::orb::CdrOutput;

namespace {

// The open descriptors of this process.
size_t openDescriptors() {
    return static_cast<size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// The descriptors of this process that are connections accepted on prmPort.
size_t acceptedDescriptors(uint16_t prmPort) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        int listening = 1;
        socklen_t size = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening != 0)
            continue;
        if ((address.ss_family == AF_INET && ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port) == prmPort) ||
            (address.ss_family == AF_INET6 && ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port) == prmPort))
            ++count;
    }
    return count;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        OrbTest::registerOrbTest();
        itsTie = new OrbTest::Callback_CallbackServant(new OrbTest::CallbackServant(itsLog), "", nullptr, 1);
        ASSERT_TRUE(CORBA::ObjectReferenceImpl::fromString(itsTie->_object_to_string().c_str(), itsReference));
        itsFd = connectLoopback(itsReference.port);
        ASSERT_GE(itsFd, 0);
    }
    void TearDown() override {
        ::close(itsFd);
        CORBA::release(itsTie);
        while (CORBA::Orbix.processNextEvent(0)) {
        }
    }

    // Dispatches queued requests until prmDone, with a bound that only a hang reaches.
    template <class Done>
    static bool pumpUntil(Done prmDone) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!prmDone() && std::chrono::steady_clock::now() < deadline) CORBA::Orbix.processNextEvent(100);
        return prmDone();
    }

    // Waits, without dispatching, until a request is queued (bounded as pumpUntil).
    static bool requestQueued() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!CORBA::Orbix.isEventPending() && std::chrono::steady_clock::now() < deadline)
            CORBA::Orbix.waitForEvent(100);
        return CORBA::Orbix.isEventPending();
    }

    // Sends a request and dispatches until its reply arrives.
    RawMessage call(const std::vector<uint8_t>& prmRequest) {
        sendRaw(itsFd, prmRequest);
        EXPECT_TRUE(pumpUntil([&] {
            pollfd pfd{itsFd, POLLIN, 0};
            return ::poll(&pfd, 1, 0) > 0;
        }));
        RawMessage reply;
        EXPECT_TRUE(readRaw(itsFd, reply));
        return reply;
    }

    static rk::orb::ReplyHeader replyHeader(const RawMessage& prmReply, CdrInput& prmIn) {
        rk::orb::ReplyHeader header;
        EXPECT_EQ(prmReply.header.type, rk::orb::MsgType::Reply);
        EXPECT_TRUE(rk::orb::readReplyHeader(prmIn, header));
        return header;
    }

    // The connection's last message is prmLast, and then it closes.
    static void expectClosedWith(int prmFd, rk::orb::MsgType prmLast, const std::string& prmCase) {
        RawMessage last;
        ASSERT_TRUE(readRaw(prmFd, last)) << prmCase;
        EXPECT_EQ(last.header.type, prmLast) << prmCase;
        uint8_t byte;
        EXPECT_EQ(::recv(prmFd, &byte, 1, 0), 0) << prmCase;
    }

    static std::string systemExceptionOf(const RawMessage& prmReply) {
        CdrInput in = prmReply.input();
        const rk::orb::ReplyHeader header = replyHeader(prmReply, in);
        if (header.status != rk::orb::SYSTEM_EXCEPTION) return "status " + std::to_string(header.status);
        std::string id;
        in.readString(id);
        return id;
    }

    // Closes the fixture's connection once the listener has accepted it, and waits until no
    // accepted connection is left: a case that counts connections starts from none.
    void endFixtureConnection() {
        sendRaw(itsFd, makeLocateRequest(1, itsReference.objectKey));
        RawMessage reply;
        ASSERT_TRUE(readRaw(itsFd, reply));
        ::close(itsFd);
        itsFd = -1;
        ASSERT_TRUE(rk::testing::Eventually([&] { return acceptedDescriptors(itsReference.port) == 0; }));
    }

    OrbTest::CallbackLog itsLog;
    OrbTest::Callback_CallbackServant* itsTie = nullptr;
    CORBA::ObjectReferenceImpl itsReference;
    int itsFd = -1;
};

TEST_F(ServerTest, OnewayIsQueuedByTheReaderAndDispatchedByProcessNextEvent) {
    EXPECT_EQ(itsReference.typeId, "IDL:OrbTest/Callback:1.0");
    EXPECT_EQ(itsReference.host, "127.0.0.1");
    sendRaw(itsFd, makeRequest(1, false, itsReference.objectKey, "OnReport", [](CdrOutput& out) {
                out.writeShort(50);
                out.writeString("");
                out.writeBoolean(true);
                out.writeLong(1038);
                out.writeLong(4);
            }));
    ASSERT_TRUE(requestQueued());
    EXPECT_TRUE(itsLog.messages.empty());  // the reader only queued it
    EXPECT_TRUE(CORBA::Orbix.processNextEvent(0));
    ASSERT_EQ(itsLog.messages.size(), 1u);
    EXPECT_EQ(itsLog.messages[0], "");  // an empty text, not null
    EXPECT_EQ(itsLog.results[0], 1038);
    EXPECT_FALSE(CORBA::Orbix.isEventPending());
    EXPECT_FALSE(CORBA::Orbix.processNextEvent(0));
}

TEST_F(ServerTest, TwoWayOperationsAndObjectOperationsAreAnswered) {
    RawMessage reply = call(makeRequest(7, true, itsReference.objectKey, "Add", [](CdrOutput& out) {
        out.writeLong(40);
        out.writeLong(2);
    }));
    CdrInput in = reply.input();
    rk::orb::ReplyHeader header = replyHeader(reply, in);
    EXPECT_EQ(header.requestId, 7u);
    EXPECT_EQ(header.status, rk::orb::NO_EXCEPTION);
    int32_t sum = 0;
    EXPECT_TRUE(in.readLong(sum));
    EXPECT_EQ(sum, 42);

    struct IsA {
        const char* id;
        bool expected;
    };
    for (const IsA& isA : {IsA{"IDL:OrbTest/Callback:1.0", true}, IsA{"IDL:omg.org/CORBA/Object:1.0", true},
                           IsA{"IDL:OrbTest/Echo:1.0", false}}) {
        RawMessage answer = call(
            makeRequest(8, true, itsReference.objectKey, "_is_a", [&](CdrOutput& out) { out.writeString(isA.id); }));
        CdrInput answerIn = answer.input();
        EXPECT_EQ(replyHeader(answer, answerIn).status, rk::orb::NO_EXCEPTION);
        bool value = !isA.expected;
        EXPECT_TRUE(answerIn.readBoolean(value));
        EXPECT_EQ(value, isA.expected) << isA.id;
    }
    RawMessage existence = call(makeRequest(9, true, itsReference.objectKey, "_non_existent", nullptr));
    CdrInput existenceIn = existence.input();
    EXPECT_EQ(replyHeader(existence, existenceIn).status, rk::orb::NO_EXCEPTION);
    bool missing = true;
    EXPECT_TRUE(existenceIn.readBoolean(missing));
    EXPECT_FALSE(missing);
}

TEST_F(ServerTest, LocateRequestIsAnsweredByTheReader) {
    for (const auto& [key, expected] : {std::pair<std::string, uint32_t>{itsReference.objectKey, rk::orb::OBJECT_HERE},
                                        std::pair<std::string, uint32_t>{"nobody", rk::orb::UNKNOWN_OBJECT}}) {
        sendRaw(itsFd, makeLocateRequest(3, key));
        RawMessage reply;
        ASSERT_TRUE(readRaw(itsFd, reply));
        EXPECT_EQ(reply.header.type, rk::orb::MsgType::LocateReply);
        CdrInput in = reply.input();
        uint32_t id = 0, status = 9;
        in.readULong(id);
        in.readULong(status);
        EXPECT_EQ(id, 3u);
        EXPECT_EQ(status, expected) << key;
    }
}

TEST_F(ServerTest, FaultyRequestsGetSystemExceptionsAndReachNoServant) {
    EXPECT_EQ(systemExceptionOf(call(makeRequest(1, true, "no-such-key", "Add", nullptr))),
              "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0");
    EXPECT_EQ(systemExceptionOf(call(makeRequest(2, true, itsReference.objectKey, "Subtract", nullptr))),
              "IDL:omg.org/CORBA/BAD_OPERATION:1.0");
    EXPECT_EQ(systemExceptionOf(
                  call(makeRequest(3, true, itsReference.objectKey, "Add", [](CdrOutput& out) { out.writeLong(1); }))),
              "IDL:omg.org/CORBA/MARSHAL:1.0");
    EXPECT_EQ(itsLog.adds, 0);
    // A oneway whose string runs past the end is dropped without calling the servant.
    sendRaw(itsFd, makeRequest(4, false, itsReference.objectKey, "OnReport", [](CdrOutput& out) {
                out.writeShort(1);
                out.writeULong(1000);
                out.writeOctets("abc", 3);
            }));
    EXPECT_TRUE(pumpUntil([] { return !CORBA::Orbix.isEventPending(); }));
    RawMessage probe = call(makeRequest(5, true, itsReference.objectKey, "_non_existent", nullptr));
    EXPECT_TRUE(itsLog.messages.empty());
}

TEST_F(ServerTest, MalformedOrOversizedMessagesGetMessageErrorAndTheConnectionCloses) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"bad magic", {'G', 'I', 'O', 'X', 1, 0, 1, 0, 0, 0, 0, 0}},
        {"oversized", {'G', 'I', 'O', 'P', 1, 0, 1, 0, 0xF0, 0xFF, 0xFF, 0x7F}},
        {"request header cut short", {'G', 'I', 'O', 'P', 1, 0, 1, 0, 4, 0, 0, 0, 5, 0, 0, 0}},
        {"reply sent to a server", {'G', 'I', 'O', 'P', 1, 0, 1, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const int fd = connectLoopback(itsReference.port);
        sendRaw(fd, c.bytes);
        expectClosedWith(fd, rk::orb::MsgType::MessageError, c.name);
        ::close(fd);
    }
    EXPECT_FALSE(CORBA::Orbix.isEventPending());
}

TEST_F(ServerTest, ReleasedServantIsDeletedAndItsKeyIsNeverServedAgain) {
    const std::string key = itsReference.objectKey;
    CORBA::release(itsTie);
    itsTie = nullptr;
    EXPECT_TRUE(itsLog.deleted);
    auto* next = new OrbTest::Callback_CallbackServant(new OrbTest::CallbackServant(itsLog), "", nullptr, 1);
    EXPECT_NE(next->_pptr()->objectKey(), key);
    EXPECT_EQ(systemExceptionOf(call(makeRequest(1, true, key, "Add",
                                                 [](CdrOutput& out) {
                                                     out.writeLong(1);
                                                     out.writeLong(1);
                                                 }))),
              "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0");
    CORBA::release(next);
}

// Arguments that cannot be read: the operation never ran, and the reply says so.
TEST_F(ServerTest, UnreadableArgumentsAreAnsweredMarshalCompletedNo) {
    RawMessage reply = call(
        makeRequest(3, true, itsReference.objectKey, "Add", [](CdrOutput& out) { out.writeLong(1); }));
    CdrInput in = reply.input();
    EXPECT_EQ(replyHeader(reply, in).status, rk::orb::SYSTEM_EXCEPTION);
    std::string id;
    uint32_t minor = 0, completed = 9;
    EXPECT_TRUE(in.readString(id) && in.readULong(minor) && in.readULong(completed));
    EXPECT_EQ(id, "IDL:omg.org/CORBA/MARSHAL:1.0");
    EXPECT_EQ(completed, CORBA::COMPLETED_NO);
    EXPECT_EQ(itsLog.adds, 0);
}

// A setting of the run time for one test.
template <class T>
class SettingForTest {
public:
    SettingForTest(std::atomic<T>& prmSetting, T prmValue) : itsSetting(prmSetting), itsOld(prmSetting.load()) {
        itsSetting = prmValue;
    }
    ~SettingForTest() { itsSetting = itsOld; }

private:
    std::atomic<T>& itsSetting;
    T itsOld;
};

std::vector<uint8_t> makeReport(uint32_t prmId, const std::string& prmKey, int prmNumber) {
    return makeRequest(prmId, false, prmKey, "OnReport", [prmNumber](CdrOutput& out) {
        out.writeShort(static_cast<int16_t>(prmNumber));
        out.writeString(std::to_string(prmNumber));
        out.writeBoolean(false);
        out.writeLong(prmNumber);
        out.writeLong(0);
    });
}

// The reader queues no more than the bound and waits for room: its peer is slowed down, nothing
// is lost and the order stays.
TEST_F(ServerTest, QueueHoldsABoundedNumberOfRequestsAndLosesNone) {
    rk::orb::Runtime& runtime = rk::orb::Runtime::instance();
    SettingForTest<uint32_t> bound(runtime.maxQueuedRequests, 4);
    runtime.takeQueuePeak();
    for (int i = 0; i < 12; ++i) sendRaw(itsFd, makeReport(100 + i, itsReference.objectKey, i));
    ASSERT_TRUE(pumpUntil([&] { return itsLog.messages.size() == 12; }));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(itsLog.messages[i], std::to_string(i));
    EXPECT_LE(runtime.takeQueuePeak(), 4u);
}

// A reader that waits for room in the queue ends with the run time's stop.
TEST_F(ServerTest, ReaderWaitingForRoomStopsWithTheRunTime) {
    rk::orb::Runtime& runtime = rk::orb::Runtime::instance();
    SettingForTest<uint32_t> bound(runtime.maxQueuedRequests, 1);
    for (int i = 0; i < 3; ++i) sendRaw(itsFd, makeReport(200 + i, itsReference.objectKey, i));
    requestQueued();
    runtime.shutdown();  // returns once every reader has ended
    EXPECT_FALSE(CORBA::Orbix.isEventPending());
    uint8_t byte;
    EXPECT_EQ(::recv(itsFd, &byte, 1, 0), 0);  // the connection was closed
}

// Each accepted connection has a reader thread, up to a bound. At the bound the connection idle
// longest makes room for a new one (CloseConnection tells its peer that nothing of it ran): idle
// peers cannot keep anyone out, and a connection that is used stays.
TEST_F(ServerTest, AtTheBoundTheLongestIdleConnectionMakesRoom) {
    SettingForTest<uint32_t> bound(rk::orb::Runtime::instance().maxServingConnections, 3);
    std::vector<int> fds;
    for (int i = 0; i < 4; ++i) {  // the fixture's connection, silent since the connect, is the oldest
        fds.push_back(connectLoopback(itsReference.port));
        sendRaw(fds.back(), makeLocateRequest(1, itsReference.objectKey));
        RawMessage reply;
        ASSERT_TRUE(readRaw(fds.back(), reply)) << "connection " << i;
        EXPECT_EQ(reply.header.type, rk::orb::MsgType::LocateReply);
    }
    expectClosedWith(itsFd, rk::orb::MsgType::CloseConnection, "the fixture's connection");
    expectClosedWith(fds[0], rk::orb::MsgType::CloseConnection, "the first new connection");
    std::swap(itsFd, fds.back());
    RawMessage sum = call(makeRequest(7, true, itsReference.objectKey, "Add", [](CdrOutput& out) {
        out.writeLong(1);
        out.writeLong(2);
    }));
    CdrInput in = sum.input();
    EXPECT_EQ(replyHeader(sum, in).status, rk::orb::NO_EXCEPTION);
    for (int fd : fds) ::close(fd);
}

// A peer that does not send a whole message within the bound is told CloseConnection and its
// connection closes: the first message counts from the connect, a later one from its first byte.
TEST_F(ServerTest, ConnectionWithoutAWholeMessageWithinTheBoundIsClosed) {
    SettingForTest<uint32_t> within(rk::orb::Runtime::instance().wholeMessageWithinMs, 200);
    const std::vector<uint8_t> locate = makeLocateRequest(1, itsReference.objectKey);
    const std::vector<uint8_t> headerOnly(locate.begin(), locate.begin() + rk::orb::kGiopHeaderSize);
    struct Case {
        const char* name;
        bool wholeMessageFirst;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"nothing", false, {}},
        {"part of a header", false, {'G', 'I', 'O'}},
        {"a header without its body", false, headerOnly},
        {"a header without its body after a whole message", true, headerOnly},
    };
    for (const Case& c : cases) {
        const int fd = connectLoopback(itsReference.port);
        ASSERT_GE(fd, 0) << c.name;
        const timeval limit{60, 0};  // ends the test should the connection never close
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (c.wholeMessageFirst) {
            sendRaw(fd, locate);
            RawMessage reply;
            ASSERT_TRUE(readRaw(fd, reply)) << c.name;
            // Silence between messages is no fault.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            sendRaw(fd, locate);
            ASSERT_TRUE(readRaw(fd, reply)) << c.name;
            EXPECT_EQ(reply.header.type, rk::orb::MsgType::LocateReply) << c.name;
        }
        if (!c.bytes.empty()) sendRaw(fd, c.bytes);
        expectClosedWith(fd, rk::orb::MsgType::CloseConnection, c.name);
        ::close(fd);
    }
}

// A connection's descriptor is closed when the connection ends, however it ends, not when the
// listener next accepts one: the process's descriptors come back to what they were.
TEST_F(ServerTest, AConnectionsDescriptorIsClosedWhenTheConnectionEnds) {
    const uint16_t port = itsReference.port;
    const std::vector<uint8_t> locate = makeLocateRequest(1, itsReference.objectKey);
    ASSERT_NO_FATAL_FAILURE(endFixtureConnection());
    const size_t baseline = openDescriptors();
    // Connects and sends one whole message; the peer's end, bounded as the test.
    const auto connectAndLocate = [&] {
        const int fd = connectLoopback(port);
        const timeval limit{60, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sendRaw(fd, locate);
        RawMessage reply;
        EXPECT_TRUE(readRaw(fd, reply));
        return fd;
    };
    struct Case {
        const char* name;
        std::function<void()> run;  // closes what it opened
    };
    const Case cases[] = {
        {"closed by its peer", [&] { ::close(connectAndLocate()); }},
        {"no whole message within the bound",
         [&] {
             SettingForTest<uint32_t> within(rk::orb::Runtime::instance().wholeMessageWithinMs, 200);
             const int fd = connectAndLocate();
             sendRaw(fd, std::vector<uint8_t>{'G', 'I', 'O'});
             expectClosedWith(fd, rk::orb::MsgType::CloseConnection, "the slow connection");
             ::close(fd);
         }},
        {"made room for a new one",
         [&] {
             SettingForTest<uint32_t> bound(rk::orb::Runtime::instance().maxServingConnections, 1);
             const int older = connectAndLocate();
             const int newer = connectAndLocate();
             expectClosedWith(older, rk::orb::MsgType::CloseConnection, "the older connection");
             ::close(older);
             // The newer connection, both of its ends, is all that is left open.
             EXPECT_TRUE(rk::testing::Eventually([&] { return openDescriptors() == baseline + 2; }));
             ::close(newer);
         }},
    };
    for (const Case& c : cases) {
        c.run();
        EXPECT_TRUE(rk::testing::Eventually([&] { return openDescriptors() == baseline; }))
            << c.name << ": " << openDescriptors() << " descriptors open, " << baseline << " before";
    }
}

// At the bound, a connection halfway through a message is not idle: the one idle longest
// makes room, though a whole message came on it later than the other connection's connect.
TEST_F(ServerTest, AtTheBoundAConnectionHalfwayThroughAMessageStays) {
    rk::orb::Runtime& runtime = rk::orb::Runtime::instance();
    const uint16_t port = itsReference.port;
    const std::vector<uint8_t> locate = makeLocateRequest(1, itsReference.objectKey);
    const std::vector<uint8_t> head(locate.begin(), locate.begin() + rk::orb::kGiopHeaderSize);
    const std::vector<uint8_t> rest(locate.begin() + rk::orb::kGiopHeaderSize, locate.end());
    SettingForTest<uint32_t> within(runtime.wholeMessageWithinMs, 0);  // no peer here is too slow
    ASSERT_NO_FATAL_FAILURE(endFixtureConnection());
    SettingForTest<uint32_t> bound(runtime.maxServingConnections, 2);
    const timeval limit{60, 0};  // ends the test should a connection never be answered or closed
    const int busy = connectLoopback(port);
    ::setsockopt(busy, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const int idle = connectLoopback(port);
    ::setsockopt(idle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    RawMessage reply;
    sendRaw(idle, locate);
    ASSERT_TRUE(readRaw(idle, reply));
    sendRaw(busy, head);
    const int newer = connectLoopback(port);
    sendRaw(newer, locate);
    ASSERT_TRUE(readRaw(newer, reply));
    expectClosedWith(idle, rk::orb::MsgType::CloseConnection, "the idle connection");
    sendRaw(busy, rest);
    ASSERT_TRUE(readRaw(busy, reply));
    EXPECT_EQ(reply.header.type, rk::orb::MsgType::LocateReply);
    for (int fd : {busy, idle, newer}) ::close(fd);
}

// A message header alone allocates nothing big: the body grows with the bytes that arrive.
TEST(MessageReader, BodyGrowsWithTheBytesThatArriveNotWithTheHeader) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    CdrOutput out;
    rk::orb::beginMessage(out, rk::orb::MsgType::Request);
    out.patchULong(8, 60u << 20);
    out.writeOctets(std::string(100, 'x').data(), 100);
    sendRaw(ends[1], out.buffer());
    ::shutdown(ends[1], SHUT_WR);
    rk::orb::ReadResult result = rk::orb::ReadResult::Ok;
    size_t capacity = 0;
    // A thread of its own, whose buffer stock is empty.
    std::thread([&] {
        rk::orb::MessageReader reader(ends[0]);
        rk::orb::Message message;
        result = reader.read(64u << 20, message);
        capacity = message.body.capacity();
    }).join();
    EXPECT_EQ(result, rk::orb::ReadResult::Error);
    EXPECT_LT(capacity, size_t{1} << 20);
    ::close(ends[0]);
    ::close(ends[1]);
}

// A message read in parts leaves the socket at the next message: the start holds what came with
// the header, the rest goes piecewise where the caller says, and no byte of the next one is taken.
TEST(MessageReader, MessageReadInPartsEndsWhereTheNextBegins) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::vector<uint8_t> pattern(300001);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 131 + i / 251);
    CdrOutput large;
    rk::orb::beginMessage(large, rk::orb::MsgType::Reply);
    large.writeOctets(pattern.data(), pattern.size());
    rk::orb::finishMessage(large);
    CdrOutput small;
    rk::orb::beginMessage(small, rk::orb::MsgType::Reply);
    small.writeOctets("next", 4);
    rk::orb::finishMessage(small);
    std::thread writer([&] {
        const std::vector<uint8_t>& bytes = large.buffer();
        // The header with a few body bytes, then the rest and the next message.
        sendRaw(ends[1], std::vector<uint8_t>(bytes.begin(), bytes.begin() + 1000));
        sendRaw(ends[1], std::vector<uint8_t>(bytes.begin() + 1000, bytes.end()));
        sendRaw(ends[1], small.buffer());
    });
    rk::orb::MessageReader reader(ends[0]);
    rk::orb::Message message;
    ASSERT_EQ(reader.readStart(1u << 20, message), rk::orb::ReadResult::Ok);
    const size_t first = message.body.size();
    EXPECT_GE(first, 256u);
    ASSERT_EQ(first + reader.left(), pattern.size());
    std::vector<uint8_t> body(message.body.begin(), message.body.end());
    body.resize(pattern.size());
    uint8_t past[8];
    EXPECT_EQ(reader.readInto(past, reader.left() + 1), rk::orb::ReadResult::Malformed);
    for (size_t at = first; at < body.size();) {
        const size_t piece = std::min<size_t>(7777, body.size() - at);
        ASSERT_EQ(reader.readInto(body.data() + at, piece), rk::orb::ReadResult::Ok);
        at += piece;
    }
    EXPECT_EQ(reader.left(), 0u);
    EXPECT_TRUE(body == pattern);
    rk::orb::Message next;
    ASSERT_EQ(reader.read(1u << 20, next), rk::orb::ReadResult::Ok);
    EXPECT_EQ(std::string(next.body.begin(), next.body.end()), "next");
    writer.join();
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
