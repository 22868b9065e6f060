/*
 * Copies the data folder's path out of the shared memory.
 */
#include "vorselplimm_autoclicker/platform/guardian.h"

#include <algorithm>

namespace vorselplimm::platform {

std::string GuardianShared::data_dir_utf8() const {
    // A length above 65536 is cut to the array's size.
    return std::string(data_dir, std::min<std::size_t>(data_dir_bytes, DATA_DIR_BYTES));
}

}  // namespace vorselplimm::platform
