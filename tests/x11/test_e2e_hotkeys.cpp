// The real program under a real X server: xdotool presses the global hotkeys, an independent
// XInput 2 client (xi2_record) sees the clicks, and app.log tells when the engine turned on and off.
// gtest and the project's headers first: Xlib defines None and Bool as macros.
#include "program_on_x.h"

#include "support/app_log.h"
#include "support/event_recorder.h"
#include "support/text.h"
#include "support/wait.h"
#include "support/tools.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using vp_test::Child;
using vp_test::read_file;
using vp_test::wait_until;
using vp_test::xdotool;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A hotkey press, after a pause longer than the program's debounce: a press that comes sooner
// after the last toggle is ignored, as it should be.
int hotkey(const std::string& keys) {
    std::this_thread::sleep_for(300ms);
    return xdotool("key " + keys);
}

[[maybe_unused]] const bool hold_server = vp_test::hold_x_server();

class ProgramHotkeys : public vp_test::ProgramOnX {
protected:
    ProgramHotkeys() : ProgramOnX("e2e-hotkeys") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramOnX::SetUp());
        vorselplimm::ClickerConfig cfg;
        cfg.hotkey = "ctrl+shift+f6";
        cfg.attack_interval = 0.1;
        cfg.startup_animation = false;
        store(cfg);
    }

    std::unique_ptr<Child> start_program() {
        auto child = start("program-output.txt");
        EXPECT_TRUE(wait_until([&] { return !window_ids().empty() || !child->running(); }, 20s))
            << "no window \"Plimm Control\"";
        EXPECT_TRUE(child->running()) << read_file(_home / "program-output.txt");
        return child;
    }

    bool left_button_down() {
        Window root_return = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(_display, DefaultRootWindow(_display), &root_return, &child, &rx, &ry, &wx, &wy, &mask);
        return (mask & Button1Mask) != 0;
    }

    std::vector<vp_test::EngineSwitch> switches() { return vp_test::engine_switches(log()); }
};

TEST_F(ProgramHotkeys, F8AndTheConfiguredComboToggleTheRunningProgram) {
    vp_test::EventRecorder recorder(60);
    ASSERT_TRUE(recorder.ready());

    auto program = start_program();
    ASSERT_TRUE(program->running());
    auto left_presses = [&] { return recorder.count(" press 1"); };

    // F8 turns the engine on; its clicks reach an independent client.
    ASSERT_EQ(hotkey("F8"), 0);
    ASSERT_TRUE(wait_until([&] { return switches().size() == 1; }, 5s)) << log();
    EXPECT_TRUE(switches()[0].on);
    ASSERT_TRUE(wait_until([&] { return left_presses() >= 3; }, 5s)) << "no left clicks seen";

    // The configured combo turns it off, and the clicks stop.
    ASSERT_EQ(hotkey("ctrl+shift+F6"), 0);
    ASSERT_TRUE(wait_until([&] { return switches().size() == 2; }, 5s)) << log();
    EXPECT_FALSE(switches()[1].on);
    ASSERT_TRUE(recorder.settle()) << "the recorder fell silent";
    const int after_off = left_presses();
    std::this_thread::sleep_for(500ms);  // an engine still on would click here every 0.1 s
    ASSERT_TRUE(recorder.settle());
    EXPECT_EQ(left_presses(), after_off) << "clicks after the engine went off";
    EXPECT_EQ(recorder.count(" press 1"), recorder.count(" release 1"));

    // Held down, the key repeats: it toggles again and again (held until it has toggled six
    // times), and never faster than the debounce. Every toggle counted here was fired by the
    // listener between the key going down and the count, once per quarter second at most; without
    // the debounce the repeats (every 40 ms or so) would toggle far more often.
    const std::size_t before_hold = switches().size();
    std::this_thread::sleep_for(300ms);  // longer than the debounce since the last toggle
    const auto down_at = Clock::now();
    ASSERT_EQ(xdotool("keydown F8"), 0);
    const bool repeated = wait_until([&] { return switches().size() >= before_hold + 6; }, 10s);
    ASSERT_EQ(xdotool("keyup F8"), 0);
    const auto held = switches();
    const double held_for = std::chrono::duration<double>(Clock::now() - down_at).count();
    ASSERT_TRUE(repeated) << "a held F8 toggled " << held.size() - before_hold << " times";
    EXPECT_LE(static_cast<double>(held.size() - before_hold), held_for / 0.25 + 1)
        << held.size() - before_hold << " toggles in " << held_for << " s";

    // Hidden (unmapped) and minimised, the window still hears its hotkeys.
    for (Window w : window_ids()) {
        XIconifyWindow(_display, w, DefaultScreen(_display));
        XUnmapWindow(_display, w);
    }
    XSync(_display, False);
    ASSERT_TRUE(wait_until(
        [&] {
            for (Window w : window_ids())
                if (vp_test::viewable(_display, w)) return false;
            return true;
        },
        5s));
    const auto before_hidden = switches();
    const bool was_on = before_hidden.back().on;
    ASSERT_EQ(hotkey(was_on ? "ctrl+shift+F6" : "F8"), 0);
    ASSERT_TRUE(wait_until([&] { return switches().size() > before_hidden.size(); }, 5s)) << log();
    EXPECT_NE(switches().back().on, was_on);
    if (!switches().back().on) {
        ASSERT_EQ(hotkey("F8"), 0);
        ASSERT_TRUE(wait_until([&] { return switches().back().on; }, 5s));
    }
    const int before_close = left_presses();
    ASSERT_TRUE(wait_until([&] { return left_presses() > before_close; }, 5s))
        << "engine on, but no click seen";

    // Closing the window while the engine runs ends the process cleanly, no button held.
    const auto windows = window_ids();
    ASSERT_FALSE(windows.empty());
    for (Window w : windows) vp_test::request_close(_display, w);
    const auto status = program->wait(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n"
                                                                 << read_file(_home / "program-output.txt");
    EXPECT_TRUE(wait_until([&] { return !left_button_down(); }, 2s)) << "left button left held";
    ASSERT_TRUE(recorder.settle());
    EXPECT_EQ(recorder.count(" press 1"), recorder.count(" release 1"));
}

TEST_F(ProgramHotkeys, TerminationSignalClosesTheWindowWithStatusZero) {
    auto program = start_program();
    ASSERT_TRUE(program->running());
    ASSERT_EQ(hotkey("F8"), 0);
    ASSERT_TRUE(wait_until([&] { return switches().size() == 1; }, 5s)) << log();
    program->signal(SIGTERM);
    const auto status = program->wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n"
                                                                 << read_file(_home / "program-output.txt");
    EXPECT_TRUE(wait_until([&] { return !left_button_down(); }, 2s));
}

}  // namespace
