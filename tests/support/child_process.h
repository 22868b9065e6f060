#pragma once
// A child process for the tests and the benchmarks, started with posix_spawn (not QProcess:
// QProcess starts a child with clone(CLONE_VM), which ThreadSanitizer takes for a fork of a
// multi-threaded process, after which it refuses to start any thread; nor fork, for the same
// reason). Its standard output can be read through a pipe without waiting, line by line, or sent
// to a file; its standard input can be a pipe the test writes to. POSIX only; no gtest.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace vp_test {

// Where one of the child's standard output streams goes.
enum class Stream {
    inherit,     // the test's own
    null,        // /dev/null
    pipe,        // the pipe that drain() and read_line() read; both streams may share it
    file,        // ChildOptions::out_file or err_file, truncated first
    stdout_too,  // standard error only: wherever standard output goes, in the same order
};

struct ChildOptions {
    // "NAME=value" entries; each replaces the test's own variable of that name.
    std::vector<std::string> env;
    // Names of variables the child does not get.
    std::vector<std::string> unset;
    // A pipe that write_line() writes to; otherwise /dev/null.
    bool stdin_pipe = false;
    Stream out = Stream::pipe;
    Stream err = Stream::inherit;
    std::filesystem::path out_file;
    std::filesystem::path err_file;
    // Size of the output pipe in bytes (F_SETPIPE_SZ); 0 keeps the system's. With a small pipe
    // that the test never drains, the child's output takes nothing.
    int pipe_bytes = 0;
};

class Child {
public:
    explicit Child(std::vector<std::string> args, const ChildOptions& options = {}) {
        if (args.empty()) throw std::invalid_argument("a child needs a program");
        int out[2] = {-1, -1};
        int in[2] = {-1, -1};
        const bool piped = options.out == Stream::pipe || options.err == Stream::pipe;
        if (piped && ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        if (piped && options.pipe_bytes > 0) ::fcntl(out[0], F_SETPIPE_SZ, options.pipe_bytes);
        if (options.stdin_pipe && ::pipe2(in, O_CLOEXEC) != 0) {
            close_both(out);
            throw std::runtime_error("pipe");
        }

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (options.stdin_pipe) {
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        route(actions, 1, options.out, options.out_file, out[1]);
        if (options.err == Stream::stdout_too) {
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        } else {
            route(actions, 2, options.err, options.err_file, out[1]);
        }
        // The test may run as a background job with SIGINT ignored; the child starts with the
        // ordinary dispositions and nothing blocked.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry = *e;
            const std::string_view name = entry.substr(0, entry.find('='));
            bool dropped = false;
            for (const auto& extra : options.env)
                dropped |= std::string_view(extra).substr(0, extra.find('=')) == name;
            for (const auto& gone : options.unset) dropped |= gone == name;
            if (!dropped) env.emplace_back(entry);
        }
        env.insert(env.end(), options.env.begin(), options.env.end());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        const int rc = ::posix_spawn(&_pid, argv[0], &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (out[1] >= 0) ::close(out[1]);
        if (in[0] >= 0) ::close(in[0]);
        _from_child = out[0];
        _to_child = in[1];
        if (rc != 0) {
            if (_from_child >= 0) ::close(_from_child);
            if (_to_child >= 0) ::close(_to_child);
            throw std::runtime_error("cannot start " + args[0]);
        }
    }

    ~Child() {
        if (!_status) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        if (_from_child >= 0) ::close(_from_child);
        if (_to_child >= 0) ::close(_to_child);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The child's process id; -1 once it has ended and been waited for.
    pid_t pid() const { return _status ? -1 : _pid; }

    // Sends `sig` unless the child has been waited for (its id may belong to another process by
    // then).
    void signal(int sig) {
        if (!_status) ::kill(_pid, sig);
    }

    bool running() { return !_reap(false); }

    // Its wait status once it has ended, or nothing when it is still running after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!_reap(false)) {
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return _status;
    }

    // Waits for the child to end, however long it takes; its wait status.
    int wait() {
        _reap(true);
        return *_status;
    }

    // Everything the pipe has given so far, without waiting.
    std::string drain() {
        while (_read_some(0)) {
        }
        return _output;
    }

    // The next line from the pipe (without its line end), or nothing when none is complete within
    // `timeout` or the pipe has ended.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::size_t nl = _output.find('\n', _line_start);
            if (nl != std::string::npos) {
                std::string line = _output.substr(_line_start, nl - _line_start);
                _line_start = nl + 1;
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || _from_child < 0) return std::nullopt;
            _read_some(static_cast<int>(left.count()));
        }
    }

    // Writes `text` and a line end to the child's standard input (ChildOptions::stdin_pipe).
    void write_line(std::string_view text) {
        if (_to_child < 0) return;
        std::string line(text);
        line += '\n';
        [[maybe_unused]] const ssize_t n = ::write(_to_child, line.data(), line.size());
    }

private:
    static void close_both(int fds[2]) {
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) ::close(fds[i]);
    }

    static void route(posix_spawn_file_actions_t& actions, int fd, Stream stream,
                      const std::filesystem::path& file, int pipe_end) {
        switch (stream) {
            case Stream::inherit:
            case Stream::stdout_too: break;
            case Stream::null:
                posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
                break;
            case Stream::pipe: posix_spawn_file_actions_adddup2(&actions, pipe_end, fd); break;
            case Stream::file:
                posix_spawn_file_actions_addopen(&actions, fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                                 0644);
                break;
        }
    }

    // Whether the child has ended; its status is kept, so it can be asked for again.
    bool _reap(bool block) {
        if (_status) return true;
        int status = 0;
        pid_t done = 0;
        do {
            done = ::waitpid(_pid, &status, block ? 0 : WNOHANG);
        } while (done < 0 && errno == EINTR);
        if (done == 0) return false;
        _status = done == _pid ? status : -1;
        return true;
    }

    // Reads what the pipe has within `timeout_ms`; false when nothing came or the pipe ended.
    bool _read_some(int timeout_ms) {
        if (_from_child < 0) return false;
        pollfd p{_from_child, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(_from_child, chunk, sizeof chunk);
        if (n <= 0) {
            ::close(_from_child);
            _from_child = -1;
            return false;
        }
        _output.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t _pid = -1;
    std::optional<int> _status;  // the wait status, once the child has been waited for
    int _from_child = -1;
    int _to_child = -1;
    std::string _output;          // everything read from the pipe
    std::size_t _line_start = 0;  // where read_line goes on
};

}  // namespace vp_test
