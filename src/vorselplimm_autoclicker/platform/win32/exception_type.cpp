#include "vorselplimm_autoclicker/platform/exception_type.h"

#if __has_include(<cxxabi.h>)
#include "vorselplimm_autoclicker/platform/itanium_abi.h"
#endif

namespace vorselplimm::platform {

std::optional<std::string> current_exception_type_name() {
#if __has_include(<cxxabi.h>)
    // mingw-w64: GCC's C++ runtime, as on Linux.
    return itanium_current_exception_type_name();
#else
    // MSVC's runtime does not say which type the exception being handled has.
    return std::nullopt;
#endif
}

}  // namespace vorselplimm::platform
