// The process-wide log. Two outputs, the size-rotated app.log and standard error, each with a
// lock of its own; a record is formatted once, then written whole to the file and then to the
// console, so records from different threads never interleave within a line or a trace.
#include "vorselplimm_autoclicker/logging_setup.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <fmt/format.h>

#include <QtGlobal>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/log_file.h"
#include "vorselplimm_autoclicker/paths.h"
#include "vorselplimm_autoclicker/platform/console.h"
#include "vorselplimm_autoclicker/platform/exception_type.h"
#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm {
namespace fs = std::filesystem;

namespace {

// ---- record text --------------------------------------------------------------------------

// A record as lines without their ends; the first line carries the prefix.
struct Record {
    std::vector<std::string> lines;
};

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

// The length that the size test adds: each line end counts as one character, whatever its bytes.
std::uintmax_t record_length(const Record& r) {
    std::uintmax_t n = 0;
    for (const auto& line : r.lines) n += count_characters(line) + 1;
    return n;
}

std::string join(const Record& r, std::string_view line_end) {
    std::string out;
    for (const auto& line : r.lines) {
        out += line;
        out += line_end;
    }
    return out;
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

// One failure's lines: where it arose, then "<type>: <description>". A failure that wraps an
// earlier one (std::throw_with_nested) shows the earlier one first, as its cause.
void describe(std::vector<std::string>& lines, const std::exception_ptr& failure, int depth = 0) {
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

Record make_record(std::string_view level, std::string_view message) {
    Record r;
    append_split(r.lines,
                 format_log_time(std::chrono::system_clock::now()) + " | " + std::string(level) + " | ",
                 message);
    return r;
}

// ---- the outputs --------------------------------------------------------------------------

// Standard error, best effort. A console that takes nothing (a pipe nobody reads, a terminal
// paused with Ctrl+S) must never hold up the thread that logs: records are queued for a writer
// thread of the console's own. The queue holds far more than any burst this program logs, so a
// console that is merely slow still gets every record; a full queue means a console that takes
// nothing for now, and records are then dropped from the console at once (the file has them all)
// rather than waited for. A line saying how many goes out in their place as soon as the console
// takes output again. The console copy always uses "\n": on Windows the C runtime's text mode
// turns it into CR LF already, and a second CR would double the line end.
class ConsoleOutput {
public:
    void write(std::string bytes) {
        std::unique_lock lock(_lock);
        if (!_started) {
            // Detached and never joined: at exit it may be stuck in a write that never returns.
            // Everything it touches lives in this object, which is never destroyed.
            std::thread([this] { _run(); }).detach();
            _started = true;
        }
        if (!_queue.empty() && _queued_bytes + bytes.size() > LOG_CONSOLE_QUEUE_BYTES) {
            ++_dropped;
            return;
        }
        _push_drop_note();
        _push(std::move(bytes));
        _work.notify_one();
    }

    // Waits until everything queued so far is written, at most `limit`.
    bool flush(std::chrono::milliseconds limit) {
        std::unique_lock lock(_lock);
        return _idle.wait_for(lock, limit, [this] { return _queue.empty() && !_writing; });
    }

private:
    void _push(std::string bytes) {
        _queued_bytes += bytes.size();
        _queue.push_back(std::move(bytes));
    }

    // Where records were dropped, a note of how many, in their place.
    void _push_drop_note() {
        if (_dropped == 0) return;
        _push(fmt::format("Logging: {} record{} dropped from standard error, which was not taking output\n",
                          _dropped, _dropped == 1 ? " was" : "s were"));
        _dropped = 0;
    }

    void _run() {
        std::unique_lock lock(_lock);
        for (;;) {
            _work.wait(lock, [this] { return !_queue.empty(); });
            std::deque<std::string> batch;
            batch.swap(_queue);
            _queued_bytes = 0;
            _writing = true;
            lock.unlock();
            std::string bytes;
            for (auto& record : batch) bytes += record;
            // Without a standard error stream (no console) the copy is lost without notice.
            platform::write_standard_error(bytes);
            lock.lock();
            _writing = false;
            // Caught up after a gap: say so now rather than with the next record, which may be
            // long in coming.
            if (_queue.empty()) _push_drop_note();
            if (_queue.empty()) _idle.notify_all();
        }
    }

    std::mutex _lock;

    std::condition_variable _work;
    std::condition_variable _idle;
    std::deque<std::string> _queue;
    std::size_t _queued_bytes = 0;
    std::uintmax_t _dropped = 0;
    bool _writing = false;
    bool _started = false;
};

// One console for the process, as there is one standard error; never destroyed (see Registry).
ConsoleOutput& console() {
    static ConsoleOutput* const instance = new ConsoleOutput;
    return *instance;
}

// app.log, one record at a time: the size test, any rotation and the write happen under one lock.
class FileOutput {
public:
    explicit FileOutput(const fs::path& log_dir) : _file(log_dir, LOG_ROTATE_BYTES, LOG_BACKUP_COUNT) {}

    // Opens app.log at start-up; a failure here is a failed start-up, so it throws.
    void open_or_throw() {
        std::lock_guard lock(_lock);
        if (auto err = _file.open())
            platform::throw_system(err,
                                   "cannot open " + platform::quoted_path(_file.path()) + " for appending");
    }

    LogFile::Outcome write(const Record& record) {
        const std::string bytes = join(record, platform::text_line_end());
        std::lock_guard lock(_lock);
        return _file.write(bytes, record_length(record));
    }

    void close() {
        std::lock_guard lock(_lock);
        _file.close();
    }

private:
    std::mutex _lock;
    LogFile _file;
};

struct Outputs {
    explicit Outputs(fs::path log_dir) : file(std::move(log_dir)) {}
    FileOutput file;
};

// Never destroyed: a worker thread that was abandoned at shutdown may still log while static
// objects are torn down at exit. Every record is flushed when written, so nothing is lost by not
// closing app.log explicitly then; the system closes it with the process.
struct Registry {
    std::mutex lock;
    std::shared_ptr<Outputs> outputs;
};

Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

std::shared_ptr<Outputs> current_outputs() {
    std::lock_guard lock(registry().lock);
    return registry().outputs;
}

std::shared_ptr<Outputs> exchange_outputs(std::shared_ptr<Outputs> next) {
    std::lock_guard lock(registry().lock);
    return std::exchange(registry().outputs, std::move(next));
}

// Returns false when no log is configured.
bool dispatch(const Record& record) {
    auto outputs = current_outputs();
    if (!outputs) return false;  // not configured (yet, or any more)
    const LogFile::Outcome outcome = outputs->file.write(record);
    if (outcome.failure)
        console().write(fmt::format("Logging error: {}{}\n", *outcome.failure,
                                    outcome.written ? "" : "; record dropped from app.log"));
    console().write(join(record, "\n"));
    return true;
}

// A short wait at exit lets the console show the last records in the usual case; a console that
// takes nothing costs the exit this much and no more.
constexpr std::chrono::milliseconds CONSOLE_EXIT_WAIT{500};

void flush_console_at_exit() { console().flush(CONSOLE_EXIT_WAIT); }

QtMessageHandler g_previous_qt_handler = nullptr;

// Qt's own messages, warnings and worse, as records of the process log. Its debug and info output
// is below the log's threshold.
void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    // Logging itself could make Qt warn (a time zone lookup, say); that warning is dropped rather
    // than logged from inside the log.
    thread_local bool inside = false;
    if (inside) return;
    inside = true;
    std::string message = "Qt";
    if (context.category != nullptr && std::string_view(context.category) != "default")
        message += fmt::format(" ({})", context.category);
    message += ": ";
    message += text.toStdString();
    const bool logged = dispatch(make_record(type == QtWarningMsg ? "WARNING" : "ERROR", message));
    if (!logged && g_previous_qt_handler != nullptr) g_previous_qt_handler(type, context, text);
    // Qt aborts the process after a fatal message: give the console its copy first.
    if (type == QtFatalMsg) console().flush(CONSOLE_EXIT_WAIT);
    inside = false;
}

}  // namespace

std::string format_log_time(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // floor, not duration_cast: a time stamp never rounds up into the next millisecond or second.
    const auto ms = floor<milliseconds>(when.time_since_epoch()).count();
    QDate d;
    QTime t;
    {
        // The conversion re-reads the time zone (tzset), whose C library lock the thread checker
        // cannot see; one conversion at a time keeps it quiet and costs nothing at this rate.
        static std::mutex conversion_lock;
        std::lock_guard lock(conversion_lock);
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
        d = local.date();
        t = local.time();
    }
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02},{:03}", d.year(), d.month(), d.day(), t.hour(),
                       t.minute(), t.second(), t.msec());
}

void configure_logging(const fs::path& log_dir) {
    ensure_directory(log_dir);
    auto outputs = std::make_shared<Outputs>(log_dir);
    outputs->file.open_or_throw();
    if (auto previous = exchange_outputs(std::move(outputs))) previous->file.close();
    static const bool exit_flush = std::atexit(flush_console_at_exit) == 0;
    (void)exit_flush;
}

void route_qt_messages() {
    static const bool installed = [] {
        g_previous_qt_handler = qInstallMessageHandler(on_qt_message);
        return true;
    }();
    (void)installed;
}

bool flush_console_log(std::chrono::milliseconds limit) { return console().flush(limit); }

void log_info(std::string_view message) { dispatch(make_record("INFO", message)); }

void log_exception(std::string_view message) {
    Record record = make_record("ERROR", message);
    if (std::exception_ptr failure = std::current_exception()) {
        describe(record.lines, failure);
    } else {
        record.lines.emplace_back("(no failure was being handled)");
    }
    dispatch(record);
}

void shutdown_logging() {
    if (auto previous = exchange_outputs(nullptr)) previous->file.close();
    console().flush(CONSOLE_EXIT_WAIT);
}

}  // namespace vorselplimm
