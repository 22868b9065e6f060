#pragma once
// Small helpers for the Windows backend tests: a scratch folder with a non-ASCII name (so every
// path goes through the wide-character API), byte-exact file reads (support/files.h) and a copy
// of the test program run with a console of its own.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/files.h"

namespace vp_test {

class ScratchDir {
public:
    explicit ScratchDir(const std::wstring& tag) {
        _path = std::filesystem::temp_directory_path() /
                (L"vp_\u00e9t\u00e9_" + tag + L"_" + std::to_wstring(::GetCurrentProcessId()));
        std::filesystem::remove_all(_path);
        std::filesystem::create_directories(_path);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

// Runs a copy of this program in a console of its own, with the environment variable `flag` set
// so that its main runs the child's part (a test runner often gives no console). The copy's exit
// code, or nothing when it has not ended within a minute (it is then ended).
inline std::optional<DWORD> run_copy_with_console(const wchar_t* flag) {
    wchar_t exe[MAX_PATH];
    if (::GetModuleFileNameW(nullptr, exe, MAX_PATH) == 0)
        throw std::runtime_error("GetModuleFileNameW failed");
    std::wstring command = L"\"" + std::wstring(exe) + L"\"";
    if (!::SetEnvironmentVariableW(flag, L"1")) throw std::runtime_error("SetEnvironmentVariableW failed");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started = ::CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                                          nullptr, nullptr, &si, &pi);
    const DWORD error = ::GetLastError();
    ::SetEnvironmentVariableW(flag, nullptr);
    if (!started) throw std::runtime_error("CreateProcessW failed, error " + std::to_string(error));
    const DWORD waited = ::WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    if (waited != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 1);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    if (waited != WAIT_OBJECT_0) return std::nullopt;
    return code;
}

// Runs the calling thread's message loop until WM_QUIT (a window made on it is closed).
inline void pump_until_quit() {
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

}  // namespace vp_test
