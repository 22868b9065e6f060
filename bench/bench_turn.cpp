// What the stepped turn of the eat cycle costs on the X11 mouse, against the stand-in for the
// game (tests/game/look_game) holding the pointer in an 854x480 window at 60 frames a second:
// the wall time and this thread's CPU time of a 450 px turn away and of the turn back, with raw
// motion off (the game puts the pointer back every frame: one step per frame) and on (the
// pointer is never put back: one wait for it, then the rest at once); and the price of one
// pointer query and one confinement query, which the turn asks between its steps.
//   bench_turn <look_game> [turns per case]
#include <time.h>

#include <string>
#include <vector>

#include "bench_util.h"
#include "vorselplimm_autoclicker/look_turn.h"
#include "vorselplimm_autoclicker/platform/mouse.h"

namespace {

double thread_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const vorselplimm::TurnWait kSleep = [](double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return false;
};

void measure_queries(vorselplimm::platform::Mouse& mouse, int count) {
    for (const bool area : {false, true}) {
        std::vector<double> wall_us;
        const double cpu_start = thread_cpu_seconds();
        for (int i = 0; i < count; ++i) {
            const auto start = bench::Clock::now();
            if (area)
                (void)mouse.pointer_confinement();
            else
                (void)mouse.pointer_position();
            wall_us.push_back(std::chrono::duration<double, std::micro>(bench::Clock::now() - start).count());
        }
        const double cpu_us = (thread_cpu_seconds() - cpu_start) / count * 1e6;
        const auto f = bench::figures(wall_us);
        fmt::print("{:<36} wall median {:7.1f} us, p99 {:7.1f} us; CPU {:5.1f} us\n",
                   area ? "confinement query (window under it)" : "pointer query", f.median, f.p99, cpu_us);
        bench::summary(area ? "turn_confinement_query_cpu_us" : "turn_pointer_query_cpu_us", cpu_us);
    }
}

void measure_turns(const std::string& game_path, bool raw, int turns) {
    bench::Child game({game_path, "--size", "854x480", "--raw", raw ? "on" : "off"}, true);
    bool ready = false;
    while (auto line = game.next_line(std::chrono::seconds(10))) {
        if (line->starts_with("ready")) {
            ready = true;
            break;
        }
    }
    if (!ready) {
        fmt::print("raw {}: the stand-in did not come up\n", raw ? "on" : "off");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto mouse = vorselplimm::platform::make_mouse();
    std::vector<double> away_ms, back_ms, cpu_us;
    std::size_t steps = 0;
    for (int i = 0; i < turns; ++i) {
        vorselplimm::Turn turn;
        const double cpu_start = thread_cpu_seconds();
        const auto t0 = bench::Clock::now();
        vorselplimm::turn_away(*mouse, 450, 0, [](double s) { return kSleep(s); }, turn);
        const auto t1 = bench::Clock::now();
        // The settle wait and the hold lie between; the game puts the pointer back meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double cpu_mid = thread_cpu_seconds();
        const auto t2 = bench::Clock::now();
        vorselplimm::turn_back(*mouse, turn, kSleep);
        const auto t3 = bench::Clock::now();
        cpu_us.push_back((cpu_mid - cpu_start + thread_cpu_seconds() - cpu_mid) * 1e6);
        away_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        back_ms.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
        steps = turn.steps.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto away = bench::figures(away_ms), back = bench::figures(back_ms), cpu = bench::figures(cpu_us);
    fmt::print(
        "raw {:<3}: {} steps each way; away median {:6.1f} ms, max {:6.1f} ms; back median {:6.1f} ms, "
        "max {:6.1f} ms; CPU per turn and back median {:6.1f} us\n",
        raw ? "on" : "off", steps, away.median, away.max, back.median, back.max, cpu.median);
    const std::string key = raw ? "turn_raw_on" : "turn_raw_off";
    bench::summary(key + "_away_ms", away.median);
    bench::summary(key + "_back_ms", back.median);
    bench::summary(key + "_cpu_us", cpu.median);
    game.terminate();
    game.wait();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: bench_turn <look_game> [turns per case]\n");
        return 2;
    }
    const int turns = argc > 2 ? std::max(1, bench::to_number<int>(argv[2])) : 20;
    {
        auto mouse = vorselplimm::platform::make_mouse();
        measure_queries(*mouse, turns * 50);
    }
    measure_turns(argv[1], false, turns);
    measure_turns(argv[1], true, turns);
    return 0;
}
