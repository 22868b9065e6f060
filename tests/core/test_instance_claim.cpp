// The claim loop's decisions over a scripted lock and channel: every system's claim_instance runs
// it, and the real backends cannot be made to show most of these situations on demand (a lock
// file system without locks, a holder that starts listening a moment later, a channel name taken
// by someone else).
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "vorselplimm_autoclicker/platform/instance_claim.h"

namespace vorselplimm::platform {
namespace {

using namespace std::chrono_literals;
using Lock = InstanceClaimant::Lock;

// What one try meets: the lock, whether the channel's name is free, whether a copy answers there.
struct Try {
    Lock lock;
    bool name_free;
    bool answers;
};

class StubOwner final : public InstanceOwner {
public:
    explicit StubOwner(bool listening) : _listening(listening) {}
    void set_show_handler(std::function<void()>) override {}
    bool reachable() const override { return _listening; }

private:
    bool _listening;
};

// Plays the tries in order; the last one repeats for as long as the loop goes on.
class ScriptedClaimant final : public InstanceClaimant {
public:
    explicit ScriptedClaimant(std::vector<Try> script) : _script(std::move(script)) {}

    Lock try_lock() override {
        _now = _script[std::min(_tries, _script.size() - 1)];
        ++_tries;
        return _now.lock;
    }
    bool listen() override {
        // A channel is only ever opened by the lock's holder (or where there are no locks).
        EXPECT_NE(_now.lock, Lock::Taken);
        _listening = _now.name_free;
        return _listening;
    }
    bool ask_to_show() override {
        // A copy that opened the channel itself has nobody to ask.
        EXPECT_FALSE(_listening);
        return _now.answers;
    }
    std::unique_ptr<InstanceOwner> make_owner() override {
        EXPECT_NE(_now.lock, Lock::Taken);
        return std::make_unique<StubOwner>(_listening);
    }

    std::size_t tries() const { return _tries; }

private:
    std::vector<Try> _script;
    Try _now{};
    std::size_t _tries = 0;
    bool _listening = false;
};

enum class Outcome { Runs, RunsUnreachable, OtherShown, GaveUp };

struct Case {
    std::string name;
    std::vector<Try> script;
    Outcome outcome;
    std::size_t tries;  // 0: more than one, until the patience ran out
};

Outcome outcome_of(const InstanceClaim& claim) {
    if (claim.owner) return claim.owner->reachable() ? Outcome::Runs : Outcome::RunsUnreachable;
    return claim.other_answered ? Outcome::OtherShown : Outcome::GaveUp;
}

TEST(InstanceClaim, DecidesFromTheLockAndTheChannel) {
    const std::vector<Case> cases = {
        {"first copy", {{Lock::Held, true, false}}, Outcome::Runs, 1},
        {"later copy, the first answers", {{Lock::Taken, false, true}}, Outcome::OtherShown, 1},
        {"the first is starting and answers on the third try",
         {{Lock::Taken, false, false}, {Lock::Taken, false, false}, {Lock::Taken, false, true}},
         Outcome::OtherShown,
         3},
        {"the holder ended a moment ago",
         {{Lock::Taken, false, false}, {Lock::Held, true, false}},
         Outcome::Runs,
         2},
        {"the holder never answers", {{Lock::Taken, false, false}}, Outcome::GaveUp, 0},
        // The folder was deleted and made again: a new lock file, but the running copy has the name.
        {"lock held, a copy of ours has the name", {{Lock::Held, false, true}}, Outcome::OtherShown, 1},
        {"lock held, someone else has the name", {{Lock::Held, false, false}}, Outcome::RunsUnreachable, 1},
        {"no locks, name free", {{Lock::Unsupported, true, false}}, Outcome::Runs, 1},
        {"no locks, a copy of ours has the name", {{Lock::Unsupported, false, true}}, Outcome::OtherShown, 1},
        // Without a lock the name is all that keeps a second copy out: never run without it.
        {"no locks, the name stays taken", {{Lock::Unsupported, false, false}}, Outcome::GaveUp, 0},
        {"no locks, the name comes free",
         {{Lock::Unsupported, false, false}, {Lock::Unsupported, true, false}},
         Outcome::Runs,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClaimant claimant(c.script);
        const InstanceClaim claim = claim_through(claimant, ClaimPatience{c.tries == 0 ? 100ms : 60s, 1ms});
        EXPECT_EQ(outcome_of(claim), c.outcome);
        if (c.tries == 0)
            EXPECT_GT(claimant.tries(), 1u);
        else
            EXPECT_EQ(claimant.tries(), c.tries);
    }
}

}  // namespace
}  // namespace vorselplimm::platform
