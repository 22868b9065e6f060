// The guardian under Wine: a copy of this test program stands in for the program, starts the real
// guardian, presses and moves through the guarded SendInput mouse, and is ended outright
// (TerminateProcess: what Task Manager's End task does to a hung program). A low-level mouse hook
// of the test's own sees what the guardian sends, as the game beside it would.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vorselplimm_autoclicker/guarded_mouse.h"
#include "vorselplimm_autoclicker/guardian_duty.h"
#include "vorselplimm_autoclicker/guardian_keeper.h"
#include "vorselplimm_autoclicker/platform/guardian.h"
#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/single_instance.h"

#include "mouse_hook.h"
#include "win32_test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vp_test::MouseHook;
using vp_test::Seen;

namespace {

constexpr const wchar_t* PROGRAM_FLAG = L"VP_GUARDIAN_PROGRAM";
constexpr const wchar_t* DATA_FLAG = L"VP_GUARDIAN_DATA";
constexpr POINT START{640, 512};

fs::path own_dir() {
    wchar_t exe[MAX_PATH];
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    return fs::path(exe).parent_path();
}

std::wstring env(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD n = ::GetEnvironmentVariableW(name, value, 4096);
    return n > 0 && n < 4096 ? std::wstring(value, n) : std::wstring();
}

// The stand-in for the program: the actions of its flag ("left-down", "right-down", "move dx dy"),
// then the guardian's process id into ready.txt in the data folder, then waiting to be ended. A
// guardian that ends meanwhile is replaced as the program replaces it, its lines in app.log, and
// ready.txt then names the new one.
int program_main() {
    namespace platform = vorselplimm::platform;
    const fs::path data = env(DATA_FLAG);
    std::shared_ptr<platform::Guardian> guardian =
        platform::start_guardian(own_dir() / "autoclicker-guardian.exe", data);
    const std::shared_ptr<platform::GuardianShared> shared(guardian, &guardian->shared());
    const auto mouse = vorselplimm::guard_mouse(platform::make_mouse(), shared);
    std::wistringstream actions(env(PROGRAM_FLAG));
    std::wstring action;
    while (actions >> action) {
        if (action == L"left-down") mouse->left_down();
        if (action == L"right-down") mouse->right_down();
        if (action == L"move") {
            int dx = 0, dy = 0;
            actions >> dx >> dy;
            mouse->move_relative(dx, dy);
        }
    }
    const auto logs = data / "logs";
    const vorselplimm::GuardianKeeper keeper(
        guardian, [logs](const std::string& line) { vorselplimm::append_guardian_line(logs, line); });
    for (std::int64_t shown = 0;; ::Sleep(5)) {
        if (guardian->process_id() == shown) continue;
        shown = guardian->process_id();
        vp_test::write_file(data / "ready.tmp", std::to_string(shown));
        // The test reads ready.txt meanwhile, and Windows does not replace a file that is open
        // without delete sharing: the rename is tried again once the reader has let go.
        std::error_code ec;
        fs::rename(data / "ready.tmp", data / "ready.txt", ec);
        while (ec) {
            ::Sleep(1);
            fs::rename(data / "ready.tmp", data / "ready.txt", ec);
        }
    }
}

class Handle {
public:
    explicit Handle(HANDLE h = nullptr) : _h(h) {}
    ~Handle() {
        if (_h != nullptr) ::CloseHandle(_h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return _h; }

private:
    HANDLE _h;
};

class Win32Guardian : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hook.ok()) << "cannot install the test's mouse hook";
        ASSERT_TRUE(acceleration_off.ok());
        fs::create_directories(data() / "logs");
    }
    void TearDown() override {
        // What a failed case left down.
        INPUT up[2] = {};
        up[0].type = up[1].type = INPUT_MOUSE;
        up[0].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        up[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
        ::SendInput(2, up, sizeof(INPUT));
    }

    fs::path data() const { return _dir.path() / L"data"; }
    std::string log() const {
        std::error_code ec;
        return fs::exists(data() / "logs" / "app.log", ec) ? vp_test::read_file(data() / "logs" / "app.log")
                                                           : "";
    }

    static bool place_cursor() {
        POINT now{};
        return vp_test::place_cursor(START, now);
    }

    // Starts the stand-in with `actions`; its process and its guardian's, once both are ready.
    bool start(const std::wstring& actions, PROCESS_INFORMATION& program, DWORD& guardian) {
        fs::remove(data() / "ready.txt");
        program = vp_test::start_copy({{PROGRAM_FLAG, actions}, {DATA_FLAG, data().wstring()}});
        if (program.hProcess == nullptr) return false;
        for (int i = 0; i < 300; ++i) {
            std::error_code ec;
            if (fs::exists(data() / "ready.txt", ec)) {
                guardian = static_cast<DWORD>(std::stoul(vp_test::read_file(data() / "ready.txt")));
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    static bool ends(DWORD pid) {
        Handle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
        return process.get() == nullptr || ::WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0;
    }

    MouseHook hook;
    vp_test::ScratchDir _dir{L"guardian"};
    vp_test::AccelerationOff acceleration_off;
};

// Ended outright while it holds a button or has the view turned away: the guardian releases, turns
// back, says so in one line of app.log, ends, and leaves the data folder free at once.
TEST_F(Win32Guardian, AProgramEndedOutrightWhileItHoldsLeavesNothingHeld) {
    struct Case {
        const char* what;
        const wchar_t* actions;
        std::vector<Seen> sent;  // by the guardian, once the program has ended
        const char* line;
    };
    const POINT turned{START.x + 300, START.y};
    const Case cases[] = {
        {"left button", L"left-down", {{WM_LBUTTONUP, START, true}}, "its guardian released the left button"},
        {"right button, view turned",
         L"move 300 0 right-down",
         {{WM_RBUTTONUP, turned, true}, {WM_MOUSEMOVE, START, true}},
         "its guardian released the right button and turned the view back by (-300, 0) px"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(data() / "logs" / "app.log");
        ASSERT_TRUE(place_cursor());
        PROCESS_INFORMATION program{};
        DWORD guardian = 0;
        ASSERT_TRUE(start(c.actions, program, guardian));
        const Handle process(program.hProcess);
        const Handle thread(program.hThread);
        hook.clear();

        ASSERT_TRUE(::TerminateProcess(process.get(), 1));
        EXPECT_EQ(hook.wait_for(c.sent.size()), c.sent);
        EXPECT_TRUE(ends(guardian)) << "the guardian lives on";
        EXPECT_EQ(hook.settle(), c.sent) << "the guardian sent more";
        const std::string text = log();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_EQ(text.find(" | ERROR | Autoclicker ended unexpectedly; "), 23u) << text;
        EXPECT_TRUE(text.ends_with("\r\n")) << "a Windows line end";
        EXPECT_TRUE(vorselplimm::platform::claim_instance(data()).owner) << "the data folder is still held";
    }
}

TEST_F(Win32Guardian, NothingHeldSendsAndLogsNothing) {
    ASSERT_TRUE(place_cursor());
    PROCESS_INFORMATION program{};
    DWORD guardian = 0;
    ASSERT_TRUE(start(L"", program, guardian));
    const Handle process(program.hProcess);
    const Handle thread(program.hThread);
    hook.clear();
    ASSERT_TRUE(::TerminateProcess(process.get(), 1));
    EXPECT_TRUE(ends(guardian));
    EXPECT_TRUE(hook.settle().empty());
    EXPECT_EQ(log(), "");
}

// Ended on its own while the program holds the right button with the view turned away: the
// program notices, says so in one ERROR line, and a new guardian takes over what is held, so that
// the program ended then leaves nothing held.
TEST_F(Win32Guardian, AGuardianEndedOnItsOwnIsReplacedAndTheNewOneTakesOverWhatIsHeld) {
    fs::remove(data() / "logs" / "app.log");
    ASSERT_TRUE(place_cursor());
    PROCESS_INFORMATION program{};
    DWORD guardian = 0;
    ASSERT_TRUE(start(L"move 300 0 right-down", program, guardian));
    const Handle process(program.hProcess);
    const Handle thread(program.hThread);
    {
        const Handle first(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, guardian));
        ASSERT_NE(first.get(), nullptr);
        hook.clear();
        const auto ended_at = std::chrono::steady_clock::now();
        ASSERT_TRUE(::TerminateProcess(first.get(), 1));
        DWORD next = guardian;
        for (int i = 0; i < 200 && next == guardian; ++i) {
            std::this_thread::sleep_for(10ms);
            std::error_code ec;
            if (fs::exists(data() / "ready.txt", ec))
                next = static_cast<DWORD>(std::stoul(vp_test::read_file(data() / "ready.txt")));
        }
        ASSERT_NE(next, guardian) << "no new guardian";
        std::printf("a new guardian after %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - ended_at)
                                               .count()));
        guardian = next;
    }
    const std::string text = log();
    EXPECT_EQ(text.find(" | ERROR | The guardian, which releases held buttons should the program be killed, "
                        "has gone (exit code 1); a new one takes over now\r\n"),
              23u)
        << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line, no trace:\n" << text;
    EXPECT_TRUE(hook.settle().empty()) << "the new guardian sent something";

    const POINT turned{START.x + 300, START.y};
    const std::vector<Seen> sent{{WM_RBUTTONUP, turned, true}, {WM_MOUSEMOVE, START, true}};
    ASSERT_TRUE(::TerminateProcess(process.get(), 1));
    EXPECT_EQ(hook.wait_for(sent.size()), sent);
    EXPECT_TRUE(ends(guardian)) << "the guardian lives on";
    EXPECT_NE(log().find("its guardian released the right button and turned the view back by (-300, 0) px"),
              std::string::npos)
        << log();
}

}  // namespace

int main(int argc, char** argv) {
    if (::GetEnvironmentVariableW(PROGRAM_FLAG, nullptr, 0) > 0 || !env(DATA_FLAG).empty())
        return program_main();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
