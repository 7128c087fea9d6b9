#pragma once
// A connected fake server with one open session and its root transaction,
// released again after each test.
#include <gtest/gtest.h>

#include "APIFakes.h"

class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server = Connect();
        session = OpenSession(server);
        root = RootOf(session);
    }
    void TearDown() override {
        if (server) server->Release();
    }

    TCPtr<APIServer> server;
    TCPtr<APISession> session;
    TCPtr<FakeTransaction> root;
};
