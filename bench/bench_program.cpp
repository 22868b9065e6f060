// The real program under X, on a fresh data folder:
//   start-up: process start to its window mapped (`xdotool search --sync`), and peak RSS;
//   hotkey latency: `xdotool key F8` to the first left press, as an independent X client sees
//     both, over a number of toggles (each on is followed by an off);
//   CPU: seconds of CPU over 60 s with the engine on at the defaults, then 60 s off with the
//     window unmapped (what hiding it to the tray does to it), as % of one core.
//   bench_program <program> <recorder> [toggles] [cpu seconds]
#include <stdlib.h>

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

// CPU used by `pid` over `seconds`, by /proc/<pid>/stat (ticks) and by the live threads' schedstat.
struct CpuUse {
    double stat_seconds;
    double schedstat_seconds;
    double wall;
};

CpuUse measure_cpu(pid_t pid, double seconds) {
    const double s0 = bench::cpu_seconds_stat(pid);
    const double n0 = bench::cpu_seconds_schedstat(pid);
    const auto t0 = bench::Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double s1 = bench::cpu_seconds_stat(pid);
    const double n1 = bench::cpu_seconds_schedstat(pid);
    const double wall = std::chrono::duration<double>(bench::Clock::now() - t0).count();
    return {s1 - s0, n1 - n0, wall};
}

void print_cpu(const char* what, const CpuUse& u) {
    fmt::print("cpu {}: {:.3f} s of CPU in {:.1f} s = {:.4f} % of a core (stat, 10 ms ticks); "
               "{:.4f} s = {:.4f} % (schedstat of the live threads)\n",
               what, u.stat_seconds, u.wall, cpu_percent(u.stat_seconds, u.wall), u.schedstat_seconds,
               cpu_percent(u.schedstat_seconds, u.wall));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: bench_program <program> <xi2_timeline> [toggles] [cpu seconds]\n", stderr);
        return 2;
    }
    const std::string program = argv[1];
    const int toggles = argc > 3 ? bench::to_number<int>(argv[3]) : 50;
    const double cpu_seconds = argc > 4 ? bench::to_number<double>(argv[4]) : 60.0;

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
    bench::Child app({program}, false, {"APPDATA=" + appdata.string()});
    const std::string window = window_of(std::to_string(app.pid()));
    const double startup = std::chrono::duration<double>(bench::Clock::now() - t0).count();
    if (window.empty()) {
        fmt::print(stderr, "bench_program: the window never mapped\n");
        return 1;
    }
    fmt::print("start-up: window mapped after {}\n", bench::ms(startup));
    std::this_thread::sleep_for(1s);  // the listener is up once the window is; let it settle
    rec.drain(200ms);

    // ---- hotkey latency
    std::vector<double> latency_server, latency_client;
    int missed = 0;
    for (int i = 0; i < toggles; ++i) {
        bench::run({XDOTOOL, "key", "F8"});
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
        bench::run({XDOTOOL, "key", "F8"});
        std::this_thread::sleep_for(300ms);
        rec.drain(100ms);
    }
    const auto fs_ = bench::figures(latency_server);
    const auto fc = bench::figures(latency_client);
    fmt::print("hotkey: F8 to first left press over {} toggles ({} without a click): median {}, p99 {}, max {} "
               "(receipt times); server stamps: median {}, p99 {}, max {}\n",
               fc.count, missed, bench::ms(fc.median), bench::ms(fc.p99), bench::ms(fc.max), bench::ms(fs_.median),
               bench::ms(fs_.p99), bench::ms(fs_.max));

    // ---- CPU, on at the defaults, then off with the window unmapped
    bench::run({XDOTOOL, "key", "F8"});
    std::this_thread::sleep_for(500ms);
    print_cpu("engine on, window shown", measure_cpu(app.pid(), cpu_seconds));
    bench::run({XDOTOOL, "key", "F8"});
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
