// The X11 mouse's question before each press ("is the pointer over a window of the program?")
// while the pointer rests: the answer follows windows that open, close, move and cover one
// another under it, without any motion of the pointer, and once the server has said "no", the
// question asked again while nothing changed does not wait for the server.
// gtest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>

#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/own_windows.h"

namespace {

using namespace std::chrono_literals;
namespace platform = vorselplimm::platform;

// "The program" makes its windows on one connection (as Qt makes all of them), "another program"
// on another; the pointer rests at (300, 300) throughout.
class OwnWindowQuestion : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "these tests need an X server (scripts/test starts Xvfb)";
        program = XOpenDisplay(nullptr);
        other = XOpenDisplay(nullptr);
        ASSERT_NE(program, nullptr);
        ASSERT_NE(other, nullptr);
        XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, 300, 300);
        XSync(other, False);
    }

    void TearDown() override {
        if (program != nullptr) XCloseDisplay(program);
        if (other != nullptr) XCloseDisplay(other);
    }

    static Window unmapped(Display* d, int x, int y) {
        const Window id = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, 200, 150, 0, 0, 0);
        XSync(d, False);
        return id;
    }

    Display* program = nullptr;
    Display* other = nullptr;
};

// Each step changes the windows on one connection and waits until the server has done it; the
// question follows at once, as a press would.
TEST_F(OwnWindowQuestion, FollowsWindowsThatChangeUnderTheRestingPointer) {
    const Window main_window = unmapped(program, 900, 700);
    XMapWindow(program, main_window);
    XSync(program, False);
    platform::note_own_window(main_window);
    auto mouse = platform::make_mouse();
    ASSERT_FALSE(mouse->pointer_over_own_window()) << "over the root window";

    // A box is noted as it is shown, before it is mapped (the window code does so).
    const Window box = unmapped(program, 200, 200);
    platform::note_own_window(box);
    EXPECT_FALSE(mouse->pointer_over_own_window()) << "the box is not mapped yet";
    const Window cover = unmapped(other, 250, 250);

    struct Step {
        const char* what;
        Display* on;
        std::function<void()> change;
        bool own;
    };
    const Step steps[] = {
        {"the box opens under the pointer", program, [&] { XMapWindow(program, box); }, true},
        {"another program's window opens over it", other, [&] { XMapWindow(other, cover); }, false},
        {"that window closes again", other, [&] { XUnmapWindow(other, cover); }, true},
        {"the box moves away", program, [&] { XMoveWindow(program, box, 600, 200); }, false},
        {"the main window moves under the pointer", program,
         [&] { XMoveWindow(program, main_window, 250, 250); }, true},
        {"the main window closes", program, [&] { XUnmapWindow(program, main_window); }, false},
        {"the box comes back", program, [&] { XMoveWindow(program, box, 200, 200); }, true},
        {"the box is destroyed", program, [&] { XDestroyWindow(program, box); }, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        XSync(s.on, False);
        EXPECT_EQ(mouse->pointer_over_own_window(), s.own);
        // Asked again with nothing changed, the answer stands.
        EXPECT_EQ(mouse->pointer_over_own_window(), s.own);
    }
}

// While another client holds the server grabbed, the server answers no one else: a question that
// needed an answer from it would not return before the grab ends.
TEST_F(OwnWindowQuestion, AskedAgainWhileNothingChangedItDoesNotWaitForTheServer) {
    const Window main_window = unmapped(program, 900, 700);
    XMapWindow(program, main_window);
    XSync(program, False);
    platform::note_own_window(main_window);
    auto mouse = platform::make_mouse();
    ASSERT_FALSE(mouse->pointer_over_own_window());

    XGrabServer(other);
    XSync(other, False);
    auto asked = std::async(std::launch::async, [&] { return mouse->pointer_over_own_window(); });
    const bool returned = asked.wait_for(10s) == std::future_status::ready;
    XUngrabServer(other);
    XSync(other, False);
    EXPECT_TRUE(returned) << "the question waited for the server";
    EXPECT_FALSE(asked.get());
}

}  // namespace
