// The X11 mouse against a real X server: what it sends is seen by an independent XInput 2
// client and by the server's own pointer state, and a button it holds is released however the
// process that holds it ends.
// gtest first: Xlib defines None and Bool as macros.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/own_windows.h"
#include "vorselplimm_autoclicker/platform/termination.h"

#include "support/child_process.h"
#include "support/tools.h"
#include "support/wait.h"
#include "support/x11.h"

namespace {

using namespace std::chrono_literals;
namespace platform = vorselplimm::platform;

using vp_test::tool_path;

// A helper program with its standard input and output on pipes.
class Child : public vp_test::Child {
public:
    explicit Child(std::vector<std::string> args) : vp_test::Child(std::move(args), options()) {}

private:
    static vp_test::ChildOptions options() {
        vp_test::ChildOptions o;
        o.stdin_pipe = true;
        return o;
    }
};

using Pointer = vp_test::PointerState;

class X11Mouse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr)
            << "these tests need an X server (scripts/test starts Xvfb)";
        _display = XOpenDisplay(nullptr);
        ASSERT_NE(_display, nullptr);
        _root = DefaultRootWindow(_display);
        center();
    }

    void TearDown() override {
        if (_display != nullptr) XCloseDisplay(_display);
    }

    void center() {
        const int w = DisplayWidth(_display, DefaultScreen(_display));
        const int h = DisplayHeight(_display, DefaultScreen(_display));
        XWarpPointer(_display, None, _root, 0, 0, 0, 0, w / 2, h / 2);
        XSync(_display, False);
        _home = pointer();
    }

    Pointer pointer() { return vp_test::pointer_state(_display); }

    // Requests from two connections reach the server in no fixed order, so the state is polled.
    bool pointer_becomes(const std::function<bool(const Pointer&)>& done,
                         std::chrono::milliseconds timeout = 3000ms) {
        return vp_test::wait_until([&] { return done(pointer()); }, timeout, 5ms);
    }

    bool button_state_becomes(unsigned button_mask, bool down) {
        return pointer_becomes([&](const Pointer& p) { return ((p.mask & button_mask) != 0) == down; });
    }

    Display* _display = nullptr;
    Window _root = 0;
    Pointer _home;
};

TEST_F(X11Mouse, ClicksAndRelativeMovesReachAnIndependentClient) {
    Child recorder({tool_path("xi2_record"), "30"});
    ASSERT_EQ(recorder.read_line(5000ms), std::optional<std::string>("ready"));

    auto mouse = platform::make_mouse();
    mouse->left_down();
    mouse->left_up();
    mouse->right_down();
    mouse->right_up();
    mouse->move_relative(37, -21);
    mouse->move_relative(-37, 21);

    std::vector<std::string> events;
    long long last_time = 0;
    while (events.size() < 6) {
        const auto line = recorder.read_line(5000ms);
        ASSERT_TRUE(line.has_value()) << "events so far: " << ::testing::PrintToString(events);
        const auto space = line->find(' ');
        ASSERT_NE(space, std::string::npos) << *line;
        long long time = -1;
        std::from_chars(line->data(), line->data() + space, time);
        EXPECT_GE(time, last_time);
        last_time = time;
        events.push_back(line->substr(space + 1));
    }
    EXPECT_THAT(events, ::testing::ElementsAre("press 1", "release 1", "press 3", "release 3",
                                               "motion 37 -21", "motion -37 21"));
}

TEST_F(X11Mouse, PointerMovesByTheDeltaAndBack) {
    auto mouse = platform::make_mouse();
    const std::pair<int, int> deltas[] = {{450, 0}, {-450, -450}, {0, 300}, {1, 1}, {-7, 0}};
    for (const auto& [dx, dy] : deltas) {
        SCOPED_TRACE(::testing::PrintToString(std::make_pair(dx, dy)));
        center();
        mouse->move_relative(dx, dy);
        EXPECT_TRUE(pointer_becomes([&](const Pointer& p) {
            return p.x == _home.x + dx && p.y == _home.y + dy;
        })) << "at "
            << pointer().x << "," << pointer().y;
        mouse->move_relative(-dx, -dy);
        EXPECT_TRUE(pointer_becomes([&](const Pointer& p) { return p.x == _home.x && p.y == _home.y; }))
            << "at " << pointer().x << "," << pointer().y;
    }
}

