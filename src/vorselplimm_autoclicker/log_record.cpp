// A record is formatted once, on the thread that logs, and then handed to both outputs whole.
#include "vorselplimm_autoclicker/log_record.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "vorselplimm_autoclicker/platform/exception_type.h"
#include "vorselplimm_autoclicker/platform/local_time.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm {
namespace {

// A message with line breaks keeps them: each becomes its own line without a prefix.
void append_split(std::vector<std::string>& lines, std::string prefix, std::string_view text) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', start);
        std::string_view part = text.substr(start, nl == std::string_view::npos ? text.npos : nl - start);
        lines.push_back(std::move(prefix));
        lines.back().append(part);
        prefix.clear();
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
}

// Characters of UTF-8 text: every byte that is not a continuation byte starts one.
std::uintmax_t count_characters(std::string_view text) {
    std::uintmax_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Type of the exception being handled right now, as its source would spell it.
std::string current_exception_type() {
    std::string name = platform::current_exception_type_name().value_or("unknown exception");
    // std::throw_with_nested wraps the thrown type in a library class; show what was thrown.
    constexpr std::string_view wrapper = "std::_Nested_exception<";
    if (name.starts_with(wrapper) && name.ends_with('>'))
        name = name.substr(wrapper.size(), name.size() - wrapper.size() - 1);
    return name;
}

void describe(std::vector<std::string>& lines, const std::exception_ptr& failure, int depth) {
    std::string where = "Raised at: (origin not recorded)";
    std::string type;
    std::string what;
    std::exception_ptr cause;
    try {
        std::rethrow_exception(failure);
    } catch (const platform::TracedError& traced) {
        const auto& loc = traced.where();
        where = fmt::format("Raised at: {}:{} in {}", loc.file_name(), loc.line(), loc.function_name());
        type = current_exception_type();
        if (const auto* e = dynamic_cast<const std::exception*>(&traced)) what = e->what();
        try {
            std::rethrow_if_nested(traced);
        } catch (...) {
            cause = std::current_exception();
        }
    } catch (const std::exception& e) {
        type = current_exception_type();
        what = e.what();
        try {
            std::rethrow_if_nested(e);
        } catch (...) {
            cause = std::current_exception();
        }
    } catch (...) {
        type = current_exception_type();
    }
    // A cycle cannot be built from exception_ptrs, but a very deep chain is cut short all the same.
    if (cause && depth < 16) {
        describe(lines, cause, depth + 1);
        lines.emplace_back("The failure above caused the following one:");
    }
    lines.push_back(std::move(where));
    append_split(lines, what.empty() ? type : type + ": ", what);
}

}  // namespace

std::string format_log_time(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // floor, not duration_cast: a time stamp never rounds up into the next millisecond or second.
    const auto ms = floor<milliseconds>(when.time_since_epoch()).count();
    const auto whole = floor<seconds>(milliseconds(ms));
    const platform::LocalTime t = platform::local_time(whole.count());
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02},{:03}", t.year, t.month, t.day, t.hour, t.minute,
                       t.second, ms - duration_cast<milliseconds>(whole).count());
}

LogRecord make_log_record(std::string_view level, std::string_view message) {
    LogRecord r;
    append_split(r.lines,
                 format_log_time(std::chrono::system_clock::now()) + " | " + std::string(level) + " | ",
                 message);
    return r;
}

void append_failure_trace(LogRecord& record, const std::exception_ptr& failure) {
    describe(record.lines, failure, 0);
}

std::uintmax_t log_record_length(const LogRecord& record) {
    std::uintmax_t n = 0;
    for (const auto& line : record.lines) n += count_characters(line) + 1;
    return n;
}

std::string join_log_record(const LogRecord& record, std::string_view line_end) {
    std::string out;
    for (const auto& line : record.lines) {
        out += line;
        out += line_end;
    }
    return out;
}

}  // namespace vorselplimm
