// Service and signal exports over the scripted object model: unknown handles,
// out-parameters, creation results and the call log lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "APIFakes.h"
#include "ExportsTestSupport.h"
#include "RavikAPI.h"

namespace {

// Handles of services and signals are numbers in the shape of pointers. The tests hand them back
// to the exports and do not dereference them. The same number serves as service, signal, session
// and transaction, and is far above those the tests obtain.
RKSERVICE_HDLS* const kUnknownService = reinterpret_cast<RKSERVICE_HDLS*>(uintptr_t{0x7ffff8});
RKSIGNAL_HDLS* const kUnknownSignal = reinterpret_cast<RKSIGNAL_HDLS*>(uintptr_t{0x7ffff8});
constexpr uintptr_t kUnknown = 0x7ffff8;

// The call returns int64_t, so that codes, flags and pointer checks fit one table. A check on a
// pointer or an output is folded into a condition that gives 1 when it holds.
struct Unknown {
    const char* name;
    std::function<int64_t()> call;
    int64_t expected;
};

// The result for an unknown handle depends on the kind of export: -3 where a result code is
// returned, 0 for yes or no questions, NULL for most pointers and -1 for a signal id.
// RKGetServiceStatus also answers -3, so a status has to be checked for it before use.
TEST(ServiceExports, UnknownHandlesGiveTheDocumentedResults) {
    // The start values differ from what a failing call would write, so an output that was set to 0
    // can be told from one left alone.
    int32_t count = 9;
    int32_t status = 9;
    // These must still be 7 after RKGetServiceAccess fails: that export does not touch its outputs
    // then.
    int first = 7, second = 7;
    SvcArgVal argument{};
    argument.valueType = RK_TYPE_INTEGER;
    const std::vector<Unknown> cases = {
        {"RKGetAvailableServices", [&] { return RKGetAvailableServices(kUnknown, &count, 0) == nullptr && count == 0; },
         1},
        {"RKGetServiceArgsDesc",
         [&] {
             // Set again, because the entry before left 0 in the shared count. Unlike
             // RKGetAvailableServices, this export leaves the count as it was.
             count = 9;
             return RKGetServiceArgsDesc(kUnknownService, &count) == nullptr && count == 9;
         },
         1},
        {"RKStartService", [&] { return RKStartService(kUnknownService, &argument, 1); }, -3},
        {"RKReleaseService", [&] { return RKReleaseService(kUnknownService); }, -3},
        {"RKGetServiceStatus", [&] { return RKGetServiceStatus(kUnknownService); }, -3},
        {"RKGetCompletionPercentage", [&] { return RKGetCompletionPercentage(kUnknownService); }, 0},
        {"RKGetLastCompletionText", [&] { return RKGetLastCompletionText(kUnknownService) == nullptr; }, 1},
        {"RKGetServiceReturnValue", [&] { return RKGetServiceReturnValue(kUnknownService) == nullptr; }, 1},
        {"RKGetLockStatusInfo out",
         [&] { return std::string(RKGetLockStatusInfo(kUnknownService, &status)) == "" && status == 0; }, 1},
        {"RKGetLockStatusInfo NULL", [&] { return RKGetLockStatusInfo(kUnknownService, nullptr) == nullptr; }, 1},
        {"RKKillService", [&] { return RKKillService(kUnknownService); }, -3},
        {"RKGetServiceReturnType", [&] { return RKGetServiceReturnType(kUnknownService); }, 0},
        {"RKIsServiceBlockingMode", [&] { return RKIsServiceBlockingMode(kUnknownService); }, 0},
        {"RKIsServiceHasReturns", [&] { return RKIsServiceHasReturns(kUnknownService); }, 0},
        {"RKIsServicePrivate", [&] { return RKIsServicePrivate(kUnknownService); }, 0},
        {"RKCanExecuteService", [&] { return RKCanExecuteService(kUnknownService); }, 0},
        {"RKGetServiceAccess",
         [&] { return RKGetServiceAccess(kUnknown, "svc", &first, &second) == -3 && first == 7 && second == 7; }, 1},
        {"RKInstanciateSignal", [&] { return RKInstanciateSignal(kUnknown, "sig", nullptr, 0, 5, 0) == nullptr; }, 1},
        {"RKReleaseSignal", [&] { return RKReleaseSignal(kUnknownSignal); }, -3},
        {"RKDeleteSignal", [&] { return RKDeleteSignal(kUnknownSignal); }, -3},
        {"RKSuspendSignal", [&] { return RKSuspendSignal(kUnknownSignal); }, -3},
        {"RKIsSignalSuspended", [&] { return RKIsSignalSuspended(kUnknownSignal); }, 0},
        {"RKResumeSignal", [&] { return RKResumeSignal(kUnknownSignal); }, -3},
        {"RKEvaluateSignalNow",
         [&] {
             // Returns nothing, so the 0 is the lambda's own; the entry shows only that the call
             // comes back.
             RKEvaluateSignalNow(kUnknownSignal);
             return 0;
         },
         0},
        {"RKGetSignalName", [&] { return RKGetSignalName(kUnknownSignal) == nullptr; }, 1},
        {"RKGetSignalID", [&] { return RKGetSignalID(kUnknownSignal); }, -1},
        {"RKGetSignalCheckInterval", [&] { return RKGetSignalCheckInterval(kUnknownSignal); }, 0},
        {"RKSetSignalCheckInterval", [&] { return RKSetSignalCheckInterval(kUnknownSignal, 5); }, -3},
        {"RKGetSignalRootTransaction", [&] { return static_cast<int64_t>(RKGetSignalRootTransaction(kUnknownSignal)); },
         0},
        {"RKGetSignalArguments",
         [&] {
             // Back to 9, so that the 0 expected below must come from this call.
             count = 9;
             return RKGetSignalArguments(kUnknownSignal, &count) == nullptr && count == 0;
         },
         1},
        {"RKChangeSignalArguments", [&] { return RKChangeSignalArguments(kUnknownSignal, &argument, 1); }, -3},
        {"RKSetSignalSendEvent", [&] { return RKSetSignalSendEvent(kUnknownSignal, 1); }, -3},
        {"RKDoesSignalSendEvent", [&] { return RKDoesSignalSendEvent(kUnknownSignal); }, 0},
        {"RKIsSignalRaised", [&] { return RKIsSignalRaised(kUnknownSignal); }, 0},
    };
    // Runs the entries in table order, which matters because they share the count and status
    // variables.
    for (const Unknown& entry : cases) EXPECT_EQ(entry.call(), entry.expected) << entry.name;

    // Starts as a non-null pointer, so the NULL checked afterwards proves that the failing call
    // cleared it.
    RKSERVICE_HDLS* service = reinterpret_cast<RKSERVICE_HDLS*>(uintptr_t{1});
    EXPECT_EQ(RKCreateServiceInstance(kUnknown, "svc", &service), -3);
    EXPECT_EQ(service, nullptr);
}

// Holds a server, a session on it and the session's root transaction for each test, and gives out
// session and transaction handles, since signals are made on a session and services on a
// transaction.
class SessionExports : public ::testing::Test {
protected:
    void SetUp() override {
        itsServer = Connect();
        itsSession = OpenSession(itsServer);
        // The next line needs the session. A fatal failure here ends SetUp, and the test body is
        // then not run.
        ASSERT_TRUE(itsSession);
        itsRoot = RootOf(itsSession);
    }
    void TearDown() override { itsServer->Release(); }