// One motion request carries 16-bit offsets; longer moves must still go the way they were asked
// to. The pointer stops at the screen's edge, so each case starts at the far side.
TEST_F(X11Mouse, MovesBeyondSixteenBitsGoTheWayTheyWereAskedTo) {
    const int w = DisplayWidth(_display, DefaultScreen(_display));
    const int h = DisplayHeight(_display, DefaultScreen(_display));
    struct Case {
        int x, y;    // start
        int dx, dy;  // move
        int ex, ey;  // where it ends, the edges clamping
    };
    const Case cases[] = {
        {5, h / 2, 40000, 0, w - 1, h / 2},   {w - 5, h / 2, -40000, 0, 0, h / 2},
        {w / 2, 5, 0, 40000, w / 2, h - 1},   {w / 2, h - 5, 0, -40000, w / 2, 0},
        {w - 5, h - 5, -40000, -40000, 0, 0}, {5, h - 5, 70000, -32768, w - 1, 0},
        {5, 5, 1000000, 65536, w - 1, h - 1},
    };
    auto mouse = platform::make_mouse();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::make_pair(c.dx, c.dy)));
        XWarpPointer(_display, None, _root, 0, 0, 0, 0, c.x, c.y);
        XSync(_display, False);
        mouse->move_relative(c.dx, c.dy);
        EXPECT_TRUE(pointer_becomes([&](const Pointer& p) { return p.x == c.ex && p.y == c.ey; }))
            << "at " << pointer().x << "," << pointer().y;
    }

    // What a game reads: the raw motion adds up to the move, in steps that each fit.
    Child recorder({tool_path("xi2_record"), "30"});
    ASSERT_EQ(recorder.read_line(5000ms), std::optional<std::string>("ready"));
    center();
    mouse->move_relative(40000, -33000);
    mouse->move_relative(-40000, 33000);
    mouse->right_down();  // marks the end of the motion
    mouse->right_up();
    long long sum_x = 0, sum_y = 0;
    std::vector<std::pair<long long, long long>> sums;
    for (;;) {
        const auto line = recorder.read_line(5000ms);
        ASSERT_TRUE(line.has_value());
        if (line->ends_with("press 3")) break;
        long long dx = 0, dy = 0;
        const auto motion = line->find(" motion ");
        ASSERT_NE(motion, std::string::npos) << *line;
        const char* p = line->data() + motion + 8;
        const char* end = line->data() + line->size();
        p = std::from_chars(p, end, dx).ptr;
        std::from_chars(p + 1, end, dy);
        EXPECT_LE(std::max(std::abs(dx), std::abs(dy)), 32767) << *line;
        EXPECT_TRUE(dx != 0 || dy != 0) << *line;
        sum_x += dx;
        sum_y += dy;
        if (sum_x == 40000 && sum_y == -33000) sums.emplace_back(sum_x, sum_y);
    }
    EXPECT_EQ(sums.size(), 1u) << "the move out never added up to (40000, -33000)";
    EXPECT_EQ(sum_x, 0);
    EXPECT_EQ(sum_y, 0);
    center();
}

