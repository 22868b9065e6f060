// Synthetic mouse input on X11 through the XTEST extension: fake button events and true
// relative motion (what a game in mouse-look reads), each flushed to the server at once.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/termination.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm::platform {
namespace {

constexpr unsigned kLeftButton = 1;
constexpr unsigned kRightButton = 3;
// The largest offset of one relative motion request (a signed 16-bit field).
constexpr std::int64_t kLongestStep = 32767;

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

private:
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
    std::shared_ptr<HeldButtons> held_;
    int release_id_ = 0;
};

}  // namespace

std::unique_ptr<Mouse> make_mouse() { return std::make_unique<X11Mouse>(); }

}  // namespace vorselplimm::platform
