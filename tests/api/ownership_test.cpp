/*
 * Tests who keeps whom alive, and what a release takes with it, across servers, sessions,
 * transactions and the things made from them. Calling Release through the arrow ends the object's
 * registration, while Release with a dot only drops the local pointer. An object can therefore be
 * unfindable by handle and still exist while something refers to it. The tests check handles,
 * child counts, the number of live fakes, and the log lines that name children their owner had to
 * release.
 */
#include <gtest/gtest.h>

#include <regex>

#include "APILog.h"
#include "SessionFixture.h"

namespace {

// The line a release writes, without its time prefix.
std::string ForgotLine(const char* prmTagP, APIHandle prmHandle, const char* prmMemberP, size_t prmCount) {
    // Handle 8 with a count of 3 gives "tag: GetHandle()=0x8 member=3". Zero would come out as 0x0
    // here, while the log writes a zero handle as 0, so this suits nonzero handles.
    char handleText[32];
    std::snprintf(handleText, sizeof handleText, "0x%x", prmHandle);
    return std::string(prmTagP) + ": GetHandle()=" + handleText + " " + prmMemberP + "=" + std::to_string(prmCount);
}

bool HasLine(const ScopedCallLog& prmLog, const std::string& prmBody) {
    static const std::regex kPrefix(R"(^\(\d\d:\d\d:\d\d\) )");
    for (const std::string& line : prmLog.Lines()) {
        // The prefix, such as "(12:34:56) ", is 11 characters long. Matching it first skips the
        // banner and keeps substr from throwing on a line shorter than 11. The rest must be equal
        // in full, so a wrong count fails too.
        if (std::regex_search(line, kPrefix) && line.substr(11) == prmBody) return true;
    }
    return false;
}

class Ownership : public SessionFixture {};

}  // namespace

TEST_F(Ownership, ReleasingAServerWithTwoSessionsReleasesBothAndSaysSo) {
    ScopedCallLog log;
    TCPtr<APISession> second = OpenSession(server);
    // The handles are saved now because the pointers are empty by the time the lookups run.
    const APIHandle first = session->GetHandle();
    const APIHandle other = second->GetHandle();
    const APIHandle rootHdl = root->GetHandle();
    EXPECT_EQ(server->GetSessionCount(), 2u);

    server->Release();
    session.Release();  // the sessions go with their last references: their contents are released
    second.Release();
    EXPECT_TRUE(HasLine(log, ForgotLine("***SERVER_ForgotToReleaseSessions", server->GetHandle(),
                                        "allocatedSessionV.size()", 2)));
    EXPECT_FALSE(APISession::FindByHandle(first));
    EXPECT_FALSE(APISession::FindByHandle(other));
    EXPECT_FALSE(APITransaction::FindByHandle(rootHdl));
    EXPECT_FALSE(APIServer::FindByHandle(server->GetHandle()));
    EXPECT_EQ(server->GetSessionCount(), 0u);
}

TEST_F(Ownership, RollingBackReleasesThreeSubTransactions) {
    ScopedCallLog log;
    std::vector<APIHandle> subs;
    // The returned pointer is dropped at once and only the handle is kept, so the parent alone
    // keeps these sub-transactions.
    for (int i = 0; i < 3; ++i) subs.push_back(StartSub(TCPtr<APITransaction>(root.Get()))->GetHandle());
    EXPECT_EQ(root->GetChildCount(), 3u);

    root->Rollback();
    root->Release();
    EXPECT_TRUE(HasLine(log, ForgotLine("***TRN_ForgotToReleaseSubTrn", root->GetHandle(), "itsChildV.size()", 3)));
    for (APIHandle sub : subs) EXPECT_FALSE(APITransaction::FindByHandle(sub));
    EXPECT_FALSE(APITransaction::FindByHandle(root->GetHandle()));
    EXPECT_EQ(root->GetChildCount(), 0u);
}

TEST_F(Ownership, CommitReleasesCursorsButKeepsTheTransaction) {
    ScopedCallLog log;
    TCPtr<FakeCursor> first = NewCursor(TCPtr<APITransaction>(root.Get()));
    TCPtr<FakeCursor> second = NewCursor(TCPtr<APITransaction>(root.Get()));
    TCPtr<FakeDBObject> object = NewObject(TCPtr<APITransaction>(root.Get()));

    // A result of 0 ends the work and releases the children, but the transaction stays registered.
    // The local pointers keep the released children in memory, so their handles can still be read
    // below.
    EXPECT_EQ(root->Commit(false, false, nullptr, 0), 0);
    EXPECT_TRUE(
        HasLine(log, ForgotLine("***TRN_ForgotToReleaseCursors", root->GetHandle(), "itsAllocatedCursorsV.size()", 2)));
    EXPECT_TRUE(
        HasLine(log, ForgotLine("***TRN_ForgotToReleaseObjects", root->GetHandle(), "itsAllocatedObjectsV.size()", 1)));
    EXPECT_FALSE(APICursor::FindByHandle(first->GetHandle()));
    EXPECT_FALSE(APICursor::FindByHandle(second->GetHandle()));
    EXPECT_FALSE(APIDBObject::FindByHandle(object->GetHandle()));
    EXPECT_TRUE(APITransaction::FindByHandle(root->GetHandle()));
}

