// End-to-end probe for the packed Windows program, run under Wine beside it.
//
//   probe.exe <path of autoclicker.exe> <APPDATA folder for the run>
//
// It starts the program with that APPDATA, waits for the window, dismisses the first-run welcome
// box, checks the settings file the start wrote, presses F8 through SendInput, watches the program's
// clicks with a WH_MOUSE_LL hook of its own, presses F8 again, closes the window with WM_CLOSE and
// checks the exit status. Before the close it hides the window to the tray and starts the program a
// second time, which must bring the window back and end; afterwards it kills a copy outright and
// starts again. Every check prints one "ok"/"FAIL" line; the last line is the tally.
//
//   probe.exe --blocked-save <autoclicker.exe> <APPDATA folder>
//
// With a folder in the place of config.json: the start's silent apply logs its failure (path and
// Windows' error text as UTF-8), F8 shows "Apply Settings Failed" and turns nothing on, and the
// program still closes normally.
//
//   probe.exe --stderr-file <autoclicker.exe> <APPDATA folder>
//
// Starts the program as cmd.exe does for "autoclicker.exe 2> file", where it cannot start: the
// reason goes to that file, no box waits for a user, and the status is not 0.
//
//   probe.exe --no-console <autoclicker.exe> <APPDATA folder>
//
// Starts the program as Explorer does, with no standard handles, where it cannot start: its reason
// must come up in a message box. The box is closed from outside (run.sh, through the X server);
// the probe checks its text and that the program ends with a non-zero status once it is closed.
//
//   probe.exe --installed <shortcut .lnk> <installed autoclicker.exe>
//
// The installed program as a user starts it: through its Start menu shortcut (ShellExecuteEx, as
// Explorer opens it), with the user's own APPDATA. The program that comes up must be the installed
// file and use the default data folder; the welcome box, F8 on and off in app.log, WM_CLOSE.
//
//   probe.exe --running-copy <shortcut .lnk> <installed autoclicker.exe> <setup.exe> <uninstall.exe>
//
// With the installed program running (started through the shortcut), "setup.exe /S" and
// "uninstall.exe /S" must both end with status 3 (a copy is running); then the program is closed.
// installer.sh checks that neither changed anything.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/default_settings.h"
#include "support/wait.h"
#include "vorselplimm_autoclicker/platform/win32/input_marker.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- output (std::to_chars only: the console's locale must not shape a number) -------------------

std::string num(double v, int decimals = 3) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

