// Whether a failed start needs a message box: it does unless standard error leads to a console,
// a file or a pipe. Each kind of handle is set as this process's standard error in turn.
#include <windows.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "vorselplimm_autoclicker/platform/failure_notice.h"
#include "win32_test_support.h"

using namespace vorselplimm::platform;

namespace {

constexpr const wchar_t* CHILD_FLAG = L"VP_FAILURE_NOTICE_CHILD";

// Exit codes of the child: 0 its console counts as read, 2 it has no console, 3 it does not count.
int child_main() {
    HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &mode)) return 2;
    return standard_error_is_read() ? 0 : 3;
}

class StandardError : public ::testing::Test {
protected:
    void SetUp() override { _saved = ::GetStdHandle(STD_ERROR_HANDLE); }
    void TearDown() override { ::SetStdHandle(STD_ERROR_HANDLE, _saved); }
    static bool read_with(HANDLE h) {
        ::SetStdHandle(STD_ERROR_HANDLE, h);
        return standard_error_is_read();
    }

private:
    HANDLE _saved = nullptr;
};

TEST_F(StandardError, ReadOnlyWhenItLeadsToAFileAPipeOrAConsole) {
    vp_test::ScratchDir dir(L"stderr");
    const std::wstring file = (dir.path() / L"err.txt").native();
    HANDLE disk = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    HANDLE pipe_read = nullptr, pipe_write = nullptr;
    ASSERT_TRUE(::CreatePipe(&pipe_read, &pipe_write, nullptr, 0));
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    HANDLE closed = ::CreateFileW((dir.path() / L"gone.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ::CloseHandle(closed);

    EXPECT_FALSE(read_with(nullptr)) << "started from the desktop: no handle";
    EXPECT_FALSE(read_with(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(read_with(closed)) << "a handle value not open in this process";
    EXPECT_FALSE(read_with(nul)) << "the NUL device reaches no one";
    EXPECT_TRUE(read_with(disk)) << "2>file";
    EXPECT_TRUE(read_with(pipe_write)) << "a pipe to another program or a terminal";

    ::CloseHandle(disk);
    ::CloseHandle(pipe_read);
    ::CloseHandle(pipe_write);
    ::CloseHandle(nul);
}

TEST(StandardErrorConsole, ReadWhenItIsAConsoleOfTheProcess) {
    // A test runner often gives no console: a copy of this program runs with one of its own.
    const std::optional<DWORD> code = vp_test::run_copy_with_console(CHILD_FLAG);
    ASSERT_TRUE(code.has_value()) << "the child did not end";
    EXPECT_EQ(*code, 0u) << "2: the child has no console; 3: its console did not count as read";
}

}  // namespace

int main(int argc, char** argv) {
    if (::GetEnvironmentVariableW(CHILD_FLAG, nullptr, 0) > 0) return child_main();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
