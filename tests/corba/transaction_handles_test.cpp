// Runs in a process of its own: transaction handles from the start of a process.
#include <gtest/gtest.h>

#include "APIEvents.h"
#include "RavikAPI.h"
#include "TestServerProcess.h"

// Connects to a freshly started reference server and checks the handle values that the first
// transactions of a process receive. Handles step by four from the session's root, so the exact
// numbers hold only if nothing earlier in the process took one.
TEST(FreshProcess, TransactionHandlesAre4And8And12AndARefusedStartTakesNone) {
    rk::testing::TestServerProcess server;
    if (!rk::testing::TestServerProcess::Available()) GTEST_SKIP() << "reference server not built";
    ASSERT_TRUE(server.Start()) << server.Error();
    const RKSERVER_HDL serverHdl = RKConnectServer(server.Host().c_str(), server.Name().c_str());
    ASSERT_NE(serverHdl, 0u);
    const RKSESSION_HDL session = RKCreateSession(serverHdl, "admin", "secret", "Demo", "");
    ASSERT_NE(session, 0u);
    const RKTRN_HDL root = RKGetRootTrn(session);
    EXPECT_EQ(root, 4u);
    EXPECT_EQ(RKStartTransaction(root, 0, "first"), 8u);
    ASSERT_TRUE(server.Control("result StartTransaction 1021").ok);
    // The refusal returns 0 and leaves 1021 on the parent. The next start gets 12, not 16, so no
    // handle was used up.
    EXPECT_EQ(RKStartTransaction(root, 0, "refused"), 0u);
    EXPECT_EQ(RKGetStartTransactionError(root), 1021);
    const RKTRN_HDL second = RKStartTransaction(root, 0, "second");
    EXPECT_EQ(second, 12u);
    EXPECT_EQ(RKStartTransaction(second, 0, "third"), 16u);
    EXPECT_EQ(RKDisconnectServer(serverHdl), 0);
}
