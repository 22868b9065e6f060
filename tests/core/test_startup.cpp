// Start-up of the real program binary: data and log folders, the first log line, appending
// across runs, and the failures that end it before anything is logged. A program that comes up
// and stays (its window open) has passed start-up; it is then ended with SIGTERM (SIGKILL if it
// lingers). How the window closes is not this test's subject.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* START_LINE = " | INFO | Starting Vorsel Plimm Autoclicker";

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vp-start-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct RunResult {
    int exit_status = -1;  // -1: did not exit normally
    bool came_up = false;  // still running when its patience ran out
    std::string err;
    bool started() const { return exit_status == 0 || came_up; }
};

// Waits for `pid` to end; after `patience` it is sent SIGTERM, and after a further 5 s SIGKILL.
void wait_for(pid_t pid, std::chrono::seconds patience, RunResult& result, int& status) {
    using clock = std::chrono::steady_clock;
    const auto term_at = clock::now() + patience;
    const auto kill_at = term_at + std::chrono::seconds(5);
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || done < 0) return;
        const auto now = clock::now();
        if (now >= kill_at) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        if (now >= term_at && !result.came_up) {
            ::kill(pid, SIGTERM);
            result.came_up = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

fs::path program() {
    if (const char* p = std::getenv("VP_PROGRAM"); p && *p) return p;
    return VP_PROGRAM;
}

// Runs the program with the environment changed as given (nullopt unsets), stderr captured.
RunResult run(const fs::path& scratch, const std::map<std::string, std::optional<std::string>>& changes,
        std::optional<uid_t> as_user = std::nullopt, const fs::path& exe_path = program()) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (!changes.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value) env.push_back(name + "=" + *value);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const fs::path err_file = scratch / "stderr.txt";
    const std::string exe = exe_path.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDWR);
        if (fd < 0 || null < 0 || ::dup2(fd, 2) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 0) < 0) ::_exit(126);
        if (as_user && (::setgid(*as_user) != 0 || ::setuid(*as_user) != 0)) ::_exit(125);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        ::execve(exe.c_str(), argv, envp.data());
        ::_exit(127);
    }
    RunResult result;
    int status = 0;
    if (pid > 0) {
        wait_for(pid, std::chrono::seconds(3), result, status);
        if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    }
    result.err = read_all(err_file);
    fs::remove(err_file);
    return result;
}

// The window needs a desktop to come up on; without one a successful start cannot be shown here.
#define SKIP_WITHOUT_DISPLAY(r)                                                                \
    do {                                                                                       \
        const char* display = std::getenv("DISPLAY");                                          \
        if (!(r).started() && (!display || !*display))                                   \
            GTEST_SKIP() << "no X display for the window: " << (r).err;                        \
    } while (0)

// Every app.log anywhere below `root`.
std::vector<fs::path> logs_below(const fs::path& root) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename() == "app.log") found.push_back(entry.path());
    return found;
}

size_t count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(StartUp, CreatesTheFoldersLogsTheStartLineAndAppendsOnTheNextRun) {
    TempDir tmp;
    const fs::path appdata = tmp.path() / "not" / "yet" / "there";
    const fs::path log = appdata / "VorselPlimmAutoClicker" / "logs" / "app.log";

    const RunResult first = run(tmp.path(), {{"APPDATA", appdata.string()}});
    SKIP_WITHOUT_DISPLAY(first);
    ASSERT_TRUE(first.started()) << first.err;
    const std::string after_first = read_all(log);
    ASSERT_EQ(count(after_first, START_LINE), 1u) << after_first;
    const std::string first_line = after_first.substr(0, after_first.find('\n') + 1);
    EXPECT_EQ(first_line.size(), 23 + std::string(START_LINE).size() + 1) << "the start line comes first";
    EXPECT_NE(first.err.find(first_line), std::string::npos) << "the console has the same line: " << first.err;

    const RunResult second = run(tmp.path(), {{"APPDATA", appdata.string()}});
    ASSERT_TRUE(second.started()) << second.err;
    const std::string after_second = read_all(log);
    EXPECT_EQ(after_second.rfind(after_first, 0), 0u) << "the first run's line stays";
    EXPECT_EQ(count(after_second, START_LINE), 2u) << after_second;
}

TEST(StartUp, WithoutAppdataUsesTheUsersConfigFolder) {
    TempDir tmp;
    const fs::path home = tmp.path() / "home";
    fs::create_directories(home);
    for (const std::optional<std::string>& appdata : {std::optional<std::string>(""), std::optional<std::string>()}) {
        SCOPED_TRACE(appdata ? "APPDATA empty" : "APPDATA unset");
        const RunResult r = run(tmp.path(), {{"APPDATA", appdata}, {"HOME", home.string()}, {"XDG_CONFIG_HOME", std::nullopt}});
        SKIP_WITHOUT_DISPLAY(r);
        ASSERT_TRUE(r.started()) << r.err;
        EXPECT_EQ(logs_below(tmp.path()), std::vector<fs::path>{home / ".config" / "VorselPlimmAutoClicker" / "logs" / "app.log"});
    }
}

