#include "vorselplimm_autoclicker/look_turn.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace vorselplimm {
namespace {

using platform::ScreenPoint;
using platform::ScreenRect;

// How far a step may go on one axis from `at`: to the nearer of the two edges, so that the
// same step reversed fits as well once the game has put the pointer back on the same spot.
std::int64_t room(int at, int low, int high) {
    return std::max<std::int64_t>(0, std::min<std::int64_t>(std::int64_t{at} - low, std::int64_t{high} - at));
}

std::int64_t parts_for(std::int64_t length, std::int64_t room) {
    return length == 0 ? 1 : (length + room - 1) / room;
}

// The next step of `rest` from the pointer at `at` inside `area`: all of it when it fits,
// otherwise the first of the fewest equal parts that each fit, so the path keeps its direction.
// Nothing when there is no room at all on an axis that the rest needs.
std::optional<TurnStep> fitting_step(TurnStep rest, ScreenPoint at, ScreenRect area) {
    const std::int64_t length_x = rest.dx < 0 ? -std::int64_t{rest.dx} : rest.dx;
    const std::int64_t length_y = rest.dy < 0 ? -std::int64_t{rest.dy} : rest.dy;
    const std::int64_t room_x = room(at.x, area.left, area.right);
    const std::int64_t room_y = room(at.y, area.top, area.bottom);
    if ((length_x > 0 && room_x == 0) || (length_y > 0 && room_y == 0)) return std::nullopt;
    const std::int64_t parts = std::max(parts_for(length_x, room_x), parts_for(length_y, room_y));
    // v - trunc(v (n-1) / n) is v / n rounded away from zero: at most the room on each axis.
    const auto first = [parts](int v) {
        return static_cast<int>(std::int64_t{v} - std::int64_t{v} * (parts - 1) / parts);
    };
    return TurnStep{first(rest.dx), first(rest.dy)};
}

enum class Recentre { done, timed_out, stopped };

// Sends moves step by step for one turn (away or back).
class Stepper {
public:
    Stepper(platform::Mouse& mouse, const TurnWait& wait, const TurnLimits& limits, platform::Clock& clock,
            bool heed_stop, Turn& turn)
        : _mouse(mouse), _wait(wait), _limits(limits), _clock(clock), _heed_stop(heed_stop), _turn(turn) {}

    // Sends `move`, split where it does not fit; false when told to stop before all of it went out.
    bool send(TurnStep move) {
        TurnStep rest = move;
        while (rest.dx != 0 || rest.dy != 0) {
            if (_steps > 0 && _heed_stop && _wait(0.0)) return false;
            if (_turn.stepped && _turn.landed) {
                const Recentre recentre = _await_recentre();
                if (recentre == Recentre::stopped) return false;
                // A program that does not put the pointer back gets the rest at once.
                if (recentre == Recentre::timed_out) _turn.stepped = false;
            }
            TurnStep step = rest;
            _turn.before.reset();
            _turn.landed.reset();
            if (_turn.stepped && _steps + 1 < _limits.max_steps) {
                const std::optional<ScreenPoint> at = _mouse.pointer_position();
                const std::optional<ScreenRect> area = at ? _mouse.pointer_confinement() : std::nullopt;
                if (at && area) {
                    if (const auto fitting = fitting_step(rest, *at, *area)) step = *fitting;
                    _turn.before = at;
                }
            }
            _mouse.move_relative(step.dx, step.dy);
            ++_steps;
            _sent.push_back(step);
            rest.dx -= step.dx;
            rest.dy -= step.dy;
            // Where the step took the pointer, asked right away, before the game can put it back.
            if (_turn.before) _turn.landed = _mouse.pointer_position();
        }
        return true;
    }

    std::vector<TurnStep>& sent() { return _sent; }

private:
    // Whether the game has put the pointer back since the last step: it has left the spot the
    // step took it to and stayed where it went for a moment. Merely away from that spot is not
    // enough: under Wine the cursor can jump back there for a moment after the game put it back,
    // while the system brings it in line with the X server, and a step sent then is cut.
    Recentre _await_recentre() {
        const ScreenPoint landed = *_turn.landed;
        if (!_turn.before || landed == *_turn.before) return Recentre::done;
        const double give_up = _clock.now() + _limits.recentre_timeout_seconds;
        // Since when the pointer has stayed on one spot other than where the step took it.
        bool still = false;
        double still_since = 0.0;
        ScreenPoint last = landed;
        for (;;) {
            const std::optional<ScreenPoint> now = _mouse.pointer_position();
            if (!now) return Recentre::timed_out;
            const double t = _clock.now();
            if (*now == landed) {
                still = false;
            } else if (!still || *now != last) {
                still = true;
                still_since = t;
            }
            last = *now;
            if (still && t - still_since >= _limits.recentred_for_seconds) return Recentre::done;
            if (t >= give_up) return Recentre::timed_out;
            if (_wait(_limits.poll_seconds) && _heed_stop) return Recentre::stopped;
        }
    }

    platform::Mouse& _mouse;
    const TurnWait& _wait;
    const TurnLimits& _limits;
    platform::Clock& _clock;
    bool _heed_stop;
    Turn& _turn;
    std::vector<TurnStep> _sent;
    int _steps = 0;
};

}  // namespace

void turn_away(platform::Mouse& mouse, int dx, int dy, const TurnWait& wait, Turn& turn,
               const TurnLimits& limits, platform::Clock& clock) {
    turn.steps.clear();
    turn.stepped = true;
    turn.before.reset();
    turn.landed.reset();
    Stepper stepper(mouse, wait, limits, clock, true, turn);
    // The steps are the turn's own as each goes out, so a failure part way keeps them.
    struct Keep {
        Turn& turn;
        Stepper& stepper;
        ~Keep() { turn.steps = std::move(stepper.sent()); }
    } keep{turn, stepper};
    stepper.send(TurnStep{dx, dy});
}

void turn_back(platform::Mouse& mouse, const Turn& turn, const TurnWait& wait, const TurnLimits& limits,
               platform::Clock& clock) {
    Turn back = turn;
    back.steps.clear();
    Stepper stepper(mouse, wait, limits, clock, false, back);
    for (auto it = turn.steps.rbegin(); it != turn.steps.rend(); ++it)
        stepper.send(TurnStep{-it->dx, -it->dy});
}

}  // namespace vorselplimm
