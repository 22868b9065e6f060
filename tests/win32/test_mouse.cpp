// The SendInput mouse, observed by a low-level mouse hook of the test's own, as any other program
// on the desktop would see it.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/termination.h"
#include "vorselplimm_autoclicker/platform/win32/input_marker.h"
#include "vorselplimm_autoclicker/platform/win32/input_seam.h"

#include "mouse_hook.h"
#include "win32_test_support.h"

using namespace vorselplimm::platform;
using std::chrono::seconds;

namespace {

using vp_test::MouseHook;
using vp_test::Seen;

constexpr POINT START{640, 512};

// The pointer follows a relative move through the user's acceleration settings, so the test
// turns acceleration off (as "enhance pointer precision" off does) to see the deltas themselves.
class Win32Mouse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hook.ok()) << "cannot install the test's mouse hook";
        ASSERT_TRUE(acceleration_off.ok());
        POINT now{};
        ASSERT_TRUE(vp_test::place_cursor(START, now))
            << "the pointer does not stay at " << START.x << "," << START.y << ": it is at " << now.x << ","
            << now.y << " on a screen of " << ::GetSystemMetrics(SM_CXVIRTUALSCREEN) << "x"
            << ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    }
    MouseHook hook;
    vp_test::AccelerationOff acceleration_off;
};

TEST_F(Win32Mouse, ButtonsAndRelativeMovesReachHookInOrder) {
    auto mouse = make_mouse();
    mouse->left_down();
    mouse->left_up();
    mouse->move_relative(450, -200);
    mouse->right_down();
    mouse->right_up();
    mouse->move_relative(-450, 200);
    mouse->move_relative(-3, 7);

    const std::vector<Seen> expected = {
        {WM_LBUTTONDOWN, START, true},
        {WM_LBUTTONUP, START, true},
        {WM_MOUSEMOVE, {START.x + 450, START.y - 200}, true},
        {WM_RBUTTONDOWN, {START.x + 450, START.y - 200}, true},
        {WM_RBUTTONUP, {START.x + 450, START.y - 200}, true},
        {WM_MOUSEMOVE, START, true},
        {WM_MOUSEMOVE, {START.x - 3, START.y + 7}, true},
    };
    EXPECT_EQ(hook.wait_for(expected.size()), expected);
    POINT now{};
    ASSERT_TRUE(::GetCursorPos(&now));
    EXPECT_EQ(now.x, START.x - 3);
    EXPECT_EQ(now.y, START.y + 7);
}

// With acceleration on (Wine's defaults, and the legacy setting of Windows), a move longer than
// the first threshold goes twice as far, and the same move reversed comes back exactly; the
// confinement, measured in what a move asks for, is half as far from the cursor, so a move that
// fits it stays inside the clip rectangle. Without the test's hook, which only slows the moves.
TEST(Win32MouseAcceleration, MovesScaleAlikeBothWaysAndTheConfinementAllowsForIt) {
    int saved[3] = {};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETMOUSE, 0, saved, 0));
    int on[3] = {6, 10, 1};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_SETMOUSE, 0, on, 0));
    POINT now{};
    bool placed = false;
    for (int attempt = 0; attempt < 50 && !placed; ++attempt) {
        ::SetCursorPos(START.x, START.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        placed = ::GetCursorPos(&now) && now.x == START.x && now.y == START.y;
    }
    ASSERT_TRUE(placed);
    auto mouse = make_mouse();
    struct Case {
        int dx, dy, seen_dx, seen_dy;
    };
    // (Wine doubles each axis on its own, Windows both once either is over the threshold: the cases
    // leave that difference out.)
    const Case cases[] = {{5, -3, 5, -3},        {-5, 3, -5, 3}, {100, -50, 200, -100},
                          {-100, 50, -200, 100}, {7, 0, 14, 0},  {-7, 0, -14, 0}};
    POINT expected = START;
    for (const Case& c : cases) {
        mouse->move_relative(c.dx, c.dy);
        expected.x += c.seen_dx;
        expected.y += c.seen_dy;
        ASSERT_TRUE(::GetCursorPos(&now));
        EXPECT_EQ(now.x, expected.x) << "after " << c.dx << "," << c.dy;
        EXPECT_EQ(now.y, expected.y) << "after " << c.dx << "," << c.dy;
    }
    const RECT clip{400, 300, 400 + 854, 300 + 480};
    ASSERT_TRUE(::ClipCursor(&clip));
    ASSERT_TRUE(::GetCursorPos(&now));
    const auto area = mouse->pointer_confinement();
    ::ClipCursor(nullptr);
    ::SystemParametersInfoW(SPI_SETMOUSE, 0, saved, 0);
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(area->left, now.x - (now.x - 400) / 2);
    EXPECT_EQ(area->right, now.x + (400 + 854 - 1 - now.x) / 2);
    EXPECT_EQ(area->top, now.y - (now.y - 300) / 2);
    EXPECT_EQ(area->bottom, now.y + (300 + 480 - 1 - now.y) / 2);
}

