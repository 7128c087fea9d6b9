#pragma once
// Recursive critical section and the scoped lock through which every lock of
// the library is taken.
#include "platform/CriticalSection.h"

class TCCriticalSection {
public:
    explicit TCCriticalSection(bool prmEnterNow = false) {
        if (prmEnterNow) itsSection.enter();
    }
    TCCriticalSection(const TCCriticalSection&) = delete;
    TCCriticalSection& operator=(const TCCriticalSection&) = delete;

    void Enter() { itsSection.enter(); }
    void Leave() { itsSection.leave(); }

    rk::platform::CriticalSection& Native() { return itsSection; }

private:
    rk::platform::CriticalSection itsSection;
};

// Enters the critical section for the life of the lock object.
class TCScopedLock {
public:
    explicit TCScopedLock(TCCriticalSection& prmSection) : itsSectionP(&prmSection) { itsSectionP->Enter(); }
    explicit TCScopedLock(TCCriticalSection* prmSectionP) : itsSectionP(prmSectionP) { itsSectionP->Enter(); }
    ~TCScopedLock() { itsSectionP->Leave(); }
    TCScopedLock(const TCScopedLock&) = delete;
    TCScopedLock& operator=(const TCScopedLock&) = delete;

private:
    TCCriticalSection* itsSectionP;
};
