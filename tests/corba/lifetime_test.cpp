// Object lifetimes against the reference server: every kind of object made on one
// thread while another thread releases the session that owns it. Run with the memory
// pool off (TC_NO_MEMPOOL in the test's environment), so that the address sanitizer
// sees any use of an object deleted while it was being made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "RavikAPI.h"
#include "SessionServer.h"

namespace {

using rk::testing::SharedSessionServer;
using rk::testing::TestServerProcess;

::testing::Environment* const theServerEnvironment = ::testing::AddGlobalTestEnvironment(new SharedSessionServer);

// Failures of requests that meet a session ended meanwhile are expected; they are
// taken here instead of being thrown.
void IgnoreEvent(RKEvent*, intptr_t) {}

// What one creating thread made, by kind.
struct Made {
    std::vector<RKCURSOR_HDL> cursors;
    std::vector<RKOBJECT_HDL> objects;
    std::vector<RKTRN_HDL> subs;
    std::vector<RKSERVICE_HDLS*> services;
    std::vector<RKSIGNAL_HDLS*> signals;
};

class LifetimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SharedSessionServer::Usable()) GTEST_SKIP() << "reference server not available";
        itsServer = &SharedSessionServer::Process();
        RKRegisterEventCallback(0, &IgnoreEvent, 0);
        itsServerHdl = RKConnectServer(itsServer->Host().c_str(), itsServer->Name().c_str());
        ASSERT_NE(itsServerHdl, 0u);
    }
    void TearDown() override {
        if (itsServerHdl != 0) {
            EXPECT_EQ(RKDisconnectServer(itsServerHdl), 0);
        }
        RKRegisterEventCallback(0, nullptr, 0);
    }

    // Makes objects of every kind on the root of prmSession until one round made none.
    static void MakeUntilGone(RKSESSION_HDL prmSession, RKTRN_HDL prmRoot, std::atomic<int>& prmRounds,
                              Made& prmMadeOut) {
        const char* fields[] = {"Name"};
        SvcArgVal threshold[1] = {};
        threshold[0].valueType = RK_TYPE_INTEGER;
        threshold[0].value.longVal = 5;
        for (int round = 0; round < 400; ++round) {
            bool any = false;
            if (RKCURSOR_HDL cursor = RKCreateCursor(prmRoot, "Product", fields, 1, "", 0)) {
                prmMadeOut.cursors.push_back(cursor);
                any = true;
            }
            if (RKOBJECT_HDL object = RKGetNewObject(prmRoot, "Product")) {
                prmMadeOut.objects.push_back(object);
                any = true;
            }
            if (RKTRN_HDL sub = RKStartTransaction(prmRoot, 0, "sub")) {
                prmMadeOut.subs.push_back(sub);
                any = true;
            }
            RKSERVICE_HDLS* service = nullptr;
            if (RKCreateServiceInstance(prmRoot, "RecountStock", &service) == 0 && service != nullptr) {
                prmMadeOut.services.push_back(service);
                any = true;
            }
            if (RKSIGNAL_HDLS* signal = RKInstanciateSignal(prmSession, "LowStock", threshold, 1, 60, 0)) {
                prmMadeOut.signals.push_back(signal);
                any = true;
            }
            prmRounds.fetch_add(1);
            if (!any) return;
        }
    }

    // Waits, with a generous bound, until the server holds no session of this test.
    bool NoServerSessionLeft() {
        auto left = itsServer->Control("sessions");
        for (int i = 0; i < 4000 && left.status != "OK 0"; ++i) {
            usleep(5000);
            left = itsServer->Control("sessions");
        }
        return left.status == "OK 0";
    }

    TestServerProcess* itsServer = nullptr;
    RKSERVER_HDL itsServerHdl = 0;
};

}  // namespace

// Each creation either yields an object that the session's release then takes, or
// fails; nothing made stays reachable, and the server session ends.
TEST_F(LifetimeTest, ObjectsOfEveryKindMadeWhileAnotherThreadReleasesTheSession) {
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const RKSESSION_HDL session = RKCreateSession(itsServerHdl, "admin", "secret", "Demo", "");
        ASSERT_NE(session, 0u);
        const RKTRN_HDL root = RKGetRootTrn(session);
        ASSERT_NE(root, 0u);
        std::atomic<int> rounds{0};
        Made made;
        std::thread maker([&] { MakeUntilGone(session, root, rounds, made); });
        // Released while the maker is inside its requests, a little later each round.
        while (rounds.load() < 1 + round % 3) std::this_thread::yield();
        usleep(static_cast<useconds_t>(200 * (round % 4)));
        EXPECT_EQ(RKReleaseSession(session), 0);
        maker.join();
        // A notification being delivered holds the session a little longer: it goes, with
        // its contents, before its server session ends.
        EXPECT_TRUE(NoServerSessionLeft());

        for (RKCURSOR_HDL cursor : made.cursors) EXPECT_EQ(RKReleaseCursor(cursor), -3);
        for (RKOBJECT_HDL object : made.objects) EXPECT_EQ(RKReleaseObject(object), -3);
        for (RKTRN_HDL sub : made.subs) EXPECT_EQ(RKReleaseTransaction(sub), -3);
        for (RKSERVICE_HDLS* service : made.services) EXPECT_EQ(RKReleaseService(service), -3);
        for (RKSIGNAL_HDLS* signal : made.signals) EXPECT_EQ(RKReleaseSignal(signal), -3);
    }
}
