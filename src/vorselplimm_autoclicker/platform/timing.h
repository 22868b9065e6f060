#pragma once
// Precise waits. On Windows the default timer tick is 15.6 ms, which would stretch a 15 ms press;
// while a PreciseTimerScope lives the system timer runs at 1 ms. Elsewhere the timers are fine.
//
// A wait that has ended is only worth as much as the time the thread then waits for a processor.
// With a game keeping every core busy that is up to a scheduler slice of the game's threads, a few
// milliseconds, so the scope also asks the system to run its thread promptly after each wait, by
// whatever means an ordinary user may use there. The thread uses little processor time, so the
// game loses next to nothing by it.
#include <memory>
#include <string>

namespace vorselplimm::platform {

class Event;

class PreciseTimerScope {
public:
    PreciseTimerScope();
    ~PreciseTimerScope();
    PreciseTimerScope(const PreciseTimerScope&) = delete;
    PreciseTimerScope& operator=(const PreciseTimerScope&) = delete;

    // How many scopes hold the precise timer now (for tests of the bookkeeping).
    static int active_count();
};

// The calling thread is run promptly after its waits from now on, for the rest of its life, as a
// PreciseTimerScope's thread is, but leaves the system timer as it is: for a thread that waits for
// input (the key listener) rather than for time. Does nothing where nothing is granted.
void prefer_prompt_wakeups();

// The calling thread, and the threads it starts from now on, take a short share of the processor at
// a time and so are run soon after their waits, but never ahead of anyone by priority: for the GUI
// thread, which a hotkey wakes and which starts the engine's worker. Linux only (the short slice
// of PreciseTimerScope); elsewhere it does nothing.
void prefer_short_slices();

// How the calling thread is scheduled, for the benchmarks and the logs: for example "normal,
// slice 0.10 ms", "real-time 1" or "priority 2".
std::string current_thread_scheduling();

// Where the engine reads the time and makes its waits, so that its schedule can also run on a
// clock that a test moves by hand.
class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic seconds; zero lies before the program started.
    virtual double now() = 0;

    // Waits up to `seconds` for `stop`; returns whether it is set. Negative, zero and NaN lengths
    // do not wait. A length this clock cannot count from now on (infinity included) is refused
    // with an error rather than turned into a short or undefined wait.
    virtual bool wait(const Event& stop, double seconds) = 0;

    // Held by a thread while its waits must end on time (the engine's worker): a PreciseTimerScope
    // on the system clock, nothing on a clock that does not run in real time.
    virtual std::unique_ptr<PreciseTimerScope> precise_waits() = 0;
};

// steady_clock, whose zero is the system's start on the supported systems, and the event's timed
// wait. One instance serves the whole process.
std::shared_ptr<Clock> system_clock();

// The system clock's now(), for callers that need nothing else of it.
double monotonic_seconds();

}  // namespace vorselplimm::platform
