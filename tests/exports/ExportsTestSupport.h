#pragma once
// Helpers of the export tests: the call log lines of one export, and a handle as
// the log writes it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "APIFakes.h"

// A server, a session and its root transaction over the fakes.
class FakeRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = Connect();
        session = OpenSession(server);
        root = RootOf(session);
        ASSERT_TRUE(root);
    }
    void TearDown() override {
        if (server) server->Release();
    }
    RKTRN_HDL Root() const { return root->GetHandle(); }

    TCPtr<APIServer> server;
    TCPtr<APISession> session;
    TCPtr<FakeTransaction> root;
};

// The lines of the log that begin with prmPrefix after their time stamp, without it.
inline std::vector<std::string> LinesWith(const ScopedCallLog& prmLog, const std::string& prmPrefix) {
    std::vector<std::string> found;
    for (const std::string& line : prmLog.Lines()) {
        const size_t start = line.find(") ");
        if (start != std::string::npos && line.compare(start + 2, prmPrefix.size(), prmPrefix) == 0)
            found.push_back(line.substr(start + 2));
    }
    return found;
}

inline std::string Hex(uintptr_t prmValue) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%lx", static_cast<unsigned long>(prmValue));
    return buffer;
}
