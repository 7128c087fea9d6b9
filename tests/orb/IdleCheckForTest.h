#pragma once
// Sets, for one test, how long after a reply a client connection is taken as open
// without asking its socket whether the peer has closed it.
#include <cstdint>

#include "Internal.h"

class IdleCheckForTest {
public:
    explicit IdleCheckForTest(uint32_t prmMs) { rk::orb::Runtime::instance().idleCheckAfterMs = prmMs; }
    ~IdleCheckForTest() { rk::orb::Runtime::instance().idleCheckAfterMs = itsSaved; }
    IdleCheckForTest(const IdleCheckForTest&) = delete;
    IdleCheckForTest& operator=(const IdleCheckForTest&) = delete;

private:
    uint32_t itsSaved = rk::orb::Runtime::instance().idleCheckAfterMs.load();
};