// Windows of "the program" are made on one connection (as Qt makes all of the program's), those
// of "another program" on another; a window manager's frame is a window of yet another client
// that the program's window is reparented into.
TEST_F(X11Mouse, PointerOverOwnWindowFollowsTheWindowsUnderThePointer) {
    Display* program = XOpenDisplay(nullptr);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(other, nullptr);
    const auto window = [](Display* d, Window parent, int x, int y, unsigned w, unsigned h) {
        const Window id = XCreateSimpleWindow(d, parent, x, y, w, h, 0, 0, 0);
        XMapWindow(d, id);
        return id;
    };
    const Window main_window = window(program, DefaultRootWindow(program), 100, 100, 200, 150);
    const Window foreign = window(other, DefaultRootWindow(other), 400, 100, 200, 150);
    // A frame of another client with the program's second window inside, below a title strip;
    // the second window is not noted (it has just opened).
    const Window frame = window(other, DefaultRootWindow(other), 100, 400, 300, 250);
    XSync(other, False);
    const Window box = window(program, DefaultRootWindow(program), 700, 700, 200, 150);
    XSync(program, False);
    XReparentWindow(program, box, frame, 10, 40);
    // Another client's window stacked over part of the main window.
    const Window cover = window(other, DefaultRootWindow(other), 250, 100, 100, 50);
    XSync(program, False);
    XSync(other, False);
    platform::note_own_window(main_window);

    auto mouse = platform::make_mouse();
    struct Case {
        const char* where;
        int x, y;
        bool own;
    };
    const Case cases[] = {
        {"the main window", 150, 150, true},
        {"the main window's corner", 100, 249, true},
        {"the root window", 50, 50, false},
        {"another client's window", 500, 150, false},
        {"another client's window over the main window", 275, 120, false},
        {"the main window beside that one", 200, 200, true},
        {"the program's window inside a frame", 200, 500, true},
        {"the frame's title strip", 200, 420, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        XWarpPointer(_display, None, _root, 0, 0, 0, 0, c.x, c.y);
        XSync(_display, False);
        EXPECT_EQ(mouse->pointer_over_own_window(), c.own);
    }
    // Gone windows: the answer follows what is there now.
    XDestroyWindow(program, main_window);
    XSync(program, False);
    XWarpPointer(_display, None, _root, 0, 0, 0, 0, 150, 150);
    XSync(_display, False);
    EXPECT_FALSE(mouse->pointer_over_own_window());
    XDestroyWindow(other, cover);
    XDestroyWindow(other, foreign);
    XDestroyWindow(other, frame);
    XCloseDisplay(program);
    XCloseDisplay(other);
    center();
}

TEST_F(X11Mouse, ButtonsShowAsHeldOnTheServerUntilReleased) {
    auto mouse = platform::make_mouse();
    mouse->left_down();
    EXPECT_TRUE(button_state_becomes(Button1Mask, true));
    mouse->left_up();
    EXPECT_TRUE(button_state_becomes(Button1Mask, false));
    mouse->right_down();
    EXPECT_TRUE(button_state_becomes(Button3Mask, true));
    mouse->right_up();
    EXPECT_TRUE(button_state_becomes(Button3Mask, false));
    mouse->right_up();  // releasing a button that is up does no harm
    EXPECT_TRUE(button_state_becomes(Button3Mask, false));
}

// The server may close a connection as soon as it sees it hung up, dropping the requests it has
// not read yet, so the last requests before the mouse goes away (the engine's final release as the
// program ends, or the release its destructor sends) must still take effect. Each case is repeated,
// since a lost request shows only when the server reads the hang-up first.
TEST_F(X11Mouse, TheLastRequestsBeforeTheMouseGoesAwayTakeEffect) {
    struct Case {
        const char* what;
        std::function<void(platform::Mouse&)> last;
        std::function<bool(const Pointer&)> after;
    };
    const auto up = [](const Pointer& p) { return (p.mask & (Button1Mask | Button3Mask)) == 0; };
    const Case cases[] = {
        {"left press and release",
         [](platform::Mouse& m) {
             m.left_down();
             m.left_up();
         },
         up},
        {"right press and release",
         [](platform::Mouse& m) {
             m.right_down();
             m.right_up();
         },
         up},
        {"left held, released by the destructor", [](platform::Mouse& m) { m.left_down(); }, up},
        {"a relative move", [](platform::Mouse& m) { m.move_relative(7, 5); },
         [&](const Pointer& p) { return p.x == _home.x + 7 && p.y == _home.y + 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 30; ++i) {
            center();
            {
                auto mouse = platform::make_mouse();
                c.last(*mouse);
            }
            // The state polled from another connection; a dropped request never shows up.
            const bool took_effect = pointer_becomes(c.after, 2000ms);
            // A button left held would spoil the tests that follow.
            XTestFakeButtonEvent(_display, 1, False, CurrentTime);
            XTestFakeButtonEvent(_display, 3, False, CurrentTime);
            XSync(_display, False);
            ASSERT_TRUE(took_effect) << "repeat " << i;
        }
    }
}

// The sockets this process has open.
std::set<int> open_sockets() {
    std::set<int> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return out;
    while (const dirent* entry = ::readdir(dir)) {
        int fd = -1;
        const std::string_view name = entry->d_name;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) continue;
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) out.insert(fd);
    }
    ::closedir(dir);
    return out;
}

