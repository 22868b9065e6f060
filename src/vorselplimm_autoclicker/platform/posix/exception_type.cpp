/*
 * Forwards the query for the current exception's type name to the shared Itanium ABI
 * implementation.
 */
#include "vorselplimm_autoclicker/platform/exception_type.h"

#include "vorselplimm_autoclicker/platform/itanium_abi.h"

namespace vorselplimm::platform {

std::optional<std::string> current_exception_type_name() { return itanium_current_exception_type_name(); }

}  // namespace vorselplimm::platform
