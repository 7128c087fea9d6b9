// An application linked to libRavikAPI11.so: a remote failure without a registered
// callback reaches it as an RKEvent it can catch by type.
#include <gtest/gtest.h>

#include <string>

#include "RavikAPI.h"
#include "TestServerProcess.h"

namespace {

TEST(SharedLibrary, ServerExceptionIsCaughtAsRKEvent) {
    if (!rk::testing::TestServerProcess::Available()) GTEST_SKIP() << "reference server not built";
    rk::testing::TestServerProcess server;
    ASSERT_TRUE(server.Start()) << server.Error();
    const RKSERVER_HDL handle = RKConnectServer(server.Host().c_str(), server.Name().c_str());
    ASSERT_NE(handle, 0u);
    // The two quoted strings come back below as values[0] and values[1] of the event.
    ASSERT_TRUE(server.Control("fault SaveDatabase tcexception 3 \"refused\" \"by the test\"").ok);
    ::testing::internal::CaptureStderr();
    // Stays false if RKSaveDB returns normally, so a missing exception fails the test after the
    // try block.
    bool caught = false;
    try {
        RKSaveDB(handle, "Demo");
    } catch (const RKEvent& prmEvent) {
        caught = true;
        EXPECT_EQ(prmEvent.kind, RK_EVENT_SERVER_EXCEPTION);
        // Fatal on mismatch, because the next lines index values[0] and values[1].
        ASSERT_EQ(prmEvent.count, 2);
        EXPECT_STREQ(prmEvent.values[0].value.stringVal, "refused");
        EXPECT_STREQ(prmEvent.values[1].value.stringVal, "by the test");
    }
    // Reading the text also ends the capture. Only the first string, "refused", is expected on
    // stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ObjSrv::TCException: \nrefused\n");
    EXPECT_TRUE(caught);
    // The same call now succeeds: the fault hit one call only, and the handle survives the
    // exception.
    EXPECT_EQ(RKSaveDB(handle, "Demo"), 0);
    EXPECT_EQ(RKDisconnectServer(handle), 0);
}

}  // namespace
