// Whether a window's opacity shows, measured on the screen of a real Windows layer (Wine on the
// tests' X server): on the bare server, and once more with a compositing manager on it
// (with_compositor.sh), which blends a layered window's pixels with what lies below.
#include <windows.h>

#include <gtest/gtest.h>

#include "vorselplimm_autoclicker/platform/desktop.h"

namespace {

namespace platform = vorselplimm::platform;

// A window of the test in front, as the program's own would be when it asks.
HWND front_window() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VpDesktopTestFront";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"front", WS_OVERLAPPEDWINDOW, 200, 200, 300, 200,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    MSG message;
    for (int i = 0; i < 50; ++i) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        if (GetForegroundWindow() == window) break;
        Sleep(20);
    }
    return window;
}

TEST(Win32Desktop, WindowOpacityDoesNotShowUnderWine) {
    HWND front = front_window();
    ASSERT_NE(front, nullptr);
    const HWND foreground = GetForegroundWindow();

    // Wine blends a layered window's pixels only where a compositing manager runs, but either way
    // it keeps the window at the opacity its pixels were last drawn with: a new opacity alone, as
    // a fade gives it, never shows.
    EXPECT_FALSE(platform::window_opacity_shows());
    // The same answer each time it is asked.
    EXPECT_FALSE(platform::window_opacity_shows());

    // The measurement leaves nothing behind and takes nothing from the window in front.
    EXPECT_EQ(FindWindowW(L"VorselPlimmOpacityProbe", nullptr), nullptr);
    EXPECT_EQ(GetForegroundWindow(), foreground);
    DestroyWindow(front);
}

}  // namespace
