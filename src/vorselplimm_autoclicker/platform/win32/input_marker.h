#pragma once
// Value carried in dwExtraInfo of every mouse event this program injects, so that a hook (ours, or
// a test's) can tell the program's own input from the user's.
#include <cstdint>

namespace vorselplimm::platform::win32 {

inline constexpr std::uintptr_t INJECTED_INPUT_MARKER = 0x56504C4D;  // "VPLM"

}  // namespace vorselplimm::platform::win32
