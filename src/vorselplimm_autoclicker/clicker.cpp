#include "vorselplimm_autoclicker/clicker.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/look_turn.h"
#include "vorselplimm_autoclicker/platform/event.h"
#include "vorselplimm_autoclicker/platform/timing.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"
#include "vorselplimm_autoclicker/settings.h"
#include "vorselplimm_autoclicker/text.h"

namespace vorselplimm {
namespace {

using platform::Event;

}  // namespace

struct VorselPlimmClicker::State {
    std::shared_ptr<platform::Mouse> _mouse;
    std::shared_ptr<platform::Clock> _clock;

    mutable std::mutex _lock;  // _config, _running, _worker and the bookkeeping below
    ClickerConfig _config;
    bool _running = false;
    std::shared_ptr<Event> _stop_event = std::make_shared<Event>();
    std::thread _worker;
    std::uint64_t _generation = 0;     // which worker is the current one
    std::shared_ptr<Event> _finished;  // set by the current worker as its very last act
    bool _focus_out_of_reach = false;  // as the current worker last found it

    // The callbacks reach into the window. Calls happen under this lock (never under _lock) so
    // that the engine's destructor can cut them off and know that none is still running.
    std::recursive_mutex _callback_lock;
    LogCallback _log_callback;
    EndedCallback _ended_callback;
    ReachCallback _reach_callback;

    // Taken by a worker while it may drive the mouse, so that a worker started after an abandoned
    // one waits until the abandoned one has finished its last release and move back.
    std::mutex _drive_lock;
    std::condition_variable _drive_free;
    bool _driving = false;
};

namespace {

using State = VorselPlimmClicker::State;

void log_line(State& state, const std::string& message) {
    log_info(message);
    std::lock_guard guard(state._callback_lock);
    if (state._log_callback) state._log_callback(message);
}

void tell_reach(State& state) {
    std::lock_guard guard(state._callback_lock);
    if (state._reach_callback) state._reach_callback();
}

// The one way a worker is ended, for stop() and the destructor alike: it is told to stop, and waited
// for at most the engine's stop limit, without the lock. One that is still inside a mouse or log
// call then is let go: it ends at its next stop test by itself and keeps alive the state it needs.
// False when the engine was off already.
bool end_worker(State& state) {
    std::thread worker;
    std::shared_ptr<Event> finished;
    {
        std::lock_guard guard(state._lock);
        if (!state._running) return false;
        state._running = false;
        state._stop_event->set();
        worker = std::move(state._worker);
        finished = state._finished;
    }
    if (!worker.joinable()) return true;
    if (finished && state._clock->wait(*finished, VorselPlimmClicker::STOP_WAIT_SECONDS)) {
        worker.join();
    } else {
        worker.detach();
    }
    return true;
}

// What one worker needs: the shared state, its own stop event and its generation.
struct Worker {
    std::shared_ptr<State> state;
    std::shared_ptr<Event> stop;
    std::uint64_t generation;
    std::shared_ptr<Event> finished;  // set as the worker's last act, for stop()'s timed join
    // Whether the last press was left out because of where the pointer was; the running copy's own.
    mutable bool held_back = false;
    // Whether the last press was left out because the window in front was out of reach.
    mutable bool out_of_reach = false;

    void _log(const std::string& message) const { log_line(*state, message); }

    void _sleep_interruptible(double seconds) const { state->_clock->wait(*stop, seconds); }

    double monotonic_seconds() const { return state->_clock->now(); }

    // Whether a press made now would land on a window of this program (its window, a box, the
    // tray menu): such a press is left out, since on the Start / Stop button it would turn the
    // engine off again, and elsewhere it would work the window under the user's hand. The pass
    // keeps its length. A stretch of presses left out is logged as it begins and as it ends,
    // never once per press.
    bool _press_held_back() const {
        if (_focus_out_of_reach()) return true;
        const bool own = state->_mouse->pointer_over_own_window();
        if (own != held_back) {
            held_back = own;
            _log(own ? "Pointer over this program's window: clicks held back until it leaves"
                     : "Pointer left this program's window: clicks resumed");
        }
        return own;
    }

    // Whether the window in front belongs to a program of higher rights: the system drops every
    // synthetic press towards it without an error and keeps its keys from the hotkey, so the user
    // would see an engine that is on and does nothing. Such a press is held back as over the
    // program's own window; the stretch is logged as it begins (naming the remedy) and as it
    // ends, and the window is told, so that its status row shows it while it lasts. It ends by
    // itself once the focus is on a window that the input reaches.
    bool _focus_out_of_reach() const {
        const bool out = state->_mouse->focus_out_of_reach();
        if (out != out_of_reach) {
            out_of_reach = out;
            _show_out_of_reach(out);
            _log(out ? VorselPlimmClicker::OUT_OF_REACH_LINE : VorselPlimmClicker::BACK_IN_REACH_LINE);
        }
        return out;
    }

    // Only the current worker speaks for the engine: an abandoned one leaves the state alone.
    void _show_out_of_reach(bool out) const {
        {
            std::lock_guard guard(state->_lock);
            if (state->_generation != generation) return;
            state->_focus_out_of_reach = out;
        }
        tell_reach(*state);
    }

