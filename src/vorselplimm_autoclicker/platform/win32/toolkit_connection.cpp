#include "vorselplimm_autoclicker/platform/toolkit_connection.h"

namespace vorselplimm::platform {

// The toolkit's windows talk to the system through window messages, not a connection of their own.
void* toolkit_native_connection() { return nullptr; }

}  // namespace vorselplimm::platform
