#pragma once
// The engine's mouse as the guardian sees it: every press, release and move also goes into the
// memory shared with the guardian, so that a program killed while it holds a button or has the
// view turned away leaves the guardian enough to put both right.
#include <memory>

#include "vorselplimm_autoclicker/platform/guardian.h"
#include "vorselplimm_autoclicker/platform/mouse.h"

namespace vorselplimm {

// `inner` with every press, release and move told to `shared`: a few stores into memory each,
// never a system call, never a wait.
std::shared_ptr<platform::Mouse> guard_mouse(std::shared_ptr<platform::Mouse> inner,
                                             std::shared_ptr<platform::GuardianShared> shared);

}  // namespace vorselplimm
