// The real program under a real X server: xdotool presses the global hotkeys, an independent
// XInput 2 client (xi2_record) sees the clicks, and app.log tells when the engine turned on and off.
// gtest and the project's headers first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include "vorselplimm_autoclicker/config.h"
#include "vorselplimm_autoclicker/platform/files.h"

#include "child_process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using vorselplimm::testing::Child;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One engine switch as app.log records it: on or off, and the time of day in seconds.
struct Switch {
    bool on;
    double at;
};

std::vector<Switch> engine_switches(const std::string& log) {
    std::vector<Switch> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool on = line.ends_with(" | INFO | Autoclicker enabled");
        const bool off = line.ends_with(" | INFO | Autoclicker disabled");
        if ((!on && !off) || line.size() < 23) continue;
        // "YYYY-MM-DD HH:MM:SS,mmm | ..."
        int h = 0, m = 0, s = 0, ms = 0;
        std::from_chars(line.data() + 11, line.data() + 13, h);
        std::from_chars(line.data() + 14, line.data() + 16, m);
        std::from_chars(line.data() + 17, line.data() + 19, s);
        std::from_chars(line.data() + 20, line.data() + 23, ms);
        out.push_back({on, h * 3600.0 + m * 60.0 + s + ms / 1000.0});
    }
    return out;
}

int count_lines(const std::string& text, const std::string& line) {
    int n = 0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) n += l.ends_with(line) ? 1 : 0;
    return n;
}

int xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }

// A hotkey press, after a pause longer than the program's debounce: a press that comes sooner
// after the last toggle is ignored, as it should be.
int hotkey(const std::string& keys) {
    std::this_thread::sleep_for(300ms);
    return xdotool("key " + keys);
}

// The server resets when its last client leaves, and connections attempted meanwhile fail. One
// connection held for the whole run keeps it up between the tests.
class HoldServer : public ::testing::Environment {
public:
    void SetUp() override { _display = XOpenDisplay(nullptr); }
    void TearDown() override {
        if (_display != nullptr) XCloseDisplay(_display);
        _display = nullptr;
    }

private:
    Display* _display = nullptr;
};
[[maybe_unused]] const auto* const hold_server = ::testing::AddGlobalTestEnvironment(new HoldServer);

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

        char dir_template[] = "/tmp/vp-e2e-hotkeys-XXXXXX";
        ASSERT_NE(::mkdtemp(dir_template), nullptr);
        home_ = dir_template;
        const fs::path data = home_ / "VorselPlimmAutoClicker";
        fs::create_directories(data);
        vorselplimm::ClickerConfig cfg;
        cfg.hotkey = "ctrl+shift+f6";
        cfg.attack_interval = 0.1;
        cfg.startup_animation = false;
        // A settings file before the first start: no modal welcome box.
        std::ofstream(data / "config.json", std::ios::binary)
            << vorselplimm::to_settings_text(cfg, vorselplimm::platform::text_line_end());
        log_path_ = data / "logs" / "app.log";

        // Away from the window, so that the engine's clicks land on the bare root window.
        const int w = DisplayWidth(display_, DefaultScreen(display_));
        const int h = DisplayHeight(display_, DefaultScreen(display_));
        XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, w - 3, h - 3);
        XSync(display_, False);
    }

    void TearDown() override {
        std::error_code ec;
        fs::remove_all(home_, ec);
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    std::unique_ptr<Child> start_program() {
        auto child = std::make_unique<Child>(
            std::vector<std::string>{program_},
            std::vector<std::string>{"APPDATA=" + home_.string(), "HOME=" + home_.string(), "QT_QPA_PLATFORM=xcb"},
            home_ / "program-output.txt");
        EXPECT_TRUE(wait_until([&] { return !window_ids().empty() || !child->running(); }, 20s))
            << "no window \"Plimm Control\"";
        EXPECT_TRUE(child->running()) << read_text(home_ / "program-output.txt");
        return child;
    }

    // Windows titled exactly like the program's window: children of the root window on a bare
    // server, deeper where a window manager has put them into frames of its own.
    std::vector<Window> window_ids() {
        std::vector<Window> found;
        collect_windows(DefaultRootWindow(display_), found);
        return found;
    }
    void collect_windows(Window parent_window, std::vector<Window>& found) {
        Window root_return = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, parent_window, &root_return, &parent, &children, &count)) return;
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) && name != nullptr) {
                if (std::string(name) == "Plimm Control") found.push_back(children[i]);
                XFree(name);
            } else {
                collect_windows(children[i], found);
            }
        }
        if (children != nullptr) XFree(children);
    }

    // What a window manager sends when the user closes a window.
    void request_close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XSync(display_, False);
    }

    bool left_button_down() {
        Window root_return = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root_return, &child, &rx, &ry, &wx, &wy, &mask);
        return (mask & Button1Mask) != 0;
    }

    std::string log() { return read_text(log_path_); }
    std::vector<Switch> switches() { return engine_switches(log()); }

    std::string program_;
    fs::path home_;
    fs::path log_path_;
    Display* display_ = nullptr;
};

TEST_F(ProgramHotkeys, F8AndTheConfiguredComboToggleTheRunningProgram) {
    const char* tools = std::getenv("VP_TOOLS_DIR");
    Child recorder({std::string(tools != nullptr ? tools : ".") + "/xi2_record", "60"});
    ASSERT_TRUE(wait_until([&] { return recorder.drain().starts_with("ready\n"); }, 5s));

    auto program = start_program();
    ASSERT_TRUE(program->running());
    auto left_presses = [&] { return count_lines(recorder.drain(), " press 1"); };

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
    EXPECT_EQ(count_lines(recorder.drain(), " press 1"), count_lines(recorder.drain(), " release 1"));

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
    for (Window w : windows) request_close(w);
    const auto status = program->wait(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "status " << *status << "\n" << read_text(home_ / "program-output.txt");
    EXPECT_TRUE(wait_until([&] { return !left_button_down(); }, 2s)) << "left button left held";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(count_lines(recorder.drain(), " press 1"), count_lines(recorder.drain(), " release 1"));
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
        << "status " << *status << "\n" << read_text(home_ / "program-output.txt");
    EXPECT_TRUE(wait_until([&] { return !left_button_down(); }, 2s));
}

}  // namespace
