// A reference server killed and started again on its port, with a client of the
// library connected to it throughout.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "RavikAPI.h"
#include "TestServerProcess.h"

namespace {

using rk::testing::TestServerProcess;

std::atomic<int> theSystemFailures{0};
std::atomic<int> theOtherFailures{0};

void CountFailure(RKEvent* prmEventP, intptr_t) {
    if (prmEventP->kind == RK_EVENT_SYSTEM_FAILURE)
        ++theSystemFailures;
    else if (prmEventP->kind != RK_EVENT_NOTIFICATION)
        ++theOtherFailures;
}

// The library keeps its end of the connection to the killed server open until it
// next uses it, so the killed server's end still holds the port (FIN-WAIT-2) when
// the new one binds; once the library closes it, TIME-WAIT holds it for a minute.
TEST(ServerRestart, KilledServerStartsAgainOnItsPortAndTheServerHandleReachesIt) {
    if (!TestServerProcess::Available()) GTEST_SKIP() << "reference server not built";
    RKRegisterEventCallback(0, CountFailure, 0);
    TestServerProcess first;  // on a port the system chose
    ASSERT_TRUE(first.Start()) << first.Error();
    const RKSERVER_HDL server = RKConnectServer(first.Host().c_str(), first.Name().c_str());
    ASSERT_NE(server, 0u);
    const RKSESSION_HDL before = RKCreateSession(server, "admin", "secret", "Demo", "");
    ASSERT_NE(before, 0u);
    const int port = first.Port();
    first.Kill();

    TestServerProcess second({"--port", std::to_string(port)});
    ASSERT_TRUE(second.Start()) << second.Error();
    EXPECT_EQ(second.Port(), port);

    // The server handle's next call opens a new connection by itself.
    int32_t count = 0;
    EXPECT_NE(RKGetAvailableDatabases(server, &count), nullptr);
    EXPECT_EQ(count, 2);
    const RKSESSION_HDL after = RKCreateSession(server, "admin", "secret", "Demo", "");
    EXPECT_NE(after, 0u);
    EXPECT_EQ(theSystemFailures.load(), 0);
    EXPECT_EQ(theOtherFailures.load(), 0);

    // The session of the killed server is not on the new one: its calls fail, and
    // releasing it ends it here.
    EXPECT_EQ(RKSubscribeToTableTriggers(before, "Product", 7, 0), -2);
    EXPECT_EQ(theSystemFailures.load(), 1);
    EXPECT_EQ(RKReleaseSession(before), 0);
    EXPECT_EQ(RKReleaseSession(after), 0);
    EXPECT_EQ(RKDisconnectServer(server), 0);
    EXPECT_EQ(theOtherFailures.load(), 0);
    RKRegisterEventCallback(0, nullptr, 0);
}

}  // namespace
