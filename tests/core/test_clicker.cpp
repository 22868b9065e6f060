// The engine against the recording fake mouse: its schedule (what it clicks and when, the eat
// cycle and its finishing step, a stop in each of its waits) on the test clock, to the
// nanosecond; stop latency, failures, callbacks and workers that outlive a stop in real time
// with generous bounds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorselplimm_autoclicker/clicker.h"
#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/platform/fake/fake_clock.h"
#include "vorselplimm_autoclicker/platform/fake/fake_mouse.h"

#include "support/files.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vorselplimm {
namespace {

using namespace std::chrono_literals;
using platform::fake::FakeClock;
using platform::fake::FakeMouse;
using platform::fake::MouseAction;
using platform::fake::MouseCall;
using Clock = std::chrono::steady_clock;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Thread-safe sink for the engine's log callback, with the time each line arrived (and the test
// clock's time, when given one).
class LogSink {
public:
    struct Line {
        std::string text;
        Clock::time_point at;
        double clock_at = 0.0;
    };

    explicit LogSink(std::shared_ptr<FakeClock> clock = nullptr) : _clock(std::move(clock)) {}

    VorselPlimmClicker::LogCallback callback() {
        return [this](const std::string& text) {
            const double clock_at = _clock ? _clock->now() : 0.0;
            {
                std::lock_guard guard(_lock);
                _lines.push_back({text, Clock::now(), clock_at});
            }
            _changed.notify_all();
        };
    }

    std::vector<std::string> texts() const {
        std::lock_guard guard(_lock);
        std::vector<std::string> out;
        for (const Line& l : _lines) out.push_back(l.text);
        return out;
    }

    std::vector<Line> lines() const {
        std::lock_guard guard(_lock);
        return _lines;
    }

    void clear() {
        std::lock_guard guard(_lock);
        _lines.clear();
    }

    // Waits until `text` has arrived at least `count` times.
    bool wait_for(const std::string& text, std::chrono::milliseconds timeout = 3000ms, int count = 1) {
        std::unique_lock guard(_lock);
        return _changed.wait_for(guard, timeout, [&] {
            int seen = 0;
            for (const Line& l : _lines) seen += l.text == text;
            return seen >= count;
        });
    }

    Clock::time_point first_at(const std::string& text) const {
        std::lock_guard guard(_lock);
        for (const Line& l : _lines)
            if (l.text == text) return l.at;
        return {};
    }

private:
    std::shared_ptr<FakeClock> _clock;
    mutable std::mutex _lock;
    std::condition_variable _changed;
    std::vector<Line> _lines;
};

// start() logs "Autoclicker enabled" after it has let go of the lock, so a worker that logs at
// once (an eat due at the start, an early failure) may get its lines in first.
std::vector<std::string> without_enabled(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const std::string& t : texts)
        if (t != "Autoclicker enabled") out.push_back(t);
    return out;
}

using vp_test::wait_until;

// Settings for fast tests: a click every 0.05 s, no eating unless a test asks for it.
ClickerConfig fast_config() {
    ClickerConfig cfg;
    cfg.attack_interval = 0.05;
    cfg.eat_interval = 1e6;
    cfg.eat_duration = 0.05;
    cfg.look_away_settle_time = 0.02;
    return cfg;
}

struct Rig {
    std::shared_ptr<FakeMouse> mouse = std::make_shared<FakeMouse>();
    LogSink log;
    VorselPlimmClicker engine{log.callback(), mouse};

    explicit Rig(const ClickerConfig& cfg = fast_config()) {
        engine.update_config(cfg);
        log.clear();
    }
};

// The engine on the test clock, which the mouse and the log sink stamp as well. Nothing happens
// on it until the test lets time run (FakeClock::advance_to), and then all of it exactly on time.
struct ClockRig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeMouse> mouse = std::make_shared<FakeMouse>();
    LogSink log{clock};
    VorselPlimmClicker engine{log.callback(), mouse, clock};

    explicit ClockRig(const ClickerConfig& cfg = fast_config()) {
        mouse->stamp_with(clock);
        engine.update_config(cfg);
        log.clear();
    }

    // Starts the engine; returns once it has done all that is due at the start.
    bool start() { return engine.start() && clock->settle(); }
    bool run_to(double seconds) { return clock->advance_to(seconds); }
};

// From `a` to `b` on the test clock, which counts whole nanoseconds: exact, unlike the difference
// of the two readings.
double clock_gap(const MouseCall& a, const MouseCall& b) {
    return std::round((b.clock_at - a.clock_at) * 1e9) / 1e9;
}

std::vector<double> clock_times(const std::vector<MouseCall>& calls) {
    std::vector<double> out;
    for (const MouseCall& c : calls) out.push_back(c.clock_at);
    return out;
}

std::vector<MouseCall> calls_of(const std::vector<MouseCall>& calls, MouseAction action) {
    std::vector<MouseCall> out;
    for (const MouseCall& c : calls)
        if (c.action == action) out.push_back(c);
    return out;
}

bool has_call(const std::vector<MouseCall>& calls, MouseAction action, int dx = 0, int dy = 0) {
    for (const MouseCall& c : calls)
        if (c.action == action && c.dx == dx && c.dy == dy && !c.failed) return true;
    return false;
}

TEST(ClickerLifecycle, StartStopAndToggleReportTheStateAndLogOnlyChanges) {
    Rig rig;
    EXPECT_FALSE(rig.engine.running());
    EXPECT_FALSE(rig.engine.stop());
    EXPECT_TRUE(rig.log.texts().empty());

    EXPECT_TRUE(rig.engine.toggle());
    EXPECT_TRUE(rig.engine.running());
    EXPECT_FALSE(rig.engine.start());
    EXPECT_TRUE(rig.engine.running());
    EXPECT_THAT(rig.log.texts(), ElementsAre("Autoclicker enabled"));

    EXPECT_FALSE(rig.engine.toggle());
    EXPECT_FALSE(rig.engine.running());
    EXPECT_FALSE(rig.engine.stop());
    EXPECT_THAT(rig.log.texts(), ElementsAre("Autoclicker enabled", "Autoclicker disabled"));

    // No button is left down once the worker has gone.
    EXPECT_FALSE(rig.mouse->left_held());
    EXPECT_FALSE(rig.mouse->right_held());
    const std::size_t after_stop = rig.mouse->call_count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rig.mouse->call_count(), after_stop);
}

