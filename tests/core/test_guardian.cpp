// The guardian's logic above the platform: what the guarded mouse tells the shared memory for
// each press, release and move (and for each that fails), and what the guardian sends and says
// for what a program left held, against the recording mouse and a fake game that holds the
// pointer. The real guardian process is tested against the real X server (tests/x11) and under
// Wine (tests/win32, tests/win32e2e).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "vorselplimm_autoclicker/guarded_mouse.h"
#include "vorselplimm_autoclicker/guardian_duty.h"
#include "vorselplimm_autoclicker/platform/fake/fake_mouse.h"
#include "vorselplimm_autoclicker/platform/guardian.h"

#include "support/files.h"
#include "support/temp_dir.h"
#include "support/tiny_disk.h"

namespace vorselplimm {
namespace {

using platform::GuardianShared;
using platform::ScreenPoint;
using platform::ScreenRect;
using platform::fake::FakeMouse;

std::string state_of(const GuardianShared& s) {
    return "left " + std::to_string(s.left.load()) + ", right " + std::to_string(s.right.load()) +
           ", turned " + std::to_string(s.turned_x.load()) + " " + std::to_string(s.turned_y.load());
}

// A button counts as held from before its press until after its release, so a call that fails
// leaves it counted; a move counts once it has gone out.
TEST(GuardedMouse, TellsTheGuardianWhatIsHeldAndHowFarTheViewIsTurned) {
    struct Case {
        const char* what;
        std::size_t failing_call;  // 0: none
        void (*act)(platform::Mouse&);
        const char* state;
    };
    const Case cases[] = {
        {"a click", 0, [](platform::Mouse& m) { m.left_down(), m.left_up(); }, "left 0, right 0, turned 0 0"},
        {"a press", 0, [](platform::Mouse& m) { m.left_down(); }, "left 1, right 0, turned 0 0"},
        {"an eat cycle under way", 0,
         [](platform::Mouse& m) { m.move_relative(150, -150), m.move_relative(300, -300), m.right_down(); },
         "left 0, right 1, turned 450 -450"},
        {"a whole eat cycle", 0,
         [](platform::Mouse& m) {
             m.move_relative(450, 0), m.right_down(), m.right_up(), m.move_relative(-300, 0),
                 m.move_relative(-150, 0);
         },
         "left 0, right 0, turned 0 0"},
        {"a release that fails", 2, [](platform::Mouse& m) { m.right_down(), m.right_up(); },
         "left 0, right 1, turned 0 0"},
        {"a press that fails", 1, [](platform::Mouse& m) { m.left_down(); }, "left 1, right 0, turned 0 0"},
        {"a move that fails", 2, [](platform::Mouse& m) { m.move_relative(100, 0), m.move_relative(50, 5); },
         "left 0, right 0, turned 100 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fake = std::make_shared<FakeMouse>();
        auto shared = std::make_shared<GuardianShared>();
        const auto mouse = guard_mouse(fake, shared);
        if (c.failing_call != 0) fake->fail_call(c.failing_call);
        try {
            c.act(*mouse);
        } catch (const std::exception&) {
        }
        EXPECT_EQ(state_of(*shared), c.state);
    }
}

const TurnWait kSleep = [](double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return false;
};

// What the guardian sends for what was left: releases first, then the turn back; never a press.
TEST(GuardianDuty, ReleasesAndTurnsBackWhatWasLeftAndSaysSo) {
    struct Case {
        const char* what;
        LeftHeld held;
        std::size_t failing_call;
        const char* trace;
        std::optional<std::string> line;
    };
    const std::string ended = "Autoclicker ended unexpectedly; its guardian ";
    const Case cases[] = {
        {"nothing", {}, 0, "", std::nullopt},
        {"a goodbye, whatever was held", {true, true, true, 450, 0}, 0, "", std::nullopt},
        {"the left button", {false, true, false, 0, 0}, 0, "left_up", ended + "released the left button"},
        {"the right button, turned away",
         {false, false, true, 450, 0},
         0,
         "right_up move(-450,0)",
         ended + "released the right button and turned the view back by (-450, 0) px"},
        {"both, turned diagonally",
         {false, true, true, -300, 300},
         0,
         "left_up right_up move(300,-300)",
         ended + "released the left and right buttons and turned the view back by (300, -300) px"},
        {"only turned",
         {false, false, false, 0, -700},
         0,
         "move(0,700)",
         ended + "turned the view back by (0, 700) px"},
        {"a release that fails",
         {false, true, true, 10, 0},
         1,
         "!left_up right_up move(-10,0)",
         ended + "released the right button, could not release the left button and turned the view back by "
                 "(-10, 0) px"},
        {"a turn back that fails",
         {false, false, true, 10, 0},
         2,
         "right_up !move(-10,0)",
         ended + "released the right button and could not turn the view back by (-10, 0) px"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMouse mouse;
        if (c.failing_call != 0) mouse.fail_call(c.failing_call);
        EXPECT_EQ(put_right(c.held, mouse, kSleep), c.line);
        EXPECT_EQ(mouse.trace(), c.trace);
    }
}

// A game in mouse-look holds the pointer in a window narrower than the turn: the turn back goes
// out in steps that each fit, each once the game has put the pointer back, so the game sees it whole.
TEST(GuardianDuty, TurnsBackInStepsAGameHoldingThePointerFollows) {
    FakeMouse mouse;
    mouse.hold_pointer(ScreenRect{0, 0, 399, 299}, ScreenPoint{200, 150}, 2);
    LeftHeld held;
    held.turned_x = 900;
    ASSERT_TRUE(put_right(held, mouse, kSleep));
    EXPECT_EQ(mouse.view_x(), -900) << mouse.trace();
    EXPECT_GT(mouse.calls().size(), 4u) << mouse.trace();
}

TEST(GuardianDuty, ItsLineIsOneErrorRecordAppendedInTheLogsFormat) {
    const vp_test::TempDir dir("guardian-line");
    vp_test::write_file(dir.path() / "app.log", "2026-01-01 00:00:00,000 | INFO | before\n");
    ASSERT_TRUE(append_guardian_line(dir.path(), "Autoclicker ended unexpectedly; its guardian did this"));
    const std::string text = vp_test::read_file(dir.path() / "app.log");
    const auto second = text.find('\n') + 1;
    ASSERT_LT(second, text.size()) << text;
    const std::string line = text.substr(second);
    EXPECT_THAT(line,
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3} \\| "
                                        "ERROR \\| Autoclicker ended unexpectedly; its guardian did this\n"));
    EXPECT_FALSE(append_guardian_line(dir.path() / "missing", "nowhere")) << "no folder is made for it";
}

// The program it watched may have ended in the middle of a record: the guardian's own begins a
// line of its own. On a disk with too little room, none of it stays.
TEST(GuardianDuty, ItsLineStartsALineOfItsOwnAndIsWholeOrAbsent) {
    const vp_test::TempDir dir("guardian-torn");
    const std::string torn = "2026-12-18 04:40:15,113 | INFO | Autoclicker ena";
    vp_test::write_file(dir.path() / "app.log", torn);
    ASSERT_TRUE(append_guardian_line(dir.path(), "Autoclicker ended unexpectedly; its guardian did this"));
    const std::string text = vp_test::read_file(dir.path() / "app.log");
    ASSERT_TRUE(text.starts_with(torn + "\n")) << text;
    EXPECT_THAT(text.substr(torn.size() + 1), ::testing::EndsWith(" | ERROR | Autoclicker ended "
                                                                  "unexpectedly; its guardian did this\n"));

    const vp_test::TinyDisk disk(dir.path() / "disk", 1);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const std::string before(static_cast<std::size_t>(vp_test::TinyDisk::page()) - 40, 'w');
    vp_test::write_file(disk.path() / "app.log", before.substr(0, before.size() - 1) + "\n");
    EXPECT_FALSE(append_guardian_line(disk.path(), "Autoclicker ended unexpectedly; its guardian did this"));
    EXPECT_EQ(vp_test::read_file(disk.path() / "app.log"), before.substr(0, before.size() - 1) + "\n");
}

}  // namespace
}  // namespace vorselplimm
