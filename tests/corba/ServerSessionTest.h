// A fixture of the end-to-end tests: a reference server of its own for each test,
// a process-wide event callback, a connection and a session of "admin" on "Demo"
// with its root transaction; the server's request log and control channel.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "APIEvents.h"
#include "ProgressWait.h"
#include "RavikAPI.h"
#include "TestServerProcess.h"

namespace rk::testing {

class ServerSessionTest : public ::testing::Test {
protected:
    explicit ServerSessionTest(RKEventCallback prmCallback) : itsCallback(prmCallback) {}

    void SetUp() override {
        if (!TestServerProcess::Available()) GTEST_SKIP() << "reference server not built";
        ASSERT_TRUE(itsServer.Start()) << itsServer.Error();
        SetGlobalEventCallback(itsCallback, 0);
        itsServerHdl = RKConnectServer(itsServer.Host().c_str(), itsServer.Name().c_str());
        ASSERT_NE(itsServerHdl, 0u);
        itsSession = RKCreateSession(itsServerHdl, "admin", "secret", "Demo", "");
        ASSERT_NE(itsSession, 0u);
        itsRoot = RKGetRootTrn(itsSession);
        ASSERT_NE(itsRoot, 0u);
    }
    void TearDown() override {
        SetFinalReportLimit(itsSavedLimit);
        if (itsServerHdl != 0) RKDisconnectServer(itsServerHdl);
        SetGlobalEventCallback(nullptr, 0);
    }

    // How many of the requests the server logged hold prmText.
    size_t Logged(const std::string& prmText) {
        const auto lines = itsServer.Log();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& prmLine) {
            return prmLine.find(prmText) != std::string::npos;
        }));
    }
    void Control(const std::string& prmCommand) { ASSERT_TRUE(itsServer.Control(prmCommand).ok) << prmCommand; }

    TestServerProcess itsServer;
    RKSERVER_HDL itsServerHdl = 0;
    RKSESSION_HDL itsSession = 0;
    RKTRN_HDL itsRoot = 0;

private:
    RKEventCallback itsCallback;
    const std::chrono::milliseconds itsSavedLimit = FinalReportLimit();
};

}  // namespace rk::testing
