// The call frame's handling of user exceptions that are not the server's declared
// one: they become failure events like an unexpected system exception. Failures of
// frames nested in a frame reach the callback only once the thread holds no lock.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "APIEvents.h"
#include "CorbaFrame.h"

namespace {

// One delivered event, copied out of the callback. The texts become std::string objects, so the
// checks made after a frame has ended do not depend on the event's own storage.
struct SeenEvent {
    int32_t kind = 0;
    int32_t code = 0;
    std::vector<std::string> texts;
    bool underLock = false;  // the thread held a library lock in the callback
};
// Kept at file scope because RecordEvent is registered as a plain function and cannot capture a
// test's locals.
std::vector<SeenEvent> theSeenEvents;

void RecordEvent(RKEvent* prmEventP, intptr_t) {
    // The lock state has to be sampled here, on the delivering thread while the callback runs; by
    // the time a test looks, the frame has ended. Either kind of lock counts. Nothing is asserted
    // here: ExpectSeen checks the flag later.
    SeenEvent seen{prmEventP->kind, prmEventP->code, {}, HoldsLibraryLock() || ServerCallLock::HeldByThisThread()};
    // Reads stringVal from each value without asking what it holds, so this recorder suits only
    // events whose values are all strings.
    for (int32_t i = 0; i < prmEventP->count; ++i) seen.texts.emplace_back(prmEventP->values[i].value.stringVal);
    theSeenEvents.push_back(seen);
}

class CorbaFrame : public ::testing::Test {
protected:
    void SetUp() override { theSeenEvents.clear(); }
    // The callback outlives a test unless it is removed, and the tests that expect a thrown
    // RKEvent depend on starting with none registered.
    void TearDown() override { SetGlobalEventCallback(nullptr, 0); }
};

// Repository identifiers of user exceptions that reach the frame undecoded: one the
// operation does not declare, and the server's own one arriving on an attribute read.
const char* const kUndecoded[] = {"IDL:ObjSrv/OtherException:1.0", "IDL:ObjSrv/TCException:1.0"};

TEST_F(CorbaFrame, AnUndecodedUserExceptionIsAnUnexpectedFailureEvent) {
    SetGlobalEventCallback(&RecordEvent, 0);
    ServerCallLock lock;
    for (const char* repoIdP : kUndecoded) {
        // SetUp clears the list only once per test, while each pass expects exactly one event.
        theSeenEvents.clear();
        ::testing::internal::CaptureStderr();
        const CorbaFailure failure = RunFramed(lock, [&] { throw CORBA::UnknownUserException(repoIdP); });
        const std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(failure, CorbaFailure::kSystem) << repoIdP;
        // The failure decides the status: the result is -2 although 0 is passed in.
        EXPECT_EQ(StatusAfter(failure, 0), -2);
        ASSERT_EQ(theSeenEvents.size(), 1u) << repoIdP;
        EXPECT_EQ(theSeenEvents[0].kind, RK_EVENT_SYSTEM_FAILURE);
        // An undecoded user exception has no minor code to pass on, so the code is 0 and the
        // repository identifier is the only text. A system exception differs: INTERNAL(7) further
        // down arrives with code 7.
        EXPECT_EQ(theSeenEvents[0].code, 0);
        EXPECT_EQ(theSeenEvents[0].texts, std::vector<std::string>{repoIdP});
        EXPECT_EQ(report, std::string("Unexpected exception: \n") + repoIdP + "\n");
    }
}

TEST_F(CorbaFrame, WithoutACallbackTheEventIsThrownNotTheUserException) {
    ::testing::internal::CaptureStderr();
    ServerCallLock lock;
    // If RunFramed returned normally, the handler's checks would simply be skipped and the test
    // would pass; the flag turns that into a failure.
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

// ---- Failures of nested frames -------------------------------------------------------

const std::vector<std::string> kNoTexts;

SeenEvent Seen(int32_t prmKind, int32_t prmCode, std::vector<std::string> prmTexts) {
    return SeenEvent{prmKind, prmCode, std::move(prmTexts), false};
}

// Compares count, order and content, and requires that no event arrived under a lock. The ASSERT
// on the size leaves only this helper, not the calling test, and keeps the loop from indexing past
// the end.
void ExpectSeen(const std::vector<SeenEvent>& prmExpected) {
    ASSERT_EQ(theSeenEvents.size(), prmExpected.size());
    for (size_t i = 0; i < prmExpected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(theSeenEvents[i].kind, prmExpected[i].kind);
        EXPECT_EQ(theSeenEvents[i].code, prmExpected[i].code);
        EXPECT_EQ(theSeenEvents[i].texts, prmExpected[i].texts);
        EXPECT_FALSE(theSeenEvents[i].underLock);
    }
}

const char* const kCommPrinted = "CORBA::StExcep::COMM_FAILURE (minor 10602, completed MAYBE)";
// The test throws INTERNAL with a minor code alone, so "completed NO" here also pins the default
// completion status.
const char* const kInternalPrinted = "CORBA::StExcep::INTERNAL (minor 7, completed NO)";

TEST_F(CorbaFrame, FailuresOfNestedFramesReachTheCallbackInOrderOnceTheOutermostHasLetGo) {
    SetGlobalEventCallback(&RecordEvent, 0);
    ServerCallLock own;
    ServerCallLock other;
    ::testing::internal::CaptureStderr();
    // Four failures occur while this frame holds its lock: three in nested frames, then its own.
    // Each nested call returns its status at once, but its event is kept until the outermost frame
    // has let go.
    const CorbaFailure outer = RunFramed(own, [&] {
        // The same server's lock again, another server's, and no lock at all: each
        // status is what the callback would have made it.
        EXPECT_EQ(RunFramed(own, [] { throw ObjSrv::TCException(9, "refused", "detail"); }), CorbaFailure::kServer);
        EXPECT_EQ(RunFramed(other,
                            [] { throw CORBA::COMM_FAILURE(CORBA::MINOR_CONNECTION_LOST, CORBA::COMPLETED_MAYBE); }),
                  CorbaFailure::kCommunication);
        // RunReported is given no lock, yet its event must wait too, because the thread still
        // holds the outer frame's lock.
        EXPECT_EQ(RunReported([] { throw CORBA::UnknownUserException("IDL:ObjSrv/OtherException:1.0"); }),
                  CorbaFailure::kSystem);
        EXPECT_TRUE(theSeenEvents.empty()) << "a callback ran under the call lock";
        throw CORBA::INTERNAL(7);
    });
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outer, CorbaFailure::kSystem);
    ExpectSeen({Seen(RK_EVENT_SERVER_EXCEPTION, 0, {"refused", "detail"}),
                Seen(RK_EVENT_COMM_FAILURE, CORBA::MINOR_CONNECTION_LOST, {kCommPrinted}),
                Seen(RK_EVENT_SYSTEM_FAILURE, 0, {"IDL:ObjSrv/OtherException:1.0"}),
                Seen(RK_EVENT_SYSTEM_FAILURE, 7, {kInternalPrinted})});
    // Standard error has each report when it happened.
    EXPECT_EQ(report, std::string("ObjSrv::TCException: \nrefused\n") + "Communication failure: \n" + kCommPrinted +
                          "\nUnexpected exception: \nIDL:ObjSrv/OtherException:1.0\n" + "Unexpected exception: \n" +
                          kInternalPrinted + "\n");
}

TEST_F(CorbaFrame, FailuresOfNestedFramesAreDeliveredWhenTheOutermostEndsWithAnotherException) {
    SetGlobalEventCallback(&RecordEvent, 0);
    ServerCallLock lock;
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(RunFramed(lock,
                           [&] {
                               RunFramed(lock, [] { throw ObjSrv::TCException(9, "refused", "detail"); });
                               // The frame does not translate this exception: it leaves with its
                               // type intact and adds no event, but the nested failure kept before
                               // it must still be delivered on the way out.
                               throw std::runtime_error("not a CORBA failure");
                           }),
                 std::runtime_error);
    ::testing::internal::GetCapturedStderr();
    ExpectSeen({Seen(RK_EVENT_SERVER_EXCEPTION, 0, {"refused", "detail"})});
    // Nothing is left over for the thread's next frame.
    theSeenEvents.clear();
    // A successful frame has no event of its own, so anything recorded here could only be a
    // leftover from the previous one.
    EXPECT_EQ(RunFramed(lock, [] {}), CorbaFailure::kNone);
    EXPECT_TRUE(theSeenEvents.empty());
}

// Events are kept only for a callback. With none registered, the nested frame throws RKEvent
// straight into the outer body, and since that body catches it, the outer frame ends with kNone.
TEST_F(CorbaFrame, WithoutACallbackANestedFailureIsThrownInsideTheOuterFrame) {
    ServerCallLock lock;
    int thrownKind = 0;
    std::vector<std::string> thrownTexts;
    ::testing::internal::CaptureStderr();
    const CorbaFailure outer = RunFramed(lock, [&] {
        try {
            RunFramed(lock, [] { throw ObjSrv::TCException(9, "refused", "detail"); });
        } catch (const RKEvent& prmEvent) {
            thrownKind = prmEvent.kind;
            for (int32_t i = 0; i < prmEvent.count; ++i) thrownTexts.emplace_back(prmEvent.values[i].value.stringVal);
        }
    });
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outer, CorbaFailure::kNone);
    EXPECT_EQ(thrownKind, RK_EVENT_SERVER_EXCEPTION);
    EXPECT_EQ(thrownTexts, (std::vector<std::string>{"refused", "detail"}));
}

