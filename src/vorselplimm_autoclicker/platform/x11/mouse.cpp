// Synthetic mouse input on X11 through the XTEST extension, on an xcb connection of its own: fake
// button events and true relative motion (what a game in mouse-look reads). Each request is
// flushed at once and no reply is awaited, so a click costs one write per button event and reads
// nothing back from the server.
#include <pthread.h>
#include <signal.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/own_windows.h"
#include "vorselplimm_autoclicker/platform/termination.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm::platform {
namespace {

constexpr std::uint8_t kLeftButton = 1;
constexpr std::uint8_t kRightButton = 3;
// The largest offset of one relative motion request (a signed 16-bit field).
constexpr std::int64_t kLongestStep = 32767;
// Root, a window manager's frame, the client, its native children: a few levels in practice.
constexpr int kMaxWindowDepth = 16;
// The program's windows whose crossing events this connection selects. Every box is a new window,
// so the oldest go first; by then they are long gone.
constexpr std::size_t kMaxWatched = 512;

// What the process has pressed and not yet released, shared with the release action that runs
// when the process ends. Flags go up before a press is sent and down after its release has
// been sent, so a process that dies in between errs on the side of one harmless extra release.
struct HeldButtons {
    std::string display_name;  // empty: the DISPLAY of the environment
    std::atomic<bool> left{false};
    std::atomic<bool> right{false};
};

const char* display_or_default(const std::string& name) { return name.empty() ? nullptr : name.c_str(); }

// Whether the server offers XTEST on `connection`.
bool has_xtest(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_test_id);
    if (extension == nullptr || extension->present == 0) return false;
    xcb_test_get_version_reply_t* version =
        xcb_test_get_version_reply(connection, xcb_test_get_version(connection, 2, 2), nullptr);
    const bool ok = version != nullptr;
    std::free(version);
    return ok;
}

