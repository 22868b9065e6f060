// Click timing under X: the engine with the X11 backend (told to the guardian, as in the program,
// when VP_GUARDIAN names it) at an attack interval of 0.05 s for 200
// click periods, then `xdotool click --repeat 201 --delay 65` in the same run, both watched by
// an independent X client. The period of a click is the time between two left presses as that
// client receives them; the expected period is the attack interval plus the 0.015 s press,
// 65 ms for both. With more than one round, each round is the engine and then xdotool, and the
// figures closing the output are the medians over the rounds (ratios taken round by round).
// Prints figures, decides nothing.
//   bench_clicks <recorder> [clicks] [rounds]
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "bench_util.h"
#include "vorselplimm_autoclicker/clicker.h"
#include "vorselplimm_autoclicker/guarded_mouse.h"
#include "vorselplimm_autoclicker/platform/guardian.h"
#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/timing.h"

namespace {

using namespace std::chrono_literals;

constexpr double EXPECTED_PERIOD = 0.065;

// The X11 mouse as the program has it, telling its guardian what it holds (VP_GUARDIAN names the
// guardian; without it, the bare X11 mouse).
std::shared_ptr<vorselplimm::platform::Mouse> program_mouse() {
    namespace platform = vorselplimm::platform;
    std::shared_ptr<platform::Mouse> mouse = platform::make_mouse();
    const char* guardian_exe = std::getenv("VP_GUARDIAN");
    if (guardian_exe == nullptr || *guardian_exe == '\0') return mouse;
    static const std::shared_ptr<platform::Guardian> guardian =
        platform::start_guardian(guardian_exe, std::filesystem::temp_directory_path());
    return vorselplimm::guard_mouse(mouse,
                                    std::shared_ptr<platform::GuardianShared>(guardian, &guardian->shared()));
}

// The X11 mouse, noting when the engine asks for each left press: the engine's own timing,
// apart from what the X server and the recorder add on their way.
class TimedMouse final : public vorselplimm::platform::Mouse {
public:
    TimedMouse() : _real(program_mouse()) {}
    void left_down() override {
        {
            std::lock_guard guard(_lock);
            _presses_us.push_back(bench::now_us());
            if (_scheduling.empty()) _scheduling = vorselplimm::platform::current_thread_scheduling();
        }
        _real->left_down();
    }
    void left_up() override { _real->left_up(); }
    void right_down() override { _real->right_down(); }
    void right_up() override { _real->right_up(); }
    void move_relative(int dx, int dy) override { _real->move_relative(dx, dy); }
    bool pointer_over_own_window() override { return _real->pointer_over_own_window(); }

    std::vector<long long> presses_us() {
        std::lock_guard guard(_lock);
        return _presses_us;
    }
    // How the worker thread was scheduled when it made its first press.
    std::string scheduling() {
        std::lock_guard guard(_lock);
        return _scheduling;
    }

private:
    std::string _scheduling;
    std::shared_ptr<vorselplimm::platform::Mouse> _real;
    std::mutex _lock;
    std::vector<long long> _presses_us;
};

std::vector<bench::Event> left_presses(bench::Recorder& rec, std::size_t count,
                                       std::chrono::milliseconds quiet) {
    std::vector<bench::Event> out;
    rec.collect(
        [&](const std::vector<bench::Event>& seen) {
            const auto& ev = seen.back();
            if (ev.kind == "press" && ev.detail == "1") out.push_back(ev);
            return out.size() >= count;
        },
        quiet);
    return out;
}

struct PeriodErrors {
    bench::Figures signed_error;    // observed - expected, seconds
    bench::Figures absolute_error;  // |observed - expected|
    bench::Figures server_error;    // the same from the server's millisecond stamps
    double mean_period = 0;
};

PeriodErrors period_errors(const std::vector<bench::Event>& presses) {
    std::vector<double> err, abs_err, server;
    for (std::size_t i = 1; i < presses.size(); ++i) {
        const double period = static_cast<double>(presses[i].received_us - presses[i - 1].received_us) / 1e6;
        err.push_back(period - EXPECTED_PERIOD);
        abs_err.push_back(std::abs(period - EXPECTED_PERIOD));
        server.push_back(std::abs(static_cast<double>(presses[i].server_ms - presses[i - 1].server_ms) / 1e3 -
                                  EXPECTED_PERIOD));
    }
    PeriodErrors p{bench::figures(err), bench::figures(abs_err), bench::figures(server), 0};
    p.mean_period = EXPECTED_PERIOD + p.signed_error.mean;
    return p;
}

void print(const char* who, const PeriodErrors& p) {
    fmt::print("{}: {} periods, mean period {}\n", who, p.absolute_error.count, bench::ms(p.mean_period));
    fmt::print("{}: period error (observed - 65 ms) median {} | |error| median {}, p99 {}, max {}\n", who,
               bench::ms(p.signed_error.median), bench::ms(p.absolute_error.median),
               bench::ms(p.absolute_error.p99), bench::ms(p.absolute_error.max));
    fmt::print("{}: |error| from server ms stamps: median {}, p99 {}, max {}\n", who,
               bench::ms(p.server_error.median), bench::ms(p.server_error.p99),
               bench::ms(p.server_error.max));
}

struct Round {
    PeriodErrors engine;
    bench::Figures calls;  // the engine's own press calls
    PeriodErrors xdotool;
    std::string scheduling;
};

std::optional<Round> round(bench::Recorder& rec, std::size_t periods) {
    Round r;
    {
        auto mouse = std::make_shared<TimedMouse>();
        vorselplimm::VorselPlimmClicker engine([](const std::string&) {}, mouse);
        vorselplimm::ClickerConfig cfg;
        cfg.attack_interval = 0.05;
        cfg.eat_interval = 1e9;
        engine.update_config(cfg);
        engine.start();
        const auto presses = left_presses(rec, periods + 1, 2000ms);
        engine.stop();
        if (presses.size() < periods + 1) {
            fmt::print(stderr, "bench_clicks: only {} presses from the engine\n", presses.size());
            return std::nullopt;
        }
        r.engine = period_errors(presses);
        const auto calls = mouse->presses_us();
        std::vector<double> errors;
        for (std::size_t i = 1; i < calls.size() && i <= periods; ++i)
            errors.push_back(std::abs(static_cast<double>(calls[i] - calls[i - 1]) / 1e6 - EXPECTED_PERIOD));
        r.calls = bench::figures(errors);
        r.scheduling = mouse->scheduling();
    }
    rec.drain(300ms);
    {
        bench::Child xdotool(
            {"/usr/bin/xdotool", "click", "--repeat", std::to_string(periods + 1), "--delay", "65", "1"},
            false);
        const auto presses = left_presses(rec, periods + 1, 2000ms);
        xdotool.wait();
        if (presses.size() < periods + 1) {
            fmt::print(stderr, "bench_clicks: only {} presses from xdotool\n", presses.size());
            return std::nullopt;
        }
        r.xdotool = period_errors(presses);
    }
    rec.drain(300ms);
    return r;
}

double median_of(const std::vector<Round>& rounds, double (*of)(const Round&)) {
    std::vector<double> v;
    for (const Round& r : rounds) v.push_back(of(r));
    return bench::figures(v).median;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bench_clicks <xi2_timeline> [periods] [rounds]\n", stderr);
        return 2;
    }
    const std::size_t periods = argc > 2 ? bench::to_number<std::size_t>(argv[2]) : 200;
    const int round_count = std::max(1, argc > 3 ? bench::to_number<int>(argv[3]) : 1);
    bench::Recorder rec(argv[1]);

