// Nothing to narrow: without a backend the engine makes no input that would wake the window.
#include "vorselplimm_autoclicker/platform/toolkit_events.h"

namespace vorselplimm::platform {

bool narrow_toolkit_keyboard_state_events(void*) { return false; }

}  // namespace vorselplimm::platform
