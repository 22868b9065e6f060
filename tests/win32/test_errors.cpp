// Windows error texts and paths made from text: what reaches the log, the message boxes and the
// file system must be the user's own letters, whatever the ANSI code page. CTest runs this under
// the German locale, whose system messages have letters outside ASCII, in code page 1252.
#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "vorselplimm_autoclicker/platform/exception_type.h"
#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"
#include "vorselplimm_autoclicker/platform/win32/wide.h"
#include "win32_test_support.h"

namespace fs = std::filesystem;
using namespace vorselplimm::platform;

namespace {

bool valid_utf8(const std::string& s) {
    return s.empty() || ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(),
                                              static_cast<int>(s.size()), nullptr, 0) > 0;
}

bool german_messages() { return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_GERMAN; }

TEST(Win32Errors, MessagesAreTheSystemTextInUtf8) {
    ASSERT_TRUE(german_messages()) << "the test runs with LC_ALL=de_DE.UTF-8 (scripts/bootstrap makes it)";
    // Code page 1252 holds the ü of this text, so FormatMessageA gives the byte 0xFC for it.
    EXPECT_EQ(win32::error_code_of(ERROR_DIRECTORY).message(), "Verzeichnisname ist ung\xc3\xbcltig");
    for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
                       ERROR_SHARING_VIOLATION, ERROR_ALREADY_EXISTS, ERROR_DIRECTORY, ERROR_DISK_FULL}) {
        const std::string text = win32::error_code_of(code).message();
        EXPECT_TRUE(valid_utf8(text)) << code;
        EXPECT_FALSE(text.empty()) << code;
        // The text goes inside a longer line: no line break, no closing full stop.
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code << ": " << text;
        EXPECT_NE(text.back(), '.') << code << ": " << text;
    }
    // A code without a system text still says which code it was.
    EXPECT_EQ(win32::error_code_of(0x2ABCDEF0).message(), "Windows error 717020912");
}

TEST(Win32Errors, CodesKeepTheirPortableMeaning) {
    // Callers compare with std::errc as they would with std::system_category().
    EXPECT_EQ(win32::error_code_of(ERROR_ACCESS_DENIED), std::errc::permission_denied);
    EXPECT_EQ(win32::error_code_of(ERROR_FILE_NOT_FOUND), std::errc::no_such_file_or_directory);
    EXPECT_EQ(win32::error_code_of(ERROR_FILE_NOT_FOUND).value(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32Errors, FailedSaveNamesFolderAndErrorInUtf8) {
    // What "Apply Settings Failed" and app.log show when config.json is a folder.
    vp_test::ScratchDir dir(L"J\u00fcrgen \u03a9\u03bc\u03ad\u03b3\u03b1 \u65e5\u672c");
    const fs::path target = dir.path() / L"config.json";
    const fs::path tmp = dir.path() / L"config.json.tmp";
    fs::create_directory(target);
    write_file_durably(tmp, "{}");
    try {
        replace_file(tmp, target);
        FAIL() << "replacing a folder succeeded";
    } catch (const SystemFailure& e) {
        const std::string what = e.what();
        EXPECT_TRUE(valid_utf8(what)) << what;
        EXPECT_NE(what.find(path_utf8(target)), std::string::npos) << what;
        EXPECT_NE(
            what.find("J\xc3\xbcrgen \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xe6\x97\xa5\xe6\x9c\xac"),
            std::string::npos)
            << what;
        EXPECT_EQ(&e.code().category(), &win32::error_category());
        EXPECT_NE(what.find(e.code().message()), std::string::npos) << what;
    }
}

TEST(Win32Errors, TraceNamesTheTypeOfTheFailureBeingHandled) {
    EXPECT_EQ(current_exception_type_name(), std::nullopt) << "none is being handled";
    try {
        throw_system(win32::error_code_of(ERROR_ACCESS_DENIED), "cannot open \"x\"");
    } catch (...) {
        EXPECT_EQ(current_exception_type_name(), "vorselplimm::platform::SystemFailure");
    }
    try {
        throw 7;
    } catch (...) {
        EXPECT_EQ(current_exception_type_name(), "int");
    }
}

TEST(Win32Paths, EnvironmentPathIsTheVariablesOwnValue) {
    // Letters outside the ANSI code page, and an unpaired surrogate, which Windows allows in a
    // file name and which a detour through UTF-8 would turn into U+FFFD, another folder.
    for (const std::wstring& value :
         {std::wstring(
              L"C:\\Users\\J\u00fcrgen \u03a9\u03bc\u03ad\u03b3\u03b1 \u65e5\u672c\\AppData\\Roaming"),
          std::wstring(L"C:\\Users\\x\xD800y")}) {
        ASSERT_TRUE(::SetEnvironmentVariableW(L"VP_TEST_PATH", value.c_str()));
        const auto path = get_env_path("VP_TEST_PATH");
        ASSERT_TRUE(path);
        EXPECT_EQ(path->native(), value);
    }
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VP_TEST_PATH", L""));
    EXPECT_EQ(get_env_path("VP_TEST_PATH"), fs::path());
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VP_TEST_PATH", nullptr));
    EXPECT_EQ(get_env_path("VP_TEST_PATH"), std::nullopt);
}

TEST(Win32Paths, Utf8TextBecomesTheSamePath) {
    const fs::path p = path_from_utf8(
        "C:\\Users\\J\xc3\xbcrgen \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_EQ(p.native(), L"C:\\Users\\J\u00fcrgen \u03a9\u03bc\u03ad\u03b3\u03b1 \u65e5\u672c");
    EXPECT_EQ(path_utf8(p),
              "C:\\Users\\J\xc3\xbcrgen \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xe6\x97\xa5\xe6\x9c\xac");
}

TEST(Win32Paths, TextOfAFolderNameThatIsNotUtf16) {
    // Windows allows an unpaired surrogate in a file name; the message that names such a folder
    // shows U+FFFD in its place instead of failing to be made.
    const fs::path p(std::wstring(L"C:\\Users\\x\xD800y"));
    EXPECT_EQ(path_utf8(p), "C:\\Users\\x\xef\xbf\xbdy");
    EXPECT_EQ(quoted_path(p), "\"C:\\Users\\x\xef\xbf\xbdy\"");
}

}  // namespace
