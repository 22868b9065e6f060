// No native connection that the backend would use.
#include "vorselplimm_autoclicker/platform/toolkit_connection.h"

namespace vorselplimm::platform {

void* toolkit_native_connection() { return nullptr; }

}  // namespace vorselplimm::platform