TEST(ClickerConfigLine, IsWrittenWithFixedDecimalsWhateverTheLocale) {
    // Qt sets the C locale from the environment; the tests run under a German one.
    std::setlocale(LC_ALL, "");
    struct Case {
        ClickerConfig cfg;
        std::string line;
    };
    ClickerConfig odd;
    odd.attack_interval = std::numeric_limits<double>::infinity();
    odd.eat_interval = -std::numeric_limits<double>::quiet_NaN();
    odd.eat_duration = -std::numeric_limits<double>::infinity();
    odd.look_direction = " Up-Left ";
    odd.look_away_pixels = -3;
    ClickerConfig rounding;
    rounding.attack_interval = 0.125;  // exactly halfway: to even
    rounding.eat_interval = 2.25;
    rounding.eat_duration = 1234567.96;
    rounding.look_away_pixels = 0;
    rounding.look_direction = "";
    const Case cases[] = {
        {ClickerConfig{}, "Config updated: attack 0.75s, eat every 120.0s, eat 3.0s, look right 450px"},
        {odd, "Config updated: attack infs, eat every nans, eat -infs, look  Up-Left  -3px"},
        {rounding, "Config updated: attack 0.12s, eat every 2.2s, eat 1234568.0s, look  0px"},
    };
    for (const Case& c : cases) {
        LogSink log;
        VorselPlimmClicker engine(log.callback(), std::make_shared<FakeMouse>());
        engine.update_config(c.cfg);
        engine.update_config(c.cfg);  // logged again although nothing changed
        EXPECT_THAT(log.texts(), ElementsAre(c.line, c.line));
        EXPECT_FALSE(engine.running());
    }
    std::setlocale(LC_ALL, "C");
}

TEST(ClickerDirections, AreTrimmedLowerCasedAndDefaultToRight) {
    struct Case {
        const char* name;
        int x, y;
    };
    const Case cases[] = {
        {"center", 0, 0},
        {"up-left", -1, -1},
        {"  Up-Left \t", -1, -1},
        {"DOWN-RIGHT", 1, 1},
        {"\u3000left\u001f", -1, 0},
        {"up", 0, -1},
        {"down", 0, 1},
        {"up-right", 1, -1},
        {"down-left", -1, 1},
        {"sideways", 1, 0},
        {"", 1, 0},
        {"up left", 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VorselPlimmClicker::direction_steps(c.name), std::make_pair(c.x, c.y)) << c.name;
    }
}

TEST(ClickerClicks, FirstActionIsAClickThenTheAttackWait) {
    ClickerConfig cfg = fast_config();
    cfg.attack_interval = 0.2;
    ClockRig rig(cfg);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.run_to(0.5));
    rig.engine.stop();

    const auto calls = rig.mouse->calls();
    ASSERT_EQ(calls.size(), 6u) << rig.mouse->trace();
    EXPECT_EQ(calls[0].action, MouseAction::left_down);
    EXPECT_EQ(calls[1].action, MouseAction::left_up);
    EXPECT_EQ(calls[2].action, MouseAction::left_down);
    EXPECT_EQ(calls[3].action, MouseAction::left_up);
    // A click at the start, a 0.015 s press; the next click is due one pass (press and attack
    // wait) after the first was, so the attack wait lasts 0.2 s less the press.
    EXPECT_THAT(clock_times(calls), ElementsAre(0.0, 0.015, 0.215, 0.23, 0.43, 0.445));
    EXPECT_TRUE(calls_of(calls, MouseAction::move).empty());
    EXPECT_TRUE(calls_of(calls, MouseAction::right_down).empty());
}

TEST(ClickerClicks, NewAttackIntervalCountsFromTheNextPass) {
    ClickerConfig cfg = fast_config();
    cfg.attack_interval = 0.4;
    ClockRig rig(cfg);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.run_to(0.1));  // in the first attack wait
    cfg.attack_interval = 0.01;
    rig.engine.update_config(cfg);
    ASSERT_TRUE(rig.run_to(0.5));
    rig.engine.stop();
    // The wait under way keeps its 0.4 s; after it the clicks come every 0.025 s, and the stop
    // releases the last one at once.
    EXPECT_THAT(clock_times(rig.mouse->calls()),
                ElementsAre(0.0, 0.015, 0.415, 0.43, 0.44, 0.455, 0.465, 0.48, 0.49, 0.5));
}

TEST(ClickerClicks, AWorkerHeldUpPastTheNextDueClickWaitsTheWholeIntervalInsteadOfCatchingUp) {
    ClickerConfig cfg = fast_config();
    cfg.attack_interval = 0.1;
    ClockRig rig(cfg);
    // The first release takes 0.3 s, past the second click's due time.
    rig.mouse->before_call(2, [clock = rig.clock] { clock->pass(0.3); });
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.run_to(0.6));
    rig.engine.stop();
    const auto calls = rig.mouse->calls();
    ASSERT_EQ(calls.size(), 6u) << rig.mouse->trace();
    EXPECT_EQ(calls[1].action, MouseAction::left_up);
    EXPECT_EQ(calls[2].action, MouseAction::left_down);
    // The release began, took 0.3 s, then the whole 0.1 s attack wait came before the next
    // press; and the clicks after it keep their pace rather than making up for the lost one.
    EXPECT_THAT(clock_times(calls), ElementsAre(0.0, 0.015, 0.415, 0.43, 0.53, 0.545));
}