TEST_F(Ownership, ACommitThatKeepsTheTransactionOpenReleasesNothing) {
    TCPtr<FakeCursor> cursor = NewCursor(TCPtr<APITransaction>(root.Get()));
    TCPtr<FakeDBObject> object = NewObject(TCPtr<APITransaction>(root.Get()));
    // With this result the commit did not finish, so cursors and objects must remain usable
    // through their handles.
    root->commitResult = 1038;
    EXPECT_EQ(root->Commit(false, false, nullptr, 0), 1038);
    EXPECT_TRUE(APICursor::FindByHandle(cursor->GetHandle()));
    EXPECT_TRUE(APIDBObject::FindByHandle(object->GetHandle()));
}

TEST_F(Ownership, WithTheLogOffReleasesWriteNothingAndCascadeAlike) {
    // The file name is process-wide, so this makes sure that no earlier test left the log on.
    ASSERT_EQ(APILogFileName(), nullptr);
    TCPtr<FakeCursor> cursor = NewCursor(TCPtr<APITransaction>(root.Get()));
    root->Commit(false, false, nullptr, 0);
    EXPECT_FALSE(APICursor::FindByHandle(cursor->GetHandle()));
}

TEST_F(Ownership, AContentsReleaseTakesEverythingBelowInOrder) {
    ScopedCallLog log;
    // Counted after the fixture has made its session and root transaction. Everything created
    // below must go, and those two as well, which gives the final count of liveBefore - 2.
    const int liveBefore = theLiveFakes.load();
    TCPtr<FakeTransaction> one = StartSub(TCPtr<APITransaction>(root.Get()), "one");
    TCPtr<FakeTransaction> oneChild = StartSub(TCPtr<APITransaction>(one.Get()), "one-child");
    TCPtr<FakeTransaction> two = StartSub(TCPtr<APITransaction>(root.Get()), "two");
    const APIHandle objectHdl = NewObject(TCPtr<APITransaction>(oneChild.Get()))->GetHandle();
    const std::vector<APIHandle> below = {one->GetHandle(), oneChild->GetHandle(), two->GetHandle()};
    // Drops the test's own references, so that what remains is held by the transactions
    // themselves. A pointer kept here would keep its object in the live count.
    one.Release();
    oneChild.Release();
    two.Release();

    session->Release();
    session.Release();
    root.Release();
    // The grandchild holds its parent alive; it goes all the same, with its object.
    for (APIHandle handle : below) EXPECT_FALSE(APITransaction::FindByHandle(handle)) << handle;
    EXPECT_FALSE(APIDBObject::FindByHandle(objectHdl));
    EXPECT_EQ(theLiveFakes.load(), liveBefore - 2);  // the session and its root went too
    // Depth first, in the order of starting.
    std::vector<std::string> order;
    for (const std::string& line : log.Lines())
        if (line.find("***TRN_Forgot") != std::string::npos) order.push_back(line.substr(11));
    // Three transactions had something left below them: the root, one and oneChild. Transaction
    // two was empty and adds no line. Each parent's line comes before its child's, so order[1]
    // names one and order[2] names oneChild.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[1], ForgotLine("***TRN_ForgotToReleaseSubTrn", below[0], "itsChildV.size()", 1));
    EXPECT_EQ(order[2], ForgotLine("***TRN_ForgotToReleaseObjects", below[1], "itsAllocatedObjectsV.size()", 1));
}

TEST_F(Ownership, ADetachedSubTransactionLivesUntilItsLastObjectGoes) {
    const int liveBefore = theLiveFakes.load();
    APIHandle subHdl;
    APIHandle objectHdl;
    {
        // The inner scope ends this pointer's life, after which the object's reference is all that
        // keeps the sub-transaction.
        TCPtr<FakeTransaction> sub = StartSub(TCPtr<APITransaction>(root.Get()));
        subHdl = sub->GetHandle();
        objectHdl = NewObject(TCPtr<APITransaction>(sub.Get()))->GetHandle();
        // Detaching works in both directions: the parent no longer counts the child, and the child
        // no longer has a parent.
        sub->Release();
        EXPECT_EQ(root->GetChildCount(), 0u);
        EXPECT_FALSE(sub->GetParent());
    }
    // Unregistered, but kept alive by its object, which still works through its handle.
    EXPECT_FALSE(APITransaction::FindByHandle(subHdl));
    TCPtr<APIDBObject> object = APIDBObject::FindByHandle(objectHdl);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->GetTransaction()->GetHandle(), subHdl);
    EXPECT_EQ(theLiveFakes.load(), liveBefore + 2);

    // The first call unregisters the object and the second drops the last pointer to it. Its
    // deletion frees the reference to the sub-transaction, so both disappear from the live count.
    object->Release();
    object.Release();
    EXPECT_EQ(theLiveFakes.load(), liveBefore);  // object and sub-transaction are gone
}

