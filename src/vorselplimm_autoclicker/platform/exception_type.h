#pragma once
// The type of the exception being handled, for the log's trace lines.
#include <optional>
#include <string>

namespace vorselplimm::platform {

// The type of the exception being handled right now, as its source spells it
// ("std::runtime_error"); nothing when none is being handled or the C++ runtime cannot say.
std::optional<std::string> current_exception_type_name();

}  // namespace vorselplimm::platform
