// Standard error through write(2): no stdio lock is held while a write waits, so a stuck console
// holds up no other user of stderr's FILE.
#include "vorselplimm_autoclicker/platform/console.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace vorselplimm::platform {

bool write_standard_error(std::string_view bytes) {
    // A pipe whose reader has gone raises SIGPIPE in the writing thread, which would end the
    // process. Blocked on this thread the signal stays pending here, harmless, and write(2)
    // reports EPIPE instead.
    thread_local const bool sigpipe_blocked = [] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        return ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
    }();
    if (!sigpipe_blocked) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard error inherited in non-blocking mode: wait for room like a blocking write.
            pollfd p{STDERR_FILENO, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace vorselplimm::platform
