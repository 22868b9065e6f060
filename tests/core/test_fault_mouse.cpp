// The engine with a mouse that fails once, at every call position of a run that mixes clicks and
// eat cycles, and with a log callback that fails at the end of an eat cycle. Whatever fails, the
// worker ends on its own with nothing left pressed that it could release, the view turned back
// whenever the finishing step got that far, and the next toggle starts a clean run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vorselplimm_autoclicker/clicker.h"
#include "vorselplimm_autoclicker/platform/fake/fake_mouse.h"

#include "support/wait.h"

namespace vorselplimm {
namespace {

using namespace std::chrono_literals;
using platform::fake::FakeMouse;
using platform::fake::MouseAction;
using platform::fake::MouseCall;

// Short clicks, an eat cycle after a few of them, a diagonal look so both axes move.
ClickerConfig busy_config() {
    ClickerConfig cfg;
    cfg.attack_interval = 0.005;
    cfg.eat_interval = 0.04;
    cfg.eat_duration = 0.02;
    cfg.look_away_pixels = 100;
    cfg.look_away_settle_time = 0.005;
    cfg.look_direction = "down-left";
    return cfg;
}

struct Engine {
    std::shared_ptr<FakeMouse> mouse = std::make_shared<FakeMouse>();
    std::atomic<int> ended{0};
    std::atomic<bool> fail_back_line{false};
    VorselPlimmClicker engine{[this](const std::string& text) {
                                  if (text == "Back to attack position" && fail_back_line.exchange(false))
                                      throw std::runtime_error("log sink failure");
                              },
                              mouse};

    Engine() {
        engine.update_config(busy_config());
        engine.set_ended_callback([this] { ++ended; });
    }

    // The next toggle starts a worker that acts again and leaves the desktop as it found it.
    void expect_clean_restart() {
        const int x = mouse->x();
        const int y = mouse->y();
        mouse->clear();
        ASSERT_TRUE(engine.toggle());
        ASSERT_TRUE(engine.running());
        // Through a whole eat cycle: its move away and its move back.
        ASSERT_TRUE(mouse->wait_until(
            [](const std::vector<MouseCall>& calls) {
                int moves = 0;
                for (const MouseCall& c : calls) moves += c.action == MouseAction::move;
                return moves >= 2;
            },
            5000ms));
        EXPECT_FALSE(engine.toggle());
        EXPECT_FALSE(engine.running());
        EXPECT_EQ(mouse->x(), x);
        EXPECT_EQ(mouse->y(), y);
        // The new run's own releases also free a button that a failed release left down.
        EXPECT_FALSE(mouse->left_held());
        EXPECT_FALSE(mouse->right_held());
        EXPECT_EQ(ended.load(), 1) << "a stop is no crash";
    }
};

}  // namespace

TEST(FaultMouse, OneFailingCallAnywhereEndsTheWorkerWithTheDesktopRestored) {
    // Call 1 is the first left press; by call 24 the run has done clicks, an eat cycle and clicks
    // after it.
    std::set<MouseAction> failed_kinds;
    for (std::size_t n = 1; n <= 24; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        Engine e;
        e.mouse->fail_call(n);
        ASSERT_TRUE(e.engine.start());
        ASSERT_TRUE(vp_test::wait_until([&] { return e.ended.load() == 1; }, 5s, 2ms));
        EXPECT_FALSE(e.engine.running());

        const std::vector<MouseCall> calls = e.mouse->calls();
        ASSERT_EQ(calls.size() >= n, true);
        const MouseCall& failed = calls[n - 1];
        ASSERT_TRUE(failed.failed);
        failed_kinds.insert(failed.action);
        SCOPED_TRACE(e.mouse->trace());

        // Inside an eat cycle (a move away made, or the right press) the finishing step still
        // runs: right release, then the move back when the view had turned.
        bool moved_away = false;
        int moves_before = 0;
        for (std::size_t i = 0; i + 1 < n; ++i) moves_before += calls[i].action == MouseAction::move;
        const bool in_cycle_steps = (failed.action == MouseAction::move && moves_before % 2 == 0) ||
                                    failed.action == MouseAction::right_down;
        if (failed.action == MouseAction::right_down && moves_before % 2 == 1) moved_away = true;

        std::vector<std::string> after;
        for (std::size_t i = n; i < calls.size(); ++i) after.push_back(platform::fake::describe(calls[i]));
        if (in_cycle_steps) {
            std::vector<std::string> expected{"right_up"};
            if (moved_away) expected.emplace_back("move(100,-100)");
            EXPECT_EQ(after, expected);
        } else {
            EXPECT_TRUE(after.empty()) << "nothing follows a failure outside the cycle's steps";
        }

        // A failed release leaves its button down: the one thing the engine cannot undo.
        EXPECT_EQ(e.mouse->left_held(), failed.action == MouseAction::left_up);
        EXPECT_EQ(e.mouse->right_held(), failed.action == MouseAction::right_up);
        // The view is back unless the finishing step ended before its move back.
        const bool view_left_turned = failed.action == MouseAction::right_up ||
                                      (failed.action == MouseAction::move && moves_before % 2 == 1);
        EXPECT_EQ(e.mouse->x(), view_left_turned ? -100 : 0);
        EXPECT_EQ(e.mouse->y(), view_left_turned ? 100 : 0);

        EXPECT_FALSE(e.engine.stop()) << "already off";
        e.expect_clean_restart();
    }
    EXPECT_EQ(failed_kinds.size(), 5u) << "every kind of call failed at least once";
}

TEST(FaultMouse, FailingLastLineOfAnEatCycleComesAfterTheViewIsBack) {
    Engine e;
    e.fail_back_line = true;
    ASSERT_TRUE(e.engine.start());
    ASSERT_TRUE(vp_test::wait_until([&] { return e.ended.load() == 1; }, 5s, 2ms));
    EXPECT_FALSE(e.engine.running());
    EXPECT_FALSE(e.mouse->left_held());
    EXPECT_FALSE(e.mouse->right_held());
    EXPECT_EQ(e.mouse->x(), 0);
    EXPECT_EQ(e.mouse->y(), 0);
    const auto calls = e.mouse->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(platform::fake::describe(calls.back()), "move(100,-100)");
    e.expect_clean_restart();
}

}  // namespace vorselplimm
