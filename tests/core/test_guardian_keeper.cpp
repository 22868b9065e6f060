// The guardian kept while the program runs: when a guardian ends it is said once and replaced, the
// pauses before each new one grow while they keep ending, the limit is said once, a start that
// fails is tried again, and nothing of this happens once the program closes. A scripted guardian
// on the test clock stands in for the process; the real ones are replaced against the real X
// server (tests/x11) and under Wine (tests/win32).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/guardian_keeper.h"
#include "vorselplimm_autoclicker/platform/event.h"
#include "vorselplimm_autoclicker/platform/fake/fake_clock.h"
#include "vorselplimm_autoclicker/platform/guardian.h"

namespace vorselplimm {
namespace {

using platform::fake::FakeClock;

constexpr const char* GONE =
    "The guardian, which releases held buttons should the program be killed, has gone (ended by signal 9); "
    "a new one takes over ";
constexpr const char* LIMIT =
    "The guardian keeps ending soon after it starts; from now on a new one takes over 60 s after each end";

// Guardian processes that each live as long as the script says on the test clock, then end;
// the last one lives until the waits stop. The starts whose numbers (from 0) are in `failing`
// fail.
class ScriptedGuardian final : public platform::Guardian {
public:
    ScriptedGuardian(FakeClock& clock, std::vector<double> lives, std::set<int> failing = {})
        : _clock(clock), _lives(std::move(lives)), _failing(std::move(failing)) {}

    platform::GuardianShared& shared() override { return _shared; }
    std::int64_t process_id() const override {
        std::lock_guard guard(_lock);
        return _id;
    }
    std::optional<std::string> wait_for_end() override {
        if (_next < _lives.size()) {
            if (_clock.wait(_stop, _lives[_next++])) return std::nullopt;
            return "ended by signal 9";
        }
        while (!_clock.wait(_stop, 1e6)) {
        }
        return std::nullopt;
    }
    void stop_waiting() override { _stop.set(); }
    void restart() override {
        std::lock_guard guard(_lock);
        _starts.push_back(_clock.now());
        if (_failing.count(static_cast<int>(_starts.size()) - 1) != 0)
            throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                    "cannot start the guardian");
        ++_id;
    }

    std::vector<double> starts() const {
        std::lock_guard guard(_lock);
        return _starts;
    }

private:
    FakeClock& _clock;
    const std::vector<double> _lives;
    const std::set<int> _failing;
    std::size_t _next = 0;
    platform::Event _stop;
    platform::GuardianShared _shared;
    mutable std::mutex _lock;
    std::vector<double> _starts;
    std::int64_t _id = 1;
};

// The lines the keeper logs, each with the test clock's time.
struct Lines {
    std::mutex lock;
    std::vector<std::pair<double, std::string>> all;

    GuardianKeeper::Log sink(FakeClock& clock) {
        return [this, &clock](const std::string& line) {
            std::lock_guard guard(lock);
            all.emplace_back(clock.now(), line);
        };
    }
    std::vector<std::pair<double, std::string>> get() {
        std::lock_guard guard(lock);
        return all;
    }
};

struct KeeperRun {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ScriptedGuardian> guardian;
    Lines lines;
    std::unique_ptr<GuardianKeeper> keeper;

    explicit KeeperRun(std::vector<double> lives, std::set<int> failing = {}) {
        guardian = std::make_shared<ScriptedGuardian>(*clock, std::move(lives), std::move(failing));
        keeper = std::make_unique<GuardianKeeper>(guardian, lines.sink(*clock), clock);
    }
};

// No pause after a guardian that had run a while; then twice the last, from half a second, up to
// a minute; a guardian that ran a minute starts the count anew; the limit is said once a run.
TEST(RestartPauses, GrowWhileTheGuardiansKeepEndingUpToALimitSaidOnce) {
    struct Step {
        double lived;
        double pause;
        bool limit_now;
    };
    const Step steps[] = {
        {3600.0, 0.0, false}, {0.3, 0.5, false},  {0.3, 1.0, false},  {0.3, 2.0, false},  {0.3, 4.0, false},
        {0.3, 8.0, false},    {0.3, 16.0, false}, {0.3, 32.0, false}, {0.3, 60.0, true},  {0.3, 60.0, false},
        {59.9, 60.0, false},  {60.0, 0.0, false}, {0.3, 0.5, false},  {10.0, 1.0, false}, {0.3, 2.0, false},
        {0.3, 4.0, false},    {0.3, 8.0, false},  {0.3, 16.0, false}, {0.3, 32.0, false}, {0.3, 60.0, false},
    };
    RestartPauses pauses;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pauses.after(steps[i].lived), steps[i].pause);
        EXPECT_EQ(pauses.limit_reached_now(), steps[i].limit_now);
    }
    // The very first end restarts at once, however short the guardian's life.
    RestartPauses first;
    EXPECT_EQ(first.after(0.0), 0.0);
}

