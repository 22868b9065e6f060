#pragma once
// A child process for the end-to-end tests, started with posix_spawn (not QProcess: QProcess
// starts a child with clone(CLONE_VM), which ThreadSanitizer takes for a fork of a multi-threaded
// process, after which it refuses to start any thread). Its standard output is read through a pipe
// without waiting, or sent to a file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vorselplimm::testing {

// Where the child's standard error goes when its standard output goes to the pipe.
enum class ChildStderr {
    Inherited,
    // Into the same pipe as standard output. With a small pipe that the test never drains, this
    // is standard error that takes nothing.
    Pipe,
};

// A child process whose standard output is read through a pipe (or sent to a file).
class Child {
public:
    Child(std::vector<std::string> args, const std::vector<std::string>& extra_env = {},
          const std::optional<std::filesystem::path>& output_file = std::nullopt,
          ChildStderr stderr_to = ChildStderr::Inherited, int pipe_bytes = 0) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        if (pipe_bytes > 0) ::fcntl(out[0], F_SETPIPE_SZ, pipe_bytes);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (output_file) {
            posix_spawn_file_actions_addopen(&actions, 1, output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        } else {
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
            if (stderr_to == ChildStderr::Pipe) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        }
        // The test may run as a background job with SIGINT ignored; the child starts with the
        // ordinary dispositions.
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
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& extra : extra_env) {
                if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) replaced = true;
            }
            if (!replaced) env.push_back(entry);
        }
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        const int rc = posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(out[1]);
        from_child_ = out[0];
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + args[0]);
        }
    }

    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(from_child_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Everything written so far, without waiting.
    std::string drain() {
        for (;;) {
            pollfd p{from_child_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) break;
            char chunk[4096];
            const ssize_t n = ::read(from_child_, chunk, sizeof chunk);
            if (n <= 0) break;
            output_.append(chunk, static_cast<std::size_t>(n));
        }
        return output_;
    }

    void signal(int sig) { ::kill(pid_, sig); }
    // The child's process id; -1 once it has been waited for.
    pid_t pid() const { return pid_; }

    std::optional<int> wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = -1;
    int from_child_ = -1;
    std::string output_;
};

}  // namespace vorselplimm::testing
