// File and environment operations of the Windows backend, on Wine's real file system.
#include <windows.h>

#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"
#include "vorselplimm_autoclicker/platform/win32/wide.h"
#include "support/default_settings.h"
#include "win32_test_support.h"

namespace fs = std::filesystem;
using namespace vorselplimm::platform;

namespace {

// The settings file a default record produces, with this platform's line ends.
std::string default_settings_text() { return vp_test::default_settings_text(text_line_end()); }

// Sets an environment variable for one test and puts the old value back afterwards.
class EnvOverride {
public:
    EnvOverride(const wchar_t* name, const wchar_t* value) : _name(name) {
        std::wstring buf(32768, L'\0');
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
        _had = n > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        _old = buf.substr(0, n);
        ::SetEnvironmentVariableW(name, value);
    }
    ~EnvOverride() { ::SetEnvironmentVariableW(_name, _had ? _old.c_str() : nullptr); }

private:
    const wchar_t* _name;
    bool _had = false;
    std::wstring _old;
};

TEST(Win32Files, SettingsTextIsWrittenByteExactWithCrLf) {
    vp_test::ScratchDir dir(L"bytes");
    const fs::path target = dir.path() / L"config.json";
    const fs::path tmp = dir.path() / L"config.json.tmp";
    const std::string text = default_settings_text();
    ASSERT_EQ(text_line_end(), "\r\n");
    ASSERT_EQ(text.size(), 242u);

    write_file_durably(tmp, text);
    replace_file(tmp, target);

    EXPECT_EQ(vp_test::read_file(target), text);
    EXPECT_FALSE(fs::exists(tmp));
}

TEST(Win32Files, BytesAreNeverTranslated) {
    // No text mode anywhere: a lone LF, a lone CR, a NUL and Ctrl+Z (the old text-mode end of
    // file) all come back as written.
    vp_test::ScratchDir dir(L"raw");
    const fs::path path = dir.path() / L"raw.bin";
    const std::string bytes(
        "a\nb\rc\r\nd\0e\x1a"
        "f\xc3\xa9",
        14);
    write_file_durably(path, bytes);
    EXPECT_EQ(vp_test::read_file(path), bytes);
}

TEST(Win32Files, ReplaceOverExistingFileAndTruncatingRewrite) {
    vp_test::ScratchDir dir(L"replace");
    const fs::path target = dir.path() / L"config.json";
    const fs::path tmp = dir.path() / L"config.json.tmp";

    write_file_durably(target, std::string(1000, 'x'));
    // A leftover temporary file from a failed save is simply overwritten, never appended to.
    write_file_durably(tmp, std::string(500, 'y'));
    write_file_durably(tmp, "new");
    replace_file(tmp, target);
    EXPECT_EQ(vp_test::read_file(target), "new");
    EXPECT_FALSE(fs::exists(tmp));

    // And again over the file just written.
    write_file_durably(tmp, "newer");
    replace_file(tmp, target);
    EXPECT_EQ(vp_test::read_file(target), "newer");
}

TEST(Win32Files, DirectoryInPlaceOfTargetFailsAndStaysUntouched) {
    vp_test::ScratchDir dir(L"dir");
    const fs::path target = dir.path() / L"config.json";
    const fs::path tmp = dir.path() / L"config.json.tmp";
    fs::create_directory(target);
    write_file_durably(target / L"inside.txt", "keep");
    write_file_durably(tmp, default_settings_text());

    try {
        replace_file(tmp, target);
        FAIL() << "replacing a directory succeeded";
    } catch (const SystemFailure& e) {
        EXPECT_NE(e.code().value(), 0);
        EXPECT_EQ(e.code().category(), win32::error_category());
        EXPECT_NE(std::string(e.what()).find("config.json"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(vp_test::read_file(target / L"inside.txt"), "keep");
    EXPECT_EQ(vp_test::read_file(tmp), default_settings_text());
}

TEST(Win32Files, WriteFailureNamesThePathInUtf8) {
    vp_test::ScratchDir dir(L"missing");
    const fs::path path = dir.path() / L"no such folder" / L"f\u00fcr.json";
    try {
        write_file_durably(path, "x");
        FAIL() << "writing into a missing folder succeeded";
    } catch (const SystemFailure& e) {
        EXPECT_EQ(e.code().value(), ERROR_PATH_NOT_FOUND);
        EXPECT_NE(std::string(e.what()).find("f\xc3\xbcr.json"), std::string::npos) << e.what();
    }
}

TEST(Win32Files, ClosedLogFileRotatesByRename) {
    // The log's rotation: append with a stream, close it, shift the older copies up and rename
    // the log itself, then start a new log. A file open for writing cannot be renamed on Windows,
    // which is why the log closes it first.
    vp_test::ScratchDir dir(L"rotate");
    const fs::path log = dir.path() / L"app.log";
    const auto backup = [&](int n) { return fs::path(log.native() + L"." + std::to_wstring(n)); };
    write_file_durably(backup(1), "older\r\n");

    std::ofstream out(log, std::ios::out | std::ios::app | std::ios::binary);
    out << "full\r\n";
    out.flush();
    std::error_code ec;
    fs::rename(log, backup(2), ec);
    EXPECT_TRUE(ec) << "an open log file was renamed";
    out.close();

    replace_file(backup(1), backup(2));
    fs::rename(log, backup(1));
    std::ofstream fresh(log, std::ios::out | std::ios::app | std::ios::binary);
    fresh << "first\r\n";
    fresh.close();

    EXPECT_EQ(vp_test::read_file(log), "first\r\n");
    EXPECT_EQ(vp_test::read_file(backup(1)), "full\r\n");
    EXPECT_EQ(vp_test::read_file(backup(2)), "older\r\n");
}

TEST(Win32Environment, GetEnvIsUtf8AndTellsUnsetFromEmpty) {
    {
        EnvOverride set(L"VP_TEST_VALUE", L"C:\\Users\\J\u00fcrgen \u6771\u4eac");
        EXPECT_EQ(get_env("VP_TEST_VALUE"), "C:\\Users\\J\xc3\xbcrgen \xe6\x9d\xb1\xe4\xba\xac");
    }
    EXPECT_EQ(get_env("VP_TEST_VALUE"), std::nullopt);
    {
        EnvOverride empty(L"VP_TEST_VALUE", L"");
        EXPECT_EQ(get_env("VP_TEST_VALUE"), std::string());
    }
    {
        std::wstring big(5000, L'\u00e4');
        EnvOverride large(L"VP_TEST_VALUE", big.c_str());
        auto value = get_env("VP_TEST_VALUE");
        ASSERT_TRUE(value);
        EXPECT_EQ(value->size(), 10000u);
    }
}

TEST(Win32Environment, HomeAndDataBaseFollowUserProfile) {
    {
        EnvOverride profile(L"USERPROFILE", L"C:\\users\\Bj\u00f6rk");
        EXPECT_EQ(home_dir(), fs::path(L"C:\\users\\Bj\u00f6rk"));
        EXPECT_EQ(default_data_base(), fs::path(L"C:\\users\\Bj\u00f6rk\\AppData\\Roaming"));
    }
    {
        // Without USERPROFILE the profile folder comes from the shell.
        EnvOverride profile(L"USERPROFILE", nullptr);
        auto home = home_dir();
        ASSERT_TRUE(home);
        EXPECT_TRUE(home->is_absolute()) << home->string();
        EXPECT_EQ(default_data_base(), *home / L"AppData" / L"Roaming");
    }
}

TEST(Win32Environment, ExecutableDirHoldsThisProgram) {
    const fs::path dir = executable_dir();
    EXPECT_TRUE(dir.is_absolute());
    EXPECT_TRUE(fs::exists(dir / L"win32_test_files.exe")) << dir.string();
}

// The log tells "its" app.log from a new one by these facts: they must name the open file, follow
// it through a rename and tell it from a new file under the old name.
TEST(Win32Files, AnAppendFileIsKnownByItsIdentityWhateverItsName) {
    vp_test::ScratchDir dir(L"identity");
    const fs::path path = dir.path() / L"app.log";
    vp_test::write_file(path, "old\r\n");
    AppendFile file;
    ASSERT_FALSE(file.open(path));
    ASSERT_FALSE(file.write("more\r\n"));
    std::error_code ec;
    const auto open = file.facts(ec);
    ASSERT_TRUE(open) << ec.message();
    const auto named = file_facts(path, ec);
    ASSERT_TRUE(named) << ec.message() << ": a file open for appending must still be examined";
    EXPECT_EQ(named->identity, open->identity);
    EXPECT_EQ(open->size, 11u);
    EXPECT_EQ(vp_test::read_file(path), "old\r\nmore\r\n") << "appended, not overwritten";
    file.close();

    RenameHold hold;
    ASSERT_FALSE(hold.hold(path));
    ASSERT_FALSE(hold.rename_to(dir.path() / L"app.log.1"));
    const auto moved = file_facts(dir.path() / L"app.log.1", ec);
    ASSERT_TRUE(moved) << ec.message();
    EXPECT_EQ(moved->identity, open->identity);
    EXPECT_FALSE(file_facts(path, ec));
    vp_test::write_file(path, "new\r\n");
    const auto fresh = file_facts(path, ec);
    ASSERT_TRUE(fresh) << ec.message();
    EXPECT_FALSE(fresh->identity == open->identity);
}

// Cutting an append file back: the same file (by its identity) ends where it is cut, and the
// next write goes to that new end, also while another program has the file open for reading.
TEST(Win32Files, AnAppendFileCutBackAppendsAtItsNewEnd) {
    vp_test::ScratchDir dir(L"cutback");
    const fs::path path = dir.path() / L"app.log";
    AppendFile file;
    ASSERT_FALSE(file.open(path));
    ASSERT_FALSE(file.write("one\r\ntwo, cut short"));
    HANDLE reader = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    std::error_code ec;
    const auto before = file.facts(ec);
    ASSERT_TRUE(before) << ec.message();

    EXPECT_FALSE(file.cut_back(5));
    const auto after = file.facts(ec);
    ASSERT_TRUE(after) << ec.message();
    EXPECT_EQ(after->size, 5u);
    EXPECT_EQ(after->identity, before->identity);
    ASSERT_FALSE(file.write("two\r\n"));
    EXPECT_EQ(vp_test::read_file(path), "one\r\ntwo\r\n");
    ::CloseHandle(reader);
    file.close();
    EXPECT_TRUE(file.cut_back(0)) << "a closed file cannot be cut";
}

}  // namespace
