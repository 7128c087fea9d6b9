// The call frame's handling of user exceptions that are not the server's declared
// one: they become failure events like an unexpected system exception.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "APIEvents.h"
#include "CorbaFrame.h"

namespace {

struct SeenEvent {
    int32_t kind = 0;
    int32_t code = 0;
    std::vector<std::string> texts;
};
std::vector<SeenEvent> theSeenEvents;

void RecordEvent(RKEvent* prmEventP, intptr_t) {
    SeenEvent seen{prmEventP->kind, prmEventP->code, {}};
    for (int32_t i = 0; i < prmEventP->count; ++i) seen.texts.emplace_back(prmEventP->values[i].value.stringVal);
    theSeenEvents.push_back(seen);
}

class CorbaFrame : public ::testing::Test {
protected:
    void SetUp() override { theSeenEvents.clear(); }
    void TearDown() override { SetGlobalEventCallback(nullptr, 0); }
};

// Repository identifiers of user exceptions that reach the frame undecoded: one the
// operation does not declare, and the server's own one arriving on an attribute read.
const char* const kUndecoded[] = {"IDL:ObjSrv/OtherException:1.0", "IDL:ObjSrv/TCException:1.0"};

TEST_F(CorbaFrame, AnUndecodedUserExceptionIsAnUnexpectedFailureEvent) {
    SetGlobalEventCallback(&RecordEvent, 0);
    ServerCallLock lock;
    for (const char* repoIdP : kUndecoded) {
        theSeenEvents.clear();
        ::testing::internal::CaptureStderr();
        const CorbaFailure failure = RunFramed(lock, [&] { throw CORBA::UnknownUserException(repoIdP); });
        const std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(failure, CorbaFailure::kSystem) << repoIdP;
        EXPECT_EQ(StatusAfter(failure, 0), -2);
        ASSERT_EQ(theSeenEvents.size(), 1u) << repoIdP;
        EXPECT_EQ(theSeenEvents[0].kind, RK_EVENT_SYSTEM_FAILURE);
        EXPECT_EQ(theSeenEvents[0].code, 0);
        EXPECT_EQ(theSeenEvents[0].texts, std::vector<std::string>{repoIdP});
        EXPECT_EQ(report, std::string("Unexpected exception: \n") + repoIdP + "\n");
    }
}

TEST_F(CorbaFrame, WithoutACallbackTheEventIsThrownNotTheUserException) {
    ::testing::internal::CaptureStderr();
    ServerCallLock lock;
    bool thrown = false;
    try {
        RunFramed(lock, [] { throw CORBA::UnknownUserException("IDL:ObjSrv/OtherException:1.0"); });
    } catch (const RKEvent& prmEvent) {
        thrown = true;
        EXPECT_EQ(prmEvent.kind, RK_EVENT_SYSTEM_FAILURE);
        ASSERT_EQ(prmEvent.count, 1);
        EXPECT_STREQ(prmEvent.values[0].value.stringVal, "IDL:ObjSrv/OtherException:1.0");
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(thrown);
}

}  // namespace
