/*
 * Turns the state a program left in shared memory into mouse calls that undo it and one line for
 * the log. LeftHeld::read copies the shared fields, put_right acts on that copy and words what
 * worked and what failed, and append_guardian_line stores the sentence. put_right itself writes no
 * log, so its caller decides whether the line is kept.
 */
#include "vorselplimm_autoclicker/guardian_duty.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include "vorselplimm_autoclicker/log_file.h"
#include "vorselplimm_autoclicker/log_record.h"
#include "vorselplimm_autoclicker/platform/files.h"

namespace vorselplimm {
namespace {

// The lower bound is one above the smallest int, so put_right can negate the result without
// overflow: with a 32-bit int, -2147483648 becomes -2147483647.
int clamped(std::int64_t v) {
    return static_cast<int>(
        std::clamp<std::int64_t>(v, std::numeric_limits<int>::min() + 1, std::numeric_limits<int>::max()));
}

}  // namespace

LeftHeld LeftHeld::read(const platform::GuardianShared& shared) {
    LeftHeld held;
    held.goodbye = shared.goodbye.load(std::memory_order_acquire) != 0;
    held.left = shared.left.load(std::memory_order_acquire) != 0;
    held.right = shared.right.load(std::memory_order_acquire) != 0;
    held.turned_x = shared.turned_x.load(std::memory_order_acquire);
    held.turned_y = shared.turned_y.load(std::memory_order_acquire);
    return held;
}

std::optional<std::string> put_right(const LeftHeld& held, platform::Mouse& mouse, const TurnWait& wait,
                                     const TurnLimits& limits, platform::Clock& clock) {
    if (!held.anything()) return std::nullopt;
    std::vector<std::string> done;
    // The releases first: a button held in the game is what does harm every moment.
    std::vector<std::string> released;
    // A failure goes straight into `done`; a success waits in `released`, so that two of them can
    // share one phrase.
    const auto release = [&](bool is_held, void (platform::Mouse::*up)(), const char* name) {
        if (!is_held) return;
        try {
            (mouse.*up)();
            released.emplace_back(name);
        } catch (...) {
            done.push_back(std::string("could not release the ") + name + " button");
        }
    };
    release(held.left, &platform::Mouse::left_up, "left");
    release(held.right, &platform::Mouse::right_up, "right");
    // Put at the front, so the log names what was released before what could not be.
    if (released.size() == 2) done.insert(done.begin(), "released the left and right buttons");
    if (released.size() == 1) done.insert(done.begin(), "released the " + released.front() + " button");
    if (held.turned_x != 0 || held.turned_y != 0) {
        Turn turn;
        // The step holds the program's own turn, not its reverse; only the message negates it: 300
        // is logged as -300.
        turn.steps.push_back(TurnStep{clamped(held.turned_x), clamped(held.turned_y)});
        const std::string back = fmt::format("({}, {}) px", -turn.steps.front().dx, -turn.steps.front().dy);
        try {
            turn_back(mouse, turn, wait, limits, clock);
            done.push_back("turned the view back by " + back);
        } catch (...) {
            done.push_back("could not turn the view back by " + back);
        }
    }
    std::string line = "Autoclicker ended unexpectedly; its guardian ";
    // Two entries read "A and B", three "A, B and C".
    for (std::size_t i = 0; i < done.size(); ++i) {
        if (i > 0) line += i + 1 == done.size() ? " and " : ", ";
        line += done[i];
    }
    return line;
}

bool append_guardian_line(const std::filesystem::path& log_dir, const std::string& message) {
    LogRecord record = make_log_record("ERROR", message);
    const std::filesystem::path path = log_dir / "app.log";
    platform::AppendFile file;
    if (file.open(path)) return false;
    // The program ended unexpectedly, perhaps in the middle of a record of its own: this one
    // starts a line of its own all the same.
    const std::string_view line_end = platform::text_line_end();
    return !file.write(line_end_owed(path, line_end) + join_log_record(record, line_end));
}

}  // namespace vorselplimm
