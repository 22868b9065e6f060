// The claim loop's decisions over a scripted lock and channel: every system's claim_instance runs
// it, and the real backends cannot be made to show most of these situations on demand (a lock
// file system without locks, a holder that starts listening a moment later, a channel name taken
// by someone else); and the exchange over the channel, on scripted connections.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

// A connection whose peer sends the given chunks, one per receive, and then stops; what this end
// sends is kept.
class ScriptedConnection final : public ShowConnection {
public:
    explicit ScriptedConnection(std::vector<std::string> chunks) : _chunks(std::move(chunks)) {}

    bool send(std::string_view bytes) override {
        sent += bytes;
        return true;
    }
    std::size_t receive(char* buffer, std::size_t size) override {
        if (_next == _chunks.size()) return 0;
        const std::string& chunk = _chunks[_next++];
        EXPECT_LE(chunk.size(), size);
        chunk.copy(buffer, size);
        return chunk.size();
    }

    std::string sent;

private:
    std::vector<std::string> _chunks;
    std::size_t _next = 0;
};

TEST(ShowExchange, OnlyTheWholeRequestIsShownAndAnsweredAndOnlyTheWholeAnswerConfirms) {
    struct Exchange {
        const char* name;
        std::vector<std::string> peer_sends;
        bool heard;  // first copy: shown and answered; later copy: confirmed
    };
    const std::vector<Exchange> requests = {
        {"whole", {"show\n"}, true},         {"in pieces", {"sh", "o", "w\n"}, true},
        {"cut short", {"sho"}, false},       {"nothing", {}, false},
        {"another word", {"exit\n"}, false}, {"more than the request", {"show\nshow\n"}, false},
    };
    for (const Exchange& e : requests) {
        SCOPED_TRACE(std::string("first copy, request ") + e.name);
        int shown = 0;
        ShowHandlerSlot slot;
        slot.set([&shown] { ++shown; });
        ScriptedConnection connection(e.peer_sends);
        EXPECT_EQ(answer_show_request(connection, slot), e.heard);
        EXPECT_EQ(shown, e.heard ? 1 : 0);
        EXPECT_EQ(connection.sent, e.heard ? "ok\n" : "");
    }
    const std::vector<Exchange> answers = {
        {"whole", {"ok\n"}, true},
        {"in pieces", {"o", "k\n"}, true},
        {"cut short", {"ok"}, false},
        {"another word", {"no\n"}, false},
    };
    for (const Exchange& e : answers) {
        SCOPED_TRACE(std::string("later copy, answer ") + e.name);
        ScriptedConnection connection(e.peer_sends);
        EXPECT_EQ(ask_to_show_over(connection), e.heard);
        EXPECT_EQ(connection.sent, "show\n");
    }
}

// The folder's part of the channel's name is the same on every system for the same bytes, and
// a running copy of an earlier build keeps being found: the values are fixed.
TEST(ShowExchange, TheFolderHashIsSixteenHexDigitsOfFnv1a) {
    EXPECT_EQ(channel_folder_hash(""), "cbf29ce484222325");
    EXPECT_EQ(channel_folder_hash("a"), "af63dc4c8601ec8c");
}

}  // namespace
}  // namespace vorselplimm::platform
