// How a session ends on the reference server, and what becomes of the changes of its
// open root transaction: released by its client, or its client killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Eventually.h"
#include "RavikAPI.h"
#include "TestServerProcess.h"

#ifndef RK_SESSION_HOLDER_PATH
#define RK_SESSION_HOLDER_PATH ""
#endif

namespace {

using rk::testing::Eventually;
using rk::testing::TestServerProcess;

// The users named by the session-ended notifications (103) of this process.
std::mutex theEndedLock;
std::vector<std::string> theEndedUsers;

void RecordEnded(RKEvent* prmEventP, intptr_t) {
    if (prmEventP->kind != RK_EVENT_NOTIFICATION || prmEventP->code != 103 || prmEventP->count < 1) return;
    std::lock_guard<std::mutex> guard(theEndedLock);
    theEndedUsers.emplace_back(prmEventP->values[0].value.stringVal);
}

bool EndedNotified(const std::string& prmUser) {
    std::lock_guard<std::mutex> guard(theEndedLock);
    return std::find(theEndedUsers.begin(), theEndedUsers.end(), prmUser) != theEndedUsers.end();
}

// The session holder (a client of the library in a process of its own), started with
// its standard input and output on pipes.
class SessionHolder {
public:
    ~SessionHolder() { Kill(); }
    bool Start(const TestServerProcess& prmServer, const char* prmUserP, const char* prmPasswordP) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        const std::string host = prmServer.Host();
        itsPid = fork();
        if (itsPid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            execl(RK_SESSION_HOLDER_PATH, RK_SESSION_HOLDER_PATH, host.c_str(), prmServer.Name().c_str(), prmUserP,
                  prmPasswordP, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        itsInput = in[1];
        itsOutput = fdopen(out[0], "r");
        return itsPid > 0 && itsOutput != nullptr;
    }
    // The record ID that the holder changed, once it holds the change; -1 when it failed.
    int HeldRecord() {
        int id = -1;
        return std::fscanf(itsOutput, "HOLDING %d", &id) == 1 ? id : -1;
    }
    void Kill() {
        if (itsPid > 0) {
            kill(itsPid, SIGKILL);
            int status = 0;
            while (waitpid(itsPid, &status, 0) < 0 && errno == EINTR) {
            }
            itsPid = -1;
        }
        if (itsInput >= 0) close(itsInput);
        if (itsOutput != nullptr) fclose(itsOutput);
        itsInput = -1;
        itsOutput = nullptr;
    }

private:
    pid_t itsPid = -1;
    int itsInput = -1;
    FILE* itsOutput = nullptr;
};

bool HasName(const char** prmNamesP, int32_t prmCount, const std::string& prmPrefix) {
    for (int32_t i = 0; prmNamesP != nullptr && i < prmCount; ++i)
        if (std::string(prmNamesP[i]).rfind(prmPrefix, 0) == 0) return true;
    return false;
}

bool UserConnected(RKSESSION_HDL prmSession, const std::string& prmUser) {
    int32_t count = 0;
    const char** usersP = RKGetConnectedUsers(prmSession, 1, 0, &count);
    return HasName(usersP, count, prmUser);
}

bool RootTransactionOpen(RKSERVER_HDL prmServer, const std::string& prmUser) {
    int32_t count = 0;
    const char** namesP = RKGetAvailableTransactions(prmServer, "Demo", 0, &count);
    return HasName(namesP, count, "root-" + prmUser + "-");
}

// A client killed while its session holds an uncommitted change: once its listener has
// refused connections for the grace, its session ends (its root transaction with the
// change goes, the other sessions hear of the end) and another session writes and
// commits the same record. The session of this process, idle meanwhile, stays.
TEST(ClientGone, SessionOfAKilledClientEndsAfterTheGraceAndItsChangeGoes) {
    if (!TestServerProcess::Available() || access(RK_SESSION_HOLDER_PATH, X_OK) != 0)
        GTEST_SKIP() << "reference server or session holder not built";
    TestServerProcess server({"--client-grace-ms", "500"});
    ASSERT_TRUE(server.Start()) << server.Error();
    RKRegisterEventCallback(0, RecordEnded, 0);
    const RKSERVER_HDL handle = RKConnectServer(server.Host().c_str(), server.Name().c_str());
    ASSERT_NE(handle, 0u);
    const RKSESSION_HDL observer = RKCreateSession(handle, "admin", "secret", "Demo", "");
    ASSERT_NE(observer, 0u);

    SessionHolder holder;
    ASSERT_TRUE(holder.Start(server, "alice", "wonderland"));
    const int record = holder.HeldRecord();
    ASSERT_GT(record, 0);
    EXPECT_TRUE(UserConnected(observer, "alice"));
    EXPECT_TRUE(RootTransactionOpen(handle, "alice"));

    holder.Kill();
    ASSERT_TRUE(Eventually([&] { return !UserConnected(observer, "alice"); }));
    EXPECT_FALSE(RootTransactionOpen(handle, "alice"));
    EXPECT_TRUE(Eventually([] { return EndedNotified("alice"); }));
    EXPECT_TRUE(UserConnected(observer, "admin"));

    const RKTRN_HDL root = RKGetRootTrn(observer);
    const RKOBJECT_HDL hammer = RKGetObject(root, record);
    ASSERT_NE(hammer, 0u);
    EXPECT_EQ(QASetValueAsInt(hammer, "Stock", 9), 0);
    EXPECT_EQ(RKCommit(root, 0, 0, nullptr, 0), 0);

    const RKSESSION_HDL reader = RKCreateSession(handle, "guest", "guest", "Demo", "");
    ASSERT_NE(reader, 0u);
    const RKOBJECT_HDL readBack = RKGetObject(RKGetRootTrn(reader), record);
    EXPECT_EQ(QAGetValueAsInt(readBack, "Stock"), 9);
    EXPECT_EQ(RKDisconnectServer(handle), 0);
    RKRegisterEventCallback(0, nullptr, 0);
}

// A released session ends on the server with its root transaction: what the root had
// not committed, its committed sub-transactions' changes included, is discarded.
TEST(SessionEnd, ReleasingASessionDiscardsWhatItsRootDidNotCommit) {
    if (!TestServerProcess::Available()) GTEST_SKIP() << "reference server not built";
    TestServerProcess server;
    ASSERT_TRUE(server.Start()) << server.Error();
    RKRegisterEventCallback(0, RecordEnded, 0);
    const RKSERVER_HDL handle = RKConnectServer(server.Host().c_str(), server.Name().c_str());
    ASSERT_NE(handle, 0u);
    const RKSESSION_HDL writer = RKCreateSession(handle, "admin", "secret", "Demo", "");
    ASSERT_NE(writer, 0u);
    const RKTRN_HDL root = RKGetRootTrn(writer);
    const RKOBJECT_HDL hammer = QAFindObject(root, "Product", "Name = \"Hammer\"");
    ASSERT_NE(hammer, 0u);
    const int32_t record = RKGetRecordID(hammer);
    EXPECT_EQ(QASetValueAsInt(hammer, "Stock", 77), 0);
    const RKTRN_HDL unit = RKStartTransaction(root, 0, nullptr);
    ASSERT_NE(unit, 0u);
    const RKOBJECT_HDL wrench = QAFindObject(unit, "Product", "Name = \"Wrench\"");
    ASSERT_NE(wrench, 0u);
    const int32_t wrenchRecord = RKGetRecordID(wrench);
    EXPECT_EQ(QASetValueAsInt(wrench, "Stock", 78), 0);
    EXPECT_EQ(RKCommit(unit, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(RKReleaseSession(writer), 0);

    const RKSESSION_HDL reader = RKCreateSession(handle, "guest", "guest", "Demo", "");
    ASSERT_NE(reader, 0u);
    const RKTRN_HDL readRoot = RKGetRootTrn(reader);
    EXPECT_EQ(QAGetValueAsInt(RKGetObject(readRoot, record), "Stock"), 40);
    EXPECT_EQ(QAGetValueAsInt(RKGetObject(readRoot, wrenchRecord), "Stock"), 15);
    EXPECT_EQ(RKDisconnectServer(handle), 0);
    RKRegisterEventCallback(0, nullptr, 0);
}

}  // namespace
