// One copy per data folder, against the real kernel: flock on the lock file and the abstract
// socket through which a later copy asks the first to show itself. Other copies are this process
// itself (flock locks belong to the open file, so a second claim here meets the first one) or
// forked children. Children are forked while this process has no other thread, and those that
// claim end by SIGKILL like a crashed program would.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "vorselplimm_autoclicker/platform/instance_claim.h"
#include "vorselplimm_autoclicker/platform/single_instance.h"

#include "support/show_counter.h"
#include "support/temp_dir.h"

namespace vorselplimm::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fresh folder per test.
class TempDir : public vp_test::TempDir {
public:
    TempDir() : vp_test::TempDir("instance") {}
};

using vp_test::ShowCounter;

sockaddr_un abstract_address(const std::string& name, socklen_t& size) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, name.data(), name.size());
    size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

// A forked child that waits for a byte on a pipe, then runs `body` and ends with its result.
class ForkedChild {
public:
    explicit ForkedChild(std::function<int()> body) {
        int go[2];
        int ready[2];
        if (::pipe(go) != 0 || ::pipe(ready) != 0) throw std::runtime_error("pipe");
        _pid = ::fork();
        if (_pid == 0) {
            ::close(go[1]);
            ::close(ready[0]);
            _child_ready_fd = ready[1];
            char byte;
            if (::read(go[0], &byte, 1) != 1) ::_exit(90);
            ::_exit(body());
        }
        ::close(go[0]);
        ::close(ready[1]);
        _go_fd = go[1];
        _ready_fd = ready[0];  // the parent's end
    }
    ~ForkedChild() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        ::close(_go_fd);
        ::close(_ready_fd);
    }
    void go() {
        const char byte = 1;
        ASSERT_EQ(::write(_go_fd, &byte, 1), 1);
    }
    // The child's side: tells the parent that it is ready.
    static void say_ready() {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(_child_ready_fd, &byte, 1);
    }
    // The parent's side: true once the child has said it is ready.
    bool wait_ready() {
        char byte;
        return ::read(_ready_fd, &byte, 1) == 1;
    }
    // Exit status of a child that ends by itself, or -1.
    int wait_exit() {
        int status = 0;
        if (::waitpid(_pid, &status, 0) != _pid) return -1;
        _pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void kill_hard() {
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
        _pid = -1;
    }

private:
    pid_t _pid = -1;
    int _go_fd = -1;
    int _ready_fd = -1;
    static inline int _child_ready_fd = -1;  // in a child: its end of the pipe
};

TEST(SingleInstance, LaterClaimsAskTheFirstToShowItselfAndAStaleLockNeverBlocks) {
    TempDir dir;
    {
        InstanceClaim first = claim_instance(dir.path());
        ASSERT_NE(first.owner, nullptr);
        EXPECT_TRUE(first.owner->reachable());
        EXPECT_TRUE(fs::exists(dir.path() / INSTANCE_LOCK_NAME));

        // A request before any handler is set waits for the first one set, and comes once.
        ShowCounter shown;
        InstanceClaim early = claim_instance(dir.path());
        EXPECT_EQ(early.owner, nullptr);
        EXPECT_TRUE(early.other_answered);
        first.owner->set_show_handler(shown.handler());
        EXPECT_EQ(shown.wait_for(1, 0ms), 1) << "the pending request comes as the handler is set";

        for (int n = 2; n <= 3; ++n) {
            InstanceClaim later = claim_instance(dir.path());
            EXPECT_EQ(later.owner, nullptr);
            EXPECT_TRUE(later.other_answered);
            EXPECT_EQ(shown.wait_for(n), n);
        }
        first.owner->set_show_handler({});
    }
    // The first copy has ended normally: the next one owns the folder, with the file still there.
    EXPECT_TRUE(fs::exists(dir.path() / INSTANCE_LOCK_NAME));
    InstanceClaim next = claim_instance(dir.path());
    EXPECT_NE(next.owner, nullptr);
    next.owner.reset();

    // A copy killed outright leaves its lock file behind; the kernel dropped the lock with it.
    ForkedChild killed([&] {
        InstanceClaim held = claim_instance(dir.path());
        if (!held.owner) return 1;
        ForkedChild::say_ready();
        for (;;) ::pause();
    });
    killed.go();
    ASSERT_TRUE(killed.wait_ready());
    InstanceClaim while_alive = claim_instance(dir.path());
    EXPECT_EQ(while_alive.owner, nullptr) << "the child holds the folder";
    EXPECT_TRUE(while_alive.other_answered) << "and answers from its own thread";
    killed.kill_hard();
    InstanceClaim after_kill = claim_instance(dir.path());
    EXPECT_NE(after_kill.owner, nullptr) << "a lock of a killed copy must not block a new start";
}

