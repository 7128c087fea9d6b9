// Notification latency: from the reference server's send of a notification to
// the application's event callback, with the client process idle in between (its
// event thread waiting on the ORB's queue). The server stamps each notification
// with the monotonic clock at its send; the callback reads the clock again. Both
// processes run on this host, so the two readings are of one clock.
//
//   corba_notification_latency_bench [--benchmark_repetitions=N]
// Reported time per iteration: the latency of one notification.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "RavikAPI.h"
#include "TestServerProcess.h"

namespace {

int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

struct Arrival {
    std::mutex lock;
    std::condition_variable arrived;
    bool done = false;
    int64_t latencyNs = 0;
};

void OnEvent(RKEvent* prmEventP, intptr_t prmUserData) {
    const int64_t now = MonotonicNanoseconds();
    if (prmEventP->kind != RK_EVENT_NOTIFICATION || prmEventP->code != 90 || prmEventP->count != 1) return;
    auto* arrivalP = reinterpret_cast<Arrival*>(prmUserData);
    const int64_t sent = std::strtoll(prmEventP->values[0].value.stringVal, nullptr, 10);
    {
        std::lock_guard<std::mutex> guard(arrivalP->lock);
        arrivalP->latencyNs = now - sent;
        arrivalP->done = true;
    }
    arrivalP->arrived.notify_all();
}

void BM_NotificationLatencyIdleClient(benchmark::State& prmState) {
    rk::testing::TestServerProcess server;
    if (!server.Start()) {
        prmState.SkipWithError(server.Error().c_str());
        return;
    }
    const RKSERVER_HDL serverHdl = RKConnectServer(server.Host().c_str(), server.Name().c_str());
    const RKSESSION_HDL session = RKCreateSession(serverHdl, "admin", "secret", "Demo", "1.0");
    if (session == 0) {
        prmState.SkipWithError("no session");
        return;
    }
    Arrival arrival;
    RKRegisterEventCallback(session, &OnEvent, reinterpret_cast<intptr_t>(&arrival));
    for (auto _ : prmState) {
        // Let the client fall idle: its event thread waits on the ORB's queue.
        usleep(20000);
        {
            std::lock_guard<std::mutex> guard(arrival.lock);
            arrival.done = false;
        }
        if (!server.Control("event admin 90 1 0 @monotonic").ok) {
            prmState.SkipWithError("the server refused the command");
            break;
        }
        std::unique_lock<std::mutex> wait(arrival.lock);
        if (!arrival.arrived.wait_for(wait, std::chrono::seconds(10), [&] { return arrival.done; })) {
            prmState.SkipWithError("no notification arrived");
            break;
        }
        prmState.SetIterationTime(static_cast<double>(arrival.latencyNs) * 1e-9);
    }
    RKRegisterEventCallback(0, nullptr, 0);
    RKReleaseSession(session);
    RKDisconnectServer(serverHdl);
}
BENCHMARK(BM_NotificationLatencyIdleClient)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

int64_t ProcessCpuMicroseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

// The CPU time that the process uses per second while a session is open and
// nothing arrives (the event thread waiting): reported as cpu_us_per_s.
void BM_IdleClientCpu(benchmark::State& prmState) {
    rk::testing::TestServerProcess server;
    if (!server.Start()) {
        prmState.SkipWithError(server.Error().c_str());
        return;
    }
    const RKSERVER_HDL serverHdl = RKConnectServer(server.Host().c_str(), server.Name().c_str());
    const RKSESSION_HDL session = RKCreateSession(serverHdl, "admin", "secret", "Demo", "1.0");
    int64_t cpu = 0;
    int64_t seconds = 0;
    for (auto _ : prmState) {
        const int64_t before = ProcessCpuMicroseconds();
        sleep(1);
        cpu += ProcessCpuMicroseconds() - before;
        ++seconds;
    }
    prmState.counters["cpu_us_per_s"] = static_cast<double>(cpu) / static_cast<double>(seconds);
    RKReleaseSession(session);
    RKDisconnectServer(serverHdl);
}
BENCHMARK(BM_IdleClientCpu)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
