// Small program that exercises the library's core building blocks.
#include <cstdio>

#include "platform/CriticalSection.h"

int main() {
    rk::platform::CriticalSection lock;
    {
        rk::platform::ScopedLock hold(lock);
        std::printf("RavikAPI11 core demo: lock held at depth %u\n", lock.depthOfCurrentThread());
    }
    return 0;
}