TEST_F(Ownership, ReleasingASessionReleasesItsSignalsAndSaysSo) {
    ScopedCallLog log;
    TCPtr<APISignal> first;
    TCPtr<APISignal> second;
    GetAPIManager()->CreateSignal(first, session, "sigA", {}, 10, {});
    GetAPIManager()->CreateSignal(second, session, "sigB", {}, 10, {});
    ASSERT_EQ(session->GetSignalHandles().size(), 2u);
    // Saved for the expected log line, since the session pointer is empty when that line is
    // checked.
    const APIHandle sessionHdl = session->GetHandle();

    session->Release();
    session.Release();  // the session goes: its contents are released
    EXPECT_TRUE(
        HasLine(log, ForgotLine("***Session_ForgotToReleaseSignals", sessionHdl, "itsInstanciatedSignalsV.size()", 2)));
    EXPECT_FALSE(APISignal::FindByHandle(first->GetHandle()));
    EXPECT_FALSE(APISignal::FindByHandle(second->GetHandle()));
    EXPECT_FALSE(APITransaction::FindByHandle(root->GetHandle()));
}

// A call under way on another thread holds the session: releasing the session, or its
// server, takes its root transaction and its signals all the same, before it returns.
TEST_F(Ownership, ASessionsContentsGoWithItsReleaseWhileACallStillHoldsIt) {
    // The first round releases the session itself, the second releases its server. The second
    // round needs a new server, session and root, because the first has already used up the
    // fixture's session.
    for (const bool byServer : {false, true}) {
        if (byServer) {
            server->Release();
            server = Connect();
            session = OpenSession(server);
            root = RootOf(session);
        }
        TCPtr<APISignal> signal;
        GetAPIManager()->CreateSignal(signal, session, "sig", {}, 10, {});
        // This second pointer stands for the call under way. It keeps the session from being
        // deleted, so the lookups below succeed in finding nothing only if the release itself
        // empties the session.
        const TCPtr<APISession> heldByACall(session.Get());
        if (byServer)
            server->Release();
        else
            session->Release();
        EXPECT_FALSE(APITransaction::FindByHandle(root->GetHandle())) << byServer;
        EXPECT_FALSE(APISignal::FindByHandle(signal->GetHandle())) << byServer;
    }
}

TEST_F(Ownership, ReleasingOneSignalLeavesTheSessionsList) {
    TCPtr<APISignal> signal;
    GetAPIManager()->CreateSignal(signal, session, "sig", {}, 10, {});
    // The local pointer still holds the signal, so its handle can be read after it has left the
    // session's list and the registry.
    signal->Release();
    EXPECT_TRUE(session->GetSignalHandles().empty());
    EXPECT_FALSE(APISignal::FindByHandle(signal->GetHandle()));
}

TEST_F(Ownership, ReleasingARootTransactionReleasesServicesOfItsOwnOnly) {
    TCPtr<FakeTransaction> sub = StartSub(TCPtr<APITransaction>(root.Get()));
    // Both services have the same name but belong to different transactions, so releasing the root
    // must select by transaction and not by name.
    TCPtr<APIService> own;
    TCPtr<APIService> other;
    ASSERT_EQ(root->CreateServiceInstance("svc", own), 0);
    ASSERT_EQ(sub->CreateServiceInstance("svc", other), 0);
    sub->Release();  // a sub-transaction only detaches
    EXPECT_TRUE(APIService::FindByHandle(other->GetHandle()));
    root->Release();
    EXPECT_FALSE(APIService::FindByHandle(own->GetHandle()));
    EXPECT_TRUE(APIService::FindByHandle(other->GetHandle()));
    // Neither transaction's release took this service, so the test releases it itself.
    other->Release();
}

TEST_F(Ownership, ATransactionKeepsItsSessionsHandleNotThePointer) {
    TCPtr<FakeTransaction> sub = StartSub(TCPtr<APITransaction>(root.Get()));
    TCPtr<FakeDBObject> object = NewObject(TCPtr<APITransaction>(sub.Get()));
    EXPECT_EQ(sub->GetSessionHandle(), session->GetHandle());
    EXPECT_EQ(sub->GetSession().Get(), session.Get());
    // The session must lose its registration and its last pointers before GetSession can come back
    // empty. The sub-transaction stores a handle and looks the session up on each request, so it
    // does not keep the session alive.
    server->Release();
    server.Release();
    session.Release();  // the session is deleted; the sub-transaction lives on through our pointers
    EXPECT_FALSE(sub->GetSession());
    // Releasing an object must still work when its transaction can no longer reach a session.
    object->Release();
}
