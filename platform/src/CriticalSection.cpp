/*
 * Gives one thread at a time ownership of a section that its owner may enter again. itsMutex is
 * held just long enough to read or change itsOwner and itsDepth, not while the section is owned;
 * waiting threads sleep on itsFree until the depth is 0. An owner has to call leave() as often as
 * it entered.
 */
#include "platform/CriticalSection.h"

namespace rk::platform {

void CriticalSection::enter() {
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(itsMutex);
    if (itsDepth > 0 && itsOwner == self) {
        ++itsDepth;
        return;
    }
    itsFree.wait(guard, [this] { return itsDepth == 0; });
    itsOwner = self;
    itsDepth = 1;
}

bool CriticalSection::tryEnter() {
    const auto self = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(itsMutex);
    if (itsDepth > 0 && itsOwner != self) return false;
    itsOwner = self;
    // Goes from 0 to 1 for a free section, or from 2 to 3, say, for one this thread already holds.
    ++itsDepth;
    return true;
}

bool CriticalSection::enterBefore(std::chrono::steady_clock::time_point prmAt) {
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(itsMutex);
    if (itsDepth > 0 && itsOwner == self) {
        ++itsDepth;
        return true;
    }
    if (!itsFree.wait_until(guard, prmAt, [this] { return itsDepth == 0; })) return false;
    itsOwner = self;
    itsDepth = 1;
    return true;
}

void CriticalSection::leave() {
    std::lock_guard<std::mutex> guard(itsMutex);
    if (itsDepth == 0 || itsOwner != std::this_thread::get_id()) return;  // not ours: ignore
    // Waiters can go on only at depth 0, so leaving an inner level wakes nobody.
    if (--itsDepth == 0) {
        itsOwner = std::thread::id{};
        itsFree.notify_one();
    }
}

bool CriticalSection::ownedByCurrentThread() const {
    std::lock_guard<std::mutex> guard(itsMutex);
    return itsDepth > 0 && itsOwner == std::this_thread::get_id();
}

uint32_t CriticalSection::depthOfCurrentThread() const {
    std::lock_guard<std::mutex> guard(itsMutex);
    return itsDepth > 0 && itsOwner == std::this_thread::get_id() ? itsDepth : 0;
}

}  // namespace rk::platform