// Returns once the server has handled every request sent on `connection` before.
void round_trip(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void fake_button(xcb_connection_t* connection, std::uint8_t button, bool down) {
    xcb_test_fake_input(connection, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
}

// Runs on whatever thread ends the process (atexit, std::terminate, the signal watcher), maybe
// while the worker is inside a call on its own connection, and after that connection broke, so
// it always uses a connection of its own. Releasing a button that is up does no harm.
void release_held(HeldButtons& held) {
    const bool left = held.left.exchange(false);
    const bool right = held.right.exchange(false);
    if (!left && !right) return;
    xcb_connection_t* connection = xcb_connect(display_or_default(held.display_name), nullptr);
    // When the server is gone, so is every button it held.
    if (xcb_connection_has_error(connection) == 0 && has_xtest(connection)) {
        if (left) fake_button(connection, kLeftButton, false);
        if (right) fake_button(connection, kRightButton, false);
        // The server has handled the releases before this connection closes.
        round_trip(connection);
    }
    xcb_disconnect(connection);
}

// A write to a connection that the server has closed raises SIGPIPE, whose default action ends
// the process at once, without the release that runs at exit, while the server still holds the
// button. On the threads that drive the mouse it is blocked, so the write fails with EPIPE
// instead and the failure path below releases the buttons. A SIGPIPE left pending on such a
// thread is never delivered and does no harm; other threads keep their own mask.
void keep_broken_pipes_from_ending_the_process() {
    thread_local bool blocked = false;
    if (blocked) return;
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    blocked = true;
}

class X11Mouse final : public Mouse {
public:
    X11Mouse() {
        int screen_number = 0;
        _connection = xcb_connect(nullptr, &screen_number);
        if (xcb_connection_has_error(_connection) != 0) {
            xcb_disconnect(_connection);
            const char* name = std::getenv("DISPLAY");
            throw_runtime(std::string("cannot open X display \"") + (name != nullptr ? name : "") +
                          "\" for synthetic mouse input");
        }
        if (!has_xtest(_connection)) {
            xcb_disconnect(_connection);
            throw_runtime("the X server offers no XTEST extension for synthetic mouse input");
        }
        const xcb_setup_t* setup = xcb_get_setup(_connection);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.data != nullptr) _root = screens.data->root;
        _id_mask = setup->resource_id_mask;
        _held = std::make_shared<HeldButtons>();
        if (const char* name = std::getenv("DISPLAY")) _held->display_name = name;
        _release_id = register_release([held = _held] { release_held(*held); });
    }

    ~X11Mouse() override {
        unregister_release(_release_id);
        try {
            if (_held->left.load()) send_button(kLeftButton, false);
            if (_held->right.load()) send_button(kRightButton, false);
        } catch (...) {
            // The connection broke: the failure already released what was held.
        }
        // The server may take the hang-up before the requests still unread on the connection
        // and drop them, the engine's last release among them: one round trip first.
        if (xcb_connection_has_error(_connection) == 0) {
            keep_broken_pipes_from_ending_the_process();
            round_trip(_connection);
        }
        xcb_disconnect(_connection);
    }

    X11Mouse(const X11Mouse&) = delete;
    X11Mouse& operator=(const X11Mouse&) = delete;

    void left_down() override { press(kLeftButton, _held->left); }
    void left_up() override { release(kLeftButton, _held->left); }
    void right_down() override { press(kRightButton, _held->right); }
    void right_up() override { release(kRightButton, _held->right); }

    // The request carries each offset in 16 bits, so a longer move goes out as equal steps that
    // each fit (a single one would wrap round and go the other way). Equal steps keep the path's
    // direction, which a game reading the raw motion turns by.
    void move_relative(int dx, int dy) override {
        const std::int64_t wide_dx = dx;
        const std::int64_t wide_dy = dy;
        const std::int64_t longest =
            std::max(wide_dx < 0 ? -wide_dx : wide_dx, wide_dy < 0 ? -wide_dy : wide_dy);
        const std::int64_t steps = std::max<std::int64_t>(1, (longest + kLongestStep - 1) / kLongestStep);
        check_connection();
        for (std::int64_t k = 0; k < steps; ++k) {
            const auto part = [&](std::int64_t total) {
                return static_cast<std::int16_t>(total * (k + 1) / steps - total * k / steps);
            };
            // detail 1: the offsets are relative to where the pointer is.
            xcb_test_fake_input(_connection, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, part(wide_dx),
                                part(wide_dy), 0);
        }
        flush("a relative pointer motion");
    }

    // Whether a window made by the program's windowing connection lies under the pointer. Every X
    // id carries the id range of the client that made it, and while that client is connected no
    // other gets ids of its range, so the range of any window the program noted identifies all of
    // its windows, also one that opened a moment ago. A compositor's overlay takes no input and is
    // never under the pointer this way.
    //
    // Asking the server costs a round trip: the server must run, then this thread again, which
    // under a full load means a few milliseconds before each press. So this connection selects
    // enter and leave events on the program's windows (the noted ones before they are mapped,
    // others as a descent finds them under the pointer), and while none has come since the server
    // last said "not over the program", that answer stands. The events are read without waiting;
    // the server sends them as it handles the map, move or motion that causes them, so a box
    // mapped under a resting pointer is seen by the next question, as it was by the round trip
    // (either can miss a change made in the last microseconds before the press). A "yes" is asked
    // again before each press: a press held back costs no timing, and so the answer stays exact
    // while a pointer grab keeps crossing events from all clients but the grabbing one. While no
    // question is asked (the engine off) the events of the pointer crossing the program's windows
    // wait on the connection, a few bytes per crossing.
    bool pointer_over_own_window() override {
        if (xcb_connection_has_error(_connection) != 0) return false;
        keep_broken_pipes_from_ending_the_process();
        _refresh_own_windows();
        if (_own_ranges.empty()) return false;
        _take_events(true);
        if (!_crossed && !_last_answer) return false;
        return _ask_server();
    }

    // One round trip.
    std::optional<ScreenPoint> pointer_position() override {
        if (xcb_connection_has_error(_connection) != 0) return std::nullopt;
        keep_broken_pipes_from_ending_the_process();
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(_connection, xcb_query_pointer(_connection, _root), nullptr);
        if (reply == nullptr) return std::nullopt;
        const bool same_screen = reply->same_screen != 0;
        const ScreenPoint at{reply->root_x, reply->root_y};
        std::free(reply);
        if (!same_screen) return std::nullopt;
        return at;
    }

    // The window that a grab confines the pointer to cannot be asked for. A game confines it to
    // its own window, which is under the pointer: the deepest window under the pointer lies
    // inside every window on the way down to it, so its inside is an area the pointer can cross
    // without meeting the edge of the confinement, whichever of them it is. Without any window
    // under it, the screen.
    std::optional<ScreenRect> pointer_confinement() override {
        if (xcb_connection_has_error(_connection) != 0) return std::nullopt;
        keep_broken_pipes_from_ending_the_process();
        xcb_window_t window = _root;
        for (int depth = 0; depth < kMaxWindowDepth; ++depth) {
            const std::optional<PointerStep> step = _pointer_in(window);
            if (!step || !step->same_screen) return std::nullopt;
            if (step->child != XCB_WINDOW_NONE) {
                window = step->child;
                continue;
            }
            const int left = step->left;
            const int top = step->top;
            xcb_generic_error_t* error = nullptr;
            xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(_connection, xcb_get_geometry(_connection, window), &error);
            std::free(error);
            if (geometry == nullptr) return std::nullopt;
            const ScreenRect area{left, top, left + geometry->width - 1, top + geometry->height - 1};
            std::free(geometry);
            return area;
        }
        return std::nullopt;
    }

private:
    bool _is_own(xcb_window_t window) const {
        const std::uint32_t range = window & ~_id_mask;
        return std::find(_own_ranges.begin(), _own_ranges.end(), range) != _own_ranges.end();
    }

    // A window that vanished meanwhile makes the request fail with an error that is let go with
    // the other events.
    void _watch(xcb_window_t window) {
        if (std::find(_watched.begin(), _watched.end(), window) != _watched.end()) return;
        if (_watched.size() >= kMaxWatched) _watched.erase(_watched.begin());
        _watched.push_back(window);
        const std::uint32_t mask = XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
        xcb_change_window_attributes(_connection, window, XCB_CW_EVENT_MASK, &mask);
        _crossed = true;
    }

    void _refresh_own_windows() {
        const std::uint64_t version = own_windows_version();
        if (version == _own_version) return;
        const OwnWindows own = own_windows();
        _own_ranges.clear();
        for (const std::uintptr_t id : own.ids) {
            const auto range = static_cast<std::uint32_t>(id) & ~_id_mask;
            if (std::find(_own_ranges.begin(), _own_ranges.end(), range) == _own_ranges.end())
                _own_ranges.push_back(range);
            _watch(static_cast<xcb_window_t>(id));
        }
        _own_version = own.version;
    }

    // Lets go of what the server sent unasked (the enter and leave events, errors of requests
    // that expect no reply) and notes whether the pointer crossed a window of the program. With
    // `read`, what has arrived on the socket is read as well (one system call, no wait);
    // otherwise only what the connection has read already is looked at.
    void _take_events(bool read) {
        for (;;) {
            xcb_generic_event_t* event =
                read ? xcb_poll_for_event(_connection) : xcb_poll_for_queued_event(_connection);
            if (event == nullptr) return;
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_ENTER_NOTIFY || type == XCB_LEAVE_NOTIFY) _crossed = true;
            std::free(event);
        }
    }

    // Descends from the root along the windows under the pointer (a window manager's frame, then
    // the client inside it, and so on). A window of the program found on the way that this
    // connection does not watch yet is watched from then on, and the descent is made again after
    // that, so that no crossing between the two goes unseen.
    bool _ask_server() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            _take_events(false);
            _crossed = false;
            const std::size_t watched = _watched.size();
            const std::optional<bool> own = _descend();
            if (!own) {
                _crossed = true;  // no answer: ask again next time
                _last_answer = false;
                return false;
            }
            _last_answer = *own;
            if (_watched.size() == watched) return *own;
        }
        _crossed = true;
        return _last_answer;
    }

    std::optional<bool> _descend() {
        xcb_window_t window = _root;
        for (int depth = 0; depth < kMaxWindowDepth; ++depth) {
            const std::optional<PointerStep> step = _pointer_in(window);
            if (!step) return std::nullopt;
            if (!step->same_screen || step->child == XCB_WINDOW_NONE) return false;
            if (_is_own(step->child)) {
                _watch(step->child);
                return true;
            }
            window = step->child;
        }
        return false;
    }

    // One step down the window tree under the pointer: which child of `window` the pointer is
    // in, and where `window` lies on the screen. Nothing when the request fails (the window went
    // away between two steps).
    struct PointerStep {
        bool same_screen;
        xcb_window_t child;
        int left;
        int top;
    };
    std::optional<PointerStep> _pointer_in(xcb_window_t window) {
        xcb_generic_error_t* error = nullptr;
        xcb_query_pointer_reply_t* reply =
            xcb_query_pointer_reply(_connection, xcb_query_pointer(_connection, window), &error);
        std::free(error);
        if (reply == nullptr) return std::nullopt;
        const PointerStep step{reply->same_screen != 0, reply->child, reply->root_x - reply->win_x,
                               reply->root_y - reply->win_y};
        std::free(reply);
        return step;
    }

    void press(std::uint8_t button, std::atomic<bool>& flag) {
        flag.store(true);
        send_button(button, true);
    }

    void release(std::uint8_t button, std::atomic<bool>& flag) {
        send_button(button, false);
        flag.store(false);
    }

    void send_button(std::uint8_t button, bool down) {
        check_connection();
        fake_button(_connection, button, down);
        flush(std::string(button == kLeftButton ? "a left" : "a right") + (down ? " press" : " release"));
    }

    // Errors of the requests (none is expected) would pile up unread on the connection: they are
    // let go here, where no system call is needed to find them.
    void check_connection() {
        keep_broken_pipes_from_ending_the_process();
        _take_events(false);
        if (xcb_connection_has_error(_connection) != 0) fail("the connection to the X server is broken");
    }

    void flush(const std::string& what) {
        if (xcb_flush(_connection) <= 0) fail("the connection to the X server broke while sending " + what);
    }

    // A broken connection can no longer release anything, and whether the server still holds a
    // button pressed through it is unknown: what is held is released at once on a connection of
    // its own (nothing to do when the server is gone), then the failure is reported.
    [[noreturn]] void fail(const std::string& what) {
        release_held(*_held);
        throw_runtime(what);
    }

    xcb_connection_t* _connection = nullptr;
    xcb_window_t _root = XCB_WINDOW_NONE;
    std::uint32_t _id_mask = 0;              // the part of an X id that a client chooses
    std::vector<std::uint32_t> _own_ranges;  // id ranges of the program's windowing connections
    std::uint64_t _own_version = ~std::uint64_t{0};
    std::vector<xcb_window_t> _watched;  // the program's windows whose crossings come here
    bool _crossed = true;                // a crossing (or a new watch) since the last answer
    bool _last_answer = false;
    std::shared_ptr<HeldButtons> _held;
    int _release_id = 0;
};

}  // namespace

std::unique_ptr<Mouse> make_mouse() { return std::make_unique<X11Mouse>(); }

// The server answers a pointer query with the position it holds, the game's warp included, and
// nothing moves the pointer back afterwards.
double pointer_settle_seconds() { return 0.0; }

}  // namespace vorselplimm::platform
