// The real program under a real X server: xdotool presses the global hotkeys, an independent
// XInput 2 client (xi2_record) sees the clicks, and app.log tells when the engine turned on and off.
// gtest and the project's headers first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include "support/app_log.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/settings_file.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "support/wait.h"
#include "support/tools.h"
#include "support/x11.h"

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
using vp_test::count_lines_ending;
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

class ProgramHotkeys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server; scripts/test starts Xvfb";
        const char* program = std::getenv("VP_PROGRAM");
        ASSERT_NE(program, nullptr) << "VP_PROGRAM names the program under test";
        program_ = program;
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        // Under a window manager, frames come and go while the tests walk the window tree; a
        // request on one that has just gone is no failure of the program.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

        home_ = home_dir_.path();
        const fs::path data = home_ / "VorselPlimmAutoClicker";
        fs::create_directories(data);
        vorselplimm::ClickerConfig cfg;
        cfg.hotkey = "ctrl+shift+f6";
        cfg.attack_interval = 0.1;
        cfg.startup_animation = false;
        // A settings file before the first start: no modal welcome box.
        vp_test::write_settings(data / "config.json", cfg);
        log_path_ = data / "logs" / "app.log";

        // Away from the window, so that the engine's clicks land on the bare root window.
        const int w = DisplayWidth(display_, DefaultScreen(display_));
        const int h = DisplayHeight(display_, DefaultScreen(display_));
        XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, w - 3, h - 3);
        XSync(display_, False);
    }

    void TearDown() override {
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    std::unique_ptr<Child> start_program() {
        vp_test::ChildOptions options;
        options.env = {"APPDATA=" + home_.string(), "HOME=" + home_.string(), "QT_QPA_PLATFORM=xcb"};
        options.out = vp_test::Stream::file;
        options.out_file = home_ / "program-output.txt";
        options.err = vp_test::Stream::stdout_too;
        auto child = std::make_unique<Child>(std::vector<std::string>{program_}, options);
        EXPECT_TRUE(wait_until([&] { return !window_ids().empty() || !child->running(); }, 20s))
            << "no window \"Plimm Control\"";
        EXPECT_TRUE(child->running()) << read_file(home_ / "program-output.txt");
        return child;
    }

    // The program's windows, also inside a window manager's frames.
    std::vector<Window> window_ids() { return vp_test::windows_titled(display_, "Plimm Control"); }

    bool left_button_down() {
        Window root_return = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root_return, &child, &rx, &ry, &wx, &wy, &mask);
        return (mask & Button1Mask) != 0;
    }

    std::string log() { return read_file(log_path_); }
    std::vector<vp_test::EngineSwitch> switches() { return vp_test::engine_switches(log()); }

    vp_test::TempDir home_dir_{"e2e-hotkeys"};
    std::string program_;
    fs::path home_;
    fs::path log_path_;
    Display* display_ = nullptr;
};

TEST_F(ProgramHotkeys, F8AndTheConfiguredComboToggleTheRunningProgram) {
    Child recorder({vp_test::tool_path("xi2_record"), "60"});
    ASSERT_TRUE(wait_until([&] { return recorder.drain().starts_with("ready\n"); }, 5s));

    auto program = start_program();
    ASSERT_TRUE(program->running());
    auto left_presses = [&] { return count_lines_ending(recorder.drain(), " press 1"); };

    // F8 turns the engine on; its clicks reach an independent client.
    ASSERT_EQ(hotkey("F8"), 0);
    ASSERT_TRUE(wait_until([&] { return switches().size() == 1; }, 5s)) << log();
    EXPECT_TRUE(switches()[0].on);
    ASSERT_TRUE(wait_until([&] { return left_presses() >= 3; }, 5s)) << "no left clicks seen";

    // The configured combo turns it off, and the clicks stop.
    ASSERT_EQ(hotkey("ctrl+shift+F6"), 0);
    ASSERT_TRUE(wait_until([&] { return switches().size() == 2; }, 5s)) << log();
    EXPECT_FALSE(switches()[1].on);
    std::this_thread::sleep_for(300ms);
    const int after_off = left_presses();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(left_presses(), after_off) << "clicks after the engine went off";
    EXPECT_EQ(count_lines_ending(recorder.drain(), " press 1"), count_lines_ending(recorder.drain(), " release 1"));

    // Held down, the key repeats: it toggles more than once, never faster than the debounce.
    ASSERT_EQ(std::system("sleep 0.3 && xdotool keydown F8 && sleep 1.2 && xdotool keyup F8"), 0);
    std::this_thread::sleep_for(500ms);
    const auto held = switches();
    ASSERT_GE(held.size(), 4u) << "a held F8 toggled " << held.size() - 2 << " times";
    for (std::size_t i = 3; i < held.size(); ++i) {
        // Logged on the GUI thread, a little after each request; the requests themselves are
        // at least 0.25 s apart.
        EXPECT_GE(held[i].at - held[i - 1].at, 0.2) << "toggles " << i - 1 << " and " << i;
    }

    // Hidden (unmapped) and minimised, the window still hears its hotkeys.
    const bool was_on = held.back().on;
    for (Window w : window_ids()) {
        XIconifyWindow(display_, w, DefaultScreen(display_));
        XUnmapWindow(display_, w);
    }
    XSync(display_, False);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(hotkey(was_on ? "ctrl+shift+F6" : "F8"), 0);
    ASSERT_TRUE(wait_until([&] { return switches().size() == held.size() + 1; }, 5s)) << log();
    EXPECT_NE(switches().back().on, was_on);
    if (!switches().back().on) {
        ASSERT_EQ(hotkey("F8"), 0);
        ASSERT_TRUE(wait_until([&] { return switches().back().on; }, 5s));
    }
    const int before_close = left_presses();
    ASSERT_TRUE(wait_until([&] { return left_presses() > before_close; }, 5s)) << "engine on, but no click seen";

    // Closing the window while the engine runs ends the process cleanly, no button held.
    const auto windows = window_ids();
    ASSERT_FALSE(windows.empty());
    for (Window w : windows) vp_test::request_close(display_, w);
    const auto status = program->wait(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "status " << *status << "\n" << read_file(home_ / "program-output.txt");
    EXPECT_TRUE(wait_until([&] { return !left_button_down(); }, 2s)) << "left button left held";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count_lines_ending(recorder.drain(), " press 1"), count_lines_ending(recorder.drain(), " release 1"));
}

TEST_F(ProgramHotkeys, TerminationSignalClosesTheWindowWithStatusZero) {
    auto program = start_program();
    ASSERT_TRUE(program->running());
    ASSERT_EQ(hotkey("F8"), 0);
    ASSERT_TRUE(wait_until([&] { return switches().size() == 1; }, 5s)) << log();
    program->signal(SIGTERM);
    const auto status = program->wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "status " << *status << "\n" << read_file(home_ / "program-output.txt");
    EXPECT_TRUE(wait_until([&] { return !left_button_down(); }, 2s));
}

}  // namespace