TEST_F(Win32Mouse, PointerPositionAndTheClipRectangle) {
    auto mouse = make_mouse();
    const auto at = mouse->pointer_position();
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->x, START.x);
    EXPECT_EQ(at->y, START.y);
    const RECT clip{400, 300, 854 + 400, 480 + 300};
    ASSERT_TRUE(::ClipCursor(&clip));
    const auto area = mouse->pointer_confinement();
    ::ClipCursor(nullptr);
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(area->left, 400);
    EXPECT_EQ(area->top, 300);
    EXPECT_EQ(area->right, 400 + 854 - 1);
    EXPECT_EQ(area->bottom, 300 + 480 - 1);
    const auto screen = mouse->pointer_confinement();
    ASSERT_TRUE(screen.has_value());
    EXPECT_EQ(screen->right - screen->left + 1, ::GetSystemMetrics(SM_CXVIRTUALSCREEN));
}

TEST_F(Win32Mouse, HeldButtonsAreReleasedOnceAtProcessEndAndOnDestruction) {
    auto mouse = make_mouse();
    mouse->right_down();
    mouse->left_down();
    run_releases();  // what exit, std::terminate and Ctrl+C run
    run_releases();  // nothing is held any more
    const std::vector<Seen> after_releases = {
        {WM_RBUTTONDOWN, START, true},
        {WM_LBUTTONDOWN, START, true},
        {WM_LBUTTONUP, START, true},
        {WM_RBUTTONUP, START, true},
    };
    EXPECT_EQ(hook.wait_for(after_releases.size()), after_releases);
    EXPECT_EQ(hook.settle().size(), after_releases.size());

    hook.clear();
    mouse->left_down();
    mouse.reset();
    EXPECT_EQ(hook.wait_for(2),
              (std::vector<Seen>{{WM_LBUTTONDOWN, START, true}, {WM_LBUTTONUP, START, true}}));

    // A released button is not released again, and a destroyed mouse leaves no release behind.
    hook.clear();
    auto other = make_mouse();
    other->left_down();
    other->left_up();
    run_releases();
    EXPECT_EQ(hook.settle().size(), 2u);
}

// Windows that a press would land on: this process's own (made and served by a thread of its
// own, as the program's GUI thread does), another process's, and the desktop.
constexpr const wchar_t* FOREIGN_WINDOW_FLAG = L"VP_FOREIGN_WINDOW_CHILD";
constexpr const wchar_t* FOREIGN_WINDOW_CLASS = L"VpForeignWindow";
constexpr RECT OWN_RECT{100, 100, 300, 250};
constexpr RECT FOREIGN_RECT{400, 100, 600, 250};

LRESULT CALLBACK plain_window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcW(window, message, w, l);
}

