// No native connection that the backend would use.
#include "vorselplimm_autoclicker/platform/toolkit_connection.h"

namespace vorselplimm::platform {

void* toolkit_native_connection() { return nullptr; }

void pin_toolkit_style() {}

}  // namespace vorselplimm::platform
