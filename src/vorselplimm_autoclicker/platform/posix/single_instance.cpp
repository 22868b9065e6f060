// One copy per data folder on Linux: flock(2) on a file in the folder, which the kernel releases
// with the last descriptor when the holder dies, plus a listening socket in the abstract namespace
// through which a later copy asks the first one to show its window.
//
// The socket's name is made of the user id and a hash of the folder's canonical path. Abstract
// names have no file permissions, so both ends check the other's credentials (SO_PEERCRED) and
// talk only to the same user. The name also catches a second copy when the folder was deleted and
// made again while the first copy ran: the new lock file is a different file, but the name is the
// same.
#include "vorselplimm_autoclicker/platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/platform/instance_claim.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long each step of the exchange may take on either side.
constexpr int EXCHANGE_MS = static_cast<int>(SHOW_EXCHANGE_LIMIT.count());

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : _fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            _fd = std::exchange(other._fd, -1);
        }
        return *this;
    }
    int get() const { return _fd; }
    explicit operator bool() const { return _fd >= 0; }
    void reset() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

private:
    int _fd = -1;
};

// Abstract socket address: a leading NUL, then the name (not NUL-terminated).
struct Address {
    sockaddr_un addr{};
    socklen_t size = 0;
};

std::string channel_name(const fs::path& data_dir) {
    std::error_code ec;
    fs::path canonical = fs::canonical(data_dir, ec);
    if (ec) canonical = fs::absolute(data_dir, ec).lexically_normal();
    return "vorselplimm-autoclicker." + std::to_string(::getuid()) + "." +
           channel_folder_hash(canonical.native());
}

Address channel_address(const fs::path& data_dir) {
    const std::string name = channel_name(data_dir);
    Address a;
    a.addr.sun_family = AF_UNIX;
    std::memcpy(a.addr.sun_path + 1, name.data(), name.size());
    a.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == ::getuid();
}

// Waits until `fd` is readable, up to `ms`; false on a timeout, an error, or once `give_up` (a
// descriptor, or -1 for none) is readable.
bool wait_readable(int fd, int ms, int give_up = -1) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p[2] = {{fd, POLLIN, 0}, {give_up, POLLIN, 0}};
        const int r = ::poll(p, give_up >= 0 ? 2 : 1, static_cast<int>(left));
        if (r > 0) return p[1].revents == 0 && p[0].revents != 0;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

// The exchange's bytes over a connected socket. The sending end's time limit is the socket's own
// (SO_SNDTIMEO, where it is set). A wait for bytes also ends once `give_up` is readable (-1: never).
class SocketConnection final : public ShowConnection {
public:
    explicit SocketConnection(int fd, int give_up = -1) : _fd(fd), _give_up(give_up) {}

    bool send(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    std::size_t receive(char* buffer, std::size_t size) override {
        for (;;) {
            if (!wait_readable(_fd, EXCHANGE_MS, _give_up)) return 0;
            const ssize_t n = ::recv(_fd, buffer, size, 0);
            if (n < 0 && errno == EINTR) continue;
            return n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }

private:
    int _fd;
    int _give_up;
};

// Asks the copy listening at `address` to show its window. True once it has confirmed.
bool request_show(const Address& address) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    // A connect to a listener whose queue is full would otherwise wait without end.
    timeval limit{EXCHANGE_MS / 1000, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int r;
    do {
        r = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.addr), address.size);
    } while (r != 0 && errno == EINTR);
    // The listener's credentials are those it had when it called listen(): a name taken by
    // another user gets no request.
    if (r != 0 || !same_user(fd.get())) return false;
    SocketConnection connection(fd.get());
    return ask_to_show_over(connection);
}

class PosixInstanceOwner final : public InstanceOwner {
public:
    PosixInstanceOwner(Fd lock, Fd listener) : _lock(std::move(lock)), _listener(std::move(listener)) {
        if (!_listener) return;
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            _listener.reset();
            return;
        }
        _wake_read = Fd(wake[0]);
        _wake_write = Fd(wake[1]);
        _thread = std::thread([this] { _serve(); });
    }

    ~PosixInstanceOwner() override {
        if (_thread.joinable()) {
            const char byte = 0;
            [[maybe_unused]] const ssize_t n = ::write(_wake_write.get(), &byte, 1);
            _thread.join();
        }
        // The lock goes with the descriptor. The file stays: removing it would let a copy that
        // opened it a moment ago lock a file that no longer has a name, beside a new one.
    }

    void set_show_handler(std::function<void()> on_show) override { _show.set(std::move(on_show)); }

    bool reachable() const override { return static_cast<bool>(_listener); }

private:
    void _serve() {
        for (;;) {
            pollfd fds[2] = {{_listener.get(), POLLIN, 0}, {_wake_read.get(), POLLIN, 0}};
            const int r = ::poll(fds, 2, -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
            if (!(fds[0].revents & POLLIN)) continue;
            Fd peer(::accept4(_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!peer) continue;
            // Only the same user may ask.
            if (!same_user(peer.get())) continue;
            // A peer that connects and stays silent must not hold the end of the program (the
            // destructor's wake-up) for the exchange's whole time limit.
            SocketConnection connection(peer.get(), _wake_read.get());
            answer_show_request(connection, _show);
        }
    }

    Fd _lock;
    Fd _listener;
    Fd _wake_read;
    Fd _wake_write;
    ShowHandlerSlot _show;
    std::thread _thread;
};

// The lock file and the socket for one claim: flock(2) on the first, a listener on the second.
class PosixClaimant final : public InstanceClaimant {
public:
    PosixClaimant(Fd lock, const fs::path& data_dir)
        : _lock(std::move(lock)), _address(channel_address(data_dir)) {}

    Lock try_lock() override {
        for (;;) {
            if (::flock(_lock.get(), LOCK_EX | LOCK_NB) == 0) return Lock::Held;
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return Lock::Taken;
            // A file system without locks (some network mounts): the channel's name alone keeps a
            // second copy out.
            return Lock::Unsupported;
        }
    }

    bool listen() override {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd) return false;
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&_address.addr), _address.size) != 0)
            return false;
        if (::listen(fd.get(), 8) != 0) return false;
        _listener = std::move(fd);
        return true;
    }

    bool ask_to_show() override { return request_show(_address); }

    std::unique_ptr<InstanceOwner> make_owner() override {
        return std::make_unique<PosixInstanceOwner>(std::move(_lock), std::move(_listener));
    }

private:
    Fd _lock;
    Address _address;
    Fd _listener;
};

}  // namespace

InstanceClaim claim_instance(const fs::path& data_dir) {
    const fs::path lock_path = data_dir / INSTANCE_LOCK_NAME;
    int raw;
    do {
        raw = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0)
        throw_system(std::error_code(errno, std::generic_category()),
                     "cannot open the lock file " + quoted_path(lock_path));
    PosixClaimant claimant(Fd(raw), data_dir);
    return claim_through(claimant);
}

bool instance_running(const fs::path& data_dir) {
    const fs::path lock_path = data_dir / INSTANCE_LOCK_NAME;
    int raw;
    do {
        raw = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return false;
    const Fd lock(raw);
    // A shared lock is refused while a copy holds its exclusive one; granted, it goes at once.
    if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) {
        ::flock(lock.get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

std::string instance_channel_name(const fs::path& data_dir) { return channel_name(data_dir); }

}  // namespace vorselplimm::platform
