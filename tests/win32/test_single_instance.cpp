// One copy per data folder on Windows: LockFileEx on the lock file and the named pipe through which
// a later copy asks the first to show itself. Byte-range locks belong to the handle, so a second
// claim in this process meets the first one; a copy of this program started as a child holds the
// folder as another process and is then ended with TerminateProcess, as a crash would end it.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "vorselplimm_autoclicker/platform/single_instance.h"
#include "win32_test_support.h"

#include "support/show_counter.h"

using namespace vorselplimm::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* CHILD_FLAG = L"VP_INSTANCE_CHILD";

using vp_test::ShowCounter;

// The child: claims the folder named by CHILD_FLAG, leaves a mark beside it and waits to be ended.
int child_main() {
    wchar_t dir[MAX_PATH * 2];
    if (::GetEnvironmentVariableW(CHILD_FLAG, dir, MAX_PATH * 2) == 0) return 2;
    InstanceClaim claim = claim_instance(dir);
    if (!claim.owner) return 3;
    const fs::path mark = fs::path(dir).parent_path() / L"child-holds";
    HANDLE h =
        ::CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 4;
    ::CloseHandle(h);
    ::Sleep(INFINITE);
    return 0;
}

TEST(Win32SingleInstance, LaterClaimsAskTheFirstToShowItselfAndAStaleLockNeverBlocks) {
    vp_test::ScratchDir scratch(L"instance");
    const fs::path data = scratch.path() / L"VorselPlimmAutoClicker";
    fs::create_directories(data);
    {
        InstanceClaim first = claim_instance(data);
        ASSERT_NE(first.owner, nullptr);
        EXPECT_TRUE(first.owner->reachable());

        ShowCounter shown;
        InstanceClaim early = claim_instance(data);
        EXPECT_EQ(early.owner, nullptr);
        EXPECT_TRUE(early.other_answered);
        first.owner->set_show_handler(shown.handler());
        EXPECT_EQ(shown.wait_for(1, 0ms), 1) << "the pending request comes as the handler is set";
        for (int n = 2; n <= 3; ++n) {
            InstanceClaim later = claim_instance(data);
            EXPECT_EQ(later.owner, nullptr);
            EXPECT_TRUE(later.other_answered);
            EXPECT_EQ(shown.wait_for(n), n);
        }
        first.owner->set_show_handler({});
    }
    InstanceClaim next = claim_instance(data);
    ASSERT_NE(next.owner, nullptr) << "the first copy ended: the next one owns the folder";
    next.owner.reset();

    // Another process holds the folder, then ends without any clean-up.
    const PROCESS_INFORMATION pi = vp_test::start_copy({{CHILD_FLAG, data.wstring()}});
    ASSERT_NE(pi.hProcess, nullptr) << "error " << ::GetLastError();
    ::CloseHandle(pi.hThread);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(scratch.path() / L"child-holds") && std::chrono::steady_clock::now() < deadline &&
           ::WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT) {
    }
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ASSERT_EQ(code, static_cast<DWORD>(STILL_ACTIVE)) << "the child ended with " << code;
    ASSERT_TRUE(fs::exists(scratch.path() / L"child-holds"));

    InstanceClaim while_alive = claim_instance(data);
    EXPECT_EQ(while_alive.owner, nullptr) << "the child holds the folder";
    EXPECT_TRUE(while_alive.other_answered) << "and answers through its pipe";

    ::TerminateProcess(pi.hProcess, 9);
    ::WaitForSingleObject(pi.hProcess, 10000);
    ::CloseHandle(pi.hProcess);
    InstanceClaim after_kill = claim_instance(data);
    EXPECT_NE(after_kill.owner, nullptr) << "a lock of a killed copy must not block a new start";
}

TEST(Win32SingleInstance, ALockFileThatCannotBeOpenedFailsNamingIt) {
    vp_test::ScratchDir scratch(L"instance_obstacle");
    fs::create_directories(scratch.path() / INSTANCE_LOCK_NAME / L"inside");
    try {
        claim_instance(scratch.path());
        FAIL() << "expected a failure";
    } catch (const std::system_error& e) {
        const std::u8string name = (scratch.path() / INSTANCE_LOCK_NAME).u8string();
        EXPECT_NE(std::string(e.what()).find(std::string(name.begin(), name.end())), std::string::npos)
            << e.what();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (::GetEnvironmentVariableW(CHILD_FLAG, nullptr, 0) > 0) return child_main();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