    void _left_click_once() const {
        if (_press_held_back()) {
            _sleep_interruptible(VorselPlimmClicker::CLICK_PRESS_SECONDS);
            return;
        }
        state->_mouse->left_down();
        try {
            _sleep_interruptible(VorselPlimmClicker::CLICK_PRESS_SECONDS);
        } catch (...) {
            state->_mouse->left_up();
            throw;
        }
        state->_mouse->left_up();
    }

    // The wait after a click ends one click pass (the press plus the attack interval) after the
    // time the click was due, not the attack interval after the moment the release went out, so
    // the latency of each wake-up does not add up from click to click. When that end has already
    // passed (the worker was held up) the wait runs its whole length from now, so a late worker
    // never clicks in a burst to catch up. Lengths that _sleep_interruptible skips or refuses
    // (zero, negative, NaN, infinite) behave as they do there, and the next click is due now.
    void _attack_wait(double& due, double attack_interval) const {
        const double now = monotonic_seconds();
        double until = due + VorselPlimmClicker::CLICK_PRESS_SECONDS + attack_interval;
        if (!(attack_interval > 0.0)) {
            _sleep_interruptible(attack_interval);
            due = now;
            return;
        }
        if (!(until > now)) until = now + attack_interval;
        _sleep_interruptible(until - now);
        due = until;
    }

