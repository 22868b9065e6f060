#pragma once
// Small helpers shared by the benchmark programs: child processes with a line pipe, the event
// recorder, figures (median, p99, max) and process CPU and memory from /proc. POSIX only.
#include <fcntl.h>
#include <time.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline long long now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

inline std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) at = s.size();
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
    return out;
}

template <typename T>
T to_number(std::string_view s) {
    T v{};
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// A child process, optionally with its standard output on a pipe that is read line by line and
// its standard input on a pipe that is written line by line.
class Child {
public:
    Child(const std::vector<std::string>& argv, bool capture_stdout,
          const std::vector<std::string>& extra_env = {}, bool pipe_stdin = false,
          bool discard_output = false) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> env_store;
        for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
        for (const auto& e : extra_env) env_store.push_back(e);
        std::vector<char*> env;
        for (auto& e : env_store) env.push_back(e.data());
        env.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int fds[2] = {-1, -1};
        if (capture_stdout) {
            if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
            posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        }
        if (discard_output) {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        int in_fds[2] = {-1, -1};
        if (pipe_stdin) {
            if (::pipe2(in_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
            posix_spawn_file_actions_adddup2(&actions, in_fds[0], 0);
        }
        const int rc = posix_spawn(&_pid, args[0], &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        if (capture_stdout) {
            ::close(fds[1]);
            _out = fds[0];
        }
        if (pipe_stdin) {
            ::close(in_fds[0]);
            _in = in_fds[1];
        }
        if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        if (_out >= 0) ::close(_out);
        if (_in >= 0) ::close(_in);
    }

    pid_t pid() const { return _pid; }

    // Writes one line to the child's standard input (a child started with pipe_stdin).
    void write_line(std::string_view text) {
        std::string line(text);
        line += '\n';
        if (_in >= 0) (void)!::write(_in, line.data(), line.size());
    }

    // The next line of output, or nothing when `timeout` passes or the pipe ends first.
    std::optional<std::string> next_line(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (auto nl = _buffer.find('\n'); nl != std::string::npos) {
                std::string line = _buffer.substr(0, nl);
                _buffer.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || _out < 0) return std::nullopt;
            pollfd p{_out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(_out, buf, sizeof buf);
            if (n <= 0) {
                ::close(_out);
                _out = -1;
                continue;
            }
            _buffer.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Waits for the child to end; returns its exit status (-1 when killed by a signal).
    int wait() {
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void terminate() {
        if (_pid > 0) ::kill(_pid, SIGTERM);
    }

private:
    pid_t _pid = -1;
    int _out = -1;
    int _in = -1;
    std::string _buffer;
};

// Runs a command to its end; returns its exit status.
inline int run(const std::vector<std::string>& argv) {
    Child c(argv, false);
    return c.wait();
}

// One event seen by the recorder.
struct Event {
    long long server_ms = 0;
    long long received_us = 0;
    std::string kind;  // press, release, key, keyup, motion
    std::string detail;
};

// The independent X client that records raw events (bench/tools/xi2_timeline).
class Recorder {
public:
    explicit Recorder(const std::string& tool) : _child({tool}, true) {
        const auto first = _child.next_line(std::chrono::seconds(10));
        if (!first || *first != "ready")
            throw std::runtime_error("the recorder did not start (is DISPLAY set?)");
    }

    std::optional<Event> next(std::chrono::milliseconds timeout) {
        const auto line = _child.next_line(timeout);
        if (!line) return std::nullopt;
        const auto parts = split(*line, ' ');
        if (parts.size() != 4) return next(timeout);
        return Event{to_number<long long>(parts[0]), to_number<long long>(parts[1]), std::string(parts[2]),
                     std::string(parts[3])};
    }

    // Events until `done` says stop or `timeout` passes without one.
    template <typename Done>
    std::vector<Event> collect(Done done, std::chrono::milliseconds timeout) {
        std::vector<Event> out;
        while (auto ev = next(timeout)) {
            out.push_back(*ev);
            if (done(out)) break;
        }
        return out;
    }

    // Reads and forgets everything that arrives within `quiet`.
    void drain(std::chrono::milliseconds quiet) {
        while (next(quiet)) {
        }
    }

private:
    Child _child;
};

struct Figures {
    std::size_t count = 0;
    double median = NAN;
    double p99 = NAN;
    double max = NAN;
    double mean = NAN;
};

// Nearest-rank percentiles.
inline Figures figures(std::vector<double> v) {
    Figures f;
    f.count = v.size();
    if (v.empty()) return f;
    std::sort(v.begin(), v.end());
    auto rank = [&](double q) {
        const auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
        return v[std::min(v.size() - 1, i == 0 ? 0 : i - 1)];
    };
    f.median = rank(0.5);
    f.p99 = rank(0.99);
    f.max = v.back();
    double sum = 0;
    for (double x : v) sum += x;
    f.mean = sum / static_cast<double>(v.size());
    return f;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// User plus system CPU seconds of a whole process, dead threads included (clock ticks).
inline double cpu_seconds_stat(pid_t pid) {
    const std::string stat = read_file(fmt::format("/proc/{}/stat", pid));
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return NAN;
    const auto fields = split(std::string_view(stat).substr(close + 2), ' ');
    // After the name: state is field 3 of the whole line, utime 14, stime 15.
    if (fields.size() < 13) return NAN;
    const double ticks =
        static_cast<double>(to_number<long long>(fields[11]) + to_number<long long>(fields[12]));
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds of a whole process, threads that have ended included, to the nanosecond: the
// kernel's CPU-time clock of the process.
inline double cpu_seconds_clock(pid_t pid) {
    clockid_t clock;
    if (::clock_getcpuclockid(pid, &clock) != 0) return NAN;
    timespec ts{};
    if (::clock_gettime(clock, &ts) != 0) return NAN;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU nanoseconds of every live thread of a process, by thread id, with the thread's name.
struct ThreadCpu {
    std::string name;
    long long ns = 0;
    long long wakeups = 0;  // voluntary context switches: each sleep it woke from
};
inline std::vector<std::pair<long long, ThreadCpu>> thread_cpu(pid_t pid) {
    std::vector<std::pair<long long, ThreadCpu>> out;
    const std::string dir = fmt::format("/proc/{}/task", pid);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string tid = entry.path().filename().string();
        std::string name = read_file(dir + "/" + tid + "/comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        const std::string schedstat = read_file(dir + "/" + tid + "/schedstat");
        const auto parts = split(schedstat, ' ');
        if (parts.empty()) continue;
        long long wakeups = 0;
        const std::string status = read_file(dir + "/" + tid + "/status");
        for (auto line : split(status, '\n')) {
            constexpr std::string_view field = "voluntary_ctxt_switches:";
            if (!line.starts_with(field)) continue;
            line.remove_prefix(field.size());
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
            wakeups = to_number<long long>(line);
        }
        out.push_back({to_number<long long>(tid), {name, to_number<long long>(parts[0]), wakeups}});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// A field of /proc/<pid>/status in kB (VmHWM: peak resident set).
inline long long status_kb(pid_t pid, std::string_view field) {
    const std::string status = read_file(fmt::format("/proc/{}/status", pid));
    for (auto line : split(status, '\n')) {
        if (!line.starts_with(field)) continue;
        line.remove_prefix(field.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        return to_number<long long>(line);
    }
    return -1;
}

inline std::string ms(double seconds) { return fmt::format("{:.3f} ms", seconds * 1e3); }

// A figure for bench/run's table of medians over its runs: "= <key> <value>" on a line of its own.
// bench/run sets VP_BENCH_KEY_PREFIX for the figures taken under load.
inline void summary(std::string_view key, double value) {
    const char* prefix = std::getenv("VP_BENCH_KEY_PREFIX");
    fmt::print("= {}{} {:.4f}\n", prefix != nullptr ? prefix : "", key, value);
}

}  // namespace bench