TEST(ClickerEating, CycleRunsInOrderAndIsDueAnIntervalAfterTheLastOne) {
    ClickerConfig cfg = fast_config();  // a click pass: 0.015 s press and 0.05 s attack wait
    cfg.eat_interval = 0.3;
    // Just under ten hold checks: the hold ends at the tenth, 0.2 s after the press, well clear of
    // how a sum of 0.02 s steps rounds.
    cfg.eat_duration = 0.19;
    cfg.look_away_settle_time = 0.1;
    ClockRig rig(cfg);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.run_to(1.4));
    rig.engine.stop();

    const auto calls = rig.mouse->calls();
    const auto moves = calls_of(calls, MouseAction::move);
    const auto presses = calls_of(calls, MouseAction::right_down);
    const auto releases = calls_of(calls, MouseAction::right_up);
    ASSERT_EQ(moves.size(), 4u);
    ASSERT_EQ(presses.size(), 2u);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(calls[0].action, MouseAction::left_down);  // never an eat cycle at the start

    std::vector<std::size_t> move_index;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].action == MouseAction::move) move_index.push_back(i);
    for (int cycle = 0; cycle < 2; ++cycle) {
        const MouseCall& away = moves[2 * cycle];
        const MouseCall& back = moves[2 * cycle + 1];
        const MouseCall& press = presses[cycle];
        const MouseCall& release = releases[cycle];
        // Nothing else happens between turning away and turning back.
        const std::size_t i = move_index[2 * cycle];
        EXPECT_EQ(move_index[2 * cycle + 1], i + 3);
        EXPECT_EQ(calls[i + 1].action, MouseAction::right_down);
        EXPECT_EQ(calls[i + 2].action, MouseAction::right_up);
        EXPECT_EQ(std::make_pair(away.dx, away.dy), std::make_pair(450, 0));
        EXPECT_EQ(std::make_pair(back.dx, back.dy), std::make_pair(-450, 0));
        EXPECT_EQ(clock_gap(away, press), 0.1) << "settle wait";
        EXPECT_EQ(clock_gap(press, release), 0.2) << "hold";
        EXPECT_EQ(clock_gap(release, back), 0.05) << "wait after release";
    }
    // Due 0.3 s after the start, it begins at the first pass after that: the sixth, at 0.325 s.
    // The next one is due 0.3 s after the first ended (0.675 s) and begins with the pass at 1 s,
    // after five clicks; one more click follows it before the stop.
    EXPECT_THAT(clock_times(moves), ElementsAre(0.325, 0.675, 1.0, 1.35));
    EXPECT_EQ(calls_of(calls, MouseAction::left_down).size(), 5u + 5u + 1u);
    EXPECT_TRUE(has_call(calls, MouseAction::left_down));

    // "Eating..." comes after the settle wait and before the press; the closing line after the
    // move back.
    const auto lines = rig.log.lines();
    std::vector<LogSink::Line> eating, back_lines;
    for (const auto& l : lines) {
        if (l.text == "Eating...") eating.push_back(l);
        if (l.text == "Back to attack position") back_lines.push_back(l);
    }
    ASSERT_EQ(eating.size(), 2u);
    ASSERT_EQ(back_lines.size(), 2u);
    EXPECT_EQ(eating[0].clock_at, presses[0].clock_at);
    EXPECT_LE(eating[0].at, presses[0].at);
    EXPECT_EQ(back_lines[0].clock_at, moves[1].clock_at);
    EXPECT_GE(back_lines[0].at, moves[1].at);
    EXPECT_EQ(lines.back().text, "Autoclicker disabled");
    EXPECT_EQ(rig.mouse->x(), 0);
    EXPECT_FALSE(rig.mouse->right_held());
}

// With an eat interval of 0 every pass eats, so the first cycle begins at once.
TEST(ClickerEating, DirectionAndDistanceDecideTheMove) {
    struct Case {
        const char* direction;
        int pixels;
        std::string trace;
    };
    const Case cases[] = {
        {"  Up-Left ", 450, "move(-450,-450) right_down right_up move(450,450)"},
        {"nowhere", 100, "move(100,0) right_down right_up move(-100,0)"},
        {"down", 7, "move(0,7) right_down right_up move(0,-7)"},
        {"center", 450, "right_down right_up"},
        {"left", 0, "right_down right_up"},
    };
    for (const Case& c : cases) {
        ClickerConfig cfg = fast_config();
        cfg.eat_interval = 0.0;
        cfg.eat_duration = 0.0;
        cfg.look_direction = c.direction;
        cfg.look_away_pixels = c.pixels;
        Rig rig(cfg);
        rig.engine.start();
        ASSERT_TRUE(rig.log.wait_for("Back to attack position")) << c.direction;
        rig.engine.stop();
        const std::string trace = rig.mouse->trace();
        EXPECT_EQ(trace.substr(0, c.trace.size()), c.trace) << c.direction;
        const auto worker_lines = without_enabled(rig.log.texts());
        ASSERT_GE(worker_lines.size(), 2u);
        EXPECT_EQ(worker_lines[0], "Eating...");
        EXPECT_EQ(worker_lines[1], "Back to attack position");
        EXPECT_EQ(rig.mouse->x(), 0);
        EXPECT_EQ(rig.mouse->y(), 0);
    }
}

TEST(ClickerEating, ZeroDurationReleasesAtOnceThenWaitsBeforeTurningBack) {
    ClickerConfig cfg = fast_config();
    cfg.eat_interval = 0.0;
    cfg.eat_duration = 0.0;
    cfg.look_away_settle_time = 0.0;
    ClockRig rig(cfg);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.run_to(0.05));
    rig.engine.stop();
    const auto calls = rig.mouse->calls();
    ASSERT_GE(calls.size(), 4u);
    // The release follows the press with nothing in between and no time on the clock, without a
    // stop; then the 0.05 s wait before the turn back.
    EXPECT_EQ(calls[1].action, MouseAction::right_down);
    EXPECT_EQ(calls[2].action, MouseAction::right_up);
    EXPECT_THAT(clock_times(std::vector<MouseCall>(calls.begin(), calls.begin() + 4)),
                ElementsAre(0.0, 0.0, 0.0, 0.05));
}

// The due time of the next cycle is computed once, from the interval the engine had then; a new
// interval counts from the end of that cycle.
TEST(ClickerEating, ANewIntervalLeavesTheDueTimeAlreadyComputed) {
    ClickerConfig cfg = fast_config();
    cfg.eat_interval = 0.3;
    cfg.eat_duration = 0.0;
    ClockRig rig(cfg);
    ASSERT_TRUE(rig.start());
    cfg.eat_interval = 1e6;
    rig.engine.update_config(cfg);
    // The cycle due at 0.3 s comes with the pass at 0.325 s: turn, 0.02 s settle, release, 0.05 s.
    ASSERT_TRUE(rig.run_to(0.395));
    EXPECT_THAT(clock_times(calls_of(rig.mouse->calls(), MouseAction::move)), ElementsAre(0.325, 0.395));
    // Clicks for longer than the old interval, and no second cycle among them.
    const std::size_t after_cycle = rig.mouse->call_count();
    ASSERT_TRUE(rig.run_to(0.395 + 4 * 0.3));
    rig.engine.stop();
    EXPECT_GE(rig.mouse->call_count(), after_cycle + 12);
    EXPECT_EQ(calls_of(rig.mouse->calls(), MouseAction::move).size(), 2u) << rig.mouse->trace();
    const auto texts = rig.log.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Eating..."), 1);
}

