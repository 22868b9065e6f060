#pragma once
// The process-wide log: "YYYY-MM-DD HH:MM:SS,mmm | LEVEL | message" to app.log (size-rotated,
// three older copies) and to standard error. Callable from any thread.
#include <filesystem>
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

}  // namespace vorselplimm