// The backend's own connection breaks while it holds a button (here it is shut down under it, as
// a server that drops the client would): the next request fails with an error rather than ending
// the process, and the button is up on the server at once, released on a connection of its own.
TEST_F(X11Mouse, ABrokenConnectionReportsAnErrorAndLeavesNoButtonHeld) {
    const std::set<int> before = open_sockets();
    auto mouse = platform::make_mouse();
    std::vector<int> made;
    for (int fd : open_sockets())
        if (!before.count(fd)) made.push_back(fd);
    ASSERT_EQ(made.size(), 1u) << "cannot tell the backend's connection";
    mouse->left_down();
    ASSERT_TRUE(button_state_becomes(Button1Mask, true));

    ASSERT_EQ(::shutdown(made[0], SHUT_RDWR), 0);
    EXPECT_THROW(mouse->left_up(), std::runtime_error);
    EXPECT_TRUE(button_state_becomes(Button1Mask, false)) << "button 1 still down";
    EXPECT_THROW(mouse->left_down(), std::runtime_error) << "a broken connection keeps failing";
    EXPECT_FALSE(mouse->pointer_over_own_window());
    mouse.reset();  // and goes away quietly
    EXPECT_TRUE(button_state_becomes(Button1Mask, false));
}

TEST_F(X11Mouse, ReleaseRunsFromAnyThreadOnAConnectionOfItsOwn) {
    auto mouse = platform::make_mouse();
    mouse->right_down();
    ASSERT_TRUE(button_state_becomes(Button3Mask, true));
    std::thread([] { platform::run_releases(); }).join();
    EXPECT_TRUE(button_state_becomes(Button3Mask, false));
    // The backend's own connection still works afterwards.
    mouse->left_down();
    EXPECT_TRUE(button_state_becomes(Button1Mask, true));
    mouse->left_up();
    EXPECT_TRUE(button_state_becomes(Button1Mask, false));
}

TEST_F(X11Mouse, MissingDisplayIsAClearError) {
    const std::string saved = std::getenv("DISPLAY");
    ::setenv("DISPLAY", ":4242", 1);
    try {
        platform::make_mouse();
        ADD_FAILURE() << "made a mouse without a display";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("cannot open X display \":4242\""));
    }
    ::setenv("DISPLAY", saved.c_str(), 1);
}

TEST_F(X11Mouse, HeldButtonIsReleasedHoweverTheProcessEnds) {
    struct Case {
        const char* mode;
        int signal;  // 0: a line on its standard input makes it end
        std::function<bool(int)> status_ok;
    };
    const Case cases[] = {
        {"signal", SIGTERM, [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGTERM; }},
        {"signal", SIGINT, [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGINT; }},
        {"exit", 0, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }},
        {"terminate", 0, [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGABRT; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + ::testing::PrintToString(c.signal));
        Child child({tool_path("hold_right"), c.mode});
        ASSERT_EQ(child.read_line(5000ms), std::optional<std::string>("held"));
        ASSERT_TRUE(button_state_becomes(Button3Mask, true));
        if (c.signal != 0) {
            child.signal(c.signal);
        } else {
            child.write_line("go");
        }
        const auto status = child.wait(5000ms);
        ASSERT_TRUE(status.has_value()) << "the child did not end";
        EXPECT_TRUE(c.status_ok(*status)) << "wait status " << *status;
        EXPECT_TRUE(button_state_becomes(Button3Mask, false)) << "button 3 still down";
    }
}