// A cycle works with the settings of the pass it began in: settings handed over while it runs (here
// by the log callback, on "Eating...", between the turn and the press) count from the next pass.
TEST(ClickerEating, SettingsHandedOverDuringACycleCountFromTheNextOne) {
    ClickerConfig first = fast_config();
    first.eat_interval = 0.0;
    first.eat_duration = 0.0;
    first.look_away_settle_time = 0.0;
    ClickerConfig second = first;
    second.eat_duration = std::numeric_limits<double>::infinity();  // held until the stop
    second.look_direction = "left";
    second.look_away_pixels = 100;

    auto clock = std::make_shared<FakeClock>();
    auto mouse = std::make_shared<FakeMouse>();
    mouse->stamp_with(clock);
    LogSink sink;
    auto inner = sink.callback();
    std::atomic<bool> handed_over{false};
    VorselPlimmClicker* self = nullptr;
    VorselPlimmClicker engine(
        [&](const std::string& text) {
            inner(text);
            if (text == "Eating..." && !handed_over.exchange(true)) self->update_config(second);
        },
        mouse, clock);
    self = &engine;
    engine.update_config(first);
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(clock->settle());
    ASSERT_TRUE(clock->advance_to(0.5));
    ASSERT_EQ(calls_of(mouse->calls(), MouseAction::right_down).size(), 2u) << mouse->trace();
    EXPECT_TRUE(engine.stop());
    // The first cycle released at once and turned back by its own 450 px after the 0.05 s wait;
    // the next one turned 100 px the other way and held until the stop.
    EXPECT_EQ(mouse->trace(),
              "move(450,0) right_down right_up move(-450,0) move(-100,0) right_down right_up move(100,0)");
    EXPECT_THAT(clock_times(mouse->calls()), ElementsAre(0.0, 0.0, 0.0, 0.05, 0.05, 0.05, 0.5, 0.5));
    const auto texts = without_enabled(sink.texts());
    ASSERT_EQ(texts.size(), 7u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[1], "Eating...");
    EXPECT_EQ(texts[2], "Config updated: attack 0.05s, eat every 0.0s, eat infs, look left 100px");
    EXPECT_THAT(std::vector<std::string>(texts.begin() + 3, texts.end()),
                ElementsAre("Back to attack position", "Eating...", "Back to attack position",
                            "Autoclicker disabled"));
}

TEST(ClickerStop, DuringAnEndlessHoldReleasesTurnsBackAndLogsInOrder) {
    for (double duration :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        ClickerConfig cfg = fast_config();
        cfg.eat_interval = 0.0;
        cfg.eat_duration = duration;
        Rig rig(cfg);
        std::atomic<int> ended{0};
        rig.engine.set_ended_callback([&] { ++ended; });
        rig.engine.start();
        ASSERT_TRUE(rig.mouse->wait_until(
            [](const auto& calls) { return has_call(calls, MouseAction::right_down); }, 3000ms));
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(rig.mouse->right_held()) << duration;

        const auto before = Clock::now();
        EXPECT_TRUE(rig.engine.stop());
        EXPECT_LT(seconds_between(before, Clock::now()), 0.9) << "well within the 1 s limit";
        EXPECT_FALSE(rig.mouse->right_held());
        EXPECT_EQ(rig.mouse->x(), 0);
        EXPECT_EQ(rig.mouse->trace(), "move(450,0) right_down right_up move(-450,0)");
        EXPECT_THAT(without_enabled(rig.log.texts()),
                    ElementsAre("Eating...", "Back to attack position", "Autoclicker disabled"));
        EXPECT_EQ(ended.load(), 0) << "a stop is no end on its own";
    }
}

// A stop ends whichever wait is under way at once, with no time passing on the clock; what follows
// that wait in the same step still runs: the release of a click, and an eat cycle's release and
// turn back. A stop before the right press (during the turn or the settle wait) goes straight to
// the turn back: no "Eating...", no press and so no release.
TEST(ClickerStop, EndsTheWaitUnderWayAtOnceAndRunsWhatFollowsIt) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::string> eats{"Eating...", "Back to attack position", "Autoclicker disabled"};
    const std::vector<std::string> turns_back{"Back to attack position", "Autoclicker disabled"};
    const std::vector<std::string> clicks{"Autoclicker disabled"};
    struct Case {
        const char* what;
        double eat_interval;
        double eat_duration;
        double settle;
        double stop_at;
        std::string trace;
        std::vector<double> times;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"press", 1e6, 0.0, 0.0, 0.01, "left_down left_up", {0.0, 0.01}, clicks},
        {"attack wait", 1e6, 0.0, 0.0, 0.04, "left_down left_up", {0.0, 0.015}, clicks},
        {"settle wait", 0.0, 0.0, 1000.0, 0.5, "move(450,0) move(-450,0)", {0.0, 0.5}, turns_back},
        {"hold",
         0.0,
         inf,
         0.02,
         0.5,
         "move(450,0) right_down right_up move(-450,0)",
         {0.0, 0.02, 0.5, 0.5},
         eats},
        {"wait after release",
         0.0,
         0.0,
         0.0,
         0.03,
         "move(450,0) right_down right_up move(-450,0)",
         {0.0, 0.0, 0.0, 0.03},
         eats},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClickerConfig cfg = fast_config();
        cfg.eat_interval = c.eat_interval;
        cfg.eat_duration = c.eat_duration;
        cfg.look_away_settle_time = c.settle;
        ClockRig rig(cfg);
        ASSERT_TRUE(rig.start());
        ASSERT_TRUE(rig.run_to(c.stop_at));
        EXPECT_TRUE(rig.engine.stop());
        EXPECT_EQ(rig.mouse->trace(), c.trace);
        EXPECT_EQ(clock_times(rig.mouse->calls()), c.times);
        EXPECT_FALSE(rig.mouse->left_held());
        EXPECT_FALSE(rig.mouse->right_held());
        EXPECT_EQ(rig.mouse->x(), 0);
        EXPECT_EQ(without_enabled(rig.log.texts()), c.lines);
    }
}