HWND make_popup(const wchar_t* class_name, RECT r) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_window_proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    ::RegisterClassW(&wc);
    HWND window =
        ::CreateWindowExW(WS_EX_TOPMOST, class_name, class_name, WS_POPUP | WS_VISIBLE, r.left, r.top,
                          r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (window != nullptr) ::UpdateWindow(window);
    return window;
}

// The other process: shows its window until it is closed.
int foreign_window_main() {
    if (make_popup(FOREIGN_WINDOW_CLASS, FOREIGN_RECT) == nullptr) return 2;
    vp_test::pump_until_quit();
    return 0;
}

// Wine brings a process's view of the pointer in line with the X server now and then, which
// can undo a SetCursorPos made just before: place it until it stays.
bool cursor_to(int x, int y) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        ::SetCursorPos(x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        POINT now{};
        if (::GetCursorPos(&now) && now.x == x && now.y == y) return true;
    }
    return false;
}

TEST(Win32MouseOwnWindow, OnlyThisProcesssWindowsCount) {
    // This process's window, with a child control in its lower half, served by a thread of its own.
    std::promise<HWND> made;
    auto own_window = made.get_future();
    std::thread own_thread([&] {
        HWND window = make_popup(L"VpOwnWindow", OWN_RECT);
        if (window != nullptr)
            ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 100, 200, 50, window, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
        made.set_value(window);
        if (window != nullptr) vp_test::pump_until_quit();
    });
    const HWND own = own_window.get();
    ASSERT_NE(own, nullptr);

    // Another process's window.
    const PROCESS_INFORMATION pi = vp_test::start_copy({{FOREIGN_WINDOW_FLAG, L"1"}});
    ASSERT_NE(pi.hProcess, nullptr) << "error " << ::GetLastError();
    HWND foreign = nullptr;
    for (int i = 0; i < 200 && foreign == nullptr; ++i) {
        foreign = ::FindWindowW(FOREIGN_WINDOW_CLASS, nullptr);
        if (foreign == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(foreign, nullptr) << "the other process shows no window";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // mapped on the X server

    auto mouse = make_mouse();
    struct Case {
        const char* where;
        int x, y;
        bool own;
    };
    const Case cases[] = {
        {"this process's window", 150, 150, true},
        {"its child control", 150, 225, true},
        {"another process's window", 500, 150, false},
        {"the desktop", 50, 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ASSERT_TRUE(cursor_to(c.x, c.y));
        EXPECT_EQ(mouse->pointer_over_own_window(), c.own);
    }

    ::PostMessageW(foreign, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    ::PostMessageW(own, WM_CLOSE, 0, 0);
    own_thread.join();
}

TEST_F(Win32Mouse, ProcessEndWhilePressIsOnItsWayStillReleasesIt) {
    // The releases that exit, std::terminate and Ctrl+C run come in while the press has been
    // injected but SendInput has not returned yet: the button already counts as held.
    auto mouse = make_mouse();
    hook.during_next(WM_LBUTTONDOWN, [] { run_releases(); });
    mouse->left_down();
    hook.during_next(WM_RBUTTONDOWN, [] { run_releases(); });
    mouse->right_down();
    const std::vector<Seen> expected = {
        {WM_LBUTTONDOWN, START, true},
        {WM_LBUTTONUP, START, true},
        {WM_RBUTTONDOWN, START, true},
        {WM_RBUTTONUP, START, true},
    };
    EXPECT_EQ(hook.wait_for(expected.size()), expected);
    // Both are up and known to be: nothing more when the mouse goes.
    mouse.reset();
    EXPECT_EQ(hook.settle().size(), expected.size());
    // A release injected from inside the hook reaches the desktop before the press it overtook;
    // unmarked releases leave the buttons up for the tests that follow.
    INPUT up[2] = {};
    up[0].type = up[1].type = INPUT_MOUSE;
    up[0].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    up[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    ::SendInput(2, up, sizeof(INPUT));
}

// A system that refuses releases for a while, as it does while the input desktop is another one
// (the lock screen, a UAC prompt, Ctrl+Alt+Del): the next `refused_releases` button releases fail
// as SendInput fails then; everything else goes through.
std::atomic<int> refused_releases{0};
std::atomic<int> releases_tried{0};

UINT WINAPI refusing_send_input(UINT count, LPINPUT inputs, int size) {
    const bool release = count == 1 && inputs[0].type == INPUT_MOUSE &&
                         (inputs[0].mi.dwFlags & (MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTUP)) != 0;
    if (release) {
        releases_tried.fetch_add(1);
        if (refused_releases.load() > 0) {
            refused_releases.fetch_sub(1);
            ::SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    return ::SendInput(count, inputs, size);
}

bool retries_end() {
    for (int i = 0; i < 500 && win32::mouse_release_retries_running() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return win32::mouse_release_retries_running() == 0;
}

class Win32MouseRefusedRelease : public Win32Mouse {
protected:
    void SetUp() override {
        Win32Mouse::SetUp();
        refused_releases = 0;
        releases_tried = 0;
        win32::set_mouse_send_input(&refusing_send_input);
    }
    void TearDown() override {
        EXPECT_TRUE(retries_end()) << "a retry outlives its test";
        win32::set_mouse_send_input(nullptr);
        Win32Mouse::TearDown();
    }
};

TEST_F(Win32MouseRefusedRelease, IsSentAgainUntilItGoesThroughAndThenCountsAsUp) {
    auto mouse = make_mouse();
    mouse->right_down();
    refused_releases = 3;
    try {
        mouse->right_up();
        ADD_FAILURE() << "a refused release must fail, so the engine stops and says why";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("sent again"), std::string::npos) << e.what();
    }
    // The engine's stop is not held up: the retries run behind it.
    EXPECT_EQ(releases_tried.load(), 1);
    const std::vector<Seen> expected = {{WM_RBUTTONDOWN, START, true}, {WM_RBUTTONUP, START, true}};
    EXPECT_EQ(hook.wait_for(expected.size()), expected);
    EXPECT_EQ(releases_tried.load(), 4);
    // The hook sees the release before SendInput returns; the retry ends once it has returned.
    ASSERT_TRUE(retries_end());
    // It is up and known to be: neither the end of the process nor the mouse's end sends more.
    run_releases();
    mouse.reset();
    EXPECT_EQ(hook.settle(), expected);
}

TEST_F(Win32MouseRefusedRelease, LaterPressOfTheButtonIsNeverReleasedByAnOldRetry) {
    auto mouse = make_mouse();
    mouse->left_down();
    refused_releases = 1000000;
    EXPECT_ANY_THROW(mouse->left_up());
    // Back at the desktop, the engine started again presses before the retry got through.
    refused_releases = 0;
    mouse->left_down();
    const std::vector<Seen> presses = {{WM_LBUTTONDOWN, START, true}, {WM_LBUTTONDOWN, START, true}};
    EXPECT_EQ(hook.settle(), presses) << "the retry of the first release let go of the second press";
    mouse->left_up();
    EXPECT_EQ(hook.wait_for(3), (std::vector<Seen>{presses[0], presses[1], {WM_LBUTTONUP, START, true}}));
    EXPECT_EQ(hook.settle().size(), 3u);
}

TEST_F(Win32MouseRefusedRelease, AtProcessEndIsTriedForAWhile) {
    // Nothing can retry after the process: its release tries a little while itself.
    auto mouse = make_mouse();
    mouse->right_down();
    refused_releases = 3;
    run_releases();
    const std::vector<Seen> expected = {{WM_RBUTTONDOWN, START, true}, {WM_RBUTTONUP, START, true}};
    EXPECT_EQ(hook.wait_for(expected.size()), expected);
    EXPECT_EQ(releases_tried.load(), 4);
    mouse.reset();
    EXPECT_EQ(hook.settle(), expected);
}

}  // namespace

int main(int argc, char** argv) {
    if (::GetEnvironmentVariableW(FOREIGN_WINDOW_FLAG, nullptr, 0) > 0) return foreign_window_main();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