    std::vector<Round> rounds;
    for (int i = 0; i < round_count; ++i) {
        auto r = round(rec, periods);
        if (!r) return 1;
        rounds.push_back(*r);
        const std::string tag = round_count > 1 ? fmt::format("round {}: ", i + 1) : "";
        fmt::print("{}engine worker scheduled as: {}\n", tag, r->scheduling);
        print((tag + "engine ").c_str(), r->engine);
        fmt::print(
            "{}engine : |error| of the engine's own press calls (before X): median {}, p99 {}, max {}\n", tag,
            bench::ms(r->calls.median), bench::ms(r->calls.p99), bench::ms(r->calls.max));
        print((tag + "xdotool").c_str(), r->xdotool);
        fmt::print("{}ratio engine/xdotool of |error|: median {:.2f}, p99 {:.2f}, max {:.2f}\n", tag,
                   r->engine.absolute_error.median / r->xdotool.absolute_error.median,
                   r->engine.absolute_error.p99 / r->xdotool.absolute_error.p99,
                   r->engine.absolute_error.max / r->xdotool.absolute_error.max);
    }
    const auto engine_median = [](const Round& r) { return r.engine.absolute_error.median * 1e3; };
    const auto xdotool_median = [](const Round& r) { return r.xdotool.absolute_error.median * 1e3; };
    const auto ratio_median = [](const Round& r) {
        return r.engine.absolute_error.median / r.xdotool.absolute_error.median;
    };
    const auto engine_p99 = [](const Round& r) { return r.engine.absolute_error.p99 * 1e3; };
    const auto xdotool_p99 = [](const Round& r) { return r.xdotool.absolute_error.p99 * 1e3; };
    const auto ratio_p99 = [](const Round& r) {
        return r.engine.absolute_error.p99 / r.xdotool.absolute_error.p99;
    };
    const auto server_p99 = [](const Round& r) { return r.engine.server_error.p99 * 1e3; };
    const auto xdotool_server_p99 = [](const Round& r) { return r.xdotool.server_error.p99 * 1e3; };
    const auto mean_period = [](const Round& r) { return r.engine.mean_period * 1e3; };
    if (round_count > 1) {
        fmt::print(
            "over {} rounds (medians): engine |error| median {:.3f} ms, p99 {:.3f} ms, server stamps p99 "
            "{:.3f} ms; "
            "xdotool |error| median {:.3f} ms, p99 {:.3f} ms, server stamps p99 {:.3f} ms; ratio "
            "engine/xdotool "
            "median {:.2f}, p99 {:.2f}\n",
            round_count, median_of(rounds, engine_median), median_of(rounds, engine_p99),
            median_of(rounds, server_p99), median_of(rounds, xdotool_median), median_of(rounds, xdotool_p99),
            median_of(rounds, xdotool_server_p99), median_of(rounds, ratio_median),
            median_of(rounds, ratio_p99));
    }
    bench::summary("period_abs_error_median_engine_ms", median_of(rounds, engine_median));
    bench::summary("period_abs_error_median_xdotool_ms", median_of(rounds, xdotool_median));
    bench::summary("period_abs_error_ratio_median", median_of(rounds, ratio_median));
    bench::summary("period_abs_error_p99_engine_ms", median_of(rounds, engine_p99));
    bench::summary("period_abs_error_p99_xdotool_ms", median_of(rounds, xdotool_p99));
    bench::summary("period_abs_error_p99_ratio", median_of(rounds, ratio_p99));
    bench::summary("period_server_error_p99_engine_ms", median_of(rounds, server_p99));
    bench::summary("period_mean_engine_ms", median_of(rounds, mean_period));
    return 0;
}
