// Whether the window in front is out of the mouse's reach (a program of higher integrity, which
// UIPI shields from injected input and from low-level hooks), asked of the real backend with real
// windows of this process and of others in front.
//
// Wine gives every token the same integrity level (high, S-1-16-12288, whatever the elevation
// type and also after SetTokenInformation), so no process of a test can run above another by its
// level; what Wine does model is a process this one may not query, which is what a program of
// higher rights (or the system's own) looks like on Windows, and which counts as out of reach.
#include <windows.h>

#include <chrono>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vorselplimm_autoclicker/platform/mouse.h"

#include "win32_test_support.h"

using namespace vorselplimm::platform;
using namespace std::chrono_literals;

namespace {

constexpr const wchar_t* CHILD_FLAG = L"VP_FOCUS_REACH_CHILD";
constexpr const wchar_t* CHILD_CLASS = L"VpFocusReachChild";

LRESULT CALLBACK plain_window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcW(window, message, w, l);
}

HWND make_window(const wchar_t* class_name) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_window_proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    ::RegisterClassW(&wc);
    HWND window = ::CreateWindowExW(0, class_name, class_name, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 200,
                                    300, 200, nullptr, nullptr, wc.hInstance, nullptr);
    if (window != nullptr) ::SetForegroundWindow(window);
    return window;
}

int child_main() {
    if (make_window(CHILD_CLASS) == nullptr) return 2;
    vp_test::pump_until_quit();
    return 0;
}

std::optional<DWORD> integrity_level(HANDLE process) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
    alignas(TOKEN_MANDATORY_LABEL) BYTE buffer[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    std::optional<DWORD> level;
    if (::GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size)) {
        const PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
        level = *::GetSidSubAuthority(sid, *::GetSidSubAuthorityCount(sid) - 1u);
    }
    ::CloseHandle(token);
    return level;
}

bool wait_for_foreground(HWND window) {
    for (int i = 0; i < 200; ++i) {
        if (::GetForegroundWindow() == window) return true;
        ::SetForegroundWindow(window);
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Another process showing a window in front. `sealed`: its process object grants nobody any
// access (an empty DACL), so this process cannot even open it for a query.
class Child {
public:
    explicit Child(bool sealed) {
        SECURITY_DESCRIPTOR sd;
        ACL empty;
        ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
        ::InitializeAcl(&empty, sizeof empty, ACL_REVISION);
        ::SetSecurityDescriptorDacl(&sd, TRUE, &empty, FALSE);
        SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
        _pi = vp_test::start_copy({{CHILD_FLAG, L"1"}}, 0, sealed ? &sa : nullptr);
        _started = _pi.hProcess != nullptr;
        for (int i = 0; _started && i < 200 && _window == nullptr; ++i) {
            _window = ::FindWindowW(CHILD_CLASS, nullptr);
            if (_window == nullptr) std::this_thread::sleep_for(50ms);
        }
    }
    ~Child() {
        if (!_started) return;
        if (_window != nullptr) ::PostMessageW(_window, WM_CLOSE, 0, 0);
        if (::WaitForSingleObject(_pi.hProcess, 20000) != WAIT_OBJECT_0) ::TerminateProcess(_pi.hProcess, 1);
        ::CloseHandle(_pi.hThread);
        ::CloseHandle(_pi.hProcess);
    }
    HWND window() const { return _window; }
    DWORD pid() const { return _pi.dwProcessId; }

private:
    bool _started = false;
    PROCESS_INFORMATION _pi{};
    HWND _window = nullptr;
};

// This process's own window, served by a thread of its own as the program's GUI thread does.
class OwnWindow {
public:
    OwnWindow() {
        std::promise<HWND> made;
        auto window = made.get_future();
        _thread = std::thread([&made] {
            HWND w = make_window(L"VpFocusReachOwn");
            made.set_value(w);
            if (w != nullptr) vp_test::pump_until_quit();
        });
        _window = window.get();
    }
    ~OwnWindow() {
        if (_window != nullptr) ::PostMessageW(_window, WM_CLOSE, 0, 0);
        _thread.join();
    }
    HWND window() const { return _window; }

private:
    std::thread _thread;
    HWND _window = nullptr;
};

TEST(Win32FocusReach, WindowsInFrontAndWhetherInputReachesThem) {
    auto mouse = make_mouse();
    OwnWindow own;
    ASSERT_NE(own.window(), nullptr);
    ASSERT_TRUE(wait_for_foreground(own.window()));
    EXPECT_FALSE(mouse->focus_out_of_reach()) << "this program's own window";

    {
        Child same(false);
        ASSERT_NE(same.window(), nullptr) << "the other process shows no window";
        ASSERT_TRUE(wait_for_foreground(same.window()));
        EXPECT_FALSE(mouse->focus_out_of_reach()) << "another program of the same level";
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, same.pid());
        ASSERT_NE(process, nullptr);
        const std::optional<DWORD> mine = integrity_level(::GetCurrentProcess());
        const std::optional<DWORD> theirs = integrity_level(process);
        ::CloseHandle(process);
        ASSERT_TRUE(mine && theirs) << "the integrity levels cannot be read";
        EXPECT_EQ(*theirs, *mine);
        std::cout << "integrity level of this process 0x" << std::hex << *mine << ", of the other 0x"
                  << *theirs << std::dec << "\n";
    }

    {
        Child sealed(true);
        ASSERT_NE(sealed.window(), nullptr) << "the sealed process shows no window";
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, sealed.pid());
        if (process != nullptr) ::CloseHandle(process);
        ASSERT_EQ(process, nullptr) << "the sealed process can be opened: the system ignores its DACL";
        ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        ASSERT_TRUE(wait_for_foreground(sealed.window()));
        EXPECT_TRUE(mouse->focus_out_of_reach()) << "a program this one may not query";
        EXPECT_TRUE(mouse->focus_out_of_reach()) << "asked again while it stays in front";

        // The focus back on a window within reach: the answer follows at once.
        ASSERT_TRUE(wait_for_foreground(own.window()));
        EXPECT_FALSE(mouse->focus_out_of_reach());
        ASSERT_TRUE(wait_for_foreground(sealed.window()));
        EXPECT_TRUE(mouse->focus_out_of_reach());
    }
    // The sealed window has gone; whatever is in front now is within reach.
    EXPECT_FALSE(mouse->focus_out_of_reach());
}

}  // namespace

int main(int argc, char** argv) {
    if (::GetEnvironmentVariableW(CHILD_FLAG, nullptr, 0) > 0) return child_main();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
