// Standard error, best effort. A console that takes nothing (a pipe nobody reads, a terminal
// paused with Ctrl+S) must never hold up the thread that logs: records are queued for a writer
// thread of the console's own. The queue holds far more than any burst this program logs, so a
// console that is merely slow still gets every record; a full queue means a console that takes
// nothing for now, and records are then dropped from the console at once (the file has them all)
// rather than waited for. A line saying how many goes out in their place as soon as the console
// takes output again. The console copy always uses "\n": on Windows the C runtime's text mode
// turns it into CR LF already, and a second CR would double the line end.
#include "vorselplimm_autoclicker/log_console.h"

#include <fmt/format.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "vorselplimm_autoclicker/platform/console.h"

namespace vorselplimm {
namespace {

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

// One console for the process, as there is one standard error. Never destroyed: a worker thread
// that was abandoned at shutdown may still log while static objects are torn down at exit.
ConsoleOutput& console() {
    static ConsoleOutput* const instance = new ConsoleOutput;
    return *instance;
}

}  // namespace

void write_console_log(std::string bytes) { console().write(std::move(bytes)); }

bool flush_console_log(std::chrono::milliseconds limit) { return console().flush(limit); }

}  // namespace vorselplimm