TEST_F(X11Mouse, WithATerminationHandlerTheButtonIsReleasedAndTheProcessGoesOn) {
    Child child({tool_path("hold_right"), "handler"});
    ASSERT_EQ(child.read_line(5000ms), std::optional<std::string>("held"));
    ASSERT_TRUE(button_state_becomes(Button3Mask, true));
    child.signal(SIGTERM);
    ASSERT_EQ(child.read_line(5000ms), std::optional<std::string>("handled"));
    // Released before the handler ran, while the process still lives.
    EXPECT_TRUE(button_state_becomes(Button3Mask, false));
    child.write_line("go");
    const auto status = child.wait(5000ms);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

// What the stepped turn asks between its steps: where the pointer is, and the inside of the
// deepest window under it (a game's window, also inside a frame and while the game holds the
// pointer confined to it), or the screen where no window is.
TEST_F(X11Mouse, PointerPositionAndTheAreaOfTheDeepestWindowUnderIt) {
    Display* game = XOpenDisplay(nullptr);
    ASSERT_NE(game, nullptr);
    const Window frame = XCreateSimpleWindow(game, DefaultRootWindow(game), 100, 100, 500, 400, 3, 0, 0);
    const Window inside = XCreateSimpleWindow(game, frame, 20, 30, 427, 240, 0, 0, 0);
    XSelectInput(game, inside, ButtonPressMask);
    XMapWindow(game, inside);
    XMapWindow(game, frame);
    XSync(game, False);
    // The window's inside in root coordinates: the frame's border moves it by 3 px.
    const int left = 100 + 3 + 20, top = 100 + 3 + 30;
    XWarpPointer(_display, None, _root, 0, 0, 0, 0, left + 213, top + 120);
    XSync(_display, False);

    auto mouse = platform::make_mouse();
    const auto at = mouse->pointer_position();
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->x, left + 213);
    EXPECT_EQ(at->y, top + 120);
    const auto area = mouse->pointer_confinement();
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(area->left, left);
    EXPECT_EQ(area->top, top);
    EXPECT_EQ(area->right, left + 427 - 1);
    EXPECT_EQ(area->bottom, top + 240 - 1);

    // Held by the game, confined to its window: a move that fits the area arrives whole.
    ASSERT_EQ(XGrabPointer(game, inside, False, PointerMotionMask, GrabModeAsync, GrabModeAsync, inside, None,
                           CurrentTime),
              GrabSuccess);
    XSync(game, False);
    mouse->move_relative(area->right - at->x, 0);
    EXPECT_TRUE(pointer_becomes([&](const Pointer& p) { return p.x == area->right; })) << pointer().x;
    XUngrabPointer(game, CurrentTime);
    XDestroyWindow(game, frame);
    XCloseDisplay(game);

    // No window of any client under the pointer: the screen.
    const int w = DisplayWidth(_display, DefaultScreen(_display));
    const int h = DisplayHeight(_display, DefaultScreen(_display));
    XWarpPointer(_display, None, _root, 0, 0, 0, 0, w - 2, h - 2);
    XSync(_display, False);
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(_display, _root, &root_return, &child, &rx, &ry, &wx, &wy, &mask);
    if (child == None) {
        const auto screen = mouse->pointer_confinement();
        ASSERT_TRUE(screen.has_value());
        EXPECT_EQ(screen->left, 0);
        EXPECT_EQ(screen->top, 0);
        EXPECT_EQ(screen->right, w - 1);
        EXPECT_EQ(screen->bottom, h - 1);
    }
}

}  // namespace
