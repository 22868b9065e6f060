#pragma once
// The guardian kept: a guardian that ends while the program runs (ended from a task manager,
// crashed) is seen at once, said in one line, and replaced by a new one on the same shared
// memory, which therefore knows at once what the program holds. A guardian that keeps ending is
// started again after a pause that grows up to a limit, so that a helper that cannot live does
// not fill the log or the processor.
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "vorselplimm_autoclicker/platform/event.h"
#include "vorselplimm_autoclicker/platform/guardian.h"
#include "vorselplimm_autoclicker/platform/timing.h"

namespace vorselplimm {

// The pause before each new guardian: none after one that had run a while, then, while each new
// one ends soon after its start, twice the last, up to a limit.
class RestartPauses {
public:
    static constexpr double FIRST_PAUSE = 0.5;   // after the second end in a row
    static constexpr double PAUSE_LIMIT = 60.0;  // the longest pause
    static constexpr double STEADY = 60.0;       // a guardian that ran this long starts the count anew

    // The pause before the guardian that follows one that ran `lived` seconds.
    double after(double lived);
    // Whether the pause that after() last gave was the limit for the first time in this run:
    // that is said once, and not again.
    bool limit_reached_now() const { return _limit_now; }

private:
    double _last = -1.0;  // the last pause; none yet
    bool _limit_said = false;
    bool _limit_now = false;
};

class GuardianKeeper {
public:
    using Log = std::function<void(const std::string&)>;

    // A guardian that ends may have gone with the program's own end (a session's end ends both
    // at once): the program's closing() is given this long to come before the end counts.
    static constexpr double CLOSING_GRACE = 0.25;

    // Watches `guardian` on a thread of its own from now on; `log_error` gets each line (the
    // program's ERROR lines, without a trace).
    GuardianKeeper(std::shared_ptr<platform::Guardian> guardian, Log log_error,
                   std::shared_ptr<platform::Clock> clock = platform::system_clock());
    // closing(), then waits for the thread.
    ~GuardianKeeper();
    GuardianKeeper(const GuardianKeeper&) = delete;
    GuardianKeeper& operator=(const GuardianKeeper&) = delete;

    // The program is closing: a guardian that ends from now on is not replaced and not logged.
    // Any thread; never blocks, never throws.
    void closing();
    // closing() as a call that stays valid after this object has gone (a termination signal's
    // releases may run late).
    std::function<void()> closing_call() const;

private:
    struct Watch {
        std::shared_ptr<platform::Guardian> guardian;
        platform::Event closing;
        void close() {
            closing.set();
            guardian->stop_waiting();
        }
    };

    void _run();

    std::shared_ptr<Watch> _watch;
    Log _log;
    std::shared_ptr<platform::Clock> _clock;
    std::thread _thread;
};

}  // namespace vorselplimm
