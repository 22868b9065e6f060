// The real program under X, on a fresh data folder:
//   start-up: process start to its window mapped (the server's map, seen at once), over a few starts,
//     and peak RSS;
//   hotkey latency: F8 to the first left press, as an independent X client sees both, over a
//     number of toggles (each on is followed by an off); once with `xdotool key F8`, once with a
//     persistent client that sends the bare XTEST key (xdotool also starts a process and sends
//     keyboard state requests for every key, which this cross-checks);
//   CPU: seconds of CPU over 60 s with the engine on at the defaults, then 60 s off with the
//     window unmapped (what hiding it to the tray does to it), as % of one core; left out with 0
//     CPU seconds (the runs under load, where only the latency counts).
//   bench_program <program> <recorder> <xtest_key> [toggles] [cpu seconds] [start-ups]
#include <stdlib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string XDOTOOL = "/usr/bin/xdotool";

// Sees the program's window map: without a window manager its top-level window is a child of
// the root, so SubstructureNotify on the root reports the map the moment the server does it.
// (`xdotool search --sync` looks every half second, which a start-up of a few hundred
// milliseconds would round up to the next look.)
class MapWatch {
public:
    MapWatch() : _c(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(_c) != 0) throw std::runtime_error("cannot open the X display");
        _root = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(_c, _root, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr));
    }
    ~MapWatch() { xcb_disconnect(_c); }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    // The id of the first window titled `title` to map, and when its map was read; 0 on timeout.
    std::pair<xcb_window_t, bench::Clock::time_point> wait(const std::string& title,
                                                           std::chrono::milliseconds timeout) {
        const auto deadline = bench::Clock::now() + timeout;
        const int fd = xcb_get_file_descriptor(_c);
        while (bench::Clock::now() < deadline) {
            xcb_generic_event_t* ev = xcb_poll_for_event(_c);
            if (ev == nullptr) {
                if (xcb_connection_has_error(_c) != 0) break;
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 50);
                continue;
            }
            const auto at = bench::Clock::now();
            xcb_window_t mapped = 0;
            if ((ev->response_type & 0x7f) == XCB_MAP_NOTIFY)
                mapped = reinterpret_cast<xcb_map_notify_event_t*>(ev)->window;
            std::free(ev);
            if (mapped != 0 && name_of(mapped) == title) return {mapped, at};
        }
        return {0, bench::Clock::now()};
    }

private:
    std::string name_of(xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            _c, xcb_get_property(_c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        std::string name;
        if (reply != nullptr) {
            name.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            std::free(reply);
        }
        return name;
    }

    xcb_connection_t* _c;
    xcb_window_t _root = 0;
};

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
            if (tid0 != tid || (now.ns == before.ns && now.wakeups == before.wakeups)) continue;
            per_thread +=
                fmt::format("{}{} {:.2f} ms, {} wake-ups", per_thread.empty() ? "" : "; ",
                            tid == pid ? "GUI thread" : now.name,
                            static_cast<double>(now.ns - before.ns) / 1e6, now.wakeups - before.wakeups);
        }
    }
    return {c1 - c0, s1 - s0, wall, per_thread.empty() ? "none" : per_thread};
}

void print_cpu(const char* what, const CpuUse& u) {
    fmt::print(
        "cpu {}: {:.4f} s of CPU in {:.1f} s = {:.4f} % of a core (process CPU clock); "
        "stat ticks: {:.2f} s = {:.4f} %\n",
        what, u.clock_seconds, u.wall, cpu_percent(u.clock_seconds, u.wall), u.stat_seconds,
        cpu_percent(u.stat_seconds, u.wall));
    fmt::print("cpu {}: by thread: {}\n", what, u.per_thread);
}

// Toggles the engine on and off `toggles` times with `press` (one F8), and prints the time from
// each F8 that turns it on to the first left press, as the recorder received both.
struct Latency {
    int missed = 0;
    bench::Figures receipt;  // from the recorder's receipt times
};

