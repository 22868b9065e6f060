#include "vorselplimm_autoclicker/platform/toolkit_events.h"

namespace vorselplimm::platform {

// Windows sends a window no keyboard state reports for synthetic mouse input.
bool narrow_toolkit_keyboard_state_events(void* /*connection*/) { return false; }

}  // namespace vorselplimm::platform