TEST_F(CorbaFrame, AKeptFailureWhoseCallbackWasRemovedMeanwhileIsDropped) {
    SetGlobalEventCallback(&RecordEvent, 0);
    ServerCallLock lock;
    ::testing::internal::CaptureStderr();
    const CorbaFailure outer = RunFramed(lock, [&] {
        RunFramed(lock, [] { throw ObjSrv::TCException(9, "refused", "detail"); });
        // The callback was present when the nested call failed, so the event was kept instead of
        // thrown. Once it is gone, the outer frame neither delivers the event nor throws it, and
        // still returns kNone.
        SetGlobalEventCallback(nullptr, 0);
    });
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outer, CorbaFailure::kNone);
    EXPECT_TRUE(theSeenEvents.empty());
    // The report is written when the failure happens, so dropping the event does not take it back.
    EXPECT_EQ(report, "ObjSrv::TCException: \nrefused\n");
}

// ---- The check at the call of the application ---------------------------------------

TEST_F(CorbaFrame, AnEventDeliveredUnderACallLockEndsTheProcessInBuildsWithAssertions) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is active only in builds with assertions";
#else
    // The threadsafe style runs the test binary anew for each death test instead of continuing
    // from a bare fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The callback does nothing, so only the lock check can end the process.
    SetGlobalEventCallback([](RKEvent*, intptr_t) {}, 0);
    RKEvent event{};
    EXPECT_DEATH(
        {
            ServerCallLock lock;
            ServerCallLock::Hold hold(lock);
            FireGlobalEvent(&event);
        },
        "event callback called under a lock of the library");
    // The lock is marked as taken with no matching release. That stays harmless because the
    // statement runs in the child process, which is expected to die. The name given to
    // CallApplication begins the expected message.
    EXPECT_DEATH(
        {
            LibraryLockTaken();
            CallApplication("progress callback", [] {});
        },
        "progress callback called under a lock of the library");
#endif
}

}  // namespace
