// Synthetic mouse input through SendInput. Moves are relative (no MOUSEEVENTF_ABSOLUTE): games in
// mouse-look read raw input, which a relative SendInput reaches and a cursor warp does not.
#include "vorselplimm_autoclicker/platform/mouse.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "vorselplimm_autoclicker/platform/termination.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"
#include "vorselplimm_autoclicker/platform/win32/input_marker.h"
#include "vorselplimm_autoclicker/platform/win32/input_seam.h"
#include "vorselplimm_autoclicker/platform/win32/wide.h"

namespace vorselplimm::platform {
namespace {

std::atomic<win32::SendInputFunction> g_send_input{nullptr};
std::atomic<int> g_retries_running{0};

UINT send_mouse(DWORD flags, LONG dx = 0, LONG dy = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = flags;
    input.mi.dwExtraInfo = static_cast<ULONG_PTR>(win32::INJECTED_INPUT_MARKER);
    const win32::SendInputFunction replaced = g_send_input.load();
    return replaced != nullptr ? replaced(1, &input, sizeof input) : ::SendInput(1, &input, sizeof input);
}

void send_or_throw(DWORD flags, const char* what, LONG dx = 0, LONG dy = 0) {
    ::SetLastError(ERROR_SUCCESS);
    if (send_mouse(flags, dx, dy) == 1) return;
    const DWORD code = ::GetLastError();
    // A SendInput blocked by UIPI (a window of higher integrity has the input) fails without
    // setting an error code, so say what happened instead of "the operation completed successfully".
    if (code == ERROR_SUCCESS)
        throw_runtime(std::string("SendInput did not insert the ") + what +
                      " event (input blocked by another program or by the system)");
    throw_system(win32::error_code_of(code), std::string("SendInput did not insert the ") + what + " event");
}

// How many times as far as asked a relative move may take the cursor. With the pointer's
// acceleration on (SPI_GETMOUSE's third value), a move longer than the first threshold on either
// axis goes twice as far, and at level 2 one longer than the second threshold four times; Wine
// applies this to raw input too. A move reversed is scaled the same way, so it still comes back
// exactly. (On Windows itself "Enhance pointer precision" stands behind the same setting: a speed
// curve scales the cursor's motion, while raw input gets injected moves unscaled.)
int longest_scale() {
    int mouse[3] = {0, 0, 0};
    if (!::SystemParametersInfoW(SPI_GETMOUSE, 0, mouse, 0) || mouse[2] == 0) return 1;
    return mouse[2] >= 2 ? 4 : 2;
}

// A release that SendInput refuses (the input desktop switched to the lock screen, a UAC prompt or
// Ctrl+Alt+Del during a hold) would leave the button down in the game when the user comes back.
// It is retried in the background: often at first, then once a second, until it goes through, a
// later press of the same button takes over, or RETRY_LIMIT has passed. The engine is not held up:
// the failed release still fails at once, so the engine stops and says why.
constexpr auto RETRY_FAST_STEP = std::chrono::milliseconds(100);
constexpr auto RETRY_FAST_SPAN = std::chrono::seconds(10);
constexpr auto RETRY_SLOW_STEP = std::chrono::milliseconds(1000);
constexpr auto RETRY_LIMIT = std::chrono::hours(8);  // a working day away from a locked screen
// At process end nothing can retry later: the release there tries for this long at most.
constexpr auto EXIT_RETRY_SPAN = std::chrono::milliseconds(500);
constexpr auto EXIT_RETRY_STEP = std::chrono::milliseconds(50);

struct Button {
    DWORD up_flag;
    std::atomic<bool> held{false};
    // Counts the presses, so that a retry never releases a press made after the release it stands
    // in for. 0 in `retry_for` means no retry is due.
    std::atomic<std::uint64_t> presses{0};
    std::atomic<std::uint64_t> retry_for{0};

    explicit Button(DWORD up) : up_flag(up) {}