// A turn in steps (a game holds the pointer and puts it back after each step): a stop while the
// first step goes out turns back what was turned and eats nothing.
TEST(ClickerStop, BetweenTwoStepsOfTheTurnTurnsBackWithoutEating) {
    ClickerConfig cfg = fast_config();
    cfg.eat_interval = 0.0;
    Rig rig(cfg);
    // 199 px of room on either side of the centre: a 450 px turn goes out as three steps of 150.
    rig.mouse->hold_pointer({0, 0, 398, 298}, {199, 149}, 1);
    // The first step goes out once the stop has begun, so the stop comes before the second.
    rig.mouse->before_call(1, [&] {
        while (rig.engine.running()) std::this_thread::sleep_for(1ms);
    });
    rig.engine.start();
    ASSERT_TRUE(wait_until([&] { return rig.mouse->calls_begun() >= 1; }, 3s));
    EXPECT_TRUE(rig.engine.stop());
    EXPECT_EQ(rig.mouse->trace(), "move(150,0) move(-150,0)");
    EXPECT_EQ(rig.mouse->x(), 0);
    EXPECT_THAT(without_enabled(rig.log.texts()),
                ElementsAre("Back to attack position", "Autoclicker disabled"));
}

TEST(ClickerStop, DuringThePressReleasesAndClicksNoMore) {
    ClickerConfig cfg = fast_config();
    cfg.attack_interval = 0.0;  // the worker spends nearly all its time in the 0.015 s press
    Rig rig(cfg);
    rig.engine.start();
    ASSERT_TRUE(rig.mouse->wait_for_calls(5, 3000ms));
    rig.engine.stop();
    const auto calls = rig.mouse->calls();
    EXPECT_EQ(calls.back().action, MouseAction::left_up);
    EXPECT_FALSE(rig.mouse->left_held());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rig.mouse->call_count(), calls.size());
}

const std::string HELD_BACK = "Pointer over this program's window: clicks held back until it leaves";
const std::string RESUMED = "Pointer left this program's window: clicks resumed";

// The lines about presses held back, in order.
std::vector<std::string> stretch_lines(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const std::string& t : texts)
        if (t == HELD_BACK || t == RESUMED) out.push_back(t);
    return out;
}

TEST(ClickerOwnWindow, PressesOverTheProgramsWindowAreLeftOutAtTheSamePaceAndLoggedOncePerStretch) {
    ClickerConfig cfg = fast_config();  // a pass: 0.015 s press and 0.05 s attack wait
    ClockRig rig(cfg);
    rig.mouse->set_pointer_over_own_window(true);
    ASSERT_TRUE(rig.start());
    // Six passes take five passes' time: one question at the start of each.
    ASSERT_TRUE(rig.run_to(5 * 0.065 - 0.001));
    EXPECT_EQ(rig.mouse->own_window_queries(), 5u);
    ASSERT_TRUE(rig.run_to(5 * 0.065));
    EXPECT_EQ(rig.mouse->own_window_queries(), 6u);
    EXPECT_EQ(rig.mouse->call_count(), 0u) << rig.mouse->trace();

    // Off the window the clicks go out at the next pass, on the same pace.
    rig.mouse->set_pointer_over_own_window(false);
    ASSERT_TRUE(rig.run_to(0.47));
    EXPECT_THAT(clock_times(rig.mouse->calls()), ElementsAre(0.39, 0.405, 0.455, 0.47));
    rig.mouse->set_pointer_over_own_window(true);
    const std::size_t queried = rig.mouse->own_window_queries();
    ASSERT_TRUE(rig.run_to(0.47 + 4 * 0.065));
    EXPECT_GE(rig.mouse->own_window_queries(), queried + 4);
    rig.engine.stop();

    // Every press that went out was released; none came once the pointer was back.
    const auto calls = rig.mouse->calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.size() % 2, 0u);
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls.back().action, MouseAction::left_up);
    EXPECT_FALSE(rig.mouse->left_held());
    EXPECT_THAT(stretch_lines(rig.log.texts()), ElementsAre(HELD_BACK, RESUMED, HELD_BACK));

    // A new start is a new stretch.
    rig.log.clear();
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.log.wait_for(HELD_BACK));
    rig.engine.stop();
    EXPECT_THAT(stretch_lines(rig.log.texts()), ElementsAre(HELD_BACK));
}

TEST(ClickerOwnWindow, WithoutAnAttackWaitASkippedPassStillLastsThePressTime) {
    ClickerConfig cfg = fast_config();
    cfg.attack_interval = std::numeric_limits<double>::quiet_NaN();
    ClockRig rig(cfg);
    rig.mouse->set_pointer_over_own_window(true);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.run_to(0.3));
    rig.engine.stop();
    // One question per 0.015 s pass, never a spin: at 0, 0.015, ..., 0.3 s.
    EXPECT_EQ(rig.mouse->own_window_queries(), 21u);
    EXPECT_EQ(rig.mouse->call_count(), 0u);
}

