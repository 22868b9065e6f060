#include "vorselplimm_autoclicker/platform/own_windows.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>

namespace vorselplimm::platform {
namespace {

// Every box the program opens is a new window, so the list is bounded: the oldest ids go first.
// What a backend needs of them (on X11 only the client's id range, which every id carries) never
// depends on an old one.
constexpr std::size_t kMaxIds = 256;

std::mutex g_lock;
std::vector<std::uintptr_t> g_ids;  // guarded by g_lock
std::atomic<std::uint64_t> g_version{0};

}  // namespace

void note_own_window(std::uintptr_t native_id) {
    if (native_id == 0) return;
    std::lock_guard guard(g_lock);
    if (std::find(g_ids.begin(), g_ids.end(), native_id) != g_ids.end()) return;
    if (g_ids.size() >= kMaxIds) g_ids.erase(g_ids.begin());
    g_ids.push_back(native_id);
    g_version.fetch_add(1);
}

OwnWindows own_windows() {
    std::lock_guard guard(g_lock);
    return OwnWindows{g_ids, g_version.load()};
}

std::uint64_t own_windows_version() { return g_version.load(); }

}  // namespace vorselplimm::platform