    void _eat_cycle(const ClickerConfig& cfg) const {
        const auto [x, y] = VorselPlimmClicker::direction_steps(cfg.look_direction);
        // Computed wide: with the extreme int distance the move back (-dx) would not fit an int.
        const std::int64_t wide_dx = std::int64_t{x} * cfg.look_away_pixels;
        const std::int64_t wide_dy = std::int64_t{y} * cfg.look_away_pixels;
        constexpr std::int64_t reach = std::numeric_limits<int>::max();
        if (wide_dx < -reach || wide_dx > reach || wide_dy < -reach || wide_dy > reach)
            platform::throw_runtime(fmt::format("look distance {} px is out of range", cfg.look_away_pixels));
        const int dx = static_cast<int>(wide_dx);
        const int dy = static_cast<int>(wide_dy);

        platform::Mouse& mouse = *state->_mouse;
        // The steps sent so far: a stop or a failure part way still turns back what was turned.
        Turn turn;
        bool right_left_alone = false;  // no press was made, so no release either
        std::exception_ptr failure;
        try {
            if (dx != 0 || dy != 0) {
                turn_away(
                    mouse, dx, dy, [this](double seconds) { return state->_clock->wait(*stop, seconds); },
                    turn, {}, *state->_clock);
                _sleep_interruptible(cfg.look_away_settle_time);
            }
            // A stop during the turn or the settle wait goes straight to the turn back: a press
            // now, however short, would use the item in hand once more, in the turned-away view,
            // after the user said stop. There is then nothing to release either.
            if (stop->is_set()) {
                right_left_alone = true;
            } else {
                _log("Eating...");
                // Asked only now: the turn may have taken the pointer onto or off the window.
                right_left_alone = _press_held_back();
                if (!right_left_alone) mouse.right_down();
                const double pressed_at = monotonic_seconds();
                while (!stop->is_set()) {
                    // NaN and infinity never compare as reached: the hold lasts until stop.
                    if (monotonic_seconds() - pressed_at >= cfg.eat_duration) break;
                    _sleep_interruptible(VorselPlimmClicker::HOLD_CHECK_SECONDS);
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }

        // However the steps above ended. An error in here ends it where it arises; the error
        // that ended the steps above, when there was one, is the one reported.
        try {
            if (!right_left_alone) mouse.right_up();
            _sleep_interruptible(VorselPlimmClicker::AFTER_RELEASE_SECONDS);
            // The turn back waits for the game between its steps also after a stop.
            const Event never;
            turn_back(
                mouse, turn,
                [&](double seconds) {
                    state->_clock->wait(never, seconds);
                    return false;
                },
                {}, *state->_clock);
            _log("Back to attack position");
        } catch (...) {
            if (!failure) throw;
        }
        if (failure) std::rethrow_exception(failure);
    }

    ClickerConfig config_copy() const {
        std::lock_guard guard(state->_lock);
        return state->_config;
    }

    void _loop() const {
        double next_eat = monotonic_seconds() + config_copy().eat_interval;
        double due = monotonic_seconds();  // when the next click is due
        while (!stop->is_set()) {
            const ClickerConfig cfg = config_copy();
            // A NaN due time never compares as reached, so NaN and infinity never eat.
            if (monotonic_seconds() >= next_eat) {
                _eat_cycle(cfg);
                next_eat = monotonic_seconds() + cfg.eat_interval;
                due = monotonic_seconds();
                continue;
            }
            _left_click_once();
            _attack_wait(due, cfg.attack_interval);
        }
    }

    void run() const {
        const auto precise_waits = state->_clock->precise_waits();
        bool failed = false;
        if (take_the_mouse()) {
            try {
                _loop();
            } catch (...) {
                failed = true;
                report_crash();
            }
            give_up_the_mouse();
        }

        bool ended_on_its_own = false;
        bool was_out_of_reach = false;
        {
            std::lock_guard guard(state->_lock);
            if (state->_generation == generation) {
                was_out_of_reach = std::exchange(state->_focus_out_of_reach, false);
                ended_on_its_own = state->_running;
                state->_running = false;
                stop->set();
                // stop() takes the handle when it ends the worker; a worker that ends by itself
                // cannot join itself, so it lets its own handle go.
                if (state->_worker.joinable()) state->_worker.detach();
            }
        }
        if (was_out_of_reach) {
            try {
                tell_reach(*state);
            } catch (...) {
            }
        }
        if (failed && ended_on_its_own) {
            try {
                std::lock_guard guard(state->_callback_lock);
                if (state->_ended_callback) state->_ended_callback();
            } catch (...) {
                // Nothing is left to tell; the engine is already off.
            }
        }
        finished->set();
    }

    // Waits until no earlier worker drives the mouse; false when this worker is stopped first.
    // The turn only has to be awaited behind an abandoned worker, so a coarse poll of the stop
    // event is enough.
    bool take_the_mouse() const {
        std::unique_lock guard(state->_drive_lock);
        while (state->_driving) {
            if (stop->is_set()) return false;
            state->_drive_free.wait_for(guard, std::chrono::milliseconds(20));
        }
        state->_driving = true;
        return true;
    }

    void give_up_the_mouse() const {
        {
            std::lock_guard guard(state->_drive_lock);
            state->_driving = false;
        }
        state->_drive_free.notify_all();
    }

    void report_crash() const noexcept {
        std::string what = "unknown error";
        try {
            throw;
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        try {
            log_exception("Autoclicker worker crashed");
        } catch (...) {
        }
        try {
            _log("Autoclicker stopped due to error: " + what);
        } catch (...) {
        }
    }
};

}  // namespace

std::pair<int, int> VorselPlimmClicker::direction_steps(std::string_view look_direction) {
    const Direction& direction = direction_named(text::to_lower(text::trim(look_direction)));
    return {direction.x, direction.y};
}

VorselPlimmClicker::VorselPlimmClicker(LogCallback log_callback, std::shared_ptr<platform::Mouse> mouse,
                                       std::shared_ptr<platform::Clock> clock)
    : _state(std::make_shared<State>()) {
    _state->_mouse = mouse ? std::move(mouse) : std::shared_ptr<platform::Mouse>(platform::make_mouse());
    _state->_clock = clock ? std::move(clock) : platform::system_clock();
    _state->_log_callback = std::move(log_callback);
}

VorselPlimmClicker::~VorselPlimmClicker() {
    // Whoever owns the callbacks is going away: a worker that outlives this engine keeps the
    // state and the mouse alive but must not call into its owner any more.
    {
        std::lock_guard guard(_state->_callback_lock);
        _state->_log_callback = nullptr;
        _state->_ended_callback = nullptr;
        _state->_reach_callback = nullptr;
    }
    end_worker(*_state);
}

bool VorselPlimmClicker::running() const {
    std::lock_guard guard(_state->_lock);
    return _state->_running;
}

bool VorselPlimmClicker::focus_out_of_reach() const {
    std::lock_guard guard(_state->_lock);
    return _state->_running && _state->_focus_out_of_reach;
}

void VorselPlimmClicker::update_config(const ClickerConfig& new_config) {
    {
        std::lock_guard guard(_state->_lock);
        _state->_config = new_config;
    }
    log_line(*_state, "Config updated: " + settings_summary(new_config));
}

bool VorselPlimmClicker::start() {
    {
        std::lock_guard guard(_state->_lock);
        if (_state->_running) return false;
        auto stop_event = std::make_shared<Event>();
        auto finished = std::make_shared<Event>();
        const std::uint64_t generation = _state->_generation + 1;
        Worker worker{_state, stop_event, generation, finished};
        // The worker's first step takes the lock, so it sees the fields below set.
        _state->_worker = std::thread([worker] { worker.run(); });
        _state->_running = true;
        _state->_stop_event = std::move(stop_event);
        _state->_finished = std::move(finished);
        _state->_generation = generation;
        _state->_focus_out_of_reach = false;  // the new worker finds out for itself
    }
    log_line(*_state, "Autoclicker enabled");
    return true;
}

bool VorselPlimmClicker::stop() {
    if (!end_worker(*_state)) return false;
    log_line(*_state, "Autoclicker disabled");
    return true;
}

bool VorselPlimmClicker::toggle() {
    if (running()) {
        stop();
        return false;
    }
    start();
    return true;
}

void VorselPlimmClicker::set_ended_callback(EndedCallback callback) {
    std::lock_guard guard(_state->_callback_lock);
    _state->_ended_callback = std::move(callback);
}

void VorselPlimmClicker::set_reach_callback(ReachCallback callback) {
    std::lock_guard guard(_state->_callback_lock);
    _state->_reach_callback = std::move(callback);
}

}  // namespace vorselplimm