// The window is where the view turns to: the right press is asked about after the turn, is left
// out with its release, and the cycle otherwise runs as always, turning back at its end.
TEST(ClickerOwnWindow, EatCycleLeavesOutTheRightPressAndReleaseWhenTheTurnEndsOverTheWindow) {
    ClickerConfig cfg = fast_config();
    cfg.eat_interval = 0.15;
    cfg.eat_duration = 0.09;  // ends at the fifth hold check, 0.1 s after the press would have been
    cfg.look_away_settle_time = 0.02;
    ClockRig rig(cfg);
    rig.mouse->set_own_windows([](int x, int) { return x >= 450; });
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.run_to(0.73));
    rig.engine.stop();

    const auto calls = rig.mouse->calls();
    EXPECT_TRUE(calls_of(calls, MouseAction::right_down).empty()) << rig.mouse->trace();
    EXPECT_TRUE(calls_of(calls, MouseAction::right_up).empty()) << rig.mouse->trace();
    const auto moves = calls_of(calls, MouseAction::move);
    ASSERT_EQ(moves.size(), 4u);
    for (int cycle = 0; cycle < 2; ++cycle) {
        EXPECT_EQ(std::make_pair(moves[2 * cycle].dx, moves[2 * cycle].dy), std::make_pair(450, 0));
        EXPECT_EQ(std::make_pair(moves[2 * cycle + 1].dx, moves[2 * cycle + 1].dy), std::make_pair(-450, 0));
        // Settle, hold and the wait after the release all still pass.
        EXPECT_EQ(clock_gap(moves[2 * cycle], moves[2 * cycle + 1]), 0.17);
    }
    EXPECT_THAT(clock_times(moves), ElementsAre(0.195, 0.365, 0.56, 0.73));
    EXPECT_EQ(rig.mouse->x(), 0);
    EXPECT_GE(calls_of(calls, MouseAction::left_down).size(), 2u)
        << "clicks between the cycles, off the window";

    std::vector<std::string> cycle_lines;
    for (const std::string& t : rig.log.texts())
        if (t != "Autoclicker enabled" && t != "Autoclicker disabled") cycle_lines.push_back(t);
    if (cycle_lines.size() == 8 && cycle_lines.back() == RESUMED)
        cycle_lines.pop_back();  // a click before the stop
    EXPECT_THAT(cycle_lines, ElementsAre("Eating...", HELD_BACK, "Back to attack position", RESUMED,
                                         "Eating...", HELD_BACK, "Back to attack position"));
}

// A window in front that the input cannot reach (a game started as administrator): presses are
// held back as over the program's own window, the stretch is logged as it begins and ends, and
// the window is told each time, and once more when the engine stops during one.
TEST(ClickerOutOfReach, PressesHeldBackWhileItLastsLoggedOncePerStretchAndTold) {
    const std::string out = VorselPlimmClicker::OUT_OF_REACH_LINE;
    const std::string back = VorselPlimmClicker::BACK_IN_REACH_LINE;
    Rig rig;
    std::mutex told_lock;
    std::vector<bool> told;  // what focus_out_of_reach() said at each call of the callback
    rig.engine.set_reach_callback([&] {
        const bool now = rig.engine.focus_out_of_reach();
        std::lock_guard guard(told_lock);
        told.push_back(now);
    });
    auto told_so_far = [&] {
        std::lock_guard guard(told_lock);
        return told;
    };

    rig.mouse->set_focus_out_of_reach(true);
    rig.mouse->set_pointer_over_own_window(true);  // not asked, nor logged, while out of reach
    rig.engine.start();
    ASSERT_TRUE(rig.log.wait_for(out));
    ASSERT_TRUE(wait_until([&] { return rig.mouse->focus_queries() >= 6; }, 3s));
    EXPECT_EQ(rig.mouse->call_count(), 0u) << rig.mouse->trace();
    EXPECT_TRUE(rig.engine.focus_out_of_reach());
    EXPECT_EQ(rig.mouse->own_window_queries(), 0u);

    // Back in reach: the held-back presses over the program's own window take over, then clicks.
    rig.mouse->set_focus_out_of_reach(false);
    ASSERT_TRUE(rig.log.wait_for(HELD_BACK));
    rig.mouse->set_pointer_over_own_window(false);
    ASSERT_TRUE(rig.mouse->wait_for_calls(2, 3000ms));
    EXPECT_FALSE(rig.engine.focus_out_of_reach());

    rig.mouse->set_focus_out_of_reach(true);
    ASSERT_TRUE(rig.log.wait_for(out, 3000ms, 2));
    ASSERT_TRUE(rig.engine.stop());
    EXPECT_FALSE(rig.engine.focus_out_of_reach()) << "off is never out of reach";
    EXPECT_FALSE(rig.mouse->left_held());

    std::vector<std::string> lines;
    for (const std::string& t : rig.log.texts())
        if (t == out || t == back || t == HELD_BACK || t == RESUMED) lines.push_back(t);
    EXPECT_THAT(lines, ElementsAre(out, back, HELD_BACK, RESUMED, out));
    EXPECT_THAT(told_so_far(), ElementsAre(true, false, true, false));

    // A new start is a new stretch, told again.
    rig.log.clear();
    rig.engine.start();
    ASSERT_TRUE(rig.log.wait_for(out));
    rig.engine.stop();
    EXPECT_THAT(told_so_far(), ElementsAre(true, false, true, false, true, false));
}

