/*
 * Plays a desktop's mouse in memory: button calls and moves all pass through _act(), which numbers
 * the call, applies the faults planned for that number, updates the state and records the result.
 * The pointer queries work on the same state but bypass the numbering. When hold_pointer() is in
 * force, moves and queries together drive a small model of a game that pulls the pointer back to
 * its centre. One mutex guards everything, and it is released while a test's hooks or a stall run.
 */
#include "vorselplimm_autoclicker/platform/fake/fake_mouse.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm::platform::fake {
namespace {

// to_chars writes no terminating zero, so r.ptr marks the end; 16 characters are ample for a
// 32-bit int with its sign.
std::string int_text(int v) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string describe(const MouseCall& call) {
    std::string text = call.failed ? "!" : "";
    switch (call.action) {
        case MouseAction::left_down: return text + "left_down";
        case MouseAction::left_up: return text + "left_up";
        case MouseAction::right_down: return text + "right_down";
        case MouseAction::right_up: return text + "right_up";
        case MouseAction::move: return text + "move(" + int_text(call.dx) + "," + int_text(call.dy) + ")";
    }
    return text + "?";
}

void FakeMouse::left_down() { _act(MouseAction::left_down); }
void FakeMouse::left_up() { _act(MouseAction::left_up); }
void FakeMouse::right_down() { _act(MouseAction::right_down); }
void FakeMouse::right_up() { _act(MouseAction::right_up); }
void FakeMouse::move_relative(int dx, int dy) { _act(MouseAction::move, dx, dy); }

bool FakeMouse::pointer_over_own_window() {
    std::function<bool(int, int)> own;
    int x = 0, y = 0;
    {
        std::lock_guard guard(_lock);
        ++_own_queries;
        own = _own;
        x = _x;
        y = _y;
    }
    // Asked outside the lock, so the test's function may itself use this mouse.
    return own && own(x, y);
}

void FakeMouse::set_own_windows(std::function<bool(int x, int y)> own) {
    std::lock_guard guard(_lock);
    _own = std::move(own);
}

void FakeMouse::set_pointer_over_own_window(bool over) {
    set_own_windows([over](int, int) { return over; });
}

std::size_t FakeMouse::own_window_queries() const {
    std::lock_guard guard(_lock);
    return _own_queries;
}

bool FakeMouse::focus_out_of_reach() {
    std::lock_guard guard(_lock);
    ++_focus_queries;
    return _focus_out_of_reach;
}

std::size_t FakeMouse::focus_queries() const {
    std::lock_guard guard(_lock);
    return _focus_queries;
}

void FakeMouse::set_focus_out_of_reach(bool out_of_reach) {
    std::lock_guard guard(_lock);
    _focus_out_of_reach = out_of_reach;
}

// Works in two locked steps with the hook and the stall between them. Other threads can therefore
// begin and even finish calls meanwhile, and _calls is in the order in which calls ended, not in
// which they began.
void FakeMouse::_act(MouseAction action, int dx, int dy) {
    std::chrono::milliseconds stall{0};
    std::function<void()> before;
    std::shared_ptr<Clock> clock;
    std::size_t index = 0;
    {
        std::lock_guard guard(_lock);
        // Numbers start at 1 and are fixed here, so a call that stalls keeps its own faults
        // however many calls overtake it.
        index = ++_total;
        if (auto it = _stalls.find(index); it != _stalls.end()) {
            stall = it->second;
            _stalls.erase(it);
        }
        if (auto it = _before.find(index); it != _before.end()) {
            before = std::move(it->second);
            _before.erase(it);
        }
        clock = _clock;
    }
    // Both stamps are taken before the hook, which may move the test's clock on.
    const auto at = std::chrono::steady_clock::now();
    const double clock_at = clock ? clock->now() : 0.0;
    if (before) before();
    if (stall.count() > 0) std::this_thread::sleep_for(stall);

    std::string failure;
    bool failed = false;
    {
        std::lock_guard guard(_lock);
        // A failing call changes neither buttons nor position, but it is still recorded below.
        if (auto it = _failures.find(index); it != _failures.end()) {
            failed = true;
            failure = std::move(it->second);
            _failures.erase(it);
        } else {
            switch (action) {
                case MouseAction::left_down: _left = true; break;
                case MouseAction::left_up: _left = false; break;
                case MouseAction::right_down: _right = true; break;
                case MouseAction::right_up: _right = false; break;
                case MouseAction::move:
                    // The plain sum of the moves, never cut, unlike the held pointer.
                    _x += dx;
                    _y += dy;
                    if (_holding) {
                        const ScreenPoint from = _pointer;
                        // Added up in long long so that a large move cannot overflow an int before
                        // it is cut. With the right edge at 100 and the pointer at 90, a dx of 30
                        // puts the pointer at 100 and turns the view by 10, while _x grows by 30.
                        _pointer.x = std::clamp<long long>(static_cast<long long>(from.x) + dx, _area.left,
                                                           _area.right);
                        _pointer.y = std::clamp<long long>(static_cast<long long>(from.y) + dy, _area.top,
                                                           _area.bottom);
                        _view_x += _pointer.x - from.x;
                        _view_y += _pointer.y - from.y;
                        // A new move starts the count of queries afresh and earns a new jump back;
                        // one that ends exactly on the centre leaves nothing to put back.
                        _queries_since_move = 0;
                        _off_centre = !(_pointer == _centre);
                        _bounced = false;
                    }
                    break;
            }
        }
        _calls.push_back(
            MouseCall{action, dx, dy, at, clock_at, failed, std::this_thread::get_id(), _view_x, _view_y});
    }
    _changed.notify_all();
    // Thrown last, after recording and notifying, so that a waiting test sees the failed call too.
    if (failed) throw_runtime(failure);
}

void FakeMouse::hold_pointer(ScreenRect area, ScreenPoint centre, int recentre_after) {
    std::lock_guard guard(_lock);
    _holding = true;
    _area = area;
    // Replaces an earlier report_confinement(), which therefore has to come after this call.
    _reported = area;
    _centre = centre;
    _pointer = centre;
    _recentre_after = recentre_after;
    _queries_since_move = 0;
    _off_centre = false;
}

void FakeMouse::bounce_after_recentre(bool bounce) {
    std::lock_guard guard(_lock);
    _bounce = bounce;
}

void FakeMouse::report_confinement(ScreenRect reported) {
    std::lock_guard guard(_lock);
    _reported = reported;
}

// With recentre_after 2, the first query after a move finds the moved spot and the second the
// centre. With bouncing on, the third finds the moved spot again and the fourth the centre.
std::optional<ScreenPoint> FakeMouse::pointer_position() {
    std::lock_guard guard(_lock);
    ++_position_queries;
    if (!_holding) return std::nullopt;
    if (_bounce_to) {
        // The jump back: this query finds the old spot, the next one the centre again.
        _pointer = *_bounce_to;
        _bounce_to.reset();
        _off_centre = true;
        // One short of the limit, so the very next query puts the pointer back.
        _queries_since_move = _recentre_after - 1;
        return _pointer;
    }
    // Queries count only while the pointer is off the centre; the order of the tests keeps the
    // increment from running otherwise.
    if (_off_centre && _recentre_after > 0 && ++_queries_since_move >= _recentre_after) {
        // _bounced limits this to one jump per move; without it the pointer would go back and
        // forth without end.
        if (_bounce && !_bounced) {
            _bounce_to = _pointer;
            _bounced = true;
        }
        _pointer = _centre;
        _off_centre = false;
    }
    return _pointer;
}

std::optional<ScreenRect> FakeMouse::pointer_confinement() {
    std::lock_guard guard(_lock);
    if (!_holding) return std::nullopt;
    return _reported;
}

int FakeMouse::view_x() const {
    std::lock_guard guard(_lock);
    return _view_x;
}

int FakeMouse::view_y() const {
    std::lock_guard guard(_lock);
    return _view_y;
}

std::size_t FakeMouse::position_queries() const {
    std::lock_guard guard(_lock);
    return _position_queries;
}

std::vector<MouseCall> FakeMouse::calls() const {
    std::lock_guard guard(_lock);
    return _calls;
}

std::size_t FakeMouse::call_count() const {
    std::lock_guard guard(_lock);
    return _calls.size();
}

std::size_t FakeMouse::calls_begun() const {
    std::lock_guard guard(_lock);
    return _total;
}

std::string FakeMouse::trace() const {
    std::string out;
    // Works on the copy calls() returns. Taking the lock here as well would deadlock, as the mutex
    // is not recursive.
    for (const MouseCall& call : calls()) {
        if (!out.empty()) out += ' ';
        out += describe(call);
    }
    return out;
}

void FakeMouse::clear() {
    std::lock_guard guard(_lock);
    // _total stays, so faults planned earlier still hit the calls they were meant for.
    _calls.clear();
}

void FakeMouse::fail_call(std::size_t n, std::string message) {
    std::lock_guard guard(_lock);
    // Turned into an absolute number: after 5 calls begun, n = 2 plans for call 7. Failed and
    // stalled calls count as well, and a second plan for the same number replaces the first.
    _failures[_total + n] = std::move(message);
}

void FakeMouse::stall_call(std::size_t n, std::chrono::milliseconds stall) {
    std::lock_guard guard(_lock);
    _stalls[_total + n] = stall;
}

void FakeMouse::before_call(std::size_t n, std::function<void()> action) {
    std::lock_guard guard(_lock);
    _before[_total + n] = std::move(action);
}

void FakeMouse::stamp_with(std::shared_ptr<Clock> clock) {
    std::lock_guard guard(_lock);
    _clock = std::move(clock);
}

bool FakeMouse::left_held() const {
    std::lock_guard guard(_lock);
    return _left;
}

bool FakeMouse::right_held() const {
    std::lock_guard guard(_lock);
    return _right;
}

int FakeMouse::x() const {
    std::lock_guard guard(_lock);
    return _x;
}

int FakeMouse::y() const {
    std::lock_guard guard(_lock);
    return _y;
}

bool FakeMouse::wait_until(const std::function<bool(const std::vector<MouseCall>&)>& done,
                           std::chrono::milliseconds timeout) const {
    std::unique_lock guard(_lock);
    // `done` runs with the lock held, so it must judge by the vector it is given; calling this
    // mouse's own methods from it would deadlock.
    return _changed.wait_for(guard, timeout, [&] { return done(_calls); });
}

bool FakeMouse::wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const {
    // Counts the calls recorded since the last clear(), failed ones included; one that is still
    // stalling is not among them.
    return wait_until([count](const std::vector<MouseCall>& calls) { return calls.size() >= count; },
                      timeout);
}

}  // namespace vorselplimm::platform::fake
