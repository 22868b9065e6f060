#pragma once
// A mouse that records what it is asked to do, for tests of the engine and of the window. Each
// call is stamped on the steady clock (and on a test's clock when given one); single calls can be
// made to fail or to stall.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/timing.h"

namespace vorselplimm::platform::fake {

enum class MouseAction { left_down, left_up, right_down, right_up, move };

struct MouseCall {
    MouseAction action;
    int dx = 0;  // moves only
    int dy = 0;
    std::chrono::steady_clock::time_point at;  // when the call began (before any stall)
    double clock_at = 0.0;                     // the same on the clock of stamp_with (0 without one)
    bool failed = false;                       // it threw instead of acting
    std::thread::id thread;                    // who called
    int view_x = 0;                            // the view of a game holding the pointer (hold_pointer)
    int view_y = 0;                            // after the call
};

// "left_down", "right_up", "move(450,0)"; a failed call gets a leading "!".
std::string describe(const MouseCall& call);

class FakeMouse final : public Mouse {
public:
    void left_down() override;
    void left_up() override;
    void right_down() override;
    void right_up() override;
    void move_relative(int dx, int dy) override;
    // Answers from the pointer's position (the sum of the moves) by the rule set below; not a
    // call: it is neither recorded nor counted by fail_call and stall_call.
    bool pointer_over_own_window() override;

    // Where this program's windows are: `own(x, y)` says whether the pointer at (x, y) is over one.
    // Default: nowhere.
    void set_own_windows(std::function<bool(int x, int y)> own);
    // The pointer is over one of the program's windows wherever it is (true), or nowhere (false).
    void set_pointer_over_own_window(bool over);
    std::size_t own_window_queries() const;
    // What focus_out_of_reach() answers (not a call either); default false. Tests flip it to
    // play a program of higher rights taking the focus and giving it back.
    bool focus_out_of_reach() override;
    void set_focus_out_of_reach(bool out_of_reach);
    std::size_t focus_queries() const;

    // A game in mouse-look that holds the pointer: from now on the pointer starts at `centre`,
    // stays inside `area` (a move is cut at its edges, as the system cuts it), and the
    // `recentre_after`-th pointer query after a move finds it put back at `centre` (0: never).
    // The game turns by the motion it sees, cut at the edges: view_x(), view_y(). Until this is
    // called the position and the confinement are unknown (nothing), as on a system that cannot
    // tell. Queries are not calls: neither recorded nor counted by fail_call and stall_call.
    void hold_pointer(ScreenRect area, ScreenPoint centre, int recentre_after);
    // After each putting back, the next query finds the pointer once more where the move had
    // taken it (and a move then starts from there), as Wine's cursor jumps back while it is
    // brought in line with the X server; the query after that finds it back at the centre.
    void bounce_after_recentre(bool bounce);
    // The area reported from now on, when it is not `area` itself (a backend that sees less).
    void report_confinement(ScreenRect reported);
    std::optional<ScreenPoint> pointer_position() override;
    std::optional<ScreenRect> pointer_confinement() override;
    int view_x() const;
    int view_y() const;
    std::size_t position_queries() const;

    std::vector<MouseCall> calls() const;
    std::size_t call_count() const;
    // Calls begun since construction, a stalled one included (calls() lists a call once it has
    // ended, and clear() forgets those).
    std::size_t calls_begun() const;
    // describe() of every call so far, separated by single spaces.
    std::string trace() const;
    // Forgets the recorded calls (not the button state, the position or planned faults).
    void clear();

    // The n-th call from now on (1 = the next one) throws instead of acting.
    void fail_call(std::size_t n, std::string message = "fake mouse failure");
    // The n-th call from now on (1 = the next one) blocks for `stall` before it acts, as a
    // system call that hangs would.
    void stall_call(std::size_t n, std::chrono::milliseconds stall);
    // The n-th call from now on runs `action` on the calling thread once it is stamped, before it
    // acts: a test passes time on its own clock there for a call that takes long.
    void before_call(std::size_t n, std::function<void()> action);
    // Calls are stamped on `clock` as well (MouseCall::clock_at).
    void stamp_with(std::shared_ptr<Clock> clock);

    // The state a real desktop would show after the calls that succeeded.
    bool left_held() const;
    bool right_held() const;
    int x() const;  // sum of the moves, right positive
    int y() const;  // sum of the moves, down positive

    // Waits until `done(calls)` holds or `timeout` has passed; returns whether it holds.
    bool wait_until(const std::function<bool(const std::vector<MouseCall>&)>& done,
                    std::chrono::milliseconds timeout) const;
    bool wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    void _act(MouseAction action, int dx = 0, int dy = 0);

    mutable std::mutex _lock;
    mutable std::condition_variable _changed;
    std::vector<MouseCall> _calls;
    std::size_t _total = 0;  // calls ever made, clear() included
    std::map<std::size_t, std::string> _failures;
    std::map<std::size_t, std::chrono::milliseconds> _stalls;
    std::map<std::size_t, std::function<void()>> _before;
    std::shared_ptr<Clock> _clock;
    bool _left = false;
    bool _right = false;
    int _x = 0;
    int _y = 0;
    std::function<bool(int, int)> _own;
    std::size_t _own_queries = 0;
    bool _focus_out_of_reach = false;
    std::size_t _focus_queries = 0;
    bool _holding = false;
    ScreenRect _area{};
    ScreenRect _reported{};
    ScreenPoint _centre{};
    ScreenPoint _pointer{};
    int _recentre_after = 0;
    int _queries_since_move = 0;
    bool _off_centre = false;
    bool _bounce = false;
    bool _bounced = false;  // the jump back of the last move has happened
    std::optional<ScreenPoint> _bounce_to;
    int _view_x = 0;
    int _view_y = 0;
    std::size_t _position_queries = 0;
};

}  // namespace vorselplimm::platform::fake