TEST(ClickerSettings, NonFiniteEatIntervalNeverEatsAndNanAttackClicksBackToBack) {
    for (double interval :
         {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        ClickerConfig cfg = fast_config();
        cfg.eat_interval = interval;
        cfg.attack_interval = std::numeric_limits<double>::quiet_NaN();
        ClockRig rig(cfg);
        ASSERT_TRUE(rig.start());
        ASSERT_TRUE(rig.run_to(1.0));
        rig.engine.stop();
        const auto calls = rig.mouse->calls();
        EXPECT_TRUE(calls_of(calls, MouseAction::move).empty()) << interval;
        EXPECT_TRUE(calls_of(calls, MouseAction::right_down).empty()) << interval;
        // Clicks one after another, one per 0.015 s press with no attack wait between them, and
        // never an eat cycle among them.
        const auto presses = calls_of(calls, MouseAction::left_down);
        ASSERT_GE(presses.size(), 8u) << interval;
        EXPECT_EQ(presses.size(), 67u) << interval;  // at 0, 0.015, ..., 0.99 s
        for (std::size_t i = 1; i < presses.size(); ++i)
            ASSERT_EQ(clock_gap(presses[i - 1], presses[i]), 0.015) << interval << " at " << i;
    }
}

TEST(ClickerSettings, WaitsTooLongForTheClockEndTheWorkerAsAnError) {
    struct Case {
        double attack;
        bool fails;
    };
    const Case cases[] = {
        {std::numeric_limits<double>::infinity(), true},
        {1e300, true},
        {1e10, true},  // beyond what steady_clock counts from now on
        {1e9, false},  // about 32 years: a real wait, ended by the stop
    };
    for (const Case& c : cases) {
        ClickerConfig cfg = fast_config();
        cfg.attack_interval = c.attack;
        Rig rig(cfg);
        std::atomic<int> ended{0};
        rig.engine.set_ended_callback([&] { ++ended; });
        rig.engine.start();
        ASSERT_TRUE(rig.mouse->wait_for_calls(2, 3000ms));
        if (c.fails) {
            ASSERT_TRUE(wait_until([&] { return !rig.engine.running(); }, 3s)) << c.attack;
            EXPECT_EQ(rig.mouse->trace(), "left_down left_up");
            EXPECT_THAT(without_enabled(rig.log.texts()),
                        ElementsAre(HasSubstr("Autoclicker stopped due to error: cannot wait")));
            EXPECT_TRUE(wait_until([&] { return ended.load() == 1; }, 3s)) << c.attack;
        } else {
            std::this_thread::sleep_for(200ms);
            EXPECT_TRUE(rig.engine.running());
            EXPECT_EQ(rig.mouse->call_count(), 2u);
            const auto before = Clock::now();
            EXPECT_TRUE(rig.engine.stop());
            EXPECT_LT(seconds_between(before, Clock::now()), 0.9);
        }
    }
}

// One failure at each mouse call of a click and of an eat cycle, and in the steps between.
TEST(ClickerFailures, LeaveTheButtonsUpThePointerBackAndTheEngineOff) {
    struct Case {
        const char* what;
        int pixels;
        double settle;
        std::size_t failing_call;  // 0: none
        bool failing_log;          // the log callback fails on "Eating..."
        bool eat;
        std::string trace;
        std::string held_after;  // the button a failed release leaves down
        int x_after;
        bool logs_back;
        std::string error;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"left press", 100, 0.0, 1, false, false, "!left_down", "", 0, false, "fake mouse failure"},
        {"left release", 100, 0.0, 2, false, false, "left_down !left_up", "left", 0, false,
         "fake mouse failure"},
        {"move away", 100, 0.0, 1, false, true, "!move(100,0) right_up", "", 0, true, "fake mouse failure"},
        {"settle wait", 100, inf, 0, false, true, "move(100,0) right_up move(-100,0)", "", 0, true,
         "cannot wait"},
        {"Eating line", 100, 0.0, 0, true, true, "move(100,0) right_up move(-100,0)", "", 0, true,
         "log sink failure"},
        {"right press", 100, 0.0, 2, false, true, "move(100,0) !right_down right_up move(-100,0)", "", 0,
         true, "fake mouse failure"},
        {"right press, no move", 0, 0.0, 1, false, true, "!right_down right_up", "", 0, true,
         "fake mouse failure"},
        // A failure inside the finishing step ends it where it happens.
        {"right release", 100, 0.0, 3, false, true, "move(100,0) right_down !right_up", "right", 100, false,
         "fake mouse failure"},
        {"move back", 100, 0.0, 4, false, true, "move(100,0) right_down right_up !move(-100,0)", "", 100,
         false, "fake mouse failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClickerConfig cfg = fast_config();
        cfg.eat_interval = c.eat ? 0.0 : 1e6;
        cfg.eat_duration = 0.0;
        cfg.look_away_pixels = c.pixels;
        cfg.look_away_settle_time = c.settle;
        auto mouse = std::make_shared<FakeMouse>();
        LogSink sink;
        auto inner = sink.callback();
        std::atomic<bool> fail_log{c.failing_log};
        VorselPlimmClicker engine(
            [&](const std::string& text) {
                if (text == "Eating..." && fail_log.exchange(false))
                    throw std::runtime_error("log sink failure");
                inner(text);
            },
            mouse);
        engine.update_config(cfg);
        std::atomic<int> ended{0};
        engine.set_ended_callback([&] { ++ended; });
        if (c.failing_call != 0) mouse->fail_call(c.failing_call);
        sink.clear();

        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(wait_until([&] { return ended.load() == 1; }, 3s));
        EXPECT_FALSE(engine.running());
        EXPECT_EQ(mouse->trace(), c.trace);
        EXPECT_EQ(mouse->right_held(), c.held_after == "right");
        EXPECT_EQ(mouse->left_held(), c.held_after == "left");
        EXPECT_EQ(mouse->x(), c.x_after);

        const auto texts = without_enabled(sink.texts());
        ASSERT_FALSE(texts.empty());
        EXPECT_THAT(texts.back(), HasSubstr("Autoclicker stopped due to error: " + c.error));
        const bool logged_back =
            std::find(texts.begin(), texts.end(), "Back to attack position") != texts.end();
        EXPECT_EQ(logged_back, c.logs_back);
        for (const std::string& t : texts) EXPECT_NE(t, "Autoclicker worker crashed");

        // Off by itself without a word to anyone: stop has nothing to do, the next toggle starts.
        EXPECT_FALSE(engine.stop());
        mouse->clear();
        EXPECT_TRUE(engine.toggle());
        EXPECT_TRUE(engine.running());
        EXPECT_TRUE(mouse->wait_for_calls(2, 3000ms));
        EXPECT_FALSE(engine.toggle());
        EXPECT_EQ(ended.load(), 1);
    }
}

TEST(ClickerFailures, CrashLineWithTraceGoesToTheProcessLogOnly) {
    const vp_test::TempDir dir("clicker-log");
    configure_logging(dir.path());
    {
        Rig rig;
        rig.mouse->fail_call(2, "button jammed");
        rig.engine.start();
        ASSERT_TRUE(wait_until([&] { return !rig.engine.running(); }, 3s));
        EXPECT_THAT(rig.log.texts(),
                    ::testing::UnorderedElementsAre("Autoclicker enabled",
                                                    "Autoclicker stopped due to error: button jammed"));
    }
    shutdown_logging();
    const std::string log = vp_test::read_file(dir.path() / "app.log");
    const auto crashed = log.find(" | ERROR | Autoclicker worker crashed\n");
    const auto stopped = log.find(" | INFO | Autoclicker stopped due to error: button jammed\n");
    ASSERT_NE(crashed, std::string::npos) << log;
    ASSERT_NE(stopped, std::string::npos) << log;
    EXPECT_LT(crashed, stopped);
    // The trace between them names the failure.
    EXPECT_THAT(log.substr(crashed, stopped - crashed), HasSubstr("button jammed"));
    EXPECT_NE(log.find(" | INFO | Config updated: attack 0.05s"), std::string::npos);
}

// The engine's lock is never held while it calls out: every log line and the ended callback
// find the engine free for another thread, whichever thread logs (start, stop and update_config
// on the caller's, the cycle's lines and the failure on the worker). A callback that waited for
// the engine, as one that hands work to the window may, would otherwise deadlock.
TEST(ClickerCallbacks, NoLockIsHeldWhileTheEngineCallsOut) {
    ClickerConfig cfg = fast_config();
    cfg.eat_interval = 0.0;
    cfg.eat_duration = 0.0;
    cfg.look_away_settle_time = 0.0;
    auto mouse = std::make_shared<FakeMouse>();

    std::mutex lock;
    std::map<std::string, bool> answered;  // by the kind of call: whether the engine answered in it
    std::vector<std::thread> askers;
    VorselPlimmClicker* self = nullptr;
    auto ask = [&](const std::string& kind) {
        auto answer = std::make_shared<std::promise<void>>();
        auto ready = answer->get_future();
        {
            std::lock_guard guard(lock);
            askers.emplace_back([&self, answer] {
                (void)self->running();
                answer->set_value();
            });
        }
        const bool in_time = ready.wait_for(5s) == std::future_status::ready;
        std::lock_guard guard(lock);
        auto [it, fresh] = answered.emplace(kind, in_time);
        if (!fresh) it->second = it->second && in_time;
    };
    std::atomic<int> ended{0};
    {
        VorselPlimmClicker engine([&](const std::string& text) { ask(text.substr(0, text.find(':'))); },
                                  mouse);
        self = &engine;
        engine.set_ended_callback([&] {
            ask("ended");
            ++ended;
        });
        engine.update_config(cfg);
        mouse->fail_call(5);  // the second cycle's turn fails
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(wait_until([&] { return ended.load() == 1; }, 5s)) << mouse->trace();
        ASSERT_TRUE(engine.toggle());
        ASSERT_FALSE(engine.toggle());
        std::lock_guard guard(lock);
        for (std::thread& t : askers) t.join();
        askers.clear();
    }
    EXPECT_THAT(answered, ::testing::UnorderedElementsAre(
                              std::pair<const std::string, bool>("Config updated", true),
                              std::pair<const std::string, bool>("Autoclicker enabled", true),
                              std::pair<const std::string, bool>("Eating...", true),
                              std::pair<const std::string, bool>("Back to attack position", true),
                              std::pair<const std::string, bool>("Autoclicker stopped due to error", true),
                              std::pair<const std::string, bool>("ended", true),
                              std::pair<const std::string, bool>("Autoclicker disabled", true)));
}

TEST(ClickerAbandonedWorker, OutlivesStopWithoutDisturbingTheNextWorker) {
    Rig rig;
    rig.engine.start();
    ASSERT_TRUE(rig.mouse->wait_for_calls(2, 3000ms));
    const std::size_t begun = rig.mouse->calls_begun();
    const std::thread::id old_worker = rig.mouse->calls().front().thread;
    // The next call hangs, as a stuck system call would, far longer than stop waits.
    rig.mouse->stall_call(1, 3000ms);
    ASSERT_TRUE(wait_until([&] { return rig.mouse->calls_begun() > begun; }, 3s));

    const auto before = Clock::now();
    EXPECT_TRUE(rig.engine.stop());
    EXPECT_GE(seconds_between(before, Clock::now()), 0.95);
    EXPECT_LT(rig.mouse->call_count(), rig.mouse->calls_begun()) << "stop waited out the stalled call";
    EXPECT_FALSE(rig.engine.running());
    EXPECT_EQ(rig.log.texts().back(), "Autoclicker disabled");

    // A new worker right away; the old one must neither stop it nor drive the mouse beside it.
    // Both have been at the mouse once the stalled call has ended and the new one has clicked.
    EXPECT_TRUE(rig.engine.start());
    ASSERT_TRUE(wait_until(
        [&] {
            std::size_t old_calls = 0, new_calls = 0;
            for (const MouseCall& c : rig.mouse->calls()) ++(c.thread == old_worker ? old_calls : new_calls);
            return old_calls > begun && new_calls >= 2;
        },
        10s))
        << rig.mouse->trace();
    EXPECT_TRUE(rig.engine.running());
    const auto calls = rig.mouse->calls();
    std::size_t last_old = 0;
    std::size_t first_new = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].thread == old_worker)
            last_old = i;
        else if (first_new == calls.size())
            first_new = i;
    }
    ASSERT_LT(first_new, calls.size()) << "the new worker clicks";
    EXPECT_LT(last_old, first_new) << rig.mouse->trace();
    // The old worker finished the click it was in and no more.
    EXPECT_EQ(calls[last_old].action, MouseAction::left_up);
    EXPECT_GE(last_old, begun);
    EXPECT_LE(last_old, begun + 1);

    const auto again = Clock::now();
    EXPECT_TRUE(rig.engine.stop());
    EXPECT_LT(seconds_between(again, Clock::now()), 0.9);
    EXPECT_FALSE(rig.mouse->left_held());
}

