// The log's rotation on Wine's file system, while a second process has app.log open without
// sharing delete, as a tail tool on Windows does: the rotation cannot move app.log aside, every
// older copy stays where it was, the records go on to app.log, and once the other process has let
// go the next try rotates. The test program is that second process too (VP_HOLD_LOG names the
// file it holds). Also a last line cut short, and a disk that fills up in the middle of a record.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "vorselplimm_autoclicker/log_file.h"
#include "win32_test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vorselplimm::LogFile;
using vorselplimm::LogFileSystem;
using vp_test::read_file;
using vp_test::write_file;

namespace {

// The time is the test's; the rename hold is the real one.
class TestClock : public LogFileSystem {
public:
    std::chrono::steady_clock::time_point now() override { return clock; }
    std::chrono::steady_clock::time_point clock{};
};

std::wstring event_name(const wchar_t* what, DWORD pid) {
    return L"vp_log_hold_" + std::wstring(what) + std::to_wstring(pid);
}

// The second process: opens the file as a tail tool does (read access, sharing read and write but
// not delete), says so, and keeps it open until told to let go.
int hold_file(const std::wstring& path) {
    const DWORD parent = static_cast<DWORD>(std::wcstoul(_wgetenv(L"VP_HOLD_PARENT"), nullptr, 10));
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name(L"ready", parent).c_str());
    HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, event_name(L"release", parent).c_str());
    if (ready == nullptr || release == nullptr) return 3;
    ::SetEvent(ready);
    const DWORD waited = ::WaitForSingleObject(release, 60000);
    ::CloseHandle(file);
    return waited == WAIT_OBJECT_0 ? 0 : 4;
}

// Starts the second process on `path` and waits until it holds the file.
class Holder {
public:
    explicit Holder(const fs::path& path) {
        const DWORD me = ::GetCurrentProcessId();
        _ready = ::CreateEventW(nullptr, TRUE, FALSE, event_name(L"ready", me).c_str());
        _release = ::CreateEventW(nullptr, TRUE, FALSE, event_name(L"release", me).c_str());
        _pi =
            vp_test::start_copy({{L"VP_HOLD_LOG", path.wstring()}, {L"VP_HOLD_PARENT", std::to_wstring(me)}});
        started = _pi.hProcess != nullptr;
        if (started) {
            HANDLE either[] = {_ready, _pi.hProcess};
            holding = ::WaitForMultipleObjects(2, either, FALSE, 60000) == WAIT_OBJECT_0;
        }
    }
    // Lets go of the file and waits for the process to end; its exit code.
    DWORD let_go() {
        DWORD code = 1;
        if (!started) return code;
        ::SetEvent(_release);
        ::WaitForSingleObject(_pi.hProcess, 60000);
        ::GetExitCodeProcess(_pi.hProcess, &code);
        ::CloseHandle(_pi.hThread);
        ::CloseHandle(_pi.hProcess);
        started = false;
        return code;
    }
    ~Holder() {
        let_go();
        ::CloseHandle(_ready);
        ::CloseHandle(_release);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool started = false;
    bool holding = false;

private:
    HANDLE _ready = nullptr;
    HANDLE _release = nullptr;
    PROCESS_INFORMATION _pi{};
};

std::map<std::string, std::string> files_in(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir))
        out[entry.path().filename().string()] = read_file(entry.path());
    return out;
}

constexpr std::uintmax_t LIMIT = 200;

LogFile::Outcome put(LogFile& file, const std::string& text) {
    const std::string bytes = text + "\r\n";
    return file.write(bytes, text.size() + 1);
}

TEST(Win32LogFile, ARotationBlockedByAnotherProcessKeepsEveryCopyAndRotatesOnceItLetsGo) {
    vp_test::ScratchDir dir(L"logrot");
    const fs::path log = dir.path() / L"app.log";
    const std::string full = std::string(LIMIT - 4, 'o') + "\r\n";
    write_file(log, full);
    write_file(dir.path() / L"app.log.1", "one\r\n");
    write_file(dir.path() / L"app.log.2", "two\r\n");
    write_file(dir.path() / L"app.log.3", "three\r\n");
    TestClock system;
    LogFile file(dir.path(), LIMIT, 3, &system);
    ASSERT_FALSE(file.open());

    Holder holder(log);
    ASSERT_TRUE(holder.started && holder.holding) << "the second process did not take app.log";

    std::string grown = full;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string record = "r" + std::to_string(i);
        const auto outcome = put(file, record);
        EXPECT_TRUE(outcome.written);
        ASSERT_TRUE(outcome.failure) << "every try past the wait fails";
        EXPECT_NE(outcome.failure->find("cannot rotate the log"), std::string::npos) << *outcome.failure;
        grown += record + "\r\n";
        EXPECT_EQ(files_in(dir.path()), (std::map<std::string, std::string>{{"app.log", grown},
                                                                            {"app.log.1", "one\r\n"},
                                                                            {"app.log.2", "two\r\n"},
                                                                            {"app.log.3", "three\r\n"}}))
            << "a blocked rotation moved or deleted a copy";
        // Within the wait the records go on without a try.
        system.clock += 1s;
        EXPECT_FALSE(put(file, "w" + std::to_string(i)).failure);
        grown += "w" + std::to_string(i) + "\r\n";
        system.clock += LogFile::ROTATION_RETRY;
    }
    EXPECT_EQ(read_file(log), grown) << "the second process never stopped this one's writes";

    ASSERT_EQ(holder.let_go(), 0u);
    const auto outcome = put(file, "after");
    EXPECT_TRUE(outcome.written);
    EXPECT_FALSE(outcome.failure) << *outcome.failure;
    EXPECT_EQ(files_in(dir.path()), (std::map<std::string, std::string>{{"app.log", "after\r\n"},
                                                                        {"app.log.1", grown},
                                                                        {"app.log.2", "one\r\n"},
                                                                        {"app.log.3", "two\r\n"}}));
}

