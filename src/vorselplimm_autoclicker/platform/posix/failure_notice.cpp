// On Linux a program started from the desktop has its standard error in the session's log, and
// no box outside the window toolkit: the reason goes to standard error only.
#include "vorselplimm_autoclicker/platform/failure_notice.h"

#include <fcntl.h>

namespace vorselplimm::platform {

bool standard_error_is_read() { return ::fcntl(2, F_GETFD) != -1; }

void show_failure_box(std::string_view, std::string_view) {}

}  // namespace vorselplimm::platform
