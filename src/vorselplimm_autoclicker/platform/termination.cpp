// Releases of held mouse buttons, run however the process ends: a normal exit (std::atexit),
// std::terminate (an uncaught exception) and the termination signals the backend forwards.
#include "vorselplimm_autoclicker/platform/termination.h"

#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/platform/termination_signals.h"

namespace vorselplimm::platform {
namespace {

struct Registry {
    std::mutex lock;
    std::map<int, std::function<void()>> releases;
    int next_id = 1;
    std::function<void()> handler;
    std::terminate_handler previous_terminate = nullptr;
};

// Never destroyed: the releases must still be callable from atexit handlers and from the
// signal watcher while (or after) static objects are torn down.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

void run_releases_at_exit() { run_releases(); }

[[noreturn]] void terminate_with_releases() {
    run_releases();
    std::terminate_handler previous = registry().previous_terminate;
    if (previous != nullptr) previous();
    std::abort();
}

bool on_termination_signal(int /*signal_number*/) {
    run_releases();
    std::function<void()> handler;
    {
        std::lock_guard guard(registry().lock);
        handler = registry().handler;
    }
    if (!handler) return false;
    try {
        handler();
    } catch (...) {
        // A handler that fails must not leave the signal swallowed.
        return false;
    }
    return true;
}

void install_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Signals first: should they fail, nothing else is half installed and a later call
        // tries again.
        detail::install_termination_signals(on_termination_signal);
        Registry& r = registry();
        r.previous_terminate = std::set_terminate(terminate_with_releases);
        std::atexit(run_releases_at_exit);
    });
}

}  // namespace

int register_release(std::function<void()> release) {
    install_once();
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    const int id = r.next_id++;
    r.releases.emplace(id, std::move(release));
    return id;
}

void unregister_release(int id) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.releases.erase(id);
}

void run_releases() {
    std::vector<std::function<void()>> actions;
    {
        Registry& r = registry();
        std::lock_guard guard(r.lock);
        actions.reserve(r.releases.size());
        for (const auto& [id, release] : r.releases) actions.push_back(release);
    }
    // Outside the lock: a release may take a while (a fresh display connection) and must not
    // block registrations on other threads.
    for (const auto& release : actions) {
        try {
            release();
        } catch (...) {
            // One failing release must not keep the others from running.
        }
    }
}

void set_termination_handler(std::function<void()> handler) {
    install_once();
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.handler = std::move(handler);
}

}  // namespace vorselplimm::platform
