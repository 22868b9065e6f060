#pragma once
// Standard error's copy of the process log, written by a thread of its own, so that a console
// that takes nothing never holds up the thread that logs.
#include <chrono>
#include <cstddef>
#include <string>

namespace vorselplimm {

// Console records waiting for standard error beyond this many bytes are dropped from the console.
inline constexpr std::size_t LOG_CONSOLE_QUEUE_BYTES = 256 * 1024;

// Queues `bytes` (whole records, "\n" line ends) for standard error and returns at once. Records
// beyond LOG_CONSOLE_QUEUE_BYTES are dropped from the console, and a line says how many.
void write_console_log(std::string bytes);

// Waits until every record queued so far has been written to standard error, at most `limit`;
// false when the time ran out.
bool flush_console_log(std::chrono::milliseconds limit);

}  // namespace vorselplimm
