// The process-wide log. Two outputs, the size-rotated app.log (log_file.cpp) and standard error
// (log_console.cpp), each with a lock of its own; a record is formatted once (log_record.cpp),
// then written whole to the file and then to the console, so records from different threads never
// interleave within a line or a trace. This file sets the outputs up and routes Qt's messages.
#include "vorselplimm_autoclicker/logging_setup.h"

#include <fmt/format.h>

#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "vorselplimm_autoclicker/log_console.h"
#include "vorselplimm_autoclicker/log_file.h"
#include "vorselplimm_autoclicker/log_record.h"
#include "vorselplimm_autoclicker/paths.h"
#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm {
namespace fs = std::filesystem;

namespace {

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

    LogFile::Outcome write(const LogRecord& record) {
        const std::string bytes = join_log_record(record, platform::text_line_end());
        std::lock_guard lock(_lock);
        return _file.write(bytes, log_record_length(record));
    }

    void close() {
        std::lock_guard lock(_lock);
        _file.close();
    }

private:
    std::mutex _lock;
    LogFile _file;
};

// Never destroyed: a worker thread that was abandoned at shutdown may still log while static
// objects are torn down at exit. Every record is flushed when written, so nothing is lost by not
// closing app.log explicitly then; the system closes it with the process.
struct Registry {
    std::mutex lock;
    std::shared_ptr<FileOutput> file;
};

Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

std::shared_ptr<FileOutput> current_file() {
    std::lock_guard lock(registry().lock);
    return registry().file;
}

std::shared_ptr<FileOutput> exchange_file(std::shared_ptr<FileOutput> next) {
    std::lock_guard lock(registry().lock);
    return std::exchange(registry().file, std::move(next));
}

// Returns false when no log is configured.
bool dispatch(const LogRecord& record) {
    auto file = current_file();
    if (!file) return false;  // not configured (yet, or any more)
    const LogFile::Outcome outcome = file->write(record);
    if (outcome.failure)
        write_console_log(fmt::format("Logging error: {}{}\n", *outcome.failure,
                                      outcome.written ? "" : "; record dropped from app.log"));
    write_console_log(join_log_record(record, "\n"));
    return true;
}

// A short wait at exit lets the console show the last records in the usual case; a console that
// takes nothing costs the exit this much and no more.
constexpr std::chrono::milliseconds CONSOLE_EXIT_WAIT{500};

void flush_console_at_exit() { flush_console_log(CONSOLE_EXIT_WAIT); }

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
    const bool logged = dispatch(make_log_record(type == QtWarningMsg ? "WARNING" : "ERROR", message));
    if (!logged && g_previous_qt_handler != nullptr) g_previous_qt_handler(type, context, text);
    // Qt aborts the process after a fatal message: give the console its copy first.
    if (type == QtFatalMsg) flush_console_log(CONSOLE_EXIT_WAIT);
    inside = false;
}

}  // namespace

void configure_logging(const fs::path& log_dir) {
    ensure_directory(log_dir);
    auto file = std::make_shared<FileOutput>(log_dir);
    file->open_or_throw();
    if (auto previous = exchange_file(std::move(file))) previous->close();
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

void log_info(std::string_view message) { dispatch(make_log_record("INFO", message)); }

void log_error(std::string_view message) { dispatch(make_log_record("ERROR", message)); }

void log_exception(std::string_view message) {
    LogRecord record = make_log_record("ERROR", message);
    if (std::exception_ptr failure = std::current_exception()) {
        append_failure_trace(record, failure);
    } else {
        record.lines.emplace_back("(no failure was being handled)");
    }
    dispatch(record);
}

void shutdown_logging() {
    if (auto previous = exchange_file(nullptr)) previous->close();
    flush_console_log(CONSOLE_EXIT_WAIT);
}

}  // namespace vorselplimm
