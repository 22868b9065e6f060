// Start-up of the real program binary: data and log folders, the first log line, appending
// across runs, and the failures that end it before anything is logged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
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
    std::string err;
};

fs::path program() {
    if (const char* p = std::getenv("VP_PROGRAM"); p && *p) return p;
    return VP_PROGRAM;
}

// Runs the program with the environment changed as given (nullopt unsets), stderr captured.
RunResult run(const fs::path& scratch, const std::map<std::string, std::optional<std::string>>& changes,
        std::optional<uid_t> as_user = std::nullopt) {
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
    const std::string exe = program().string();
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
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    result.err = read_all(err_file);
    fs::remove(err_file);
    return result;
}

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
    ASSERT_EQ(first.exit_status, 0) << first.err;
    const std::string after_first = read_all(log);
    ASSERT_EQ(count(after_first, START_LINE), 1u) << after_first;
    EXPECT_EQ(after_first.size(), 23 + std::string(START_LINE).size() + 1) << "one line, ending in \\n";
    EXPECT_EQ(first.err, after_first) << "the console copy matches the file";
    EXPECT_FALSE(fs::exists(appdata / "VorselPlimmAutoClicker" / "config.json")) << "nothing is saved yet";

    const RunResult second = run(tmp.path(), {{"APPDATA", appdata.string()}});
    ASSERT_EQ(second.exit_status, 0) << second.err;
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
        ASSERT_EQ(r.exit_status, 0) << r.err;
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
    const RunResult r = run(tmp.path(), {{"APPDATA", std::nullopt}, {"HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}},
                      uid_t{54321});
    EXPECT_NE(r.exit_status, 0);
    EXPECT_NE(r.exit_status, -1);
    EXPECT_NE(r.err.find("home folder"), std::string::npos) << r.err;
}
