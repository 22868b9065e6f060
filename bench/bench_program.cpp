// The real program under X, on a fresh data folder:
//   start-up: process start to its window mapped (`xdotool search --sync`), and peak RSS;
//   hotkey latency: F8 to the first left press, as an independent X client sees both, over a
//     number of toggles (each on is followed by an off); once with `xdotool key F8`, once with a
//     persistent client that sends the bare XTEST key (xdotool also starts a process and sends
//     keyboard state requests for every key, which this cross-checks);
//   CPU: seconds of CPU over 60 s with the engine on at the defaults, then 60 s off with the
//     window unmapped (what hiding it to the tray does to it), as % of one core.
//   bench_program <program> <recorder> <xtest_key> [toggles] [cpu seconds]
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string XDOTOOL = "/usr/bin/xdotool";

std::string window_of(const std::string& pid_text) {
    bench::Child search({XDOTOOL, "search", "--sync", "--onlyvisible", "--pid", pid_text, "--name", "Plimm Control"},
                        true);
    auto line = search.next_line(30s);
    search.wait();
    return line.value_or("");
}

double cpu_percent(double cpu_seconds, double wall_seconds) { return 100.0 * cpu_seconds / wall_seconds; }

// CPU used by `pid` over `seconds`: by the process's CPU-time clock (nanoseconds, every thread,
// ended ones included) and, as a cross-check, by /proc/<pid>/stat (10 ms ticks).
struct CpuUse {
    double clock_seconds;
    double stat_seconds;
    double wall;
    std::string per_thread;  // threads alive at both ends: name and CPU milliseconds
};

CpuUse measure_cpu(pid_t pid, double seconds) {
    const auto threads0 = bench::thread_cpu(pid);
    const double c0 = bench::cpu_seconds_clock(pid);
    const double s0 = bench::cpu_seconds_stat(pid);
    const auto t0 = bench::Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double c1 = bench::cpu_seconds_clock(pid);
    const double s1 = bench::cpu_seconds_stat(pid);
    const double wall = std::chrono::duration<double>(bench::Clock::now() - t0).count();
    const auto threads1 = bench::thread_cpu(pid);
    std::string per_thread;
    for (const auto& [tid, now] : threads1) {
        for (const auto& [tid0, before] : threads0) {
            if (tid0 != tid || now.ns == before.ns) continue;
            per_thread += fmt::format("{}{} {:.2f} ms", per_thread.empty() ? "" : ", ", now.name,
                                      static_cast<double>(now.ns - before.ns) / 1e6);
        }
    }
    return {c1 - c0, s1 - s0, wall, per_thread.empty() ? "none" : per_thread};
}

void print_cpu(const char* what, const CpuUse& u) {
    fmt::print("cpu {}: {:.4f} s of CPU in {:.1f} s = {:.4f} % of a core (process CPU clock); "
               "stat ticks: {:.2f} s = {:.4f} %\n",
               what, u.clock_seconds, u.wall, cpu_percent(u.clock_seconds, u.wall), u.stat_seconds,
               cpu_percent(u.stat_seconds, u.wall));
    fmt::print("cpu {}: by thread: {}\n", what, u.per_thread);
}

