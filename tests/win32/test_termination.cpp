// Ctrl+C on the console reaches the release registry: held buttons are let go and the handler the
// window sets runs, on an ordinary thread, and the process goes on. A test runner often gives no
// console, so the check runs in a copy of this program started with a console of its own.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "vorselplimm_autoclicker/platform/termination.h"
#include "win32_test_support.h"

#include "support/wait.h"

using namespace vorselplimm::platform;
using namespace std::chrono_literals;

namespace {

constexpr const wchar_t* CHILD_FLAG = L"VP_TERMINATION_CHILD";

// Exit codes of the child: 0 all seen, 2 no Ctrl+C could be sent, 3 handler missing, 4 releases
// missing or after the handler.
int child_main() {
    static std::atomic<int> released{0};
    static std::atomic<int> handled{0};
    static std::atomic<bool> release_before_handler{false};
    register_release([] { released.fetch_add(1); });
    set_termination_handler([] {
        release_before_handler = released.load() > 0;
        handled.fetch_add(1);
    });
    if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return 2;
    if (!vp_test::wait_until([] { return handled.load() == 1; }, 10s)) return 3;
    if (released.load() != 1 || !release_before_handler.load()) return 4;
    return 0;
}

TEST(Win32Termination, CtrlCRunsReleasesThenHandlerAndProcessGoesOn) {
    const std::optional<DWORD> code = vp_test::run_copy_with_console(CHILD_FLAG);
    ASSERT_TRUE(code.has_value()) << "the child did not end";
    if (*code == 2) GTEST_SKIP() << "this system gives the child no console to send Ctrl+C to";
    EXPECT_EQ(*code, 0u) << "3: the handler did not run; 4: the releases did not run first";
}

}  // namespace

int main(int argc, char** argv) {
    if (::GetEnvironmentVariableW(CHILD_FLAG, nullptr, 0) > 0) return child_main();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