template <typename Press>
Latency hotkey_latency(const char* how, bench::Recorder& rec, int toggles, Press press) {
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
        // Past the 0.25 s debounce, then off again, and past the debounce once more. On a busy
        // machine the listener may see two keys closer than they were sent, so that the second
        // falls within the debounce and the engine stays on: the next key then turns it off and
        // no click follows, and the off key of that toggle is left out to be in step again.
        std::this_thread::sleep_for(350ms);
        if (clicked) {
            press();
            std::this_thread::sleep_for(350ms);
        } else {
            ++missed;
        }
        rec.drain(100ms);
    }
    const auto fs_ = bench::figures(latency_server);
    const auto fc = bench::figures(latency_client);
    // Where the slowest ones fall: a one-time cost (the first toggle) or a recurring one.
    std::vector<std::size_t> order(latency_client.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return latency_client[a] > latency_client[b]; });
    std::string slowest;
    for (std::size_t i = 0; i < order.size() && i < 3; ++i)
        slowest += fmt::format("{}#{} {}", i ? ", " : "", order[i] + 1, bench::ms(latency_client[order[i]]));
    fmt::print(
        "hotkey ({}): F8 to first left press over {} toggles ({} without a click): median {}, p99 {}, "
        "max {} (receipt times); server stamps: median {}, p99 {}, max {}; slowest toggles: {}\n",
        how, fc.count, missed, bench::ms(fc.median), bench::ms(fc.p99), bench::ms(fc.max),
        bench::ms(fs_.median), bench::ms(fs_.p99), bench::ms(fs_.max), slowest);
    return {missed, fc};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs(
            "usage: bench_program <program> <xi2_timeline> <xtest_key> [toggles] [cpu seconds] [start-ups]\n",
            stderr);
        return 2;
    }
    const std::string program = argv[1];
    const int toggles = argc > 4 ? bench::to_number<int>(argv[4]) : 50;
    const double cpu_seconds = argc > 5 ? bench::to_number<double>(argv[5]) : 60.0;
    const int startup_runs = std::max(1, argc > 6 ? bench::to_number<int>(argv[6]) : 5);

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

    // The keys below come from the server's XTEST keyboard. The first key from a keyboard other
    // than the last one used makes the server announce a new keyboard, on which the window and the
    // listener each read the keymap again; a user's F8 comes from the keyboard in use. One key
    // first makes the XTEST keyboard the one in use, so that no toggle measures the switch.
    bench::run({XDOTOOL, "key", "shift"});

    // ---- start-up, several times: the first start also reads fonts and libraries from disk
    MapWatch map_watch;
    const auto start = [&](std::unique_ptr<bench::Child>& child) -> std::pair<xcb_window_t, double> {
        const auto t0 = bench::Clock::now();
        // Its log lines (also in app.log) would only bury the figures.
        child = std::make_unique<bench::Child>(std::vector<std::string>{program}, false,
                                               std::vector<std::string>{"APPDATA=" + appdata.string()}, false,
                                               true);
        const auto [id, at] = map_watch.wait("Plimm Control", 30s);
        return {id, std::chrono::duration<double>(at - t0).count()};
    };
    std::vector<double> startups;
    std::unique_ptr<bench::Child> app;
    xcb_window_t window_id = 0;
    for (int i = 0; i < startup_runs; ++i) {
        auto [id, seconds] = start(app);
        if (id == 0) {
            fmt::print(stderr, "bench_program: the window never mapped\n");
            return 1;
        }
        startups.push_back(seconds);
        window_id = id;
        if (i + 1 < startup_runs) {
            app->terminate();
            app->wait();
        }
    }
    std::string each;
    for (double s_ : startups) each += fmt::format("{}{:.1f}", each.empty() ? "" : ", ", s_ * 1e3);
    const auto fst = bench::figures(startups);
    fmt::print("start-up: window mapped after median {}, max {} over {} starts ({} ms)\n",
               bench::ms(fst.median), bench::ms(fst.max), fst.count, each);
    const std::string window = std::to_string(window_id);
    // The clicks land wherever the pointer is: keep them off the program's own buttons (without
    // a window manager the window sits at the top left corner).
    bench::run({XDOTOOL, "mousemove", "--sync", "1200", "950"});
    std::this_thread::sleep_for(1s);  // the listener is up once the window is; let it settle
    rec.drain(200ms);

    // ---- hotkey latency
    const auto gui_ns = [&] {
        for (const auto& [tid, t] : bench::thread_cpu(app->pid()))
            if (tid == app->pid()) return t.ns;
        return 0LL;
    };
    const long long gui_before = gui_ns();
    const Latency by_xdotool =
        hotkey_latency("xdotool key F8", rec, toggles, [] { bench::run({XDOTOOL, "key", "F8"}); });
    bench::Child key({argv[3], "F8"}, true, {}, true);
    if (key.next_line(5s) != "ready") {
        fmt::print(stderr, "bench_program: the XTEST key client did not start\n");
        return 1;
    }
    const Latency by_xtest = hotkey_latency("bare XTEST key", rec, toggles, [&] { key.write_line("F8"); });
    const int missed = by_xdotool.missed + by_xtest.missed;
    // Each toggle on and off: the apply with its save, the engine, the window's repaint.
    const double gui_per_toggle_ms = static_cast<double>(gui_ns() - gui_before) / 1e6 / (4.0 * toggles);
    fmt::print("hotkey: GUI thread CPU per toggle (on or off, with its repaint): {:.3f} ms\n",
               gui_per_toggle_ms);

    bench::summary("f8_xdotool_median_ms", by_xdotool.receipt.median * 1e3);
    bench::summary("f8_xdotool_p99_ms", by_xdotool.receipt.p99 * 1e3);
    bench::summary("f8_xtest_median_ms", by_xtest.receipt.median * 1e3);
    bench::summary("f8_xtest_p99_ms", by_xtest.receipt.p99 * 1e3);
    if (!(cpu_seconds > 0)) {
        app->terminate();
        app->wait();
        std::error_code ec;
        fs::remove_all(appdata, ec);
        return missed == 0 ? 0 : 1;
    }

    // ---- CPU, on at the defaults, then off with the window unmapped
    key.write_line("F8");
    std::this_thread::sleep_for(500ms);
    const CpuUse on = measure_cpu(app->pid(), cpu_seconds);
    print_cpu("engine on, window shown", on);
    key.write_line("F8");
    std::this_thread::sleep_for(500ms);
    bench::run({XDOTOOL, "windowunmap", "--sync", window});
    std::this_thread::sleep_for(500ms);
    const CpuUse off = measure_cpu(app->pid(), cpu_seconds);
    print_cpu("engine off, window unmapped", off);

    const long long peak_kb = bench::status_kb(app->pid(), "VmHWM");
    fmt::print("memory: peak RSS {} kB (VmHWM), RSS now {} kB\n", peak_kb,
               bench::status_kb(app->pid(), "VmRSS"));

    bench::summary("startup_median_ms", fst.median * 1e3);
    bench::summary("gui_cpu_per_toggle_ms", gui_per_toggle_ms);
    bench::summary("cpu_on_percent", cpu_percent(on.clock_seconds, on.wall));
    bench::summary("cpu_off_percent", cpu_percent(off.clock_seconds, off.wall));
    bench::summary("peak_rss_mb", static_cast<double>(peak_kb) / 1024.0);

    app->terminate();
    app->wait();
    std::error_code ec;
    fs::remove_all(appdata, ec);
    return missed == 0 ? 0 : 1;
}
