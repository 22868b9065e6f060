// POSIX timers are already fine-grained, so a precise-timer scope changes nothing here. It still
// counts the scopes, so the bookkeeping behaves the same on every system.
#include "vorselplimm_autoclicker/platform/timing.h"

#include <atomic>

namespace vorselplimm::platform {
namespace {
std::atomic<int> g_active{0};
}

PreciseTimerScope::PreciseTimerScope() { g_active.fetch_add(1, std::memory_order_relaxed); }

PreciseTimerScope::~PreciseTimerScope() { g_active.fetch_sub(1, std::memory_order_relaxed); }

int PreciseTimerScope::active_count() { return g_active.load(std::memory_order_relaxed); }

}  // namespace vorselplimm::platform
