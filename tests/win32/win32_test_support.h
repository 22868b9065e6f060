#pragma once
// Small helpers for the Windows backend tests: a scratch folder with a non-ASCII name (so every
// path goes through the wide-character API), byte-exact file reads (support/files.h) and a copy
// of the test program run with a console of its own.
#include <windows.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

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

// Starts a copy of this test program with each of `flags` (environment variables) set to its
// value, so that its main runs the child's part named by them instead of the tests. The handles
// are the caller's to close; both are null when the copy did not start (GetLastError says why).
inline PROCESS_INFORMATION start_copy(std::initializer_list<std::pair<const wchar_t*, std::wstring>> flags,
                                      DWORD creation_flags = 0,
                                      SECURITY_ATTRIBUTES* process_security = nullptr) {
    PROCESS_INFORMATION pi{};
    wchar_t exe[MAX_PATH];
    if (::GetModuleFileNameW(nullptr, exe, MAX_PATH) == 0) return pi;
    std::wstring command = L"\"" + std::wstring(exe) + L"\"";
    for (const auto& [name, value] : flags) ::SetEnvironmentVariableW(name, value.c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    const BOOL started = ::CreateProcessW(exe, command.data(), process_security, nullptr, FALSE,
                                          creation_flags, nullptr, nullptr, &si, &pi);
    const DWORD error = ::GetLastError();
    for (const auto& [name, value] : flags) ::SetEnvironmentVariableW(name, nullptr);
    if (!started) pi = PROCESS_INFORMATION{};
    ::SetLastError(error);
    return pi;
}

// Runs a copy of this program in a console of its own, with the environment variable `flag` set
// so that its main runs the child's part (a test runner often gives no console). The copy's exit
// code, or nothing when it has not ended within a minute (it is then ended).
inline std::optional<DWORD> run_copy_with_console(const wchar_t* flag) {
    const PROCESS_INFORMATION pi = start_copy({{flag, L"1"}}, CREATE_NEW_CONSOLE);
    if (pi.hProcess == nullptr)
        throw std::runtime_error("CreateProcessW failed, error " + std::to_string(::GetLastError()));
    const DWORD waited = ::WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    if (waited != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 1);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    if (waited != WAIT_OBJECT_0) return std::nullopt;
    return code;
}

// While it lives, a relative move reaches the pointer as it is: the user's pointer acceleration is
// off, as "enhance pointer precision" off has it, and set back afterwards.
class AccelerationOff {
public:
    AccelerationOff() {
        int off[3] = {0, 0, 0};
        _ok = ::SystemParametersInfoW(SPI_GETMOUSE, 0, _saved, 0) &&
              ::SystemParametersInfoW(SPI_SETMOUSE, 0, off, 0);
    }
    ~AccelerationOff() {
        if (_ok) ::SystemParametersInfoW(SPI_SETMOUSE, 0, _saved, 0);
    }
    AccelerationOff(const AccelerationOff&) = delete;
    AccelerationOff& operator=(const AccelerationOff&) = delete;
    bool ok() const { return _ok; }

private:
    int _saved[3] = {};
    bool _ok = false;
};

// Puts the pointer at `at`. Wine brings a new process's view of the pointer in line with the X
// server shortly after start, which can undo an early SetCursorPos: placed until it stays, at most
// five seconds. `now` is where it was last seen.
inline bool place_cursor(POINT at, POINT& now) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        ::SetCursorPos(at.x, at.y);
        ::Sleep(100);
        if (::GetCursorPos(&now) && now.x == at.x && now.y == at.y) return true;
    }
    return false;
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
