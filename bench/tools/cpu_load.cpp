// A game's share of the machine for the benchmarks: one thread per core at normal priority, each
// bound to its core and busy all the time, until the process is ended, or the one that started it
// ends (an interrupted bench/run leaves no load behind). Prints "ready" once every thread runs.
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

int main() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 0;
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::atomic<long> running{0};
    std::vector<std::thread> threads;
    for (long core = 0; core < (cores > 0 ? cores : 1); ++core) {
        threads.emplace_back([core, &running] {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(static_cast<int>(core), &set);
            ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
            running.fetch_add(1);
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        });
    }
    while (running.load() < static_cast<long>(threads.size())) std::this_thread::yield();
    std::puts("ready");
    std::fflush(stdout);
    for (auto& t : threads) t.join();
    return 0;
}
