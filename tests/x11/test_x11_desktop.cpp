// Whether a window's opacity shows, against a real X server: not on the bare server, yes while a
// compositing manager (picom) runs on it, and not again once it has ended.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "support/child_process.h"
#include "vorselplimm_autoclicker/platform/desktop.h"
#include "support/wait.h"

namespace {

namespace platform = vorselplimm::platform;
using namespace std::chrono_literals;

// Whether a compositing manager holds the screen's selection, asked on a connection of the test.
bool compositor_runs() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const bool owned = XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False)) != None;
    XCloseDisplay(display);
    return owned;
}

TEST(X11Desktop, WindowOpacityShowsWhileACompositorRuns) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (scripts/test starts Xvfb)";
    ASSERT_FALSE(compositor_runs()) << "the tests' X server runs no compositor";
    EXPECT_FALSE(platform::window_opacity_shows());

    {
        vp_test::ChildOptions options;
        options.out = vp_test::Stream::null;
        options.err = vp_test::Stream::null;
        // env finds picom on the PATH.
        vp_test::Child picom({"/usr/bin/env", "picom", "--backend", "xrender", "--config", "/dev/null"},
                             options);
        ASSERT_TRUE(vp_test::wait_until([&] { return compositor_runs() || !picom.running(); }, 20s));
        ASSERT_TRUE(picom.running()) << "picom ended at start";
        EXPECT_TRUE(platform::window_opacity_shows());

        picom.signal(SIGTERM);
        ASSERT_TRUE(picom.wait(10s).has_value());
    }
    ASSERT_TRUE(vp_test::wait_until([] { return !compositor_runs(); }, 10s));
    EXPECT_FALSE(platform::window_opacity_shows());
}

}  // namespace
