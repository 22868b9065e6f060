#pragma once
// The process's standard error as the log's console output sees it.
#include <string_view>

namespace vorselplimm::platform {

// Writes all of `bytes` to standard error, waiting as long as that takes (a full pipe, a paused
// terminal). Returns false when there is no standard error or it is broken; a reader that went
// away is such an error here, never a signal that ends the process. Meant for the log's own
// console thread, the one caller that may wait.
bool write_standard_error(std::string_view bytes);

}  // namespace vorselplimm::platform
