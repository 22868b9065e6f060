#pragma once
// The process-wide log: "YYYY-MM-DD HH:MM:SS,mmm | LEVEL | message" to app.log (size-rotated,
// three older copies) and to standard error. Callable from any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorselplimm {

// Called once, before anything else logs. Throws when the folder or app.log cannot be opened.
void configure_logging(const std::filesystem::path& log_dir);

// An event, at INFO.
void log_info(std::string_view message);

// A failure, at ERROR, followed by the trace lines of the exception being handled (where it arose
// and, last, its kind and description). Call it inside a catch block.
void log_exception(std::string_view message);

// Tests: flush and close app.log and detach both outputs.
void shutdown_logging();

// The time stamp of a record made at `when`, in local time: "YYYY-MM-DD HH:MM:SS,mmm", the
// milliseconds truncated.
std::string format_log_time(std::chrono::system_clock::time_point when);

// app.log rotates before a record when its size plus the record's length reaches this.
inline constexpr std::uintmax_t LOG_ROTATE_BYTES = 1'000'000;
inline constexpr int LOG_BACKUP_COUNT = 3;

}  // namespace vorselplimm
