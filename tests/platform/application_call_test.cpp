/*
 * Checks that a call scope is tracked per thread: the outermost object sets the start time and
 * holds the timeout mark, nested objects share both, and a callback level sets them aside until it
 * ends. The objects act through their lifetimes, so the inner braces in the tests decide when a
 * call ends.
 */
#include "platform/ApplicationCall.h"

#include <gtest/gtest.h>

#include <thread>

using rk::platform::ApplicationCall;

TEST(ApplicationCall, NestedScopesJoinTheOutermostCall) {
    EXPECT_FALSE(ApplicationCall::began());
    ApplicationCall::noteTimeoutReported();  // no call: nothing to note
    {
        const ApplicationCall outer;
        const auto began = ApplicationCall::began();
        ASSERT_TRUE(began);
        EXPECT_FALSE(ApplicationCall::timeoutReported());
        {
            const ApplicationCall inner;
            EXPECT_EQ(ApplicationCall::began(), began);
            ApplicationCall::noteTimeoutReported();
        }
        EXPECT_TRUE(ApplicationCall::timeoutReported());
        // Another thread runs calls of its own.
        std::thread([] { EXPECT_FALSE(ApplicationCall::began()); }).join();
    }
    EXPECT_FALSE(ApplicationCall::began());
    EXPECT_FALSE(ApplicationCall::timeoutReported());
    // The mark belongs to one outermost call: the earlier call had it set, yet this one starts
    // clear.
    const ApplicationCall next;
    EXPECT_FALSE(ApplicationCall::timeoutReported());
}

TEST(ApplicationCall, ACallbackLevelHidesTheCallItInterrupts) {
    const ApplicationCall call;
    const auto began = ApplicationCall::began();
    ApplicationCall::noteTimeoutReported();
    {
        const ApplicationCall::CallbackLevel level;
        EXPECT_FALSE(ApplicationCall::began());
        // Declared after the level, so it is destroyed first and its mark goes before the
        // interrupted call comes back.
        const ApplicationCall own;
        EXPECT_FALSE(ApplicationCall::timeoutReported());
        ApplicationCall::noteTimeoutReported();
    }
    EXPECT_EQ(ApplicationCall::began(), began);
    EXPECT_TRUE(ApplicationCall::timeoutReported());
}