    RKSESSION_HDL Session() const { return itsSession->GetHandle(); }
    RKTRN_HDL Root() const { return itsRoot->GetHandle(); }

    TCPtr<APIServer> itsServer;
    TCPtr<APISession> itsSession;
    TCPtr<FakeTransaction> itsRoot;
};

TEST_F(SessionExports, ServicesAreCreatedRefusedAndReleased) {
    RKSERVICE_HDLS* service = nullptr;
    ASSERT_EQ(RKCreateServiceInstance(Root(), "svc", &service), 0);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(RKGetServiceStatus(service), 0);
    // Before the service has a result there is already a record, of type RK_TYPE_NONE, so callers
    // check the type and not for NULL.
    RecordField* valueP = RKGetServiceReturnValue(service);
    ASSERT_NE(valueP, nullptr);
    EXPECT_EQ(valueP->valueType, RK_TYPE_NONE);
    EXPECT_EQ(RKGetServiceReturnValue(service), valueP);  // the service's own record
    EXPECT_EQ(RKStartService(service, nullptr, 0), 0);
    // NULL arguments go with a count of 0 only. With a count of 2 there is nothing to read, hence
    // -2.
    EXPECT_EQ(RKStartService(service, nullptr, 2), -2);
    int32_t lockStatus = 9;
    // For a live service without lock information the text is empty and the status is set to 0
    // from 9.
    EXPECT_STREQ(RKGetLockStatusInfo(service, &lockStatus), "");
    EXPECT_EQ(lockStatus, 0);
    EXPECT_EQ(RKReleaseService(service), 0);
    EXPECT_EQ(RKReleaseService(service), -3);

    // A refusal gives the server's result and leaves nothing registered.
    RKSERVICE_HDLS* refused = reinterpret_cast<RKSERVICE_HDLS*>(uintptr_t{1});
    // The 1200 is the fake server's answer to this name. It reaches the caller unchanged, not
    // turned into one of the library's negative codes.
    EXPECT_EQ(RKCreateServiceInstance(Root(), "refused", &refused), 1200);
    EXPECT_EQ(refused, nullptr);
    // The service released above is gone as well, so the list of registered services has to be
    // empty.
    EXPECT_EQ(APIService::Snapshot().size(), 0u);

    // Without a place for the handle, nothing stays behind either.
    EXPECT_EQ(RKCreateServiceInstance(Root(), "svc", nullptr), 0);
    EXPECT_EQ(APIService::Snapshot().size(), 0u);
}

TEST_F(SessionExports, SignalsAreInstantiatedRefusedDeletedAndReleased) {
    RKSIGNAL_HDLS* first = RKInstanciateSignal(Session(), "sig", nullptr, 0, 30, 0);
    ASSERT_NE(first, nullptr);
    // Success leaves 0 as the last error, the base for the refusals that follow.
    EXPECT_EQ(RKGetLastSignalInstanciateError(), 0);
    // The id comes from the fake server and is separate from the handle, which is a number of this
    // library.
    EXPECT_EQ(RKGetSignalID(first), 500);
    EXPECT_EQ(RKGetSignalCheckInterval(first), 30);
    EXPECT_STREQ(RKGetSignalName(first), "sig");
    // No version transaction: the session's root transaction is the version transaction.
    EXPECT_EQ(RKGetSignalRootTransaction(first), Root());

    EXPECT_EQ(RKInstanciateSignal(Session(), "refused", nullptr, 0, 30, 0), nullptr);
    // The export returns just NULL, so the reason for a refusal has to be fetched by this second
    // call.
    EXPECT_EQ(RKGetLastSignalInstanciateError(), 55);
    // An unknown version transaction changes nothing.
    EXPECT_EQ(RKInstanciateSignal(Session(), "sig", nullptr, 0, 30, kUnknown), nullptr);
    EXPECT_EQ(RKGetLastSignalInstanciateError(), 55);
    // Three arguments are announced but none are given, so the call is refused.
    EXPECT_EQ(RKInstanciateSignal(Session(), "sig", nullptr, 3, 30, 0), nullptr);

    RKSIGNAL_HDLS* second = RKInstanciateSignal(Session(), "sig", nullptr, 0, 30, Root());
    // The three failed calls in between took no handle number, so the second signal directly
    // follows the first.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second), reinterpret_cast<uintptr_t>(first) + 1);
    EXPECT_EQ(RKSetSignalCheckInterval(second, 99), 0);
    EXPECT_EQ(RKSetSignalSendEvent(second, 4), 0);
    EXPECT_EQ(RKChangeSignalArguments(second, nullptr, 1), -2);
    // Deleting also releases the handle, so it must not be released afterwards: the second call
    // already finds nothing and gives -3.
    EXPECT_EQ(RKDeleteSignal(second), 0);
    EXPECT_EQ(RKDeleteSignal(second), -3);
    // The other way to end a handle: release without delete. It too works once and then gives -3.
    EXPECT_EQ(RKReleaseSignal(first), 0);
    EXPECT_EQ(RKReleaseSignal(first), -3);
}

TEST_F(SessionExports, LogLinesOfEachForm) {
    RKSERVICE_HDLS* service = nullptr;
    ASSERT_EQ(RKCreateServiceInstance(Root(), "svc", &service), 0);
    RKSIGNAL_HDLS* signal = RKInstanciateSignal(Session(), "sig", nullptr, 0, 30, 0);
    ASSERT_NE(signal, nullptr);
    // Opened after the service and the signal were made, so their creation lines do not enter the
    // counts below.
    ScopedCallLog log;

    RKGetCompletionPercentage(kUnknownService);  // after, also for an unknown handle
    RKGetServiceReturnType(service);
    RKGetServiceStatus(kUnknownService);                             // before, also for an unknown handle
    RKInstanciateSignal(Session(), "sig", nullptr, 0, 7, kUnknown);  // no second line
    RKInstanciateSignal(Session(), "sig", nullptr, 0, 7, 0);
    RKDeleteSignal(signal);             // its own line and that of the release
    RKGetLastSignalInstanciateError();  // none

    const auto percent = LinesWith(log, "RKGetCompletionPercentage:");
    ASSERT_EQ(percent.size(), 1u);
    // The result is part of the line, so the line can only be written once the result is known.
    EXPECT_NE(percent[0].find("retPercent=0"), std::string::npos) << percent[0];
    const auto type = LinesWith(log, "RKGetServiceReturnType:");
    ASSERT_EQ(type.size(), 1u);
    EXPECT_NE(type[0].find("(long)retVal=0"), std::string::npos) << type[0];
    EXPECT_EQ(LinesWith(log, "RKGetServiceStatus:").size(), 1u);
    const auto instantiate = LinesWith(log, "RKInstanciateSignal:");
    // The call with the unknown transaction writes its arguments and stops, which is one line. The
    // successful call writes its arguments and then its result, which makes three.
    ASSERT_EQ(instantiate.size(), 3u);
    EXPECT_NE(instantiate[0].find("prmCheckInterval=7"), std::string::npos) << instantiate[0];
    // The last line is the result of the successful call: it carries the new handle and does not
    // repeat the arguments.
    EXPECT_EQ(instantiate[2].find("prmSessE"), std::string::npos) << instantiate[2];
    EXPECT_NE(instantiate[2].find("retHdl="), std::string::npos) << instantiate[2];
    EXPECT_EQ(LinesWith(log, "RKDeleteSignal:").size(), 1u);
    // The signal was only deleted here, so this line shows that the delete goes through the
    // release.
    EXPECT_EQ(LinesWith(log, "RKReleaseSignal:").size(), 1u);
    EXPECT_EQ(LinesWith(log, "RKGetLastSignalInstanciateError").size(), 0u);
    RKReleaseService(service);
}

}  // namespace
