// What the engine's question before each press costs: "is the pointer over a window of this
// program?" on the X11 mouse, asked on its own connection to the server. The cost depends on how
// many windows lie under the pointer (one request per level), so it is measured with the pointer
// over the bare root window, over a window of the program, and over another client's window
// inside a window manager's frame; and with no window of the program known yet (no request).
// Prints the wall time (a round trip to the server per level) and the CPU time per question.
//   bench_own_window [questions per case]
#include <X11/Xlib.h>
#include <time.h>

#include "bench_util.h"
#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/own_windows.h"

namespace {

double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double measure(const char* where, vorselplimm::platform::Mouse& mouse, int questions, bool expected) {
    std::vector<double> wall_us;
    wall_us.reserve(static_cast<std::size_t>(questions));
    int wrong = 0;
    const double cpu_start = thread_cpu_seconds();
    for (int i = 0; i < questions; ++i) {
        const auto start = bench::Clock::now();
        wrong += mouse.pointer_over_own_window() != expected;
        wall_us.push_back(std::chrono::duration<double, std::micro>(bench::Clock::now() - start).count());
    }
    const double cpu_us = (thread_cpu_seconds() - cpu_start) / questions * 1e6;
    std::sort(wall_us.begin(), wall_us.end());
    const auto at = [&](double q) { return wall_us[static_cast<std::size_t>(q * (wall_us.size() - 1))]; };
    fmt::print("{:<44} wall median {:7.1f} us, p99 {:7.1f} us, max {:8.1f} us; CPU {:5.1f} us{}\n", where,
               at(0.5), at(0.99), wall_us.back(), cpu_us,
               wrong ? fmt::format(" ({} WRONG ANSWERS)", wrong) : "");
    return cpu_us;
}

// What the click itself costs the worker: a press and its release through the backend (each one
// request, written at once, nothing awaited). CPU of this thread per pair.
double measure_clicks(vorselplimm::platform::Mouse& mouse, int clicks) {
    std::vector<double> wall_us;
    wall_us.reserve(static_cast<std::size_t>(clicks));
    const double cpu_start = thread_cpu_seconds();
    for (int i = 0; i < clicks; ++i) {
        const auto start = bench::Clock::now();
        mouse.left_down();
        mouse.left_up();
        wall_us.push_back(std::chrono::duration<double, std::micro>(bench::Clock::now() - start).count());
    }
    const double cpu_us = (thread_cpu_seconds() - cpu_start) / clicks * 1e6;
    std::sort(wall_us.begin(), wall_us.end());
    fmt::print("{:<44} wall median {:7.1f} us, p99 {:7.1f} us; CPU {:5.1f} us\n",
               "a press and its release (two requests)", wall_us[wall_us.size() / 2],
               wall_us[static_cast<std::size_t>(0.99 * (wall_us.size() - 1))], cpu_us);
    return cpu_us;
}

}  // namespace

int main(int argc, char** argv) {
    const int questions = argc > 1 ? bench::to_number<int>(argv[1]) : 2000;
    Display* program = XOpenDisplay(nullptr);
    Display* other = XOpenDisplay(nullptr);
    if (program == nullptr || other == nullptr) {
        fmt::print(stderr, "bench_own_window: no X display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(program);
    auto mouse = vorselplimm::platform::make_mouse();
    const auto warp = [&](int x, int y) {
        XWarpPointer(program, 0, root, 0, 0, 0, 0, x, y);
        XSync(program, False);
    };

    warp(50, 50);
    measure("no window of the program known", *mouse, questions, false);

    const Window own = XCreateSimpleWindow(program, root, 100, 100, 300, 200, 0, 0, 0);
    XMapWindow(program, own);
    XSync(program, False);
    vorselplimm::platform::note_own_window(own);
    const Window frame = XCreateSimpleWindow(other, DefaultRootWindow(other), 500, 100, 300, 240, 0, 0, 0);
    const Window client = XCreateSimpleWindow(other, frame, 0, 40, 300, 200, 0, 0, 0);
    XMapWindow(other, client);
    XMapWindow(other, frame);
    XSync(other, False);

    warp(50, 50);
    const double over_root = measure("pointer over the root window (1 level)", *mouse, questions, false);
    warp(200, 200);
    measure("over the program's window (1 level)", *mouse, questions, true);
    warp(600, 200);
    measure("over another client in a frame (3 levels)", *mouse, questions, false);
    warp(50, 50);
    const double click = measure_clicks(*mouse, std::max(1, questions / 4));
    fmt::print("a click pass at the default attack interval lasts 765000 us\n");
    bench::summary("own_window_question_cpu_us", over_root);
    bench::summary("click_requests_cpu_us", click);

    XCloseDisplay(other);
    XCloseDisplay(program);
    return 0;
}
