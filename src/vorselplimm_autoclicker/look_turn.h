#pragma once
// The eat cycle's turn, sent so that a game in mouse-look sees all of it. Such a game holds the
// pointer inside its window and puts it back at the window's centre after every frame; reading
// the pointer's motion, it sees a move only as far as the window's edge. So a long turn goes out
// in steps that each fit between the pointer and the edge, each once the game has put the
// pointer back, and the turn back repeats the same steps in reverse, so the view comes back to
// where it was. A program that never puts the pointer back gets the rest at once after a short
// wait; a system that cannot tell where the pointer is gets the whole move at once.
#include <functional>
#include <optional>
#include <vector>

#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/timing.h"

namespace vorselplimm {

struct TurnStep {
    int dx = 0;
    int dy = 0;
    friend bool operator==(const TurnStep&, const TurnStep&) = default;
};

// What a turn sent: its steps in order, whether the program under the pointer was seen to put
// the pointer back (when it was not, the turn back does not wait for it either), and where the
// pointer was before and right after the last step, so that the turn back first waits for the
// game to have put it back.
struct Turn {
    std::vector<TurnStep> steps;
    bool stepped = true;
    std::optional<platform::ScreenPoint> before;
    std::optional<platform::ScreenPoint> landed;
};

struct TurnLimits {
    // How long to wait for the game to put the pointer back after a step before the rest goes
    // out at once: a few frames of a slow game.
    double recentre_timeout_seconds = 0.2;
    // How long the pointer must have stayed back before the next step goes out: under Wine the
    // cursor can jump back to where an earlier step took it while the system brings it in line
    // with the X server, a frame or more after the game put it back (30 ms was not always enough).
    double recentred_for_seconds = 0.06;
    // How often the pointer is asked about meanwhile.
    double poll_seconds = 0.002;
    // At most this many moves for one turn; the last one takes all that is left.
    int max_steps = 64;
};

// Waits the given seconds; returns true when the turn is to stop now (a stop of the engine).
using TurnWait = std::function<bool(double seconds)>;

// Sends the move (dx, dy) in steps, each appended to `turn.steps` once it has gone out. Their sum
// is (dx, dy) unless `wait` told it to stop between two steps or a move failed (the failure passes
// on): then `turn` holds what was turned so far, which turn_back takes back. `clock` tells how long
// the game has taken to put the pointer back (the engine's own clock); the waits are `wait`'s.
void turn_away(platform::Mouse& mouse, int dx, int dy, const TurnWait& wait, Turn& turn,
               const TurnLimits& limits = {}, platform::Clock& clock = *platform::system_clock());

// Sends the turn's steps in reverse order, each reversed, so a game that saw them turns back
// exactly. A step that does not fit where the pointer is now goes out in smaller ones. It does
// not stop early: `wait` is only asked to wait, and its answer is not heeded.
void turn_back(platform::Mouse& mouse, const Turn& turn, const TurnWait& wait, const TurnLimits& limits = {},
               platform::Clock& clock = *platform::system_clock());

}  // namespace vorselplimm