    void pressing() {
        presses.fetch_add(1);
        retry_for = 0;  // this press is released by its own release
        held = true;
    }
    // Returns whether the release went out.
    bool release() {
        const std::uint64_t press = presses.load();
        if (send_mouse(up_flag) != 1) {
            retry_for = press;
            return false;
        }
        if (presses.load() == press) held = false;  // only once it is really up
        return true;
    }
    // One retry; true when none is due any more.
    bool retry() {
        const std::uint64_t press = retry_for.load();
        if (press == 0) return true;
        if (presses.load() != press) {
            std::uint64_t expected = press;
            retry_for.compare_exchange_strong(expected, 0);
            return true;
        }
        if (send_mouse(up_flag) != 1) return false;
        std::uint64_t expected = press;
        if (retry_for.compare_exchange_strong(expected, 0) && presses.load() == press) held = false;
        return true;
    }
    // At process end: release what is held, trying a little while if the system refuses.
    void release_at_end() noexcept {
        if (!held.exchange(false)) return;
        retry_for = 0;
        const auto until = std::chrono::steady_clock::now() + EXIT_RETRY_SPAN;
        while (send_mouse(up_flag) != 1 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(EXIT_RETRY_STEP);
    }
};

// What is held down now. Shared with the release registered at process end and with the retry
// thread, either of which may run after the Mouse is gone.
struct HeldButtons : std::enable_shared_from_this<HeldButtons> {
    Button left{MOUSEEVENTF_LEFTUP};
    Button right{MOUSEEVENTF_RIGHTUP};

    std::mutex retry_lock;
    bool retrying = false;  // a retry thread runs; guarded by retry_lock

    void release_all() noexcept {
        left.release_at_end();
        right.release_at_end();
    }

    // Starts the retry thread unless one runs; it ends once no retry is due.
    void retry_in_background() {
        {
            std::lock_guard guard(retry_lock);
            if (retrying) return;
            retrying = true;
        }
        try {
            g_retries_running.fetch_add(1);
            std::thread([self = shared_from_this()] {
                self->retry_until_done();
                g_retries_running.fetch_sub(1);
            }).detach();
        } catch (...) {
            g_retries_running.fetch_sub(1);
            // No thread to be had: the release at process end is what is left.
            std::lock_guard guard(retry_lock);
            retrying = false;
        }
    }

    void retry_until_done() noexcept {
        const auto begin = std::chrono::steady_clock::now();
        for (;;) {
            const bool early = std::chrono::steady_clock::now() - begin < RETRY_FAST_SPAN;
            std::this_thread::sleep_for(early ? RETRY_FAST_STEP : RETRY_SLOW_STEP);
            const bool left_done = left.retry();
            const bool right_done = right.retry();
            std::lock_guard guard(retry_lock);
            // A release that fails after this check starts a new thread, as `retrying` is false.
            if ((left_done && right_done) || std::chrono::steady_clock::now() - begin > RETRY_LIMIT) {
                retrying = false;
                return;
            }
        }
    }
};

// The integrity level of a token: the last sub-authority of its mandatory label's SID
// (SECURITY_MANDATORY_MEDIUM_RID for a user's programs, HIGH for one started as administrator).
std::optional<DWORD> integrity_level(HANDLE token) {
    alignas(TOKEN_MANDATORY_LABEL) BYTE buffer[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (!::GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size)) return std::nullopt;
    const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
    if (sid == nullptr || !::IsValidSid(sid)) return std::nullopt;
    const UCHAR count = *::GetSidSubAuthorityCount(sid);
    if (count == 0) return std::nullopt;
    return *::GetSidSubAuthority(sid, count - 1u);
}

std::optional<DWORD> own_integrity_level() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    const std::optional<DWORD> level = integrity_level(token);
    ::CloseHandle(token);
    return level;
}

// Whether process `pid` runs above `own`. A process this one may not even query counts as above:
// that is what a program of higher rights (or the system's own) looks like from below.
bool runs_above(DWORD pid, DWORD own) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
    bool above = false;
    HANDLE token = nullptr;
    if (::OpenProcessToken(process, TOKEN_QUERY, &token)) {
        const std::optional<DWORD> level = integrity_level(token);
        above = level && *level > own;
        ::CloseHandle(token);
    } else {
        above = ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    ::CloseHandle(process);
    return above;
}

// UIPI: the system drops input that a process injects towards a window of a process of higher
// integrity, and keeps that window's keys from its low-level hooks. Asked before every press, so
// the answer for the window in front is kept until another window comes to the front: two cheap
// calls per press, the process and token queries only when the foreground changes. Used on one
// thread (the engine's worker).
class ForegroundReach {
public:
    ForegroundReach() : _own(own_integrity_level()) {}