// Guardians that keep ending: each end is one line as soon as the short wait for the program's
// own closing is over, each new one starts after its pause, and the limit is said once.
TEST(GuardianKeeper, ReplacesEachGuardianThatEndsAfterAGrowingPause) {
    // The first lives 10 s, each after it 1 s.
    std::vector<double> lives{10.0};
    lives.resize(11, 1.0);
    KeeperRun run(lives);
    ASSERT_TRUE(run.clock->advance_to(1000.0));

    const std::string gone = GONE;
    const std::vector<std::pair<double, std::string>> lines{
        {10.25, gone + "now"},     {11.5, gone + "in 0.5 s"},
        {13.25, gone + "in 1 s"},  {15.5, gone + "in 2 s"},
        {18.75, gone + "in 4 s"},  {24.0, gone + "in 8 s"},
        {33.25, gone + "in 16 s"}, {50.5, gone + "in 32 s"},
        {83.75, gone + "in 60 s"}, {83.75, LIMIT},
        {145.0, gone + "in 60 s"}, {206.25, gone + "in 60 s"},
    };
    EXPECT_EQ(run.lines.get(), lines);
    const std::vector<double> starts{10.25, 12.0, 14.25,  17.5,  22.75, 32.0,
                                     49.25, 82.5, 143.75, 205.0, 266.25};
    EXPECT_EQ(run.guardian->starts(), starts);
    EXPECT_EQ(run.guardian->process_id(), 12);
}

// A new guardian that cannot start is said and tried again after the next pause; the one that
// then starts watches as any other.
TEST(GuardianKeeper, TriesAgainAStartThatFailed) {
    KeeperRun run({5.0, 2.0}, {0, 1});
    ASSERT_TRUE(run.clock->advance_to(100.0));
    const std::string failed = "A new guardian did not start (cannot start the guardian: " +
                               std::make_error_code(std::errc::no_such_file_or_directory).message() +
                               "); trying again in ";
    const std::vector<std::pair<double, std::string>> lines{
        {5.25, std::string(GONE) + "now"},
        {5.25, failed + "0.5 s"},
        {5.75, failed + "1 s"},
        {9.0, std::string(GONE) + "in 2 s"},
    };
    EXPECT_EQ(run.lines.get(), lines);
    const std::vector<double> starts{5.25, 5.75, 6.75, 11.0};
    EXPECT_EQ(run.guardian->starts(), starts);
}

// Once the program closes, a guardian that ends, or has just ended, is left alone: in the wait for
// the program's own closing nothing has been said yet, and in a pause nothing more is started.
TEST(GuardianKeeper, LeavesAGuardianThatEndsAsTheProgramClosesAlone) {
    struct Case {
        const char* what;
        std::vector<double> lives;
        double closing_at;
        std::size_t lines;
        std::size_t starts;
    };
    const Case cases[] = {
        {"before the end", {5.0}, 4.0, 0, 0},
        {"during the wait for the program's closing", {5.0}, 5.1, 0, 0},
        {"during a pause", {5.0, 1.0}, 6.75, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeeperRun run(c.lives);
        ASSERT_TRUE(run.clock->advance_to(c.closing_at));
        run.keeper->closing();
        run.keeper.reset();  // the thread has ended
        EXPECT_EQ(run.lines.get().size(), c.lines);
        EXPECT_EQ(run.guardian->starts().size(), c.starts);
    }
}

// A termination signal's releases may run after the program's own objects have gone: the call
// stays harmless.
TEST(GuardianKeeper, ItsClosingCallOutlivesIt) {
    KeeperRun run({});
    const auto closing = run.keeper->closing_call();
    run.keeper.reset();
    closing();
    EXPECT_TRUE(run.lines.get().empty());
}

}  // namespace
}  // namespace vorselplimm