// On Windows the line end is CR LF: a file cut short after its CR owes only the LF, one cut
// before it the whole line end, and one that ends in a LF alone owes nothing.
TEST(Win32LogFile, ALastLineCutShortGetsTheRestOfItsLineEndBeforeTheFirstRecord) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"cut", "cut\r\nr\r\n"},
        {"cut after the CR\r", "cut after the CR\r\nr\r\n"},
        {"whole\r\n", "whole\r\nr\r\n"},
        {"whole elsewhere\n", "whole elsewhere\nr\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        vp_test::ScratchDir dir(L"logtorn");
        write_file(dir.path() / L"app.log", c.before);
        LogFile file(dir.path(), LIMIT, 3);
        ASSERT_FALSE(file.open());
        EXPECT_TRUE(put(file, "r").written);
        EXPECT_EQ(read_file(dir.path() / L"app.log"), c.after);
    }
}

// VP_TINY_DISK names a folder on a file system of three pages, which the test's set-up mounted
// (a tmpfs on the host, seen by Wine through its drive Z:). There the disk fills up for real in
// the middle of a record: the record is taken back whole, while another process has app.log open
// as a tail tool does, and once there is room again the next record follows the last whole one.
TEST(Win32LogFile, ARecordThatDoesNotFitOnAFullDiskIsTakenBackWhole) {
    const wchar_t* tiny = _wgetenv(L"VP_TINY_DISK");
    if (tiny == nullptr || *tiny == L'\0') GTEST_SKIP() << "VP_TINY_DISK names no small disk";
    const fs::path disk(tiny);
    ULARGE_INTEGER free_bytes{}, total{};
    if (!::GetDiskFreeSpaceExW(disk.c_str(), &free_bytes, &total, nullptr) || total.QuadPart > (1u << 20))
        GTEST_SKIP() << "no small disk at " << disk.string() << " (mounting one takes root on the host)";
    const std::size_t page = static_cast<std::size_t>(total.QuadPart / 3);
    for (const auto& entry : fs::directory_iterator(disk)) fs::remove_all(entry.path());
    const fs::path log = disk / L"app.log";
    std::string before;
    while (before.size() < 2 * page - 40 - 64) before += std::string(62, 'w') + "\r\n";
    before += std::string(2 * page - 40 - before.size() - 2, 'w') + "\r\n";
    write_file(log, before);
    write_file(disk / L"other", std::string(page, 'x'));
    ASSERT_EQ(read_file(log).size(), 2 * page - 40);

    Holder holder(log);
    ASSERT_TRUE(holder.started && holder.holding) << "the second process did not take app.log";
    const std::string record = std::string(98, 'r');
    LogFile file(disk, before.size() + record.size() + 3, 3);
    ASSERT_FALSE(file.open());
    const auto outcome = put(file, record);
    EXPECT_FALSE(outcome.written);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->find("taken back"), std::string::npos) << *outcome.failure;
    EXPECT_EQ(read_file(log), before) << "no part of the record stays";

    fs::remove(disk / L"other");
    const auto next = put(file, record);
    EXPECT_TRUE(next.written);
    EXPECT_FALSE(next.failure) << *next.failure;
    EXPECT_EQ(read_file(log), before + record + "\r\n");
    EXPECT_FALSE(fs::exists(disk / L"app.log.1")) << "the record taken back was counted";
    EXPECT_EQ(holder.let_go(), 0u);
    file.close();
    fs::remove(log);
}

}  // namespace

int main(int argc, char** argv) {
    if (const wchar_t* path = _wgetenv(L"VP_HOLD_LOG")) return hold_file(path);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
