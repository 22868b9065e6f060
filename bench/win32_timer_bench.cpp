// How long a 15 ms wait really lasts, with and without the precise-timer scope. The engine waits
// with condition_variable::wait_for on its stop event, so this does the same. Also says how the
// scope's thread is scheduled (what the system granted of the request to run it promptly).
//   win32_timer_bench [waits]      default 200
#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vorselplimm_autoclicker/platform/timing.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<double> measure(int waits) {
    std::mutex lock;
    std::condition_variable never;
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(waits));
    for (int i = 0; i < waits; ++i) {
        std::unique_lock guard(lock);
        const auto begin = Clock::now();
        never.wait_for(guard, std::chrono::milliseconds(15), [] { return false; });
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    return ms;
}

std::string fixed(double value) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

void report(const char* label, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    const double mean = sum / static_cast<double>(ms.size());
    const std::size_t p99_index = std::min(ms.size() - 1, (ms.size() * 99 + 99) / 100 - 1);
    const std::string line = std::string(label) + ": mean " + fixed(mean) + " ms, p99 " +
                             fixed(ms[p99_index]) + " ms, max " + fixed(ms.back()) + " ms over " +
                             std::to_string(ms.size()) + " waits of 15 ms\n";
    std::fputs(line.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int waits = 200;
    if (argc > 1) {
        std::string_view arg(argv[1]);
        auto [p, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), waits);
        if (ec != std::errc() || p != arg.data() + arg.size() || waits <= 0) {
            std::fputs("usage: win32_timer_bench [waits]\n", stderr);
            return 2;
        }
    }
    report("default timer      ", measure(waits));
    {
        vorselplimm::platform::PreciseTimerScope precise;
        report("precise-timer scope", measure(waits));
        const std::string how =
            "the scope's thread: " + vorselplimm::platform::current_thread_scheduling() + "\n";
        std::fputs(how.c_str(), stdout);
    }
    std::fflush(stdout);
    return 0;
}
