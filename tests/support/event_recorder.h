#pragma once
// The independent X client that prints every raw button and motion event the server gets,
// whoever made it (tests/x11/tools/xi2_record), read by the test as it goes.
#include <chrono>
#include <string>
#include <string_view>

#include "support/child_process.h"
#include "support/text.h"
#include "support/tools.h"
#include "support/wait.h"

namespace vp_test {

class EventRecorder {
public:
    // Records for `seconds`, then ends by itself.
    explicit EventRecorder(int seconds) : _child({tool_path("xi2_record"), std::to_string(seconds)}) {}

    // Whether it has its selection in place; events from then on are all printed.
    bool ready(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        return wait_until([&] { return output().starts_with("ready\n"); }, limit);
    }

    // Everything printed so far.
    std::string output() { return _child.drain(); }

    // Events printed so far that end with `event` (" press 1", " release 3").
    int count(std::string_view event) { return count_lines_ending(output(), event); }

    // Waits until every event the server had before this call has been printed: a move of the
    // pointer by one pixel there and back (xdotool, through XTest like the program's own input)
    // goes after them, and the recorder's events come in the server's order. Instead of a pause
    // for events that may still be on their way.
    bool settle(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const int before = count(MARKER);
        if (xdotool("mousemove_relative -- 1 0 mousemove_relative -- -1 0") != 0) return false;
        return wait_until([&] { return count(MARKER) > before; }, limit);
    }

private:
    static constexpr std::string_view MARKER = " motion -1 0";
    Child _child;
};

}  // namespace vp_test
