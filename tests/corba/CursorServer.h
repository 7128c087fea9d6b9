// One reference server per cursor test program, with extra orders seeded, and a
// fixture that opens a session and a sub-transaction for each test and rolls it
// back afterwards, so that every test sees the seeded data unchanged.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "RavikAPI.h"
#include "TestServerProcess.h"

namespace rk::testing {

class CursorServerTest : public ::testing::Test {
public:
    // Orders seeded on top of the two of the demo database: numbers 3 to 2 + kSeededOrders.
    static constexpr int32_t kSeededOrders = 60;
    static constexpr int32_t kOrders = 2 + kSeededOrders;

    // Stops the server when the program ends (one test file registers it).
    class Environment : public ::testing::Environment {
    public:
        void TearDown() override {
            if (TestServerProcess::Available()) Server().Stop();
        }
    };

protected:
    static TestServerProcess& Server() {
        static TestServerProcess* serverP = [] {
            auto* made = new TestServerProcess();
            if (made->Start() && !made->Control("seed Demo " + std::to_string(kSeededOrders)).ok) made->Stop();
            return made;
        }();
        return *serverP;
    }

    void SetUp() override {
        if (!TestServerProcess::Available()) GTEST_SKIP() << "reference server not built";
        ASSERT_TRUE(Server().Running()) << Server().Error();
        Control("clear");
        itsServerHdl = RKConnectServer(Server().Host().c_str(), Server().Name().c_str());
        ASSERT_NE(itsServerHdl, 0u);
        itsSession = RKCreateSession(itsServerHdl, "admin", "secret", "Demo", "");
        ASSERT_NE(itsSession, 0u);
        itsTrn = RKStartTransaction(RKGetRootTrn(itsSession), 0, "cursor-test");
        ASSERT_NE(itsTrn, 0u);
    }
    void TearDown() override {
        if (itsTrn != 0) RKRollback(itsTrn);
        if (itsServerHdl != 0) RKDisconnectServer(itsServerHdl);
        if (TestServerProcess::Available() && Server().Running()) Control("clear");
    }

    void Control(const std::string& prmCommand) { ASSERT_TRUE(Server().Control(prmCommand).ok) << prmCommand; }
    void ClearLog() { Server().ClearLog(); }
    // The requests to server cursors since the log was cleared.
    size_t CursorRequests(const std::string& prmOperation = "") {
        const auto lines = Server().Log();
        const std::string prefix = "Cursor." + prmOperation;
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& prmLine) {
            return prmLine.rfind(prefix, 0) == 0;
        }));
    }
    // The last logged request that starts with prmPrefix ("" when none).
    std::string LastLogged(const std::string& prmPrefix) {
        const auto lines = Server().Log();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->rfind(prmPrefix, 0) == 0) return *it;
        return "";
    }

    RKCURSOR_HDL OpenCursor(const char* prmTableP, std::vector<const char*> prmFields, const char* prmIndexP,
                            RKSORT_HDL prmSort = 0) {
        return RKCreateCursor(itsTrn, prmTableP, prmFields.data(), static_cast<int>(prmFields.size()), prmIndexP,
                              prmSort);
    }
    // The record ID of the record of prmTableP whose field equals prmValue.
    int32_t RecordIdOf(const char* prmTableP, const char* prmFieldP, RecordField prmValue) {
        const RKOBJECT_HDL object = RKFindObject(itsTrn, prmTableP,
                                                 RKMakeNewCondition(prmFieldP, RK_OPR_EQUAL, &prmValue, 0));
        EXPECT_NE(object, 0u) << prmTableP;
        const int32_t id = RKGetRecordID(object);
        RKReleaseObject(object);
        return id;
    }
    // The orders cursor in number order, fields Number, Customer and Quantity.
    RKCURSOR_HDL OpenOrders() { return OpenCursor("Order", {"Number", "Customer", "Quantity"}, "ByNumber"); }

    RKSERVER_HDL itsServerHdl = 0;
    RKSESSION_HDL itsSession = 0;
    RKTRN_HDL itsTrn = 0;
};

}  // namespace rk::testing
