// The transaction exports over the scripted object model: results for known and
// unknown handles, out-pointers, error records and the call log lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ExportsTestSupport.h"
#include "RavikAPI.h"

namespace {

// A server, a session and its root transaction over the fakes.
class TransactionExports : public FakeRootTest {};

// Gives a handle that was valid and has been released. The parent must be live, or the start
// returns 0 and the first check fails.
RKTRN_HDL ReleasedTransaction(RKTRN_HDL prmParent) {
    const RKTRN_HDL trn = RKStartTransaction(prmParent, 0, "gone");
    EXPECT_NE(trn, 0u);
    EXPECT_EQ(RKReleaseTransaction(trn), 0);
    return trn;
}

TEST_F(TransactionExports, UnknownHandleResultsAndTheirLines) {
    // Taken before the log scope opens, so that the start and release lines of the helper do not
    // shift the indexes 0 and 1 read below.
    const RKTRN_HDL trn = ReleasedTransaction(Root());
    ScopedCallLog log;
    const std::string handle = Hex(trn);
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    // Only the code is set, the other members are zero. The lambda for RKGetErrorText captures the
    // record by reference, so it has to outlive the table.
    RKErrorInfo record{};
    record.errorCode = -3;
    // The result for an unknown handle differs by export. Those that return pointers are reduced
    // to 0 for NULL and 1 otherwise. RKAsyncCommitIsFinished answers 1, so a loop that polls until
    // the commit is finished ends, and RKGetAsyncCommitReturnCode then reports the -3.
    const std::vector<Case> cases = {
        {"RKCommit", [&] { return RKCommit(trn, 0, 0, nullptr, 0); }, -3},
        {"RKAsyncCommitIsFinished", [&] { return RKAsyncCommitIsFinished(trn); }, 1},
        {"RKGetAsyncCommitReturnCode", [&] { return RKGetAsyncCommitReturnCode(trn); }, -3},
        {"RKSetDescription", [&] { return RKSetDescription(trn, "d"); }, -3},
        {"RKHasWarnings", [&] { return RKHasWarnings(trn); }, 0},
        {"RKHasErrors", [&] { return RKHasErrors(trn); }, 0},
        {"RKGetFlags", [&] { return static_cast<int>(RKGetFlags(trn)); }, 0},
        {"RKReleaseTransaction", [&] { return RKReleaseTransaction(trn); }, -3},
        {"RKGetStartTransactionError", [&] { return RKGetStartTransactionError(trn); }, -3},
        {"RKExecuteScript", [&] { return RKExecuteScript(trn, "echo") == nullptr ? 0 : 1; }, 0},
        {"RKGetTransactionName", [&] { return RKGetTransactionName(trn) == nullptr ? 0 : 1; }, 0},
        {"RKGetTransactionSession", [&] { return static_cast<int>(RKGetTransactionSession(trn)); }, 0},
        {"RKGetErrorText", [&] { return RKGetErrorText(trn, &record, "en", 0) == nullptr ? 0 : 1; }, 0},
        {"RKStartTransaction", [&] { return static_cast<int>(RKStartTransaction(trn, 0, "x")); }, 0},
    };
    // Each case is called exactly once. The line counts further down rely on that.
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
    RKRollback(trn);  // nothing happens

    int32_t count = 5;
    // Here the count is set to 0, unlike in the server list exports, which leave it untouched for
    // an unknown handle.
    EXPECT_EQ(RKGetLastErrors(trn, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(RKGetLastErrors(trn, nullptr), nullptr);

    // Unknown handles still write the lines of their forms.
    EXPECT_EQ(LinesWith(log, "RKCommit: ")[0], "RKCommit: prmTrn=" + handle + " prmRestartOnErrors=0 prmAsync=0");
    // RKCommit writes two lines, its arguments at index 0 and its result at index 1;
    // RKStartTransaction does the same.
    EXPECT_EQ(LinesWith(log, "RKCommit: ")[1], "RKCommit: retC=-3");
    EXPECT_EQ(LinesWith(log, "RKGetAsyncCommitReturnCode: ")[0],
              "RKGetAsyncCommitReturnCode: prmTrnHdl=" + handle + " retC=-3");
    EXPECT_EQ(LinesWith(log, "RKGetFlags: ")[0], "RKGetFlags: prmTrnHdl=" + handle + " (long)retF=0");
    EXPECT_EQ(LinesWith(log, "RKStartTransaction: ")[1], "RKStartTransaction: retHdl=0");
    EXPECT_EQ(LinesWith(log, "RKGetErrorText: ")[0], "RKGetErrorText: prmTrnHdl=" + handle +
                                                         " prmErrorToGetTextP->errorCode=-3 prmLanguageCodeP=en "
                                                         "prmAddUniqueCode=0");
    // With a start position of 0, rfind tests only whether the line begins with the text, so any
    // further arguments on the line are not checked.
    for (const char* name : {"RKAsyncCommitIsFinished", "RKSetDescription", "RKReleaseTransaction", "RKRollback",
                             "RKExecuteScript", "RKGetTransactionName", "RKGetLastErrors"})
        EXPECT_EQ(LinesWith(log, std::string(name) + ": ")[0].rfind(std::string(name) + ": prmTrnHdl=" + handle, 0), 0u)
            << name;
    // Each of RKHasWarnings and RKHasErrors writes its line and that of RKGetLastErrors.
    EXPECT_EQ(LinesWith(log, "RKGetLastErrors: ").size(), 4u);
    // These two exports write no line, although both were called in the table above.
    EXPECT_TRUE(LinesWith(log, "RKGetStartTransactionError").empty());
    EXPECT_TRUE(LinesWith(log, "RKGetTransactionSession").empty());
}

TEST_F(TransactionExports, SubTransactionsTakeHandlesAndRefusalsLeaveTheirResultInTheParent) {
    ScopedCallLog log;
    const RKTRN_HDL sub = RKStartTransaction(Root(), 6, "child");
    ASSERT_NE(sub, 0u);
    // The two lowest bits of the handle are clear.
    EXPECT_EQ(sub % 4, 0u);
    EXPECT_EQ(RKGetFlags(sub), 6);
    EXPECT_STREQ(RKGetTransactionName(sub), "child");
    // A sub-transaction reports the session its root belongs to.
    EXPECT_EQ(RKGetTransactionSession(sub), session->GetHandle());
    EXPECT_EQ(RKGetStartTransactionError(sub), 0);
    EXPECT_EQ(RKGetStartTransactionError(Root()), 0);

    // The scripted model refuses this name. The call returns 0, so there is no new handle to ask
    // for the reason; the code 77 is kept in the transaction that was to be the parent.
    EXPECT_EQ(RKStartTransaction(sub, 0, "refuse"), 0u);
    EXPECT_EQ(RKGetStartTransactionError(sub), 77);
    // A NULL name starts a transaction with the empty name.
    const RKTRN_HDL unnamed = RKStartTransaction(Root(), 0, nullptr);
    ASSERT_NE(unnamed, 0u);
    EXPECT_STREQ(RKGetTransactionName(unnamed), "");

    const auto start = LinesWith(log, "RKStartTransaction: ");
    // Three starts with two lines each: indexes 0 and 1 for the child, 2 and 3 for the refused
    // one, 4 and 5 for the unnamed one.
    ASSERT_EQ(start.size(), 6u);
    EXPECT_EQ(start[0], "RKStartTransaction: prmParentTrn=" + Hex(Root()) + " (long)prmFlags=6 prmTrnNameP=child");
    EXPECT_EQ(start[1], "RKStartTransaction: retHdl=" + Hex(sub));
    EXPECT_EQ(start[3], "RKStartTransaction: retHdl=0");

    // Rolling back removes the handle at once; releasing does the same without the server.
    RKRollback(sub);
    EXPECT_EQ(RKReleaseTransaction(sub), -3);
    EXPECT_EQ(RKReleaseTransaction(unnamed), 0);
    EXPECT_EQ(RKGetTransactionName(unnamed), nullptr);
}

TEST_F(TransactionExports, ErrorsAndWarningsAsRecords) {
    // Three records with severities 0, 1 and 2. Only the first has arguments and a text, so the
    // checks below cover both filled and empty members.
    root->serverErrors = {APIError(100, 0, {TCString("a"), TCString("b")}, "warn"), APIError(200, 1, {}, ""),
                          APIError(-3, 2, {}, "")};
    int32_t count = -1;
    RKErrorInfo* recordsP = RKGetLastErrors(Root(), &count);
    ASSERT_EQ(count, 3);
    ASSERT_NE(recordsP, nullptr);
    EXPECT_EQ(recordsP[0].errorCode, 100);
    EXPECT_EQ(recordsP[0].severity, 0);
    ASSERT_EQ(recordsP[0].argCount, 2);
    EXPECT_STREQ(recordsP[0].args[0], "a");
    EXPECT_STREQ(recordsP[0].args[1], "b");
    EXPECT_STREQ(recordsP[0].text, "warn");
    EXPECT_EQ(recordsP[1].severity, 1);
    EXPECT_EQ(recordsP[1].argCount, 0);
    // An empty text arrives as NULL and not as "", so a caller must test this member before
    // printing it.
    EXPECT_EQ(recordsP[1].text, nullptr);
    // The third record has no text of its own; the words are found from its code -3.
    EXPECT_STREQ(RKGetErrorText(Root(), &recordsP[2], "en", 1), "Invalid handle.");

    EXPECT_EQ(RKHasWarnings(Root()), 1);
    EXPECT_EQ(RKHasErrors(Root()), 1);
    root->serverErrors = {APIError(200, 1, {}, "")};
    // With only a severity 1 record left, the warning answer drops to 0 and the error answer stays
    // 1, so severity 0 counts as a warning and 1 as an error. The change shows at once, without a
    // call to RKGetLastErrors in between.
    EXPECT_EQ(RKHasWarnings(Root()), 0);
    EXPECT_EQ(RKHasErrors(Root()), 1);
    root->serverErrors.clear();
    count = 9;
    // An empty list looks just like an unknown handle: NULL and a count of 0.
    EXPECT_EQ(RKGetLastErrors(Root(), &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(RKHasErrors(Root()), 0);
}

TEST_F(TransactionExports, NullRecordOfErrorTextIsLoggedWithoutBeingRead) {
    ScopedCallLog log;
    // The log line normally contains the record's code, so the NULL has to be tested before
    // logging as well as before the text lookup. The line then shows (null) in place of the code.
    EXPECT_EQ(RKGetErrorText(Root(), nullptr, "en", 0), nullptr);
    const auto lines = LinesWith(log, "RKGetErrorText: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "RKGetErrorText: prmTrnHdl=" + Hex(Root()) +
                            " prmErrorToGetTextP->errorCode=(null) prmLanguageCodeP=en prmAddUniqueCode=0");
}

TEST_F(TransactionExports, CommitKeepsTheHandleAndTheErrorsOfTheCommit) {
    const RKTRN_HDL sub = RKStartTransaction(Root(), 0, "c");
    // Reaches the fake behind the new handle, to script the errors of its commit and to read how
    // often errors were loaded.
    TCPtr<FakeTransaction> trn(
        static_cast<FakeTransaction*>(APITransaction::FindByHandle(static_cast<APIHandle>(sub)).Get()));
    ASSERT_TRUE(trn);
    const std::vector<APIError> committed = {APIError(2001, 0, {}, "Nothing to commit.")};
    // The fake is given the address of the local vector, which therefore has to live until
    // RKCommit has run.
    trn->commitErrors = &committed;
    ScopedCallLog log;
    // The commit succeeds although it leaves a record with severity 0, so a result of 0 does not
    // mean that the error list is empty.
    EXPECT_EQ(RKCommit(sub, 1, 0, nullptr, 5), 0);
    int32_t count = 0;
    RKErrorInfo* recordsP = RKGetLastErrors(sub, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(recordsP[0].errorCode, 2001);
    EXPECT_EQ(trn->errorLoads, 0);  // the commit's errors, without asking again
    EXPECT_EQ(LinesWith(log, "RKCommit: ")[1], "RKCommit: retC=0");

    // The script is not written to the log; its text comes back.
    EXPECT_STREQ(RKExecuteScript(sub, "secret"), "ran secret");
    // The whole line is compared, so any part of the script text in it would fail the test.
    EXPECT_EQ(LinesWith(log, "RKExecuteScript: ")[0], "RKExecuteScript: prmTrnHdl=" + Hex(sub));
    // A result of 0 and not -3 also shows that the handle is still registered after the commit. A
    // NULL description is accepted.
    EXPECT_EQ(RKSetDescription(sub, nullptr), 0);
}

}  // namespace
