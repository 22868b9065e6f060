// What the engine's question before each press costs: "is the pointer over a window of this
// program?" on the X11 mouse, asked on its own connection to the server. Asked again while nothing
// changed and the answer is no, it reads the connection's events without waiting (what a worker
// pays per click with the pointer resting on a game); after the pointer crossed a window of the
// program, and always while the answer is yes, it asks the server, one request per level of
// windows under the pointer. So it is measured with the pointer over the bare root window, over a
// window of the program, and over another client's window inside a window manager's frame, each
// once at rest and once right after a crossing; and with no window of the program known yet (no
// request). Prints the wall time and the CPU time per question.
// The CPU time of a question includes two reads of the thread CPU clock (the figure with no
// window known is about what they cost).
//   bench_own_window [questions per case]
#include <X11/Xlib.h>
#include <time.h>

#include <functional>

#include "bench_util.h"
#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/own_windows.h"

namespace {

double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// `before` runs ahead of each question, outside its time.
double measure(const char* where, vorselplimm::platform::Mouse& mouse, int questions, bool expected,
               const std::function<void()>& before = {}) {
    std::vector<double> wall_us;
    wall_us.reserve(static_cast<std::size_t>(questions));
    int wrong = 0;
    double cpu = 0;
    for (int i = 0; i < questions; ++i) {
        if (before) before();
        const double cpu_start = thread_cpu_seconds();
        const auto start = bench::Clock::now();
        wrong += mouse.pointer_over_own_window() != expected;
        wall_us.push_back(std::chrono::duration<double, std::micro>(bench::Clock::now() - start).count());
        cpu += thread_cpu_seconds() - cpu_start;
    }
    const double cpu_us = cpu / questions * 1e6;
    std::sort(wall_us.begin(), wall_us.end());
    const auto at = [&](double q) { return wall_us[static_cast<std::size_t>(q * (wall_us.size() - 1))]; };
    fmt::print("{:<60} wall median {:7.1f} us, p99 {:7.1f} us, max {:8.1f} us; CPU {:5.1f} us{}\n", where,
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
    fmt::print("{:<60} wall median {:7.1f} us, p99 {:7.1f} us; CPU {:5.1f} us\n",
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

    // Through the program's window and back between two questions: each one follows a crossing.
    const auto via_own = [&](int x, int y) {
        return [&warp, x, y] {
            warp(200, 200);
            warp(x, y);
        };
    };
    warp(50, 50);
    const double over_root = measure("pointer at rest over the root window", *mouse, questions, false);
    measure("over the root window after a crossing (1 level)", *mouse, questions / 4, false, via_own(50, 50));
    warp(200, 200);
    measure("over the program's window (asked every time, 1 level)", *mouse, questions, true);
    warp(600, 200);
    measure("at rest over another client in a frame", *mouse, questions, false);
    const double after_crossing = measure("over another client in a frame after a crossing (3 levels)",
                                          *mouse, questions / 4, false, via_own(600, 200));
    warp(50, 50);
    const double click = measure_clicks(*mouse, std::max(1, questions / 4));
    fmt::print("a click pass at the default attack interval lasts 765000 us\n");
    bench::summary("own_window_question_cpu_us", over_root);
    bench::summary("own_window_question_after_crossing_cpu_us", after_crossing);
    bench::summary("click_requests_cpu_us", click);

    XCloseDisplay(other);
    XCloseDisplay(program);
    return 0;
}