TEST(StartUp, AnUnusableDataFolderEndsTheProgramBeforeAnythingIsLogged) {
    struct Case {
        const char* name;
        fs::path obstacle;  // relative to APPDATA; a regular file or, ending in app.log, a folder
    };
    const Case cases[] = {
        {"file where the data folder belongs", "VorselPlimmAutoClicker"},
        {"file where the log folder belongs", "VorselPlimmAutoClicker/logs"},
        {"folder where app.log belongs", "VorselPlimmAutoClicker/logs/app.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path appdata = tmp.path() / "roaming";
        const fs::path obstacle = appdata / c.obstacle;
        fs::create_directories(obstacle.parent_path());
        if (obstacle.filename() == "app.log") fs::create_directories(obstacle / "inside");
        else std::ofstream(obstacle) << "in the way";

        const RunResult r = run(tmp.path(), {{"APPDATA", appdata.string()}});
        EXPECT_NE(r.exit_status, 0);
        EXPECT_NE(r.exit_status, -1) << "a clean exit, not a crash";
        EXPECT_NE(r.err.find(obstacle.string()), std::string::npos) << "the reason names the path: " << r.err;
        EXPECT_EQ(r.err.find("Starting"), std::string::npos) << r.err;
        for (const auto& log : logs_below(tmp.path()))
            EXPECT_TRUE(fs::is_directory(log)) << "nothing may be logged: " << log;
    }
}

TEST(StartUp, NoKnownHomeFolderEndsTheProgram) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a password entry";
    TempDir tmp;
    // The build tree may sit in a folder only root can enter (a clone under mktemp -d): the other
    // user runs a copy of the program from a folder it can reach.
    const fs::path exe = tmp.path() / "autoclicker";
    fs::copy_file(program(), exe);
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    // The sanitizers' suppression files sit in the same private tree; the program ends before
    // any library they are about is loaded, so it runs without them.
    const RunResult r = run(tmp.path(),
                            {{"APPDATA", std::nullopt}, {"HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt},
                             {"TSAN_OPTIONS", std::nullopt}, {"LSAN_OPTIONS", std::nullopt}},
                            uid_t{54321}, exe);
    ASSERT_NE(r.exit_status, 127) << "the program could not be executed as the other user";
    EXPECT_NE(r.exit_status, 0);
    EXPECT_NE(r.exit_status, -1);
    EXPECT_NE(r.err.find("home folder"), std::string::npos) << r.err;
}

TEST(StartUp, WithoutAnXDisplayTheProgramSaysWhyInOneLineAndEndsWithStatusOne) {
    struct Case {
        const char* name;
        std::map<std::string, std::optional<std::string>> env;
        const char* says;
    };
    const Case cases[] = {
        {"DISPLAY unset", {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}, "DISPLAY is not set"},
        {"DISPLAY names no server", {{"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", std::nullopt}},
         "cannot connect to the X11 display \":4711\""},
        {"Wayland without XWayland", {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-0"}},
         "clicks reach X11 programs (those that run under XWayland), and its hotkey is heard while one of them has the focus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        auto env = c.env;
        env["APPDATA"] = tmp.path().string();
        env["QT_QPA_PLATFORM"] = std::nullopt;
        const RunResult r = run(tmp.path(), env);
        EXPECT_EQ(r.exit_status, 1) << "the program's own failure, not Qt's abort: " << r.err;
        EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("Vorsel Plimm Autoclicker could not start: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(logs_below(tmp.path()).empty()) << "nothing is logged before the window could be built";
    }
}

TEST(StartUp, QtsOwnWarningsReachBothOutputsInTheLogsFormat) {
    TempDir tmp;
    // Qt warns about a missing runtime folder while the window comes up.
    const RunResult r = run(tmp.path(), {{"APPDATA", tmp.path().string()}, {"XDG_RUNTIME_DIR", std::nullopt}});
    SKIP_WITHOUT_DISPLAY(r);
    ASSERT_TRUE(r.started()) << r.err;
    const std::string log = read_all(tmp.path() / "VorselPlimmAutoClicker" / "logs" / "app.log");
    const std::string warning = " | WARNING | Qt: QStandardPaths: XDG_RUNTIME_DIR not set";
    const auto at = log.find(warning);
    ASSERT_NE(at, std::string::npos) << log;
    const auto line_start = log.rfind('\n', at) + 1;
    const std::string line = log.substr(line_start, log.find('\n', at) + 1 - line_start);
    EXPECT_EQ(at - line_start, 23u) << "time stamp first: " << line;
    EXPECT_NE(r.err.find(line), std::string::npos) << "the console has the same line: " << r.err;
}
