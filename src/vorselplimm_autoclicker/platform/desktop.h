#pragma once
// Whether the desktop the program works on is there, asked before any window is built.
#include <optional>
#include <string>

namespace vorselplimm::platform {

// Why the program cannot work on this desktop, as one sentence for the user; nothing when it can.
std::optional<std::string> desktop_unavailable_reason();

// What works and what does not on this desktop, when that is less than everything (one sentence
// for the log); nothing otherwise.
std::optional<std::string> desktop_limitations();

}  // namespace vorselplimm::platform
