// The machine's floor for the engine's CPU use: a thread that does nothing but the engine's two
// timed waits per click (0.015 s, then 0.05 s) on a condition variable, as the engine waits on
// its stop event. Prints the CPU time the process spends per wake-up; every click pass of the
// engine costs at least two of them, whatever it does in between.
//   bench_wake [passes]
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "bench_util.h"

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
    return 0;
}
