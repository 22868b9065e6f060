#pragma once
// The process-wide log: "YYYY-MM-DD HH:MM:SS,mmm | LEVEL | message" to app.log (size-rotated,
// three older copies) and to standard error. Callable from any thread. app.log gets every record,
// in order, before the call returns; standard error gets them in order too, best effort
// (log_console.h).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorselplimm {

// Called once, before anything else logs. Throws when the folder or app.log cannot be opened.
void configure_logging(const std::filesystem::path& log_dir);

// An event, at INFO.
void log_info(std::string_view message);

// A failure that is no exception (one line, no trace), at ERROR.
void log_error(std::string_view message);

// A failure, at ERROR, followed by the trace lines of the exception being handled (where it arose
// and, last, its kind and description). Call it inside a catch block.
void log_exception(std::string_view message);

// Tests: flush and close app.log, detach both outputs and give the console a moment to catch up.
void shutdown_logging();

// From now on Qt's own warnings and worse are records of this log ("WARNING" for a warning,
// "ERROR" for anything worse), on both outputs; Qt's debug and info messages are dropped.
void route_qt_messages();

// app.log rotates before a record when its size plus the record's length reaches this.
inline constexpr std::uintmax_t LOG_ROTATE_BYTES = 1'000'000;
inline constexpr int LOG_BACKUP_COUNT = 3;

}  // namespace vorselplimm