    bool out_of_reach() {
        HWND window = ::GetForegroundWindow();
        // No foreground window: the input desktop may be another one (the lock screen), which
        // the failed release handles; nothing to say here.
        if (window == nullptr || !_own) return false;
        DWORD pid = 0;
        if (::GetWindowThreadProcessId(window, &pid) == 0 || pid == 0) return false;
        if (window != _window || pid != _pid) {
            _window = window;
            _pid = pid;
            _out = pid != ::GetCurrentProcessId() && runs_above(pid, *_own);
        }
        return _out;
    }

private:
    std::optional<DWORD> _own;  // none when this process cannot read its own token
    HWND _window = nullptr;
    DWORD _pid = 0;
    bool _out = false;
};

class Win32Mouse final : public Mouse {
public:
    Win32Mouse() : _held(std::make_shared<HeldButtons>()) {
        _release_id = register_release([held = _held] { held->release_all(); });
    }
    ~Win32Mouse() override {
        unregister_release(_release_id);
        _held->release_all();
    }

    // A button is marked held before its press is sent, so a process that ends while the press
    // is on its way still releases it; a release of a button that is up does no harm.
    void left_down() override {
        _held->left.pressing();
        send_or_throw(MOUSEEVENTF_LEFTDOWN, "left button down");
    }
    void left_up() override { _release(_held->left, "left button up"); }
    void right_down() override {
        _held->right.pressing();
        send_or_throw(MOUSEEVENTF_RIGHTDOWN, "right button down");
    }
    void right_up() override { _release(_held->right, "right button up"); }
    void move_relative(int dx, int dy) override {
        if (dx == 0 && dy == 0) return;
        send_or_throw(MOUSEEVENTF_MOVE, "relative move", dx, dy);
    }
    // The window a press would go to is the one under the cursor (a window that lets presses
    // through where it is transparent is passed over here too); it is ours when our process owns
    // its thread.
    bool pointer_over_own_window() override {
        POINT at{};
        if (!::GetCursorPos(&at)) return false;  // another desktop has the input, for instance
        HWND window = ::WindowFromPoint(at);
        if (window == nullptr) return false;
        DWORD process = 0;
        if (::GetWindowThreadProcessId(window, &process) == 0) return false;
        return process == ::GetCurrentProcessId();
    }

    bool focus_out_of_reach() override { return _reach.out_of_reach(); }

    std::optional<ScreenPoint> pointer_position() override {
        POINT at{};
        if (!::GetCursorPos(&at)) return std::nullopt;
        return ScreenPoint{at.x, at.y};
    }

    // The rectangle ClipCursor confines the cursor to (a game holding the pointer clips it to its
    // window; the screen when nothing does), measured in what a relative move asks for: where the
    // pointer's acceleration may take the cursor up to `scale` times as far, the distances from
    // the cursor to the edges shrink by that factor, so a move that fits is never cut.
    std::optional<ScreenRect> pointer_confinement() override {
        RECT clip{};
        POINT at{};
        if (!::GetClipCursor(&clip) || clip.right <= clip.left || clip.bottom <= clip.top)
            return std::nullopt;
        if (!::GetCursorPos(&at)) return std::nullopt;
        const LONG scale = longest_scale();
        const auto inward = [scale](LONG from, LONG edge) { return from + (edge - from) / scale; };
        return ScreenRect{inward(at.x, clip.left), inward(at.y, clip.top), inward(at.x, clip.right - 1),
                          inward(at.y, clip.bottom - 1)};
    }

private:
    // The button stays marked held until its release has gone through.
    void _release(Button& button, const char* what) {
        ::SetLastError(ERROR_SUCCESS);
        if (button.release()) return;
        const DWORD code = ::GetLastError();
        _held->retry_in_background();
        const std::string text = std::string("SendInput did not insert the ") + what +
                                 " event (it is sent again until the system takes it)";
        if (code == ERROR_SUCCESS) throw_runtime(text);
        throw_system(win32::error_code_of(code), text);
    }

    std::shared_ptr<HeldButtons> _held;
    int _release_id = 0;
    ForegroundReach _reach;
};

}  // namespace

void win32::set_mouse_send_input(SendInputFunction function) noexcept { g_send_input = function; }

int win32::mouse_release_retries_running() noexcept { return g_retries_running.load(); }

std::unique_ptr<Mouse> make_mouse() { return std::make_unique<Win32Mouse>(); }

// Under Wine the cursor can jump back to where an earlier move took it while the system brings
// it in line with the X server, a frame or more after the game put it back (30 ms was not always
// enough); not measured on Windows itself, so it keeps the same margin.
double pointer_settle_seconds() { return 0.06; }

}  // namespace vorselplimm::platform
