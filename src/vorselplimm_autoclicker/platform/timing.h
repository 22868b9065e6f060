#pragma once
// Precise waits. On Windows the default timer tick is 15.6 ms, which would stretch a 15 ms press;
// while a PreciseTimerScope lives the system timer runs at 1 ms. Elsewhere it does nothing.
namespace vorselplimm::platform {

class PreciseTimerScope {
public:
    PreciseTimerScope();
    ~PreciseTimerScope();
    PreciseTimerScope(const PreciseTimerScope&) = delete;
    PreciseTimerScope& operator=(const PreciseTimerScope&) = delete;

    // How many scopes hold the precise timer now (for tests of the bookkeeping).
    static int active_count();
};

}  // namespace vorselplimm::platform
