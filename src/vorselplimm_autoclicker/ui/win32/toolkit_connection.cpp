/*
 * Answers null on Windows, where no xcb-style connection exists to share.
 */
#include "vorselplimm_autoclicker/ui/toolkit_connection.h"

namespace vorselplimm {

void* toolkit_native_connection() { return nullptr; }

}  // namespace vorselplimm
