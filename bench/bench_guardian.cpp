// What the guardian costs and how fast it acts. A stand-in for the program (tests/x11/tools/
// guarded_program) starts the real guardian, holds the right button through the guarded X11
// mouse with the view turned 300 px, and is killed outright; an independent X client notes when
// the server has the guardian's release and its move back. Then the guardian's own cost while the
// program runs (memory, threads, CPU: it only waits), and the guarded mouse's cost per click, in
// nanoseconds, against a mouse that does nothing.
// Prints figures, decides nothing.
//   bench_guardian <recorder> <guarded_program> <guardian> [kills]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "vorselplimm_autoclicker/guarded_mouse.h"
#include "vorselplimm_autoclicker/platform/guardian.h"
#include "vorselplimm_autoclicker/platform/mouse.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vorselplimm::platform::Mouse;

class NoMouse final : public Mouse {
public:
    void left_down() override {}
    void left_up() override {}
    void right_down() override {}
    void right_up() override {}
    void move_relative(int, int) override {}
    bool pointer_over_own_window() override { return false; }
};

// Nanoseconds per click (a press and a release) through `mouse`, best of a few rounds.
double ns_per_click(Mouse& mouse) {
    constexpr int clicks = 1'000'000;
    double best = 1e18;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = bench::Clock::now();
        for (int i = 0; i < clicks; ++i) {
            mouse.left_down();
            mouse.left_up();
        }
        const double ns = std::chrono::duration<double, std::nano>(bench::Clock::now() - t0).count() / clicks;
        best = std::min(best, ns);
    }
    return best;
}

long guardian_of(bench::Child& program) {
    const auto line = program.next_line(10s);
    if (!line || !line->starts_with("ready ")) return -1;
    return bench::to_number<long>(std::string_view(*line).substr(6));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fmt::print(stderr, "usage: bench_guardian <recorder> <guarded_program> <guardian> [kills]\n");
        return 2;
    }
    const std::string recorder_tool = argv[1];
    const std::string stand_in = argv[2];
    const std::string guardian_exe = argv[3];
    const int kills = argc > 4 ? bench::to_number<int>(argv[4]) : 20;
    const fs::path data = fs::temp_directory_path() / ("vp-bench-guardian-" + std::to_string(::getpid()));
    fs::create_directories(data / "logs");

    // The kill to the server's release and to the move back.
    std::vector<double> release_ms, back_ms;
    for (int k = 0; k < kills; ++k) {
        bench::Recorder recorder(recorder_tool);
        bench::Child program({stand_in, guardian_exe, data.string(), "move", "300", "0", "right-down"}, true);
        if (guardian_of(program) <= 0) {
            fmt::print("kill {}: the stand-in did not come up\n", k);
            continue;
        }
        // Its own press and move have reached the server.
        recorder.collect([](const std::vector<bench::Event>& e) { return e.size() >= 2; }, 5s);
        const long long killed_us = bench::now_us();
        ::kill(program.pid(), SIGKILL);
        program.wait();
        const auto events =
            recorder.collect([](const std::vector<bench::Event>& e) { return e.size() >= 2; }, 5s);
        for (const auto& e : events) {
            const double ms = static_cast<double>(e.received_us - killed_us) / 1e3;
            if (e.kind == "release") release_ms.push_back(ms);
            if (e.kind == "motion") back_ms.push_back(ms);
        }
        std::this_thread::sleep_for(100ms);  // the guardian has ended
    }
    const auto r = bench::figures(release_ms);
    const auto b = bench::figures(back_ms);
    fmt::print(
        "kill to the release at the server: {} kills, median {:.2f} ms, p99 {:.2f} ms, max {:.2f} ms\n",
        r.count, r.median, r.p99, r.max);
    fmt::print(
        "kill to the move back at the server: {} kills, median {:.2f} ms, p99 {:.2f} ms, max {:.2f} ms\n",
        b.count, b.median, b.p99, b.max);
    bench::summary("guardian_release_p99_ms", r.p99);
    bench::summary("guardian_back_p99_ms", b.p99);

    // While the program runs, the guardian waits: its memory, threads and CPU over 10 s.
    {
        bench::Child program({stand_in, guardian_exe, data.string()}, true);
        const long guardian = guardian_of(program);
        if (guardian > 0) {
            std::this_thread::sleep_for(500ms);
            const double c0 = bench::cpu_seconds_stat(static_cast<pid_t>(guardian));
            std::this_thread::sleep_for(10s);
            const double c1 = bench::cpu_seconds_stat(static_cast<pid_t>(guardian));
            const long long rss = bench::status_kb(static_cast<pid_t>(guardian), "VmRSS");
            const long long threads = bench::status_kb(static_cast<pid_t>(guardian), "Threads");
            fmt::print("guardian while the program runs: RSS {} kB, {} threads, {:.4f} s of CPU in 10 s\n",
                       rss, threads, c1 - c0);
            bench::summary("guardian_rss_mb", static_cast<double>(rss) / 1024.0);
            bench::summary("guardian_cpu_seconds_per_10s", c1 - c0);
        }
    }

    // The guarded mouse per click, against the bare one: what the engine pays for telling.
    auto shared = std::make_shared<vorselplimm::platform::GuardianShared>();
    NoMouse bare;
    const auto guarded = vorselplimm::guard_mouse(std::make_shared<NoMouse>(), shared);
    const double bare_ns = ns_per_click(bare);
    const double guarded_ns = ns_per_click(*guarded);
    fmt::print(
        "per click (press and release) on a mouse that does nothing: bare {:.1f} ns, guarded {:.1f} ns\n",
        bare_ns, guarded_ns);
    bench::summary("guarded_click_extra_ns", guarded_ns - bare_ns);
    fs::remove_all(data);
    return 0;
}
