// SIGTERM and SIGINT through a self-pipe: the handler only writes the signal number, a detached
// watcher thread reads it and runs the policy of termination.cpp where any code is allowed.
#include "vorselplimm_autoclicker/platform/termination_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm::platform::detail {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// Plain globals of trivial type: static destruction leaves them alone, so a signal that arrives
// while the process is exiting still finds a valid pipe.
int g_write_fd = -1;
TerminationSignalCallback g_callback = nullptr;

extern "C" void on_signal(int signal_number) {
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // Non-blocking: a full pipe already holds a pending signal, so dropping this one loses nothing
    // the watcher would not do anyway.
    [[maybe_unused]] const ssize_t n = ::write(g_write_fd, &byte, 1);
    errno = saved_errno;
}

[[noreturn]] void end_with_default_action(int signal_number) {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(signal_number, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal_number);
    // The default action of both signals ends the process; should it not, end it the way a
    // shell reports a death by that signal.
    ::_exit(128 + signal_number);
}

void watch(int read_fd) {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(read_fd, &byte, 1);
        if (n == 1) {
            const int signal_number = byte;
            if (!g_callback(signal_number)) end_with_default_action(signal_number);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // the pipe is gone; nothing more can arrive
        }
    }
}

}  // namespace

void install_termination_signals(TerminationSignalCallback on_signal_callback) {
    static std::once_flag once;
    std::call_once(once, [on_signal_callback] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw_system(std::error_code(errno, std::system_category()), "cannot create the signal pipe");
        ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        g_write_fd = fds[1];
        g_callback = on_signal_callback;

        // The watcher itself never takes the signals, so they land on a thread whose read() they
        // cannot disturb in a way that matters, and the thread stays out of the way at exit.
        sigset_t block, old;
        sigemptyset(&block);
        for (int s : kSignals) sigaddset(&block, s);
        ::pthread_sigmask(SIG_BLOCK, &block, &old);
        std::thread(watch, fds[0]).detach();
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);

        for (int s : kSignals) {
            struct sigaction current{};
            ::sigaction(s, nullptr, &current);
            // A signal ignored at start (a job started with nohup or in the background) stays
            // ignored, as the one who started us asked.
            if (current.sa_handler == SIG_IGN) continue;
            struct sigaction sa{};
            sa.sa_handler = on_signal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            if (::sigaction(s, &sa, nullptr) != 0)
                throw_system(std::error_code(errno, std::system_category()),
                             "cannot install a signal handler");
        }
    });
}

}  // namespace vorselplimm::platform::detail
