// A system without an input backend: the program would show a window that can neither click nor
// hear its hotkey, so it does not start and says why.
#include "vorselplimm_autoclicker/platform/desktop.h"

namespace vorselplimm::platform {

std::optional<std::string> desktop_unavailable_reason() {
    return std::string(
        "this build has no mouse or keyboard backend for this system (it was built with the null "
        "platform backend), so it can neither click nor hear its hotkey here");
}

std::optional<std::string> desktop_limitations() { return std::nullopt; }

// Nothing to ask here: the toolkit's own fade stays as it was.
bool window_opacity_shows() { return true; }

}  // namespace vorselplimm::platform
