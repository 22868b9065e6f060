#pragma once
// Whether the desktop the program works on is there, asked before any window is built, and what
// it can show.
#include <optional>
#include <string>

namespace vorselplimm::platform {

// Why the program cannot work on this desktop, as one sentence for the user; nothing when it can.
std::optional<std::string> desktop_unavailable_reason();

// What works and what does not on this desktop, when that is less than everything (one sentence
// for the log); nothing otherwise.
std::optional<std::string> desktop_limitations();

// Whether a top-level window's opacity shows on this desktop now: a window drawn at part opacity
// lets what lies below it show through. Where it does not, the system draws such a window
// black or half drawn instead of faint, so a fade-in must not run there. Asked on the thread that
// builds the windows; it may take a few frames of the display to answer.
bool window_opacity_shows();

}  // namespace vorselplimm::platform
