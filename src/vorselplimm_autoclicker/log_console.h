#pragma once
// Standard error's copy of the process log, written by a thread of its own (flush_console_log in
// logging_setup.h waits for it).
#include <string>

namespace vorselplimm {

// Queues `bytes` (whole records, "\n" line ends) for standard error and returns at once. Records
// beyond LOG_CONSOLE_QUEUE_BYTES are dropped from the console, and a line says how many.
void write_console_log(std::string bytes);

}  // namespace vorselplimm