std::string num(long long v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

int g_passed = 0;
int g_failed = 0;

void line(const std::string& s) {
    std::fputs(s.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool check(bool ok, const std::string& what, const std::string& detail = {}) {
    (ok ? g_passed : g_failed)++;
    line(std::string(ok ? "ok   " : "FAIL ") + what + (detail.empty() ? "" : " (" + detail + ")"));
    return ok;
}

// ---- files -------------------------------------------------------------------------------------

// Reads a file the program may hold open for writing (app.log), with every sharing mode allowed.
bool read_file(const std::wstring& path, std::string& out) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    out.clear();
    char buf[8192];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return true;
}

// Polls until `path` contains `needle` after byte `from`; returns the position, or npos.
std::size_t wait_for_text(const std::wstring& path, std::string_view needle, std::size_t from,
                          Clock::duration limit) {
    const auto end = Clock::now() + limit;
    std::string text;
    do {
        if (read_file(path, text) && text.size() > from) {
            if (auto pos = text.find(needle, from); pos != std::string::npos) return pos;
        }
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < end);
    return std::string::npos;
}

// ---- windows of the program --------------------------------------------------------------------

struct FindWindowArgs {
    DWORD pid;
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK find_window_proc(HWND hwnd, LPARAM lp) {
    auto* args = reinterpret_cast<FindWindowArgs*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != args->pid || !IsWindowVisible(hwnd)) return TRUE;
    wchar_t title[256];
    if (GetWindowTextW(hwnd, title, 256) > 0 && std::wcscmp(title, args->title) == 0) {
        args->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND find_window(DWORD pid, const wchar_t* title) {
    FindWindowArgs args{pid, title, nullptr};
    EnumWindows(find_window_proc, reinterpret_cast<LPARAM>(&args));
    return args.found;
}

HWND wait_for_window(DWORD pid, const wchar_t* title, HANDLE process, Clock::duration limit) {
    const auto end = Clock::now() + limit;
    do {
        if (HWND h = find_window(pid, title)) return h;
        if (WaitForSingleObject(process, 100) == WAIT_OBJECT_0) return nullptr;
    } while (Clock::now() < end);
    return nullptr;
}

// ---- the mouse hook ----------------------------------------------------------------------------

struct MouseEvent {
    WPARAM message;
    DWORD flags;
    ULONG_PTR extra;
    Clock::time_point when;
};

std::mutex g_events_lock;
std::vector<MouseEvent> g_events;

LRESULT CALLBACK mouse_hook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && wp != WM_MOUSEMOVE) {
        const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lp);
        std::lock_guard<std::mutex> guard(g_events_lock);
        g_events.push_back({wp, info->flags, info->dwExtraInfo, Clock::now()});
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

// A low-level hook is called on the thread that installed it, through that thread's message loop.
class HookThread {
public:
    bool start() {
        _ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        _thread = std::thread([this] { run(); });
        WaitForSingleObject(_ready, 10000);
        CloseHandle(_ready);
        return _installed.load();
    }
    void stop() {
        if (!_thread.joinable()) return;
        PostThreadMessageW(_thread_id.load(), WM_QUIT, 0, 0);
        _thread.join();
    }

private:
    void run() {
        _thread_id = GetCurrentThreadId();
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // create the queue before anyone posts
        HHOOK hook = SetWindowsHookExW(WH_MOUSE_LL, mouse_hook, GetModuleHandleW(nullptr), 0);
        _installed = hook != nullptr;
        SetEvent(_ready);
        if (!hook) return;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        UnhookWindowsHookEx(hook);
    }

    HANDLE _ready = nullptr;
    std::thread _thread;
    std::atomic<DWORD> _thread_id{0};
    std::atomic<bool> _installed{false};
};

std::vector<MouseEvent> events_between(Clock::time_point from, Clock::time_point to) {
    std::lock_guard<std::mutex> guard(g_events_lock);
    std::vector<MouseEvent> out;
    for (const auto& e : g_events)
        if (e.when >= from && e.when <= to) out.push_back(e);
    return out;
}

bool press_key(WORD vk) {
    INPUT in[2] = {};
    for (auto& i : in) {
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    }
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, in, sizeof(INPUT)) == 2;
}

// True when the text has line ends and every one of them is CR LF.
bool crlf_only(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    return text.find("\r\n") != std::string::npos;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The pointer is parked where no window of the program is, so the program's clicks land on the
// bare desktop and cannot press its own Start / Stop button.
void park_pointer(DWORD pid) {
    const int w = GetSystemMetrics(SM_CXSCREEN);
    const int h = GetSystemMetrics(SM_CYSCREEN);
    const POINT spots[] = {{w - 4, h - 4}, {4, h - 4}, {w - 4, 4}, {4, 4}, {w / 2, h - 4}};
    for (POINT p : spots) {
        HWND under = WindowFromPoint(p);
        DWORD owner = 0;
        if (under) GetWindowThreadProcessId(under, &owner);
        if (owner != pid) {
            SetCursorPos(p.x, p.y);
            return;
        }
    }
    SetCursorPos(spots[0].x, spots[0].y);
}

const std::string DEFAULT_CONFIG = vp_test::default_settings_text("\r\n");

void check_clicks(const std::vector<MouseEvent>& events, double attack_interval) {
    std::vector<Clock::time_point> downs;
    bool all_injected = true;
    bool all_marked = true;
    bool paired = true;
    int right = 0;
    WPARAM last = 0;
    for (const auto& e : events) {
        if (e.message == WM_LBUTTONDOWN || e.message == WM_LBUTTONUP) {
            all_injected = all_injected && (e.flags & LLMHF_INJECTED);
            all_marked = all_marked && e.extra == vorselplimm::platform::win32::INJECTED_INPUT_MARKER;
            if (e.message == WM_LBUTTONDOWN) {
                paired = paired && last != WM_LBUTTONDOWN;
                downs.push_back(e.when);
            } else {
                paired = paired && last == WM_LBUTTONDOWN;
            }
            last = e.message;
        } else if (e.message == WM_RBUTTONDOWN || e.message == WM_RBUTTONUP) {
            ++right;
        }
    }
    check(downs.size() >= 3, "left clicks seen by the WH_MOUSE_LL hook while on",
          num(static_cast<long long>(downs.size())) + " presses");
    check(all_injected, "every left press and release carries LLMHF_INJECTED");
    check(all_marked, "every left press and release carries the program's dwExtraInfo marker");
    check(paired, "presses and releases alternate");
    check(right == 0, "no right-button events before the first eat interval");
    if (downs.size() >= 2) {
        const double mean = seconds(downs.back() - downs.front()) / static_cast<double>(downs.size() - 1);
        // One pass is the 15 ms press plus the attack interval. The bounds only catch a wrong
        // interval (seconds instead of milliseconds, a missing wait), not scheduling jitter.
        const double expected = attack_interval + 0.015;
        check(mean > expected * 0.75 && mean < expected * 1.5,
              "mean time between presses matches the attack interval",
              "mean " + num(mean) + " s, expected about " + num(expected) + " s");
    }
}

// ---- failures a user must see ----------------------------------------------------------------

bool valid_utf8(const std::string& s) {
    return s.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(),
                                            static_cast<int>(s.size()), nullptr, 0) > 0;
}

// Windows' own text for an error, as the program is to write it: UTF-8, without the closing full
// stop and line break.
std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", buffer ? n : 0);
    if (buffer) LocalFree(buffer);
    while (!text.empty() &&
           (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return narrow(text);
}

// One record of app.log that starts at `pos`: its line and the trace lines after it, up to the
// next time-stamped line.
std::string record_at(const std::string& log, std::size_t pos) {
    const std::size_t start = log.rfind('\n', pos);
    std::size_t from = start == std::string::npos ? 0 : start + 1;
    std::size_t end = log.find('\n', pos);
    while (end != std::string::npos && end + 1 < log.size() && !(log[end + 1] >= '0' && log[end + 1] <= '9'))
        end = log.find('\n', end + 1);
    return log.substr(from, end == std::string::npos ? std::string::npos : end + 1 - from);
}

std::size_t file_size(const std::wstring& path) {
    std::string text;
    return read_file(path, text) ? text.size() : 0;
}

// ---- starting and ending the program ------------------------------------------------------------

// The program's standard handles when they are not the probe's own (null: none at all).
struct StdHandles {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

// Starts the program with APPDATA on `appdata` (set in this process's environment), in that
// folder, not its own: it must find its assets beside the executable. Its thread handle is closed.
// False when it did not start (GetLastError says why).
bool start_program(const std::wstring& exe, const std::wstring& appdata, PROCESS_INFORMATION& pi,
                   const std::optional<StdHandles>& handles = std::nullopt) {
    SetEnvironmentVariableW(L"APPDATA", appdata.c_str());
    std::wstring cmdline = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (handles) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = handles->input;
        si.hStdOutput = handles->output;
        si.hStdError = handles->error;
    }
    const bool inherit = handles && (handles->input || handles->output || handles->error);
    if (!CreateProcessW(exe.c_str(), cmdline.data(), nullptr, nullptr, inherit ? TRUE : FALSE, 0, nullptr,
                        appdata.c_str(), &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    return true;
}

// A failed start of the program, as a failed check.
int failed_start() {
    const DWORD error = GetLastError();
    check(false, "start the program", "CreateProcessW error " + num(static_cast<long long>(error)));
    return 1;
}

// The exit status of `process` once it has ended, waiting at most `limit_ms`; nothing when it runs
// on, and it is then ended. The handle is closed either way.
std::optional<DWORD> end_of(HANDLE process, DWORD limit_ms) {
    std::optional<DWORD> status;
    if (WaitForSingleObject(process, limit_ms) == WAIT_OBJECT_0) {
        DWORD code = 1;
        GetExitCodeProcess(process, &code);
        status = code;
    } else {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
    return status;
}

std::string status_text(const std::optional<DWORD>& status) {
    return status ? "status " + num(static_cast<long long>(*status)) : "still running";
}

int run_blocked_save(const std::wstring& exe, const std::wstring& appdata) {
    const std::wstring data_dir = appdata + L"\\VorselPlimmAutoClicker";
    const std::wstring config_path = data_dir + L"\\config.json";
    const std::wstring log_path = data_dir + L"\\logs\\app.log";
    const std::size_t log_start = file_size(log_path);

    PROCESS_INFORMATION pi{};
    if (!start_program(exe, appdata, pi)) return failed_start();

    HWND window = wait_for_window(pi.dwProcessId, L"Plimm Control", pi.hProcess, 90s);
    if (!check(window != nullptr, "with a folder in the place of config.json the window still appears")) {
        end_of(pi.hProcess, 0);
        return 1;
    }

    // The silent apply at the start already failed at the last step of its save.
    const std::size_t first = wait_for_text(log_path, "| ERROR | Failed to apply settings", log_start, 10s);
    std::string log;
    if (check(first != std::string::npos, "the start's silent apply logs \"Failed to apply settings\"") &&
        read_file(log_path, log)) {
        const std::string record = record_at(log, first);
        check(valid_utf8(record), "the failure's record in app.log is valid UTF-8");
        check(record.find(narrow(config_path)) != std::string::npos,
              "the record names config.json in its folder", record.substr(record.find('\n') + 1));
        // The same rename done here fails the same way; its text, as Windows gives it, must be in
        // the record as it is, not in the ANSI code page.
        const std::wstring tmp_path = config_path + L".tmp";
        const BOOL moved = MoveFileExW(tmp_path.c_str(), config_path.c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        const DWORD error = moved ? ERROR_SUCCESS : GetLastError();
        if (check(!moved, "config.json.tmp cannot replace the folder here either",
                  "error " + num(static_cast<long long>(error)))) {
            const std::string text = system_text(error);
            check(!text.empty() && record.find(": " + text) != std::string::npos,
                  "the record ends in Windows' own error text", text);
        }
    }
    check(find_window(pi.dwProcessId, L"Welcome") == nullptr, "no welcome box: a settings entry exists");

    // F8 applies with messages: the box says why, and nothing turns on.
    const std::size_t before_toggle = first == std::string::npos ? log_start : first + 1;
    check(press_key(VK_F8), "SendInput injects F8");
    HWND box = wait_for_window(pi.dwProcessId, L"Apply Settings Failed", pi.hProcess, 15s);
    check(box != nullptr, "F8 brings up \"Apply Settings Failed\"");
    check(
        wait_for_text(log_path, "| ERROR | Failed to apply settings", before_toggle, 5s) != std::string::npos,
        "the toggle's failure is logged too");
    if (box) {
        PostMessageW(box, WM_CLOSE, 0, 0);
        const auto end = Clock::now() + 10s;
        while (find_window(pi.dwProcessId, L"Apply Settings Failed") && Clock::now() < end)
            std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(500ms);
    if (read_file(log_path, log))
        check(log.find("Autoclicker enabled", log_start) == std::string::npos, "the engine did not turn on");

    PostMessageW(window, WM_CLOSE, 0, 0);
    const std::optional<DWORD> status = end_of(pi.hProcess, 20000);
    check(status.has_value(), "WM_CLOSE to the window ends the program");
    if (status) check(*status == 0, "exit status 0", status_text(status));
    return g_failed == 0 ? 0 : 1;
}

struct FoundBox {
    HWND box = nullptr;
    DWORD pid = 0;
};

BOOL CALLBACK find_box_proc(HWND hwnd, LPARAM lp) {
    auto* found = reinterpret_cast<FoundBox*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64];
    wchar_t title[256];
    if (pid == found->pid && IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 64) > 0 &&
        std::wcscmp(cls, L"#32770") == 0 && GetWindowTextW(hwnd, title, 256) > 0 &&
        std::wcscmp(title, L"Plimm Control") == 0) {
        found->box = hwnd;
        return FALSE;
    }
    return TRUE;
}

int run_stderr_file(const std::wstring& exe, const std::wstring& appdata) {
    wchar_t temp[MAX_PATH];
    const DWORD temp_len = GetTempPathW(MAX_PATH, temp);
    const std::wstring err_path =
        std::wstring(temp, temp_len) + L"vp-e2e-stderr-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE err = CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!check(err != INVALID_HANDLE_VALUE, "a file for the program's standard error")) return 1;
    PROCESS_INFORMATION pi{};
    const bool started = start_program(exe, appdata, pi, StdHandles{nullptr, nullptr, err});
    const DWORD start_error = GetLastError();
    CloseHandle(err);
    if (!started) {
        DeleteFileW(err_path.c_str());
        SetLastError(start_error);
        return failed_start();
    }

    // No box may wait for a user here: the program ends by itself.
    FoundBox found{nullptr, pi.dwProcessId};
    const auto until = Clock::now() + 60s;
    while (WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT && Clock::now() < until) {
        EnumWindows(find_box_proc, reinterpret_cast<LPARAM>(&found));
        if (found.box) break;
    }
    check(found.box == nullptr, "with standard error in a file no message box comes up");
    const std::optional<DWORD> status = end_of(pi.hProcess, found.box ? 0 : 1000);
    check(status.has_value(), "the program ends by itself");
    if (status) check(*status != 0, "exit status is not 0", status_text(status));

    std::string text;
    read_file(err_path, text);
    DeleteFileW(err_path.c_str());
    const std::string folder = narrow(appdata + L"\\VorselPlimmAutoClicker");
    check(text.find("Vorsel Plimm Autoclicker could not start: ") != std::string::npos,
          "standard error says why", text.substr(0, text.find('\n')));
    check(valid_utf8(text) && text.find(folder) != std::string::npos,
          "standard error names the folder in UTF-8");
    return g_failed == 0 ? 0 : 1;
}

int run_no_console(const std::wstring& exe, const std::wstring& appdata) {
    PROCESS_INFORMATION pi{};
    // As Explorer starts a program: no standard input, output or error at all.
    if (!start_program(exe, appdata, pi, StdHandles{})) return failed_start();

    FoundBox found{nullptr, pi.dwProcessId};
    const auto until = Clock::now() + 90s;
    while (!found.box && Clock::now() < until && WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT)
        EnumWindows(find_box_proc, reinterpret_cast<LPARAM>(&found));
    if (check(found.box != nullptr,
              "a failed start without a console shows a message box \"Plimm Control\"")) {
        wchar_t text[2048] = {};
        GetDlgItemTextW(found.box, 0xFFFF, text, 2048);  // the box's message, a static control
        const std::wstring message(text);
        const std::wstring folder = appdata + L"\\VorselPlimmAutoClicker";
        check(message.rfind(L"Vorsel Plimm Autoclicker could not start: ", 0) == 0,
              "the box says the program could not start", narrow(message));
        check(message.find(folder) != std::wstring::npos,
              "the box names the folder in the way, letter for letter");
        check(WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT, "the program waits while the box is up");
        line("waiting for the box to be closed");
    }
    const std::optional<DWORD> status = end_of(pi.hProcess, 120000);
    check(status.has_value(), "the program ends once the box is closed");
    if (status) check(*status != 0, "exit status is not 0", status_text(status));
    return g_failed == 0 ? 0 : 1;
}

// ---- one copy at a time --------------------------------------------------------------------------

struct Copy {
    PROCESS_INFORMATION pi{};
    HANDLE output = nullptr;  // read end of the pipe on its standard output and error, or null
};

// Starts the program with the given APPDATA (set in this process's environment), optionally with its
// standard output and error into a pipe.
bool start_copy(const std::wstring& exe, const std::wstring& appdata, bool capture, Copy& copy) {
    if (!capture) return start_program(exe, appdata, copy.pi);
    HANDLE write_end = nullptr;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&copy.output, &write_end, &sa, 0)) return false;
    SetHandleInformation(copy.output, HANDLE_FLAG_INHERIT, 0);
    const bool ok = start_program(exe, appdata, copy.pi, StdHandles{nullptr, write_end, write_end});
    CloseHandle(write_end);
    return ok;
}

std::string read_all_output(HANDLE h) {
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    return out;
}

BOOL CALLBACK count_titled_proc(HWND hwnd, LPARAM lp) {
    wchar_t title[256];
    if (GetWindowTextW(hwnd, title, 256) > 0 && std::wcscmp(title, L"Plimm Control") == 0)
        ++*reinterpret_cast<int*>(lp);
    return TRUE;
}

int windows_titled_plimm_control() {
    int n = 0;
    EnumWindows(count_titled_proc, reinterpret_cast<LPARAM>(&n));
    return n;
}

bool click_at(int x, int y) {
    SetCursorPos(x, y);
    std::this_thread::sleep_for(100ms);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    return SendInput(2, in, sizeof(INPUT)) == 2;
}

// The window goes to the tray with its "-" button; a second start of the program brings it back
// and ends at once with one line and status 0, touching neither the settings nor the log.
void check_second_start(const std::wstring& exe, const std::wstring& appdata, DWORD pid, HWND window,
                        const std::wstring& log_path, const std::wstring& config_path) {
    RECT rc{};
    GetWindowRect(window, &rc);
    // The "-" button, counted from the window's top-right corner (see docs/window-dark.png).
    check(click_at(rc.right - 86, rc.top + 42), "SendInput clicks \"-\"");
    park_pointer(pid);
    if (!check(vp_test::wait_until([&] { return !IsWindowVisible(window); }, 10s),
               "\"-\" hides the window to the tray"))
        return;

    std::string log_before, config_before, log_after, config_after;
    read_file(log_path, log_before);
    read_file(config_path, config_before);
    Copy second;
    if (!check(start_copy(exe, appdata, true, second), "start a second copy")) return;
    const std::optional<DWORD> status = end_of(second.pi.hProcess, 60000);
    check(status.has_value(), "the second copy ends by itself");
    check(status == DWORD{0}, "the second copy ends with status 0", status_text(status));
    std::string said = read_all_output(second.output);
    CloseHandle(second.output);
    said.erase(std::remove(said.begin(), said.end(), '\r'), said.end());
    check(
        said.find("already running") != std::string::npos && std::count(said.begin(), said.end(), '\n') == 1,
        "the second copy says in one line that the program is already running", said);

    check(vp_test::wait_until([&] { return IsWindowVisible(window) != FALSE; }, 10s),
          "the first copy's window comes back from the tray");
    check(vp_test::wait_until([&] { return GetForegroundWindow() == window; }, 5s), "and comes to the front");
    check(windows_titled_plimm_control() == 1, "one window \"Plimm Control\": one copy runs");
    read_file(log_path, log_after);
    read_file(config_path, config_after);
    check(log_after == log_before, "the second copy wrote nothing to app.log");
    check(config_after == config_before, "the second copy left config.json alone");
}

// A copy ended with TerminateProcess (a crash) leaves its lock file; the next start comes up.
void check_start_after_kill(const std::wstring& exe, const std::wstring& appdata) {
    Copy killed;
    if (!check(start_copy(exe, appdata, false, killed), "start a copy to be killed")) return;
    const bool up =
        wait_for_window(killed.pi.dwProcessId, L"Plimm Control", killed.pi.hProcess, 90s) != nullptr;
    check(up, "its window appears");
    TerminateProcess(killed.pi.hProcess, 9);
    WaitForSingleObject(killed.pi.hProcess, 10000);
    CloseHandle(killed.pi.hProcess);

    Copy next;
    if (!check(start_copy(exe, appdata, false, next), "start again after the kill")) return;
    HWND window = wait_for_window(next.pi.dwProcessId, L"Plimm Control", next.pi.hProcess, 90s);
    check(window != nullptr, "the start after a killed copy comes up");
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    const std::optional<DWORD> status = end_of(next.pi.hProcess, 20000);
    check(status == DWORD{0}, "and closes with status 0", status_text(status));
}

int run(const std::wstring& exe, const std::wstring& appdata) {
    const std::wstring data_dir = appdata + L"\\VorselPlimmAutoClicker";
    const std::wstring config_path = data_dir + L"\\config.json";
    const std::wstring log_path = data_dir + L"\\logs\\app.log";

    PROCESS_INFORMATION pi{};
    if (!start_program(exe, appdata, pi)) return failed_start();
    const auto started = Clock::now();

    HookThread hook;
    const bool hooked = hook.start();
    check(hooked, "WH_MOUSE_LL hook installed");

    // Under Wine the first start of a Qt program takes a few seconds (fonts, the prefix).
    HWND window = wait_for_window(pi.dwProcessId, L"Plimm Control", pi.hProcess, 90s);
    if (!check(window != nullptr, "window \"Plimm Control\" appears",
               num(seconds(Clock::now() - started), 1) + " s")) {
        hook.stop();
        end_of(pi.hProcess, 0);
        return 1;
    }

    HWND welcome = wait_for_window(pi.dwProcessId, L"Welcome", pi.hProcess, 30s);
    check(welcome != nullptr, "first run shows the \"Welcome\" box");
    if (welcome) {
        PostMessageW(welcome, WM_CLOSE, 0, 0);
        const auto end = Clock::now() + 10s;
        while (find_window(pi.dwProcessId, L"Welcome") && Clock::now() < end)
            std::this_thread::sleep_for(50ms);
        check(find_window(pi.dwProcessId, L"Welcome") == nullptr, "welcome box closes on WM_CLOSE");
    }

    std::string config;
    const bool have_config = read_file(config_path, config);
    check(have_config, "config.json exists after the start");
    if (have_config) {
        check(crlf_only(config), "config.json uses CR LF line ends");
        check(config.size() == 242, "config.json holds 242 bytes",
              num(static_cast<long long>(config.size())) + " bytes");
        check(config == DEFAULT_CONFIG, "config.json is the default settings text");
    }
    check(wait_for_text(log_path, "Starting Vorsel Plimm Autoclicker", 0, 5s) != std::string::npos,
          "app.log has the start-up line");

    park_pointer(pi.dwProcessId);
    std::this_thread::sleep_for(300ms);

    // --- on ---
    const auto on_pressed = Clock::now();
    check(press_key(VK_F8), "SendInput injects F8");
    const std::size_t on_pos = wait_for_text(log_path, "Autoclicker enabled", 0, 10s);
    check(on_pos != std::string::npos, "F8 gives \"Autoclicker enabled\" in app.log",
          num(seconds(Clock::now() - on_pressed)) + " s after the key");
    std::this_thread::sleep_for(4s);
    const auto watch_end = Clock::now();
    check_clicks(events_between(on_pressed, watch_end), 0.75);

    // --- off ---
    const std::size_t off_pos = [&] {
        if (!press_key(VK_F8)) return std::string::npos;
        return wait_for_text(log_path, "Autoclicker disabled", on_pos == std::string::npos ? 0 : on_pos, 10s);
    }();
    const auto off_seen = Clock::now();
    check(off_pos != std::string::npos, "F8 again gives \"Autoclicker disabled\" in app.log");
    if (off_pos != std::string::npos) {
        // The line is written after the worker has ended: no press may follow it.
        std::this_thread::sleep_for(1500ms);
        int late = 0;
        for (const auto& e : events_between(off_seen, Clock::now()))
            if (e.message == WM_LBUTTONDOWN) ++late;
        check(late == 0, "no left presses after \"Autoclicker disabled\"",
              num(static_cast<long long>(late)) + " seen");
    }

    // --- a second start while the window is in the tray ---
    check_second_start(exe, appdata, pi.dwProcessId, window, log_path, config_path);

    // --- close ---
    PostMessageW(window, WM_CLOSE, 0, 0);
    const std::optional<DWORD> status = end_of(pi.hProcess, 20000);
    check(status.has_value(), "WM_CLOSE to the window ends the program");
    if (status) check(*status == 0, "exit status 0", status_text(status));
    std::string log;
    if (read_file(log_path, log)) {
        // Qt's own complaints reach the log too ("| ERROR | Qt: ..."; under Wine about calls it
        // does not implement); only the program's own failures count here.
        std::size_t own_errors = 0;
        for (std::size_t at = log.find("| ERROR | "); at != std::string::npos;
             at = log.find("| ERROR | ", at + 1))
            if (log.compare(at + 10, 3, "Qt:") != 0 && log.compare(at + 10, 4, "Qt (") != 0) ++own_errors;
        check(own_errors == 0, "app.log has no ERROR line of the program's own");
        check(crlf_only(log), "app.log uses CR LF line ends");
    }
    hook.stop();
    check_start_after_kill(exe, appdata);
    return g_failed == 0 ? 0 : 1;
}

// ---- the installed program --------------------------------------------------------------------

std::wstring process_image(DWORD pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return {};
    wchar_t path[MAX_PATH * 2];
    DWORD size = MAX_PATH * 2;
    const BOOL ok = QueryFullProcessImageNameW(h, 0, path, &size);
    CloseHandle(h);
    return ok ? std::wstring(path, size) : std::wstring();
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

struct ImageWindow {
    std::wstring image;
    HWND window = nullptr;
    DWORD pid = 0;
};

BOOL CALLBACK find_image_window_proc(HWND hwnd, LPARAM lp) {
    auto* found = reinterpret_cast<ImageWindow*>(lp);
    wchar_t title[256];
    if (!IsWindowVisible(hwnd) || GetWindowTextW(hwnd, title, 256) <= 0 ||
        std::wcscmp(title, L"Plimm Control") != 0)
        return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (!same_path(process_image(pid), found->image)) return TRUE;
    found->window = hwnd;
    found->pid = pid;
    return FALSE;
}

// Opens the shortcut as Explorer does and waits for the window of the program it starts, which
// must run from `exe`. Returns the window and the program's process (to be closed by the caller).
bool start_through_shortcut(const std::wstring& lnk, const std::wstring& exe, HWND& window, HANDLE& process) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = lnk.c_str();
    info.nShow = SW_SHOWNORMAL;
    const bool opened = ShellExecuteExW(&info) != FALSE;
    if (!check(opened, "the Start menu shortcut opens",
               opened ? "" : "error " + num(static_cast<long long>(GetLastError()))))
        return false;
    if (info.hProcess) CloseHandle(info.hProcess);
    ImageWindow found{exe};
    const auto end = Clock::now() + 90s;
    while (!found.window && Clock::now() < end) {
        EnumWindows(find_image_window_proc, reinterpret_cast<LPARAM>(&found));
        if (!found.window) std::this_thread::sleep_for(100ms);
    }
    if (!check(found.window != nullptr, "the window \"Plimm Control\" of the installed program appears",
               narrow(exe)))
        return false;
    window = found.window;
    process =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, found.pid);
    return check(process != nullptr, "the program's process can be opened");
}

bool close_program(HWND window, HANDLE process) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    const std::optional<DWORD> status = end_of(process, 20000);
    return check(status == DWORD{0}, "WM_CLOSE ends the program with status 0", status_text(status));
}

int run_installed(const std::wstring& lnk, const std::wstring& exe) {
    wchar_t appdata[MAX_PATH];
    if (!check(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appdata) == S_OK,
               "the user's APPDATA folder is known"))
        return 1;
    const std::wstring log_path = std::wstring(appdata) + L"\\VorselPlimmAutoClicker\\logs\\app.log";
    const std::size_t log_start = file_size(log_path);
    HWND window = nullptr;
    HANDLE process = nullptr;
    if (!start_through_shortcut(lnk, exe, window, process)) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HWND welcome = wait_for_window(pid, L"Welcome", process, 30s);
    check(welcome != nullptr, "a first start shows the \"Welcome\" box");
    if (welcome) {
        PostMessageW(welcome, WM_CLOSE, 0, 0);
        vp_test::wait_until([&] { return find_window(pid, L"Welcome") == nullptr; }, 10s);
    }
    check(wait_for_text(log_path, "Starting Vorsel Plimm Autoclicker", log_start, 10s) != std::string::npos,
          "app.log in the default data folder has the start-up line", narrow(log_path));
    park_pointer(pid);
    check(press_key(VK_F8), "SendInput injects F8");
    const std::size_t on = wait_for_text(log_path, "Autoclicker enabled", log_start, 10s);
    check(on != std::string::npos, "F8 gives \"Autoclicker enabled\" in app.log");
    // Past the hotkey's debounce (a quarter of a second from the first press), which the line
    // above can come well within.
    std::this_thread::sleep_for(500ms);
    check(press_key(VK_F8), "SendInput injects F8 again");
    check(wait_for_text(log_path, "Autoclicker disabled", on == std::string::npos ? log_start : on, 10s) !=
              std::string::npos,
          "F8 again gives \"Autoclicker disabled\" in app.log");
    close_program(window, process);
    return g_failed == 0 ? 0 : 1;
}

// Runs `exe` with the arguments and returns its exit status, or -1 when it does not end in time.
long long run_and_wait(const std::wstring& exe, const std::wstring& args) {
    std::wstring cmdline = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), cmdline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -2;
    CloseHandle(pi.hThread);
    const std::optional<DWORD> status = end_of(pi.hProcess, 120000);
    return status ? static_cast<long long>(*status) : -1;
}

