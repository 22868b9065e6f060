#pragma once
// A clock that moves only when a test moves it, so that the engine's schedule can be checked to the
// nanosecond. It counts whole nanoseconds from zero; a wait's length is taken to the nearest one,
// so that times a test writes in decimal seconds come out as written.
//
// A thread that waits on it blocks until the test lets time run to the wait's end, or until the
// wait's event is set. The test lets time run with advance_to(): the waits that end by then end in
// order, each at its own end, and after each the waiting thread does its work up to its next wait
// before time runs on. Work between two waits takes no time on this clock, unless the test says
// it does (pass()).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "vorselplimm_autoclicker/platform/timing.h"

namespace vorselplimm::platform::fake {

class FakeClock final : public Clock {
public:
    double now() override;
    // Refuses, as the system clock does, a length it cannot count from now on.
    bool wait(const Event& stop, double seconds) override;
    std::unique_ptr<PreciseTimerScope> precise_waits() override;  // none: nothing runs in real time

    // Waits, at most `limit` in real time, until a thread waits on this clock and every wait under
    // way ends after now(): all that is due by now has been done. False when that does not come
    // (no thread waits any more: the worker ended).
    bool settle(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Lets time run to `seconds` as described above and then settles; false when a step did not
    // settle. Time never runs back.
    bool advance_to(double seconds);
    bool advance(double seconds);
    // Moves time on at once, waking nobody on the way: a call that takes that long, made by a
    // thread that is not waiting (from inside a mouse call, say).
    void pass(double seconds);
    // When the earliest wait under way ends; nothing while no thread waits.
    std::optional<double> next_wake();

private:
    mutable std::mutex _lock;
    std::condition_variable _changed;   // time moved, or a wait began or ended
    std::int64_t _now = 0;              // nanoseconds
    std::multiset<std::int64_t> _ends;  // of the waits under way

    bool _settled() const;
};

}  // namespace vorselplimm::platform::fake
