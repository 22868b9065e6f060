#pragma once
// The text of one log record: "YYYY-MM-DD HH:MM:SS,mmm | LEVEL | message", a message's own line
// breaks kept as lines without a prefix, and for a failure the trace lines that follow it. Made
// once per record; both outputs write the same lines.
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace vorselplimm {

// The time stamp of a record made at `when`, in local time: "YYYY-MM-DD HH:MM:SS,mmm", the
// milliseconds truncated.
std::string format_log_time(std::chrono::system_clock::time_point when);

// A record as lines without their ends; the first line carries the prefix.
struct LogRecord {
    std::vector<std::string> lines;
};

// A record of `message` at `level`, stamped with the time now.
LogRecord make_log_record(std::string_view level, std::string_view message);

// Appends the trace of `failure`: where it arose, then "<type>: <description>". A failure that
// wraps an earlier one (std::throw_with_nested) shows the earlier one first, as its cause.
void append_failure_trace(LogRecord& record, const std::exception_ptr& failure);

// The length that app.log's size test adds for the record: characters, each line end one.
std::uintmax_t log_record_length(const LogRecord& record);

// The record's lines, each ended by `line_end`.
std::string join_log_record(const LogRecord& record, std::string_view line_end);

}  // namespace vorselplimm