TEST(SingleInstance, AFolderDeletedAndMadeAgainStillFindsTheRunningCopy) {
    TempDir dir;
    const fs::path data = dir.path() / "VorselPlimmAutoClicker";
    fs::create_directories(data);
    InstanceClaim first = claim_instance(data);
    ASSERT_NE(first.owner, nullptr);
    ShowCounter shown;
    first.owner->set_show_handler(shown.handler());

    fs::remove_all(data);
    fs::create_directories(data);
    InstanceClaim second = claim_instance(data);
    EXPECT_EQ(second.owner, nullptr) << "a new lock file must not make a second first copy";
    EXPECT_TRUE(second.other_answered);
    EXPECT_EQ(shown.wait_for(1), 1);
    first.owner->set_show_handler({});
}

TEST(SingleInstance, ALockFileThatCannotBeOpenedFailsNamingIt) {
    TempDir dir;
    fs::create_directories(dir.path() / INSTANCE_LOCK_NAME / "inside");
    try {
        claim_instance(dir.path());
        FAIL() << "expected a failure";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find((dir.path() / INSTANCE_LOCK_NAME).string()), std::string::npos)
            << e.what();
    }
}

// A peer that connects and then says nothing (a later copy that hangs, any process of the same
// user) does not keep the first copy from ending: its owner goes at once, not after the exchange's
// time limit, and the folder is free for the next start.
TEST(SingleInstance, ASilentPeerDoesNotHoldTheEnd) {
    TempDir dir;
    InstanceClaim first = claim_instance(dir.path());
    ASSERT_NE(first.owner, nullptr);
    ASSERT_TRUE(first.owner->reachable());
    socklen_t size = 0;
    const sockaddr_un address = abstract_address(instance_channel_name(dir.path()), size);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), size), 0);
    std::this_thread::sleep_for(100ms);  // accepted: the first copy waits for the request
    const auto start = std::chrono::steady_clock::now();
    first.owner.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(fd);
    EXPECT_LT(took, SHOW_EXCHANGE_LIMIT / 2) << "the end waited for the silent peer";
    EXPECT_NE(claim_instance(dir.path()).owner, nullptr);
}

// Abstract socket names carry no permissions: the first copy answers only its own user, and a
// later copy talks only to a listener of its own user.
TEST(SingleInstance, OnlyTheSameUserIsHeardOrTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t OTHER = 54321;
    TempDir dir;
    const std::string name = instance_channel_name(dir.path());
    socklen_t size = 0;
    const sockaddr_un address = abstract_address(name, size);

    {
        // Another user connects and asks: no answer, and the window is not shown.
        ForkedChild stranger([&] {
            if (::setgid(OTHER) != 0 || ::setuid(OTHER) != 0) return 91;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) return 92;
            // The first copy may hang up on the stranger before it has even asked.
            if (::send(fd, "show\n", 5, MSG_NOSIGNAL) != 5) return 0;
            char reply[8] = {};
            timeval limit{3, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            return ::recv(fd, reply, sizeof reply, 0) > 0 ? 1 : 0;
        });
        InstanceClaim owner = claim_instance(dir.path());
        ASSERT_NE(owner.owner, nullptr);
        ShowCounter shown;
        owner.owner->set_show_handler(shown.handler());
        stranger.go();
        EXPECT_EQ(stranger.wait_exit(), 0) << "1: the stranger got an answer; 9x: it could not ask";
        EXPECT_EQ(shown.wait_for(1, 500ms), 0) << "a stranger's request must not show the window";
        owner.owner->set_show_handler({});
    }

    // Another user holds the name and would answer anything: the first copy starts all the same
    // (unreachable), and a later copy does not take the stranger's word for it.
    ForkedChild squatter([&] {
        if (::setgid(OTHER) != 0 || ::setuid(OTHER) != 0) return 91;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 || ::listen(fd, 8) != 0)
            return 92;
        ForkedChild::say_ready();
        for (;;) {
            const int peer = ::accept(fd, nullptr, nullptr);
            char request[8];
            [[maybe_unused]] ssize_t n = ::recv(peer, request, sizeof request, 0);
            n = ::send(peer, "ok\n", 3, MSG_NOSIGNAL);
            ::close(peer);
        }
    });
    squatter.go();
    ASSERT_TRUE(squatter.wait_ready());
    InstanceClaim first = claim_instance(dir.path());
    ASSERT_NE(first.owner, nullptr) << "the lock decides who is first";
    EXPECT_FALSE(first.owner->reachable());
    InstanceClaim later = claim_instance(dir.path());
    EXPECT_EQ(later.owner, nullptr);
    EXPECT_FALSE(later.other_answered) << "an answer from another user's socket counts for nothing";
}

}  // namespace
}  // namespace vorselplimm::platform
