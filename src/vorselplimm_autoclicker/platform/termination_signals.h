#pragma once
// Backend half of termination.h: how the system's termination signals reach ordinary code.
// termination.cpp owns the policy (run the releases, then the handler or the default action);
// each backend only delivers the signal to a thread where any code may run.

namespace vorselplimm::platform::detail {

// Called for every termination signal, on an ordinary thread of the backend's choosing (never
// inside a signal handler). Returns true when the signal has been dealt with and the process goes
// on; false asks the backend to end the process with the signal's default action.
using TerminationSignalCallback = bool (*)(int signal_number);

// Installs the handlers (POSIX: SIGTERM and SIGINT; Windows: the console control events) and
// whatever thread forwards them. termination.cpp calls it once, before anything is registered;
// a second call does nothing. Throws when the handlers cannot be installed. The forwarding thread
// must not keep the process from exiting and must touch nothing that static destruction frees.
void install_termination_signals(TerminationSignalCallback on_signal);

}  // namespace vorselplimm::platform::detail
