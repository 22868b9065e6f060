// The guardian against a real X server: a stand-in for the program (tools/guarded_program) starts
// the real guardian, presses and moves through the guarded X11 mouse, and is killed outright. The
// server's own pointer state and an independent XInput 2 client tell what the guardian sent; the
// data folder tells what it logged and whether it held on to anything the next start needs.
// The fixture first: Xlib defines None and Bool as macros.
#include "program_on_x.h"

#include <X11/Xlib.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vorselplimm_autoclicker/platform/single_instance.h"

#include "support/child_process.h"
#include "support/event_recorder.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "support/tools.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace platform = vorselplimm::platform;
using vp_test::tool_path;
using vp_test::wait_until;

using Pointer = vp_test::PointerState;

bool process_gone(long pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

class Guardian : public vp_test::ProgramOnX {
protected:
    Guardian() : ProgramOnX("guardian") {}

    void SetUp() override {
        ProgramOnX::SetUp();
        if (HasFatalFailure()) return;
        const char* guardian = std::getenv("VP_GUARDIAN");
        ASSERT_NE(guardian, nullptr) << "VP_GUARDIAN names the guardian under test";
        _guardian = guardian;
        fs::create_directories(logs());
    }

    void TearDown() override {
        // Whatever a failed case left down.
        vp_test::xdotool("mouseup 1 mouseup 3");
        ProgramOnX::TearDown();
    }

    fs::path logs() const { return _data / "logs"; }

    void warp(int x, int y) {
        XWarpPointer(_display, 0, DefaultRootWindow(_display), 0, 0, 0, 0, x, y);
        XSync(_display, False);
    }

    Pointer pointer() { return vp_test::pointer_state(_display); }

    bool pointer_becomes(const std::function<bool(const Pointer&)>& done) {
        return wait_until([&] { return done(pointer()); }, 5s, 5ms);
    }

    // The stand-in for the program, once it has done `actions`, at (600, 500) with nothing of the
    // last case's log left; its guardian's process id.
    std::unique_ptr<vp_test::Child> program(const std::vector<std::string>& actions, long& guardian_pid) {
        fs::remove(logs() / "app.log");
        warp(600, 500);
        std::vector<std::string> args{tool_path("guarded_program"), _guardian, _data.string()};
        args.insert(args.end(), actions.begin(), actions.end());
        auto child = std::make_unique<vp_test::Child>(args);
        const auto line = child->read_line(10s);
        guardian_pid = 0;
        if (line && line->starts_with("ready "))
            std::from_chars(line->data() + 6, line->data() + line->size(), guardian_pid);
        return child;
    }

    // Killed outright; then its guardian has ended too.
    static void kill_outright(vp_test::Child& child, long guardian) {
        child.signal(SIGKILL);
        ASSERT_TRUE(child.wait(5s).has_value());
        EXPECT_TRUE(wait_until([&] { return process_gone(guardian); }, 5s)) << "the guardian lives on";
    }

    std::string _guardian;
};

// Killed while it holds a button, or the view turned away, or both: the guardian releases, turns
// back, says so in one ERROR line of the log's format, ends, and leaves the data folder free at
// once for the next start.
TEST_F(Guardian, AProgramKilledWhileItHoldsLeavesNothingHeld) {
    struct Case {
        const char* what;
        std::vector<std::string> actions;
        unsigned mask;  // what the program held
        int moved;
        const char* line;
    };
    const Case cases[] = {
        {"left button", {"left-down"}, Button1Mask, 0, "its guardian released the left button"},
        {"right button, view turned",
         {"move", "300", "0", "right-down"},
         Button3Mask,
         300,
         "its guardian released the right button and turned the view back by (-300, 0) px"},
        {"view turned", {"move", "-250", "0"}, 0, -250, "its guardian turned the view back by (250, 0) px"},
        {"both buttons",
         {"left-down", "right-down"},
         Button1Mask | Button3Mask,
         0,
         "its guardian released the left and right buttons"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        long guardian = 0;
        auto child = program(c.actions, guardian);
        ASSERT_GT(guardian, 0);
        ASSERT_TRUE(pointer_becomes([&](const Pointer& p) {
            return (p.mask & (Button1Mask | Button3Mask)) == c.mask && p.x == 600 + c.moved;
        }));

        kill_outright(*child, guardian);
        EXPECT_TRUE(pointer_becomes([&](const Pointer& p) {
            return (p.mask & (Button1Mask | Button3Mask)) == 0 && p.x == 600 && p.y == 500;
        })) << "mask "
            << pointer().mask << ", x " << pointer().x;
        EXPECT_TRUE(wait_until([&] { return log().find(c.line) != std::string::npos; }, 5s)) << log();
        const std::string text = log();
        EXPECT_EQ(vp_test::count_lines_containing(text, " | ERROR | Autoclicker ended unexpectedly; "), 1)
            << text;
        EXPECT_EQ(text.find(" | ERROR | "), 23u) << text;
        // The folder is free at once: the guardian took nothing of the program's along.
        EXPECT_TRUE(platform::claim_instance(_data).owner) << "the data folder is still held";
    }
}

// Nothing held, or a goodbye said: the guardian sends nothing at all, logs nothing and ends.
TEST_F(Guardian, NothingHeldOrAGoodbyeSaidSendsAndLogsNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> actions;
    };
    const Case cases[] = {
        {"nothing held", {}},
        {"held, then goodbye", {"right-down", "goodbye"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        long guardian = 0;
        auto child = program(c.actions, guardian);
        ASSERT_GT(guardian, 0);
        vp_test::EventRecorder recorder(30);
        ASSERT_TRUE(recorder.ready());
        kill_outright(*child, guardian);
        ASSERT_TRUE(recorder.settle());
        // Only the recorder's own marker moved the pointer there and back.
        for (const std::string& line : vp_test::lines_of(recorder.output()))
            EXPECT_TRUE(line == "ready" || line.ends_with(" motion 1 0") || line.ends_with(" motion -1 0"))
                << line;
        EXPECT_FALSE(fs::exists(logs() / "app.log"));
        vp_test::xdotool("mouseup 3");
    }
}

// A new copy already runs when the guardian gets to its line: it still releases what the old one
// held, but the log is the new copy's, and its line stays out of it. (The stand-in holds no claim
// on the data folder, so the new copy, this process, can hold it before the kill.)
TEST_F(Guardian, WithANewCopyRunningReleasesButLeavesTheLogAlone) {
    long guardian = 0;
    auto child = program({"right-down"}, guardian);
    ASSERT_GT(guardian, 0);
    ASSERT_TRUE(pointer_becomes([](const Pointer& p) { return (p.mask & Button3Mask) != 0; }));
    const auto claim = platform::claim_instance(_data);
    ASSERT_TRUE(claim.owner);
    kill_outright(*child, guardian);
    EXPECT_TRUE(pointer_becomes([](const Pointer& p) { return (p.mask & Button3Mask) == 0; }));
    EXPECT_FALSE(fs::exists(logs() / "app.log")) << log();
}

// Killed on its own, twice, while the program holds the right button with the view turned away:
// each time the program notices, says so in one ERROR line without a trace, and a new guardian,
// reaped and replaced, takes over at once what is held; the second after a pause, the two ends
// being close together. Killed then, the program leaves nothing held.
TEST_F(Guardian, AGuardianKilledOnItsOwnIsReplacedAndTheNewOneTakesOverWhatIsHeld) {
    long guardian = 0;
    auto child = program({"move", "300", "0", "right-down"}, guardian);
    ASSERT_GT(guardian, 0);
    ASSERT_TRUE(pointer_becomes([](const Pointer& p) { return (p.mask & Button3Mask) != 0 && p.x == 900; }));

    const char* const takes_over[] = {"a new one takes over now", "a new one takes over in 0.5 s"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto killed_at = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(static_cast<pid_t>(guardian), SIGKILL), 0);
        const auto line = child->read_line(10s);
        ASSERT_TRUE(line.has_value() && line->starts_with("guardian ")) << line.value_or("(none)");
        const auto back = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - killed_at);
        std::printf("round %d: a new guardian after %lld ms\n", round + 1,
                    static_cast<long long>(back.count()));
        long next = 0;
        std::from_chars(line->data() + 9, line->data() + line->size(), next);
        EXPECT_NE(next, guardian);
        // Reaped: no zombie left behind.
        EXPECT_TRUE(wait_until([&] { return process_gone(guardian); }, 5s)) << "the old guardian is left";
        guardian = next;
        const std::string text = log();
        EXPECT_EQ(vp_test::count_lines_containing(
                      text,
                      " | ERROR | The guardian, which releases held buttons should the program be killed, "
                      "has gone (ended by signal 9); "),
                  round + 1)
            << text;
        EXPECT_NE(text.find(takes_over[round]), std::string::npos) << text;
        EXPECT_EQ(vp_test::lines_of(text).size(), static_cast<std::size_t>(round + 1)) << "a trace?\n"
                                                                                       << text;
    }
    // The new guardian only watches: the program's hold stands.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pointer().mask & (Button1Mask | Button3Mask), static_cast<unsigned>(Button3Mask));
    EXPECT_EQ(pointer().x, 900);

    kill_outright(*child, guardian);
    EXPECT_TRUE(pointer_becomes([](const Pointer& p) {
        return (p.mask & (Button1Mask | Button3Mask)) == 0 && p.x == 600 && p.y == 500;
    })) << "mask "
        << pointer().mask << ", x " << pointer().x;
    EXPECT_TRUE(wait_until(
        [&] {
            return log().find(
                       "its guardian released the right button and turned the view back by (-300, 0) px") !=
                   std::string::npos;
        },
        5s))
        << log();
}

}  // namespace
