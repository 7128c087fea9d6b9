/*
 * Checks what a root transaction reports through its public calls: its name and parentage, the
 * errors it exports, script results, service instances and handle registration. The tests drive
 * the root that the session fixture supplies and, where a child is needed, one started through
 * StartSub. Server answers are set up by filling fields of the fake or by passing special names,
 * and the errorLoads counter shows whether a call fetched the errors again.
 */
#include <gtest/gtest.h>

#include "SessionFixture.h"

namespace {

class Transactions : public SessionFixture {};

}  // namespace

TEST_F(Transactions, ARootTransactionIsNamedRootWithFlagsZero) {
    EXPECT_STREQ(root->GetName().CStr(), "ROOT");
    EXPECT_EQ(root->GetStartFlags(), 0u);
    EXPECT_TRUE(root->IsWithoutParent());
    EXPECT_TRUE(root->IsValid());
    root->Rename("Server name");
    EXPECT_STREQ(root->GetName().CStr(), "Server name");
}

TEST_F(Transactions, ARefusedSubTransactionLeavesItsResultInTheParent) {
    // The sub-transaction object exists even when refused, but with handle 0; the reason, 77, is
    // read from the parent, which counts no child.
    TCPtr<FakeTransaction> sub = StartSub(TCPtr<APITransaction>(root.Get()), "refuse");
    EXPECT_EQ(sub->GetHandle(), 0u);
    EXPECT_FALSE(sub->IsValid());
    EXPECT_EQ(root->GetStartResult(), 77);
    EXPECT_EQ(root->GetChildCount(), 0u);
}

TEST_F(Transactions, ExportedErrorsAreRebuiltOnEveryCall) {
    root->serverErrors = {APIError(100, 1, {TCString("a"), TCString("b"), TCString("c")}, "three arguments"),
                          APIError(200, 0, {}, "")};
    int32_t count = 0;
    RKErrorInfo* firstP = root->GetLastErrors(count, false);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(firstP[0].errorCode, 100);
    EXPECT_EQ(firstP[0].severity, 1);
    ASSERT_EQ(firstP[0].argCount, 3);
    EXPECT_STREQ(firstP[0].args[2], "c");
    EXPECT_STREQ(firstP[0].text, "three arguments");
    EXPECT_EQ(firstP[1].severity, 0);
    EXPECT_EQ(firstP[1].text, nullptr);  // a warning without text
    EXPECT_EQ(root->errorLoads, 1);

    // Passing false loads again, taking errorLoads from 1 to 2, while the later call with true
    // leaves it at 2. Nothing reads firstP past this point, since the export is rebuilt.
    RKErrorInfo* secondP = root->GetLastErrors(count, false);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(secondP[0].errorCode, 100);
    EXPECT_EQ(root->errorLoads, 2);
    root->GetLastErrors(count, true);  // cached only
    EXPECT_EQ(root->errorLoads, 2);
}

TEST_F(Transactions, AfterACommitTheErrorsAreNotAskedAgain) {
    const std::vector<APIError> commitErrors{APIError(5, 1, {}, "from commit")};
    // Only the address of the local vector is stored, so the vector must outlive the commit.
    root->commitErrors = &commitErrors;
    root->Commit(false, false, nullptr, 0);
    int32_t count = 0;
    RKErrorInfo* errorsP = root->GetLastErrors(count, false);
    EXPECT_EQ(root->errorLoads, 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(errorsP[0].text, "from commit");
}

TEST_F(Transactions, AnEmptyErrorListGivesNull) {
    // Starting at -1 proves that the call itself writes the 0.
    int32_t count = -1;
    EXPECT_EQ(root->GetLastErrors(count, false), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(Transactions, CopiedErrorsExportArraysOfTheirOwn) {
    APIError original(1, 1, {TCString("x")}, "t");
    RKErrorInfo first{};
    original.Export(first);
    APIError copy(original);
    RKErrorInfo second{};
    copy.Export(second);
    // Equal texts behind different pointers show that copying an already exported error does not
    // share its argument array.
    EXPECT_NE(first.args, second.args);
    EXPECT_STREQ(first.args[0], "x");
    EXPECT_STREQ(second.args[0], "x");
}

TEST_F(Transactions, ScriptResultsAreReplacedByTheNextScript) {
    TCPtr<FakeTransaction> sub = StartSub(TCPtr<APITransaction>(root.Get()));
    const char* firstP = root->ExecuteScriptText("one");
    // Checked before the sub-transaction runs its script, because that run may replace the text
    // behind firstP.
    EXPECT_STREQ(firstP, "ran one");
    EXPECT_STREQ(sub->ExecuteScriptText("two"), "ran two");
}

TEST_F(Transactions, ARefusedServiceReturnsTheServersResult) {
    TCPtr<APIService> service;
    EXPECT_EQ(root->CreateServiceInstance("refused", service), 1200);
    EXPECT_FALSE(service);
    EXPECT_EQ(root->CreateServiceInstance("svc", service), 0);
    ASSERT_TRUE(service);
    EXPECT_EQ(APIService::FindByHandle(service->GetHandle()).Get(), service.Get());
    EXPECT_EQ(service->GetTransactionHandle(), root->GetHandle());
    service->Release();
}

TEST_F(Transactions, TheRootIsRegisteredAsATransaction) {
    EXPECT_TRUE(APITransaction::IsRegistered(root->GetHandle()));
    // The same handle value must not be found among the sessions.
    EXPECT_FALSE(APISession::IsRegistered(root->GetHandle()));
}
