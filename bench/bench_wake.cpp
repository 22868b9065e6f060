// The machine's floor for the engine's CPU use: a thread that does nothing but the engine's two
// timed waits per click (0.015 s, then 0.05 s) on a condition variable, as the engine waits on
// its stop event. Prints the CPU time the process spends per wake-up; every click pass of the
// engine costs at least two of them, whatever it does in between. Then how late a 15 ms timed wait
// ends (from its due time to the moment the thread runs again), on a plain thread and on one in a
// PreciseTimerScope as the engine's worker: the part of the click timing that busy threads at
// normal priority (a game's) take.
//   bench_wake [passes] [late waits]
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "bench_util.h"
#include "vorselplimm_autoclicker/platform/timing.h"

namespace {

// Lateness of `waits` timed waits of 15 ms on a condition variable, in seconds.
bench::Figures lateness(int waits) {
    std::mutex lock;
    std::condition_variable never;
    std::vector<double> late;
    std::unique_lock guard(lock);
    for (int i = 0; i < waits; ++i) {
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(15);
        never.wait_until(guard, due, [] { return false; });
        late.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - due).count());
    }
    return bench::figures(late);
}

}  // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? bench::to_number<int>(argv[1]) : 40;
    std::mutex lock;
    std::condition_variable never;
    double cpu = 0;
    std::thread waiter([&] {
        const double start = bench::cpu_seconds_clock(::getpid());
        std::unique_lock guard(lock);
        for (int i = 0; i < passes; ++i) {
            for (auto length : {std::chrono::milliseconds(15), std::chrono::milliseconds(50)})
                never.wait_until(guard, std::chrono::steady_clock::now() + length, [] { return false; });
        }
        cpu = bench::cpu_seconds_clock(::getpid()) - start;
    });
    waiter.join();
    const int wakes = 2 * passes;
    fmt::print(
        "timed wake-ups: {} in {} click passes, {:.1f} us of CPU each; two per pass at the default "
        "0.765 s pass = {:.4f} % of a core\n",
        wakes, passes, cpu / wakes * 1e6, 100.0 * (2 * cpu / wakes) / 0.765);
    bench::summary("timed_wakeup_cpu_us", cpu / wakes * 1e6);

    const int waits = argc > 2 ? bench::to_number<int>(argv[2]) : 200;
    bench::Figures plain, prompt;
    std::string scheduling;
    std::thread([&] { plain = lateness(waits); }).join();
    std::thread([&] {
        vorselplimm::platform::PreciseTimerScope scope;
        scheduling = vorselplimm::platform::current_thread_scheduling();
        prompt = lateness(waits);
    }).join();
    fmt::print("15 ms waits ending late, plain thread: median {:.1f} us, p99 {:.1f} us, max {:.1f} us\n",
               plain.median * 1e6, plain.p99 * 1e6, plain.max * 1e6);
    fmt::print(
        "15 ms waits ending late, as the worker ({}): median {:.1f} us, p99 {:.1f} us, max {:.1f} us\n",
        scheduling, prompt.median * 1e6, prompt.p99 * 1e6, prompt.max * 1e6);
    bench::summary("wait_late_p99_plain_us", plain.p99 * 1e6);
    bench::summary("wait_late_p99_worker_us", prompt.p99 * 1e6);
    return 0;
}
