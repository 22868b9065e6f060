// The guardian on Linux: the shared memory is a memfd, handed to the guardian as its descriptor 3,
// and the guardian sees the program end through a pidfd, which becomes readable once the program
// has exited and the kernel has closed its files (so its instance lock is free by then). The
// program in turn sees its guardian end through a pidfd of its child, and starts a new one on the
// same memory.
#include "vorselplimm_autoclicker/platform/guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"

extern char** environ;

namespace vorselplimm::platform {
namespace {

// Where the guardian finds the shared memory.
constexpr int SHARED_FD = 3;

std::error_code last_error() { return {errno, std::generic_category()}; }

GuardianShared* map_shared(int fd, int protection) {
    void* at = ::mmap(nullptr, sizeof(GuardianShared), protection, MAP_SHARED, fd, 0);
    return at == MAP_FAILED ? nullptr : static_cast<GuardianShared*>(at);
}

// posix_spawn's pieces, released however the spawn goes.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Starts the guardian executable on the shared memory `fd`; its process id.
pid_t spawn_guardian(const std::filesystem::path& helper, int fd) {
    SpawnSetup setup;
    // Nothing of this process but the memory: not the instance lock (the next start must find it
    // free at once), not the window system's connection, not the console, whose readers would
    // otherwise wait for the guardian as well.
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, fd, SHARED_FD);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, SHARED_FD + 1);
    // A group of its own, so that Ctrl+C in a terminal or a signal to the program's group does not
    // end the guardian along with the program; default dispositions and no blocked signals, which
    // the program's own handling would otherwise pass on.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    const std::string path = helper.string();
    std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int failed =
        posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (failed != 0)
        throw_system({failed, std::generic_category()}, "cannot start the guardian " + quoted_path(helper));
    return pid;
}

std::string decimal(int value) {
    char digits[16];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

std::string how_it_ended(int status) {
    if (WIFSIGNALED(status)) return "ended by signal " + decimal(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit code " + decimal(WEXITSTATUS(status));
    return "ended";
}

// The program's side. The guardian process is this process's child: its pidfd tells when it
// ends, and waitpid for its own id reaps it, never anybody else's children (the toolkit's).
class PosixGuardian final : public Guardian {
public:
    PosixGuardian(std::filesystem::path helper, int fd, GuardianShared* shared, int wake)
        : _helper(std::move(helper)), _fd(fd), _shared(shared), _wake(wake) {}
    // The guardian goes on watching; the mapping stays for as long as the process may still write
    // to it (the engine's mouse is torn down after this object in some orders of shutdown).
    ~PosixGuardian() override {
        ::close(_fd);
        ::close(_wake);
        if (_pidfd >= 0) ::close(_pidfd);
    }
    GuardianShared& shared() override { return *_shared; }
    std::int64_t process_id() const override { return _pid.load(); }

    std::optional<std::string> wait_for_end() override {
        for (;;) {
            // A pidfd that could not be made (an old kernel) leaves only the stop to wait for.
            pollfd p[2] = {{_pidfd, POLLIN, 0}, {_wake, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (p[1].revents != 0) return std::nullopt;
            if (p[0].revents == 0) continue;
            const pid_t pid = static_cast<pid_t>(_pid.load());
            int status = 0;
            pid_t reaped = 0;
            while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            ::close(_pidfd);
            _pidfd = -1;
            return reaped == pid ? how_it_ended(status) : std::string("ended");
        }
    }

    void stop_waiting() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(_wake, &one, sizeof one);
    }

    void restart() override {
        if (_pidfd >= 0) {
            ::close(_pidfd);
            _pidfd = -1;
        }
        const pid_t pid = spawn_guardian(_helper, _fd);
        // Not reaped by anyone but wait_for_end, the child keeps its id until then: the pidfd is
        // its own.
        _pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        _pid.store(pid);
    }

private:
    const std::filesystem::path _helper;
    const int _fd;
    GuardianShared* const _shared;
    const int _wake;  // an eventfd: readable once the waits are to stop
    // The waiting thread's alone, but for the id, which tests and diagnostics read at any time.
    int _pidfd = -1;
    std::atomic<std::int64_t> _pid{0};
};

class PosixWatchedProgram final : public WatchedProgram {
public:
    PosixWatchedProgram(const GuardianShared* shared, int pidfd) : _shared(shared), _pidfd(pidfd) {}
    ~PosixWatchedProgram() override {
        if (_pidfd >= 0) ::close(_pidfd);
    }
    const GuardianShared& shared() const override { return *_shared; }

    void wait_for_end() override {
        if (_pidfd < 0) return;  // it had ended before the watch began
        pollfd p{_pidfd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
    }

private:
    const GuardianShared* _shared;
    int _pidfd;
};

}  // namespace

std::unique_ptr<Guardian> start_guardian(const std::filesystem::path& helper,
                                         const std::filesystem::path& data_dir) {
    const int fd = static_cast<int>(::syscall(SYS_memfd_create, "vorselplimm-guardian", MFD_CLOEXEC));
    if (fd < 0) throw_system(last_error(), "cannot make the memory shared with the guardian");
    if (::ftruncate(fd, sizeof(GuardianShared)) != 0) {
        const auto ec = last_error();
        ::close(fd);
        throw_system(ec, "cannot make the memory shared with the guardian");
    }
    GuardianShared* shared = map_shared(fd, PROT_READ | PROT_WRITE);
    if (shared == nullptr) {
        const auto ec = last_error();
        ::close(fd);
        throw_system(ec, "cannot map the memory shared with the guardian");
    }
    new (shared) GuardianShared;
    const std::string dir = path_utf8(data_dir);
    shared->data_dir_bytes = static_cast<std::uint32_t>(std::min(dir.size(), GuardianShared::DATA_DIR_BYTES));
    std::memcpy(shared->data_dir, dir.data(), shared->data_dir_bytes);
    shared->program_id = ::getpid();

    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const auto ec = last_error();
        ::munmap(shared, sizeof(GuardianShared));
        ::close(fd);
        throw_system(ec, "cannot make the guardian's watch");
    }
    auto guardian = std::make_unique<PosixGuardian>(helper, fd, shared, wake);
    try {
        guardian->restart();
    } catch (...) {
        ::munmap(shared, sizeof(GuardianShared));
        throw;
    }
    return guardian;
}

std::unique_ptr<WatchedProgram> watch_starter(int /*argc*/, char** /*argv*/) {
    const GuardianShared* shared = map_shared(SHARED_FD, PROT_READ);
    if (shared == nullptr || shared->magic != GuardianShared::MAGIC)
        throw_runtime("this helper is started by Vorsel Plimm Autoclicker only");
    ::close(SHARED_FD);  // the mapping stays
    const auto program = static_cast<pid_t>(shared->program_id);
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    // Still this process's parent after the pidfd was made: the pidfd is the program's own, not
    // that of a process that got its number after it ended. Otherwise it has ended already.
    if (pidfd >= 0 && ::getppid() != program) {
        ::close(pidfd);
        return std::make_unique<PosixWatchedProgram>(shared, -1);
    }
    if (pidfd < 0 && errno != ESRCH) throw_system(last_error(), "cannot watch the program");
    return std::make_unique<PosixWatchedProgram>(shared, pidfd);
}

}  // namespace vorselplimm::platform
