#pragma once
// The real program on the test's X server, as the end-to-end tests drive it: the program under
// test (VP_PROGRAM), a display connection of the test's own, and a home folder whose data folder
// the program uses. Include it first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorselplimm_autoclicker/config.h"

#include "support/child_process.h"
#include "support/files.h"
#include "support/program.h"
#include "support/settings_file.h"
#include "support/temp_dir.h"
#include "support/x11.h"

namespace vp_test {

class ProgramOnX : public ::testing::Test {
protected:
    explicit ProgramOnX(std::string_view tag) : _home_dir(tag) {}

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server; scripts/test starts Xvfb";
        const char* program = std::getenv("VP_PROGRAM");
        ASSERT_NE(program, nullptr) << "VP_PROGRAM names the program under test";
        _program = program;
        _display = XOpenDisplay(nullptr);
        ASSERT_NE(_display, nullptr);
        // Under a window manager, frames come and go while the tests walk the window tree; a
        // request on one that has just gone is no failure of the program.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        _home = _home_dir.path();
        _data = _home / "VorselPlimmAutoClicker";
        std::filesystem::create_directories(_data);
        park_pointer();
    }

    void TearDown() override {
        if (_display != nullptr) XCloseDisplay(_display);
    }

    // A settings file before the first start: no modal welcome box.
    void store(const vorselplimm::ClickerConfig& cfg) { write_settings(_data / "config.json", cfg); }

    // The program, its standard output and error into `output_name` in the home folder.
    std::unique_ptr<Child> start(const std::string& output_name) {
        return start_program(_program, _home, _home / output_name);
    }

    // Windows titled like the program's, mapped or not, also inside a window manager's frames.
    std::vector<Window> window_ids() { return windows_titled(_display, "Plimm Control"); }

    // Away from every window, so that the engine's clicks land on the bare root window.
    void park_pointer() {
        const int w = DisplayWidth(_display, DefaultScreen(_display));
        const int h = DisplayHeight(_display, DefaultScreen(_display));
        XWarpPointer(_display, 0, DefaultRootWindow(_display), 0, 0, 0, 0, w - 3, h - 3);
        XSync(_display, False);
    }

    std::string log() { return read_file(_data / "logs" / "app.log"); }

    TempDir _home_dir;
    std::string _program;
    std::filesystem::path _home;
    std::filesystem::path _data;
    Display* _display = nullptr;
};

}  // namespace vp_test
