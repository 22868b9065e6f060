// Synthetic mouse input through SendInput. Moves are relative (no MOUSEEVENTF_ABSOLUTE): games in
// mouse-look read raw input, which a relative SendInput reaches and a cursor warp does not.
#include "vorselplimm_autoclicker/platform/mouse.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "vorselplimm_autoclicker/platform/termination.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"
#include "vorselplimm_autoclicker/platform/win32/input_marker.h"
#include "vorselplimm_autoclicker/platform/win32/wide.h"

namespace vorselplimm::platform {
namespace {

UINT send_mouse(DWORD flags, LONG dx = 0, LONG dy = 0) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.dwFlags = flags;
    input.mi.dwExtraInfo = static_cast<ULONG_PTR>(win32::INJECTED_INPUT_MARKER);
    return ::SendInput(1, &input, sizeof input);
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

// What is held down now. Shared with the release registered at process end, which may run after
// the Mouse is gone.
struct HeldButtons {
    std::atomic<bool> left{false};
    std::atomic<bool> right{false};

    void release_all() noexcept {
        if (left.exchange(false)) send_mouse(MOUSEEVENTF_LEFTUP);
        if (right.exchange(false)) send_mouse(MOUSEEVENTF_RIGHTUP);
    }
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
        _held->left = true;
        send_or_throw(MOUSEEVENTF_LEFTDOWN, "left button down");
    }
    void left_up() override {
        send_or_throw(MOUSEEVENTF_LEFTUP, "left button up");
        _held->left = false;  // only once it is really up, so the release at exit retries a failure
    }
    void right_down() override {
        _held->right = true;
        send_or_throw(MOUSEEVENTF_RIGHTDOWN, "right button down");
    }
    void right_up() override {
        send_or_throw(MOUSEEVENTF_RIGHTUP, "right button up");
        _held->right = false;
    }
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
    std::shared_ptr<HeldButtons> _held;
    int _release_id = 0;
};

}  // namespace

std::unique_ptr<Mouse> make_mouse() { return std::make_unique<Win32Mouse>(); }

}  // namespace vorselplimm::platform
