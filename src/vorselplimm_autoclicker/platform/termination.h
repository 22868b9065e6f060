#pragma once
// No mouse button may stay held when the process ends. Backends register what they hold; the
// releases run on a normal exit, on std::terminate and on a termination signal (SIGTERM, SIGINT;
// console close and Ctrl+C on Windows).
#include <functional>

namespace vorselplimm::platform {

// Registers a release action that runs once when the process ends by any route listed above.
// The action runs on an ordinary thread (never inside a signal handler) and must not throw.
// Returns an id for unregister_release.
int register_release(std::function<void()> release);
void unregister_release(int id);

// Runs every registered release action now (idempotent per action within one call).
void run_releases();

// A termination signal normally runs the releases and then ends the process with the signal's
// default action. With a handler set, the releases run and then the handler is called on a
// watcher thread instead, and the process goes on (the window uses this to close itself as a
// close requested by the platform would). Pass an empty function to go back to the default.
void set_termination_handler(std::function<void()> handler);

}  // namespace vorselplimm::platform
