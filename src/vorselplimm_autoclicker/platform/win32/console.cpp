// Standard error through the C runtime, whose text mode turns "\n" into CR LF. A program started
// without a console has no standard error; the write then fails at once.
#include "vorselplimm_autoclicker/platform/console.h"

#include <cstdio>

namespace vorselplimm::platform {

bool write_standard_error(std::string_view bytes) {
    if (bytes.empty()) return true;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stderr) == bytes.size();
    return std::fflush(stderr) == 0 && written;
}

}  // namespace vorselplimm::platform