// Toggles the engine on and off `toggles` times with `press` (one F8), and prints the time from
// each F8 that turns it on to the first left press, as the recorder received both.
template <typename Press>
int hotkey_latency(const char* how, bench::Recorder& rec, int toggles, Press press) {
    std::vector<double> latency_server, latency_client;
    int missed = 0;
    for (int i = 0; i < toggles; ++i) {
        press();
        long long key_ms = -1, key_us = -1;
        bool clicked = false;
        rec.collect(
            [&](const std::vector<bench::Event>& seen) {
                const auto& ev = seen.back();
                if (ev.kind == "key" && key_us < 0) {
                    key_ms = ev.server_ms;
                    key_us = ev.received_us;
                }
                if (ev.kind == "press" && ev.detail == "1" && key_us >= 0) {
                    latency_server.push_back(static_cast<double>(ev.server_ms - key_ms) / 1e3);
                    latency_client.push_back(static_cast<double>(ev.received_us - key_us) / 1e6);
                    clicked = true;
                    return true;
                }
                return false;
            },
            2000ms);
        if (!clicked) ++missed;
        // Past the 0.25 s debounce, then off again, and past the debounce once more.
        std::this_thread::sleep_for(300ms);
        press();
        std::this_thread::sleep_for(300ms);
        rec.drain(100ms);
    }
    const auto fs_ = bench::figures(latency_server);
    const auto fc = bench::figures(latency_client);
    // Where the slowest ones fall: a one-time cost (the first toggle) or a recurring one.
    std::vector<std::size_t> order(latency_client.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return latency_client[a] > latency_client[b]; });
    std::string slowest;
    for (std::size_t i = 0; i < order.size() && i < 3; ++i)
        slowest += fmt::format("{}#{} {}", i ? ", " : "", order[i] + 1, bench::ms(latency_client[order[i]]));
    fmt::print("hotkey ({}): F8 to first left press over {} toggles ({} without a click): median {}, p99 {}, "
               "max {} (receipt times); server stamps: median {}, p99 {}, max {}; slowest toggles: {}\n",
               how, fc.count, missed, bench::ms(fc.median), bench::ms(fc.p99), bench::ms(fc.max),
               bench::ms(fs_.median), bench::ms(fs_.p99), bench::ms(fs_.max), slowest);
    return missed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: bench_program <program> <xi2_timeline> <xtest_key> [toggles] [cpu seconds]\n", stderr);
        return 2;
    }
    const std::string program = argv[1];
    const int toggles = argc > 4 ? bench::to_number<int>(argv[4]) : 50;
    const double cpu_seconds = argc > 5 ? bench::to_number<double>(argv[5]) : 60.0;

    std::string pattern = (fs::temp_directory_path() / "vp-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 2;
    const fs::path appdata = pattern;
    // A settings file without the fade-in, so the window is ready as soon as it maps; the rest
    // are the defaults.
    fs::create_directories(appdata / "VorselPlimmAutoClicker");
    {
        std::FILE* f = std::fopen((appdata / "VorselPlimmAutoClicker" / "config.json").c_str(), "wb");
        const std::string text = "{\"startup_animation\": false}";
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    bench::Recorder rec(argv[2]);

    // ---- start-up
    const auto t0 = bench::Clock::now();
    // Its log lines (also in app.log) would only bury the figures.
    bench::Child app({program}, false, {"APPDATA=" + appdata.string()}, false, true);
    const std::string window = window_of(std::to_string(app.pid()));
    const double startup = std::chrono::duration<double>(bench::Clock::now() - t0).count();
    if (window.empty()) {
        fmt::print(stderr, "bench_program: the window never mapped\n");
        return 1;
    }
    fmt::print("start-up: window mapped after {}\n", bench::ms(startup));
    // The clicks land wherever the pointer is: keep them off the program's own buttons (without
    // a window manager the window sits at the top left corner).
    bench::run({XDOTOOL, "mousemove", "--sync", "1200", "950"});
    std::this_thread::sleep_for(1s);  // the listener is up once the window is; let it settle
    rec.drain(200ms);

    // ---- hotkey latency
    int missed = hotkey_latency("xdotool key F8", rec, toggles, [] { bench::run({XDOTOOL, "key", "F8"}); });
    bench::Child key({argv[3], "F8"}, true, {}, true);
    if (key.next_line(5s) != "ready") {
        fmt::print(stderr, "bench_program: the XTEST key client did not start\n");
        return 1;
    }
    missed += hotkey_latency("bare XTEST key", rec, toggles, [&] { key.write_line("F8"); });

    // ---- CPU, on at the defaults, then off with the window unmapped
    key.write_line("F8");
    std::this_thread::sleep_for(500ms);
    print_cpu("engine on, window shown", measure_cpu(app.pid(), cpu_seconds));
    key.write_line("F8");
    std::this_thread::sleep_for(500ms);
    bench::run({XDOTOOL, "windowunmap", "--sync", window});
    std::this_thread::sleep_for(500ms);
    print_cpu("engine off, window unmapped", measure_cpu(app.pid(), cpu_seconds));

    fmt::print("memory: peak RSS {} kB (VmHWM), RSS now {} kB\n", bench::status_kb(app.pid(), "VmHWM"),
               bench::status_kb(app.pid(), "VmRSS"));

    app.terminate();
    app.wait();
    std::error_code ec;
    fs::remove_all(appdata, ec);
    return missed == 0 ? 0 : 1;
}
