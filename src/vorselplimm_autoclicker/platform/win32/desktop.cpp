// A Windows session always has its desktop.
#include "vorselplimm_autoclicker/platform/desktop.h"

namespace vorselplimm::platform {

std::optional<std::string> desktop_unavailable_reason() { return std::nullopt; }

std::optional<std::string> desktop_limitations() { return std::nullopt; }

}  // namespace vorselplimm::platform
