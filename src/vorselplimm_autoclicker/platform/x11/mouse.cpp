// Synthetic mouse input on X11 through the XTEST extension: fake button events and true
// relative motion (what a game in mouse-look reads), each flushed to the server at once.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/own_windows.h"
#include "vorselplimm_autoclicker/platform/termination.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm::platform {
namespace {

constexpr unsigned kLeftButton = 1;
constexpr unsigned kRightButton = 3;
// The largest offset of one relative motion request (a signed 16-bit field).
constexpr std::int64_t kLongestStep = 32767;
// Root, a window manager's frame, the client, its native children: a few levels in practice.
constexpr int kMaxWindowDepth = 16;

// What the process has pressed and not yet released, shared with the release action that runs
// when the process ends. Flags go up before a press is sent and down after its release has
// been sent, so a process that dies in between errs on the side of one harmless extra release.
struct HeldButtons {
    std::string display_name;
    std::atomic<bool> left{false};
    std::atomic<bool> right{false};
};

// Runs on whatever thread ends the process (atexit, std::terminate, the signal watcher), maybe
// while the worker is inside a call on its own connection, so it always uses a connection of
// its own. Releasing a button that is up does no harm.
void release_held(HeldButtons& held) {
    const bool left = held.left.exchange(false);
    const bool right = held.right.exchange(false);
    if (!left && !right) return;
    Display* display = XOpenDisplay(held.display_name.c_str());
    if (display == nullptr) return;  // the server is gone, and with it every held button
    if (left) XTestFakeButtonEvent(display, kLeftButton, False, CurrentTime);
    if (right) XTestFakeButtonEvent(display, kRightButton, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
}

class X11Mouse final : public Mouse {
public:
    X11Mouse() {
        // Before any other Xlib call of this process may run on another thread.
        XInitThreads();
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            const char* name = std::getenv("DISPLAY");
            throw_runtime(std::string("cannot open X display \"") + (name != nullptr ? name : "") +
                          "\" for synthetic mouse input");
        }
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
            XCloseDisplay(display_);
            throw_runtime("the X server offers no XTEST extension for synthetic mouse input");
        }
        root_ = static_cast<xcb_window_t>(DefaultRootWindow(display_));
        id_mask_ = xcb_get_setup(XGetXCBConnection(display_))->resource_id_mask;
        held_ = std::make_shared<HeldButtons>();
        held_->display_name = DisplayString(display_);
        release_id_ = register_release([held = held_] { release_held(*held); });
    }

    ~X11Mouse() override {
        unregister_release(release_id_);
        if (held_->left.load()) send_button(kLeftButton, false);
        if (held_->right.load()) send_button(kRightButton, false);
        XCloseDisplay(display_);
    }

    X11Mouse(const X11Mouse&) = delete;
    X11Mouse& operator=(const X11Mouse&) = delete;

    void left_down() override { press(kLeftButton, held_->left); }
    void left_up() override { release(kLeftButton, held_->left); }
    void right_down() override { press(kRightButton, held_->right); }
    void right_up() override { release(kRightButton, held_->right); }

    // The request carries each offset in 16 bits, so a longer move goes out as equal steps that
    // each fit (a single one would wrap round and go the other way). Equal steps keep the path's
    // direction, which a game reading the raw motion turns by.
    void move_relative(int dx, int dy) override {
        const std::int64_t wide_dx = dx;
        const std::int64_t wide_dy = dy;
        const std::int64_t longest = std::max(wide_dx < 0 ? -wide_dx : wide_dx, wide_dy < 0 ? -wide_dy : wide_dy);
        const std::int64_t steps = std::max<std::int64_t>(1, (longest + kLongestStep - 1) / kLongestStep);
        for (std::int64_t k = 0; k < steps; ++k) {
            const auto part = [&](std::int64_t total) {
                return static_cast<int>(total * (k + 1) / steps - total * k / steps);
            };
            if (!XTestFakeRelativeMotionEvent(display_, part(wide_dx), part(wide_dy), CurrentTime))
                throw_runtime("XTEST refused a relative pointer motion");
        }
        flush();
    }

    // Descends from the root along the windows under the pointer (a window manager's frame,
    // then the client inside it, and so on) on this backend's own connection, and tells whether
    // one of them was made by the program's windowing connection. Every X id carries the id range
    // of the client that made it, and while that client is connected no other gets ids of its
    // range, so the range of any window the program noted identifies all of its windows, also one
    // that opened a moment ago. A compositor's overlay takes no input and is never under the
    // pointer this way.
    bool pointer_over_own_window() override {
        _refresh_own_ranges();
        if (own_ranges_.empty()) return false;
        xcb_connection_t* connection = XGetXCBConnection(display_);
        xcb_window_t window = root_;
        for (int depth = 0; depth < kMaxWindowDepth; ++depth) {
            xcb_generic_error_t* error = nullptr;
            xcb_query_pointer_reply_t* reply =
                xcb_query_pointer_reply(connection, xcb_query_pointer(connection, window), &error);
            // An error (the window went away between two steps) comes back here rather than to
            // Xlib's handler, which would end the process.
            std::free(error);
            if (reply == nullptr) return false;
            const bool same_screen = reply->same_screen != 0;
            const xcb_window_t child = reply->child;
            std::free(reply);
            if (!same_screen || child == XCB_WINDOW_NONE) return false;
            if (_is_own(child)) return true;
            window = child;
        }
        return false;
    }

private:
    bool _is_own(xcb_window_t window) const {
        const std::uint32_t range = window & ~id_mask_;
        return std::find(own_ranges_.begin(), own_ranges_.end(), range) != own_ranges_.end();
    }

    void _refresh_own_ranges() {
        const std::uint64_t version = own_windows_version();
        if (version == own_version_) return;
        const OwnWindows own = own_windows();
        own_ranges_.clear();
        for (const std::uintptr_t id : own.ids) {
            const auto range = static_cast<std::uint32_t>(id) & ~id_mask_;
            if (std::find(own_ranges_.begin(), own_ranges_.end(), range) == own_ranges_.end())
                own_ranges_.push_back(range);
        }
        own_version_ = own.version;
    }

    void press(unsigned button, std::atomic<bool>& flag) {
        flag.store(true);
        send_button(button, true);
    }

    void release(unsigned button, std::atomic<bool>& flag) {
        send_button(button, false);
        flag.store(false);
    }

    void send_button(unsigned button, bool down) {
        if (!XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime))
            throw_runtime(std::string("XTEST refused a ") + (button == kLeftButton ? "left" : "right") +
                          (down ? " press" : " release"));
        flush();
    }

    void flush() {
        // A connection that breaks here ends in Xlib's I/O error handler, which exits the
        // process; the exit still runs the release (which then finds no server to talk to).
        XFlush(display_);
    }

    Display* display_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint32_t id_mask_ = 0;           // the part of an X id that a client chooses
    std::vector<std::uint32_t> own_ranges_;  // id ranges of the program's windowing connections
    std::uint64_t own_version_ = ~std::uint64_t{0};
    std::shared_ptr<HeldButtons> held_;
    int release_id_ = 0;
};

}  // namespace

std::unique_ptr<Mouse> make_mouse() { return std::make_unique<X11Mouse>(); }

}  // namespace vorselplimm::platform
