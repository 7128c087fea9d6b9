// One reference server per test program for the session tests, connected once,
// and what the tests share: a recorder of events that waits for their arrival.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "RavikAPI.h"
#include "TestServerProcess.h"

namespace rk::testing {

// The server, started at the first use and stopped when the program ends. One
// test file of a program registers it as a global test environment.
class SharedSessionServer : public ::testing::Environment {
public:
    static TestServerProcess& Process() {
        static TestServerProcess* processP = [] {
            auto* made = new TestServerProcess();
            made->Start();
            return made;
        }();
        return *processP;
    }
    static bool Usable() { return TestServerProcess::Available() && Process().Running(); }
    void TearDown() override {
        if (TestServerProcess::Available()) Process().Stop();
    }
};

// A copy of one event as a callback received it.
struct ReceivedEvent {
    int32_t kind = 0;
    int32_t code = 0;
    int32_t info = 0;
    int32_t count = 0;
    std::vector<std::string> texts;
    std::vector<int32_t> numbers;
    intptr_t userData = 0;
};

// Collects events from callbacks on any thread; tests wait for them with a bound.
class EventRecorder {
public:
    static void Callback(RKEvent* prmEventP, intptr_t prmUserData) {
        auto* recorderP = reinterpret_cast<EventRecorder*>(prmUserData);
        recorderP->Add(*prmEventP, prmUserData);
    }
    void Add(const RKEvent& prmEvent, intptr_t prmUserData) {
        ReceivedEvent copy{prmEvent.kind, prmEvent.code, prmEvent.info, prmEvent.count, {}, {}, prmUserData};
        for (int32_t i = 0; i < prmEvent.count; ++i) {
            const RecordField& value = prmEvent.values[i];
            if (value.valueType == RK_TYPE_STRING)
                copy.texts.emplace_back(value.value.stringVal);
            else
                copy.numbers.push_back(value.value.longVal);
        }
        {
            std::lock_guard<std::mutex> lock(itsLock);
            itsEvents.push_back(std::move(copy));
        }
        itsChanged.notify_all();
    }
    // Waits until an event that prmMatch accepts has arrived; it is then removed and returned.
    bool WaitFor(const std::function<bool(const ReceivedEvent&)>& prmMatch, ReceivedEvent* prmOutP = nullptr,
                 std::chrono::milliseconds prmBound = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(itsLock);
        bool found = false;
        itsChanged.wait_for(lock, prmBound, [&] {
            for (auto it = itsEvents.begin(); it != itsEvents.end(); ++it) {
                if (!prmMatch(*it)) continue;
                if (prmOutP != nullptr) *prmOutP = *it;
                itsEvents.erase(it);
                found = true;
                return true;
            }
            return false;
        });
        return found;
    }
    bool WaitForCode(int32_t prmKind, int32_t prmCode, ReceivedEvent* prmOutP = nullptr) {
        return WaitFor(
            [&](const ReceivedEvent& prmEvent) { return prmEvent.kind == prmKind && prmEvent.code == prmCode; },
            prmOutP);
    }
    size_t Count(const std::function<bool(const ReceivedEvent&)>& prmMatch) {
        std::lock_guard<std::mutex> lock(itsLock);
        size_t count = 0;
        for (const auto& event : itsEvents) count += prmMatch(event) ? 1 : 0;
        return count;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(itsLock);
        itsEvents.clear();
    }

private:
    std::mutex itsLock;
    std::condition_variable itsChanged;
    std::vector<ReceivedEvent> itsEvents;
};

}  // namespace rk::testing
