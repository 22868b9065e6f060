// The eat cycle's turn against a fake game that holds the pointer in its window, cuts motion at
// the window's edge and puts the pointer back at the centre a few queries after each move: the
// game must see every turn whole and come back to where it was, whatever the window, distance
// and direction; and the cases where no game puts the pointer back, where the system cannot
// tell, where the turn is stopped part way or a move fails.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "vorselplimm_autoclicker/clicker.h"
#include "vorselplimm_autoclicker/look_turn.h"
#include "vorselplimm_autoclicker/platform/fake/fake_mouse.h"

#include "support/wait.h"

namespace vorselplimm {
namespace {

using namespace std::chrono_literals;
using platform::ScreenPoint;
using platform::ScreenRect;
using platform::fake::FakeMouse;
using platform::fake::MouseAction;

// Time stands still: the fake game counts queries, not time.
const TurnWait kNoWait = [](double) { return false; };

// The fake game's time is its queries: the pointer need not stay put for a while of real time.
TurnLimits query_time() {
    TurnLimits limits;
    limits.recentred_for_seconds = 0.0;
    return limits;
}
const TurnLimits kQueryTime = query_time();

const TurnWait kSleep = [](double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return false;
};

struct Window {
    int width;
    int height;
};

// A game's window at the screen's top-left corner, the pointer held at its centre as GLFW keeps it.
void hold_in(FakeMouse& mouse, Window w, int recentre_after) {
    mouse.hold_pointer(ScreenRect{0, 0, w.width - 1, w.height - 1}, ScreenPoint{w.width / 2, w.height / 2},
                       recentre_after);
}

// The clicks between two eat cycles take time, in which the game puts the pointer back.
void let_frames_pass(FakeMouse& mouse, int frames) {
    for (int i = 0; i < frames; ++i) mouse.pointer_position();
}

std::vector<TurnStep> moves_of(const FakeMouse& mouse) {
    std::vector<TurnStep> out;
    for (const auto& call : mouse.calls())
        if (call.action == MouseAction::move) out.push_back({call.dx, call.dy});
    return out;
}

TEST(LookTurn, EveryTurnArrivesWholeAndComesBackExactly) {
    const Window windows[] = {{640, 360}, {641, 361}, {854, 480}, {800, 600}, {1600, 1200}, {1920, 1080}};
    const int distances[] = {1, 6, 319, 320, 450, 1000, 4000};
    for (const Window w : windows) {
        for (const int distance : distances) {
            for (int y = -1; y <= 1; ++y) {
                for (int x = -1; x <= 1; ++x) {
                    for (const int recentre_after : {1, 2, 5}) {
                        SCOPED_TRACE(std::to_string(w.width) + "x" + std::to_string(w.height) + " distance " +
                                     std::to_string(distance) + " direction (" + std::to_string(x) + "," +
                                     std::to_string(y) + ") re-centred after " +
                                     std::to_string(recentre_after));
                        FakeMouse mouse;
                        hold_in(mouse, w, recentre_after);
                        Turn turn;
                        for (int cycle = 0; cycle < 3; ++cycle) {
                            turn = Turn{};
                            turn_away(mouse, x * distance, y * distance, kNoWait, turn, kQueryTime);
                            ASSERT_EQ(mouse.view_x(), x * distance);
                            ASSERT_EQ(mouse.view_y(), y * distance);
                            turn_back(mouse, turn, kNoWait, kQueryTime);
                            ASSERT_EQ(mouse.view_x(), 0);
                            ASSERT_EQ(mouse.view_y(), 0);
                            let_frames_pass(mouse, recentre_after);
                        }
                        // The same steps, reversed, on the way back; the fewest that fit.
                        const auto moves = moves_of(mouse);
                        const std::size_t per_turn = turn.steps.size();
                        ASSERT_EQ(moves.size(), 6 * per_turn);
                        for (std::size_t i = 0; i < per_turn; ++i) {
                            EXPECT_EQ(moves[per_turn + i].dx, -turn.steps[per_turn - 1 - i].dx);
                            EXPECT_EQ(moves[per_turn + i].dy, -turn.steps[per_turn - 1 - i].dy);
                        }
                        const int room =
                            std::min(x != 0 ? w.width / 2 - (w.width % 2 == 0 ? 1 : 0) : 1 << 30,
                                     y != 0 ? w.height / 2 - (w.height % 2 == 0 ? 1 : 0) : 1 << 30);
                        const int fewest = x == 0 && y == 0 ? 0 : (distance + room - 1) / room;
                        EXPECT_EQ(per_turn, static_cast<std::size_t>(fewest));
                    }
                }
            }
        }
    }
}

TEST(LookTurn, AConfinementSeenSmallerThanItIsStillTurnsExactly) {
    // The X11 backend reports the window under the pointer, which may lie inside the window the
    // game confines the pointer to.
    FakeMouse mouse;
    hold_in(mouse, {854, 480}, 2);
    mouse.report_confinement(ScreenRect{400, 200, 460, 280});
    Turn turn;
    turn_away(mouse, -450, 450, kNoWait, turn, kQueryTime);
    EXPECT_EQ(mouse.view_x(), -450);
    EXPECT_EQ(mouse.view_y(), 450);
    turn_back(mouse, turn, kNoWait, kQueryTime);
    EXPECT_EQ(mouse.view_x(), 0);
    EXPECT_EQ(mouse.view_y(), 0);
}

TEST(LookTurn, APointerThatJumpsBackAfterTheGamePutItBackIsWaitedOut) {
    // Under Wine the cursor can show up once more where a step took it, after the game put it
    // back: the next step waits until the pointer has stayed put a moment.
    for (const double still : {0.0, 0.03}) {
        FakeMouse mouse;
        hold_in(mouse, {640, 360}, 2);
        mouse.bounce_after_recentre(true);
        TurnLimits limits;
        limits.recentred_for_seconds = still;
        Turn turn;
        turn_away(mouse, -2000, 2000, kSleep, turn, limits);
        if (still == 0.0) {
            EXPECT_NE(mouse.view_y(), 2000) << "the fixture shows the fault";
            continue;
        }
        EXPECT_EQ(mouse.view_x(), -2000);
        EXPECT_EQ(mouse.view_y(), 2000);
        turn_back(mouse, turn, kSleep, limits);
        EXPECT_EQ(mouse.view_x(), 0);
        EXPECT_EQ(mouse.view_y(), 0);
    }
}

TEST(LookTurn, AProgramThatNeverPutsThePointerBackGetsTheRestAtOnce) {
    // A game reading raw motion, or no game at all: after one step and the wait the rest goes
    // out at once, and the way back does not wait again.
    FakeMouse mouse;
    hold_in(mouse, {854, 480}, 0);
    TurnLimits limits;
    limits.recentre_timeout_seconds = 0.05;
    Turn turn;
    const auto began = std::chrono::steady_clock::now();
    turn_away(mouse, 4000, 0, kSleep, turn, limits);
    const auto away = std::chrono::steady_clock::now() - began;
    EXPECT_GE(away, 50ms);
    ASSERT_EQ(turn.steps.size(), 2u);
    EXPECT_EQ(turn.steps[0].dx + turn.steps[1].dx, 4000);
    EXPECT_EQ(mouse.x(), 4000);  // what raw motion reads
    EXPECT_FALSE(turn.stepped);
    const auto back_began = std::chrono::steady_clock::now();
    turn_back(mouse, turn, kSleep, limits);
    EXPECT_LT(std::chrono::steady_clock::now() - back_began, 40ms);
    EXPECT_EQ(mouse.x(), 0);
    EXPECT_EQ(moves_of(mouse).size(), 4u);
}

TEST(LookTurn, ASystemThatCannotTellGetsTheWholeMoveAtOnce) {
    FakeMouse mouse;
    Turn turn;
    turn_away(mouse, 450, -450, kNoWait, turn);
    turn_back(mouse, turn, kNoWait);
    EXPECT_EQ(mouse.trace(), "move(450,-450) move(-450,450)");
}

TEST(LookTurn, AtMostTheStepLimitAndTheLastTakesTheRest) {
    FakeMouse mouse;
    hold_in(mouse, {640, 360}, 1);
    TurnLimits limits = kQueryTime;
    limits.max_steps = 4;
    Turn turn;
    turn_away(mouse, 0, 4000, kNoWait, turn, limits);
    ASSERT_EQ(turn.steps.size(), 4u);
    EXPECT_EQ(mouse.y(), 4000);
    turn_back(mouse, turn, kNoWait, limits);
    EXPECT_EQ(mouse.y(), 0);
}

TEST(LookTurn, AStopBetweenStepsTurnsBackExactlyWhatWasTurned) {
    FakeMouse mouse;
    hold_in(mouse, {640, 360}, 3);
    int waits = 0;
    // Stops at the second wait: after the first step, while the game has not put it back yet.
    const TurnWait stop_soon = [&](double) { return ++waits >= 2; };
    Turn turn;
    turn_away(mouse, 4000, 4000, stop_soon, turn, kQueryTime);
    ASSERT_FALSE(turn.steps.empty());
    EXPECT_LT(mouse.view_x(), 4000);
    EXPECT_EQ(mouse.view_x(), turn.steps[0].dx * static_cast<int>(turn.steps.size()));
    turn_back(mouse, turn, stop_soon, kQueryTime);
    EXPECT_EQ(mouse.view_x(), 0);
    EXPECT_EQ(mouse.view_y(), 0);
}

TEST(LookTurn, AFailedStepStillTurnsBackWhatWentOut) {
    FakeMouse mouse;
    hold_in(mouse, {640, 360}, 1);
    mouse.fail_call(3);
    Turn turn;
    EXPECT_THROW(turn_away(mouse, 2000, 0, kNoWait, turn, kQueryTime), std::exception);
    EXPECT_EQ(turn.steps.size(), 2u);
    EXPECT_EQ(mouse.view_x(), turn.steps[0].dx + turn.steps[1].dx);
    turn_back(mouse, turn, kNoWait, kQueryTime);
    EXPECT_EQ(mouse.view_x(), 0);
}

TEST(LookTurn, TheEngineTurnsWholeAndBackOnEveryEatCycle) {
    auto mouse = std::make_shared<FakeMouse>();
    hold_in(*mouse, {854, 480}, 2);
    VorselPlimmClicker clicker([](const std::string&) {}, mouse);
    ClickerConfig cfg;
    cfg.attack_interval = 0.01;
    cfg.eat_interval = 0.05;
    cfg.eat_duration = 0.02;
    cfg.look_away_settle_time = 0.01;
    cfg.look_away_pixels = 450;
    cfg.look_direction = "up-left";
    clicker.update_config(cfg);
    ASSERT_TRUE(clicker.start());
    // The view as the game sees it at each right press: turned whole every time.
    std::vector<std::pair<int, int>> at_press;
    int seen = 0;
    ASSERT_TRUE(mouse->wait_until(
        [&](const auto& calls) {
            int presses = 0;
            for (const auto& c : calls) presses += c.action == MouseAction::right_down;
            return presses >= 3;
        },
        5s));
    clicker.stop();
    for (const auto& c : mouse->calls()) {
        if (c.action == MouseAction::right_down) {
            at_press.emplace_back(c.view_x, c.view_y);
            ++seen;
        }
    }
    ASSERT_GE(seen, 3);
    for (const auto& [x, y] : at_press) {
        EXPECT_EQ(x, -450);
        EXPECT_EQ(y, -450);
    }
    EXPECT_EQ(mouse->view_x(), 0);
    EXPECT_EQ(mouse->view_y(), 0);
}

}  // namespace
}  // namespace vorselplimm