int run_running_copy(const std::wstring& lnk, const std::wstring& exe, const std::wstring& setup,
                     const std::wstring& uninstall) {
    HWND window = nullptr;
    HANDLE process = nullptr;
    if (!start_through_shortcut(lnk, exe, window, process)) return 1;
    const long long setup_status = run_and_wait(setup, L"/S");
    check(setup_status == 3, "setup.exe /S with the program running ends with status 3",
          "status " + num(setup_status));
    const long long uninstall_status = run_and_wait(uninstall, L"/S");
    check(uninstall_status == 3, "uninstall.exe /S with the program running ends with status 3",
          "status " + num(uninstall_status));
    check(WaitForSingleObject(process, 0) == WAIT_TIMEOUT, "the program still runs");
    close_program(window, process);
    return g_failed == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // The tally of the checks, last.
    const auto tallied = [](int rc) {
        line(num(static_cast<long long>(g_passed)) + " passed, " + num(static_cast<long long>(g_failed)) +
             " failed");
        return rc;
    };
    if (argc == 4 && std::wcscmp(argv[1], L"--installed") == 0)
        return tallied(run_installed(argv[2], argv[3]));
    if (argc == 6 && std::wcscmp(argv[1], L"--running-copy") == 0)
        return tallied(run_running_copy(argv[2], argv[3], argv[4], argv[5]));
    const bool blocked_save = argc == 4 && std::wcscmp(argv[1], L"--blocked-save") == 0;
    const bool no_console = argc == 4 && std::wcscmp(argv[1], L"--no-console") == 0;
    const bool stderr_file = argc == 4 && std::wcscmp(argv[1], L"--stderr-file") == 0;
    if (argc != 3 && !blocked_save && !no_console && !stderr_file) {
        line(
            "usage: probe.exe [--blocked-save | --stderr-file | --no-console] <autoclicker.exe> <APPDATA "
            "folder>\n"
            "       probe.exe --installed <shortcut> <autoclicker.exe>\n"
            "       probe.exe --running-copy <shortcut> <autoclicker.exe> <setup.exe> <uninstall.exe>");
        return 2;
    }
    const int first = argc == 4 ? 2 : 1;
    line("program: " + narrow(argv[first]));
    return tallied(blocked_save  ? run_blocked_save(argv[first], argv[first + 1])
                   : no_console  ? run_no_console(argv[first], argv[first + 1])
                   : stderr_file ? run_stderr_file(argv[first], argv[first + 1])
                                 : run(argv[first], argv[first + 1]));
}