TEST(ClickerAbandonedWorker, NeverCallsIntoADestroyedEngine) {
    auto mouse = std::make_shared<FakeMouse>();
    std::atomic<bool> gone{false};
    std::atomic<int> calls_after{0};
    {
        VorselPlimmClicker engine(
            [&](const std::string&) {
                if (gone) ++calls_after;
            },
            mouse);
        engine.update_config(fast_config());
        engine.set_ended_callback([&] {
            if (gone) ++calls_after;
        });
        engine.start();
        ASSERT_TRUE(mouse->wait_for_calls(2, 3000ms));
        const std::size_t begun = mouse->calls_begun();
        mouse->stall_call(1, 1500ms);  // longer than the destructor waits
        ASSERT_TRUE(wait_until([&] { return mouse->calls_begun() > begun; }, 3s));
        // The next call after the stalled one fails, so the worker has something to report.
        mouse->fail_call(1);
    }
    gone = true;
    // The stalled call ends, the one after it fails, and the worker reports and ends; the state
    // it kept alive, and with it the engine's hold on the mouse, goes with it.
    ASSERT_TRUE(wait_until(
        [&] { return mouse->calls_begun() >= 4 && mouse->call_count() == mouse->calls_begun(); }, 4000ms));
    ASSERT_TRUE(wait_until([&] { return mouse.use_count() == 1; }, 5s)) << "the worker did not end";
    EXPECT_EQ(calls_after.load(), 0);
}

}  // namespace
}  // namespace vorselplimm
