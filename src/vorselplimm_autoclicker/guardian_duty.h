#pragma once
// What the guardian does once the program it watches has ended: after a goodbye, or with nothing
// held, nothing at all; otherwise it releases the buttons the program held and turns the view back
// by what the program had turned it, never pressing anything, and says so in one line of app.log.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vorselplimm_autoclicker/look_turn.h"
#include "vorselplimm_autoclicker/platform/guardian.h"
#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/timing.h"

namespace vorselplimm {

// What the program left, read from the shared memory once it has ended.
struct LeftHeld {
    bool goodbye = false;
    bool left = false;
    bool right = false;
    std::int64_t turned_x = 0;
    std::int64_t turned_y = 0;

    static LeftHeld read(const platform::GuardianShared& shared);
    bool anything() const { return !goodbye && (left || right || turned_x != 0 || turned_y != 0); }
};

// Releases and turns back what `held` says, on `mouse`; a step that fails does not keep the
// others from being tried. The turn back goes out in steps that a game in mouse-look follows, as
// the engine's own turn back does, with `limits` for its waits between them. Returns the line for
// app.log (without its time stamp and level), or nothing when there was nothing to do.
std::optional<std::string> put_right(const LeftHeld& held, platform::Mouse& mouse, const TurnWait& wait,
                                     const TurnLimits& limits = {},
                                     platform::Clock& clock = *platform::system_clock());

// Appends `message` as one ERROR record to app.log in `log_dir`, in the log's format, with no
// rotation: the log's size is the running program's business. The record begins a line of its
// own and goes in whole or not at all. False when app.log cannot be written.
bool append_guardian_line(const std::filesystem::path& log_dir, const std::string& message);

}  // namespace vorselplimm
