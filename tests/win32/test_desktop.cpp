// Whether a window's opacity shows, measured on the screen of a real Windows layer (Wine on the
// tests' X server). The bare server shows every window opaque; with VP_COMPOSITOR=1 a compositing
// manager runs on it (with_compositor.sh), which blends a layered window with what lies below.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "vorselplimm_autoclicker/platform/desktop.h"

namespace {

namespace platform = vorselplimm::platform;

bool compositor_expected() {
    const char* value = std::getenv("VP_COMPOSITOR");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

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

TEST(Win32Desktop, WindowOpacityShowsOnlyWhereTheScreenBlendsIt) {
    HWND front = front_window();
    ASSERT_NE(front, nullptr);
    const HWND foreground = GetForegroundWindow();

    bool shows = platform::window_opacity_shows();
    if (compositor_expected()) {
        // The compositing manager may still be starting: it takes its selection first.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!shows && std::chrono::steady_clock::now() < end) {
            Sleep(100);
            shows = platform::window_opacity_shows();
        }
        EXPECT_TRUE(shows) << "a compositing manager blends a layered window";
    } else {
        EXPECT_FALSE(shows) << "the bare X server draws a layered window unblended";
        // The same answer each time it is asked.
        EXPECT_FALSE(platform::window_opacity_shows());
    }

    // The measurement leaves nothing behind and takes nothing from the window in front.
    EXPECT_EQ(FindWindowW(L"VorselPlimmOpacityProbe", nullptr), nullptr);
    EXPECT_EQ(GetForegroundWindow(), foreground);
    DestroyWindow(front);
}

}  // namespace
