// The backend of a system that has no input backend yet: it answers every question without
// failing, refuses every synthetic input, and the program ends at start saying why rather than
// showing a window that cannot click.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include "vorselplimm_autoclicker/platform/desktop.h"
#include "vorselplimm_autoclicker/platform/keyboard.h"
#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/toolkit_events.h"

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace vorselplimm::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(NullBackend, EverySyntheticInputSaysItIsUnsupported) {
    const auto mouse = make_mouse();
    const std::function<void(Mouse&)> inputs[] = {
        [](Mouse& m) { m.left_down(); },          [](Mouse& m) { m.left_up(); },
        [](Mouse& m) { m.right_down(); },         [](Mouse& m) { m.right_up(); },
        [](Mouse& m) { m.move_relative(3, -2); },
    };
    for (const auto& input : inputs) {
        try {
            input(*mouse);
            ADD_FAILURE() << "an input went through";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("not supported"), std::string::npos) << e.what();
        }
    }
    // The questions asked before each press answer "cannot tell" and never throw.
    EXPECT_FALSE(mouse->pointer_over_own_window());
    EXPECT_FALSE(mouse->focus_out_of_reach());
    EXPECT_FALSE(mouse->pointer_position());
    EXPECT_FALSE(mouse->pointer_confinement());
    EXPECT_FALSE(narrow_toolkit_keyboard_state_events(nullptr));
}

TEST(NullBackend, TheListenerStartsStopsAndHearsNothing) {
    int reports = 0;
    const auto listener =
        make_keyboard_listener([&](const KeyEvent&) { ++reports; }, [&](const KeyEvent&) { ++reports; });
    listener->start();
    listener->stop();
    listener->stop();
    EXPECT_EQ(reports, 0);
}

TEST(NullBackend, TheProgramEndsAtStartSayingWhyInOneLine) {
    ASSERT_TRUE(desktop_unavailable_reason());
    EXPECT_FALSE(desktop_limitations());
#ifndef VP_PROGRAM
    GTEST_SKIP() << "built without the program";
#else
    vp_test::TempDir tmp("null");
    vp_test::ChildOptions options;
    options.env = {"APPDATA=" + tmp.path().string()};
    options.out = vp_test::Stream::null;
    options.err = vp_test::Stream::file;
    options.err_file = tmp.path() / "stderr.txt";
    vp_test::Child child({VP_PROGRAM}, options);
    const auto status = child.wait(60s);
    ASSERT_TRUE(status) << "the program kept running";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by a signal, not by itself: " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    std::ifstream in(options.err_file);
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(err, "Vorsel Plimm Autoclicker could not start: " + *desktop_unavailable_reason() + "\n");
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
        EXPECT_NE(entry.path().filename(), "app.log") << "nothing is logged before the window";
#endif
}

}  // namespace
}  // namespace vorselplimm::platform
