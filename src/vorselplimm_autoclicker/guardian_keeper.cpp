/*
 * Runs a thread that waits for the guardian to end, logs that end and starts a replacement,
 * pausing longer while replacements keep failing. The keeper and the calls from closing_call share
 * one Watch; closing it sets the event and stops the guardian wait, which covers both places where
 * the thread can block.
 */
#include "vorselplimm_autoclicker/guardian_keeper.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace vorselplimm {
namespace {

std::string when(double pause) { return pause > 0.0 ? fmt::format("in {} s", pause) : std::string("now"); }

}  // namespace

// Guardians that each live one second get pauses of 0, 0.5, 1, 2, 4, 8, 16, 32 and then 60 (64 cut
// to the limit). A steady one brings the pause back to 0, but _limit_said stays set.
double RestartPauses::after(double lived) {
    _limit_now = false;
    if (_last < 0.0 || lived >= STEADY) {
        _last = 0.0;
    } else {
        _last = _last == 0.0 ? FIRST_PAUSE : std::min(_last * 2.0, PAUSE_LIMIT);
        if (_last == PAUSE_LIMIT && !_limit_said) _limit_now = _limit_said = true;
    }
    return _last;
}

GuardianKeeper::GuardianKeeper(std::shared_ptr<platform::Guardian> guardian, Log log_error,
                               std::shared_ptr<platform::Clock> clock)
    : _watch(std::make_shared<Watch>()), _log(std::move(log_error)), _clock(std::move(clock)) {
    _watch->guardian = std::move(guardian);
    // Started last, since _run uses the guardian, log and clock at once.
    _thread = std::thread([this] { _run(); });
}

GuardianKeeper::~GuardianKeeper() {
    // Without this the join could wait for as long as the guardian lives.
    closing();
    _thread.join();
}

void GuardianKeeper::closing() { _watch->close(); }

std::function<void()> GuardianKeeper::closing_call() const {
    // Holds the Watch itself, not `this`.
    return [watch = _watch] { watch->close(); };
}

void GuardianKeeper::_run() {
    Watch& watch = *_watch;
    RestartPauses pauses;
    try {
        double started = _clock->now();
        for (;;) {
            const auto how = watch.guardian->wait_for_end();
            if (!how || _clock->wait(watch.closing, CLOSING_GRACE)) return;
            double pause = pauses.after(_clock->now() - started);
            _log(fmt::format(
                "The guardian, which releases held buttons should the program be killed, has gone ({}); "
                "a new one takes over {}",
                *how, when(pause)));
            for (;;) {
                if (pauses.limit_reached_now())
                    _log(fmt::format(
                        "The guardian keeps ending soon after it starts; from now on a new one takes over "
                        "{} s after each end",
                        RestartPauses::PAUSE_LIMIT));
                if (_clock->wait(watch.closing, pause)) return;
                try {
                    watch.guardian->restart();
                    break;
                } catch (const std::exception& e) {
                    // A failed start counts as a guardian that lived 0 s, so the pause grows here
                    // too.
                    pause = pauses.after(0.0);
                    _log(fmt::format("A new guardian did not start ({}); trying again {}", e.what(),
                                     when(pause)));
                }
            }
            started = _clock->now();
        }
    } catch (...) {
        // The watch is a help beside the guardian, never a reason for the program to end.
    }
}

}  // namespace vorselplimm
