// Start-up of the real program binary: data and log folders, the first log line, appending
// across runs, and the failures that end it before anything is logged. A program whose window
// has come up has passed start-up; it is then ended with SIGTERM (SIGKILL if it lingers). How
// the window closes is not this test's subject.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "support/wait.h"
#include "support/x11.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using vp_test::count_of;
using vp_test::read_file;

constexpr const char* START_LINE = " | INFO | Starting Vorsel Plimm Autoclicker";

// A fresh folder per run.
class TempDir : public vp_test::TempDir {
public:
    TempDir() : vp_test::TempDir("start") {}
};

struct RunResult {
    int exit_status = -1;  // -1: did not exit normally
    bool came_up = false;  // its window showed, and it was ended then
    std::string err;
    bool started() const { return exit_status == 0 || came_up; }
};

// Whether process `pid` shows its window on the X server; never, without one.
class WindowWatch {
public:
    bool shown(pid_t pid) {
        Display* display = _x.display();
        if (display == nullptr || pid <= 0) return false;
        for (Window w : vp_test::windows_titled(display, "Plimm Control", pid))
            if (vp_test::viewable(display, w)) return true;
        return false;
    }

private:
    vp_test::XConnection _x;
};

fs::path program() {
    if (const char* p = std::getenv("VP_PROGRAM"); p && *p) return p;
    return VP_PROGRAM;
}

// Runs the program with the environment changed as given (nullopt unsets), stderr captured, until
// it ends by itself or its window has come up (and `also`, when given, holds). Run as `as_user`,
// it is started through setpriv, which drops root's user, group and supplementary groups.
RunResult run(const fs::path& scratch, const std::map<std::string, std::optional<std::string>>& changes,
              std::optional<uid_t> as_user = std::nullopt, const fs::path& exe_path = program(),
              const std::function<bool()>& also = {}) {
    vp_test::ChildOptions options;
    // On the X server, where its window can be seen to come up (the suite's own environment names
    // the offscreen window system for the widget tests).
    if (!changes.count("QT_QPA_PLATFORM")) options.env.push_back("QT_QPA_PLATFORM=xcb");
    for (const auto& [name, value] : changes) {
        if (value)
            options.env.push_back(name + "=" + *value);
        else
            options.unset.push_back(name);
    }
    options.out = vp_test::Stream::null;
    options.err = vp_test::Stream::file;
    options.err_file = scratch / "stderr.txt";
    std::vector<std::string> args{exe_path.string()};
    if (as_user) {
        const std::string id = std::to_string(*as_user);
        args = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", exe_path.string()};
    }

    RunResult result;
    {
        WindowWatch window;
        vp_test::Child child(args, options);
        const pid_t pid = child.pid();
        // A start that fails ends by itself; one that passes shows the window and stays.
        vp_test::wait_until(
            [&] {
                if (!child.running()) return true;
                result.came_up = window.shown(pid) && (!also || also());
                return result.came_up;
            },
            60s, 20ms);
        if (child.running()) child.signal(SIGTERM);
        auto status = child.wait(5s);
        if (!status) {
            child.signal(SIGKILL);
            status = child.wait();
        }
        if (WIFEXITED(*status)) result.exit_status = WEXITSTATUS(*status);
    }
    result.err = read_file(options.err_file);
    fs::remove(options.err_file);
    return result;
}

// The window needs a desktop to come up on; without one a successful start cannot be shown here.
#define SKIP_WITHOUT_DISPLAY(r)                                         \
    do {                                                                \
        const char* display = std::getenv("DISPLAY");                   \
        if (!(r).started() && (!display || !*display))                  \
            GTEST_SKIP() << "no X display for the window: " << (r).err; \
    } while (0)

// Every app.log anywhere below `root`.
std::vector<fs::path> logs_below(const fs::path& root) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename() == "app.log") found.push_back(entry.path());
    return found;
}

}  // namespace

TEST(StartUp, CreatesTheFoldersLogsTheStartLineAndAppendsOnTheNextRun) {
    TempDir tmp;
    const fs::path appdata = tmp.path() / "not" / "yet" / "there";
    const fs::path log = appdata / "VorselPlimmAutoClicker" / "logs" / "app.log";

    const RunResult first = run(tmp.path(), {{"APPDATA", appdata.string()}});
    SKIP_WITHOUT_DISPLAY(first);
    ASSERT_TRUE(first.started()) << first.err;
    const std::string after_first = read_file(log);
    ASSERT_EQ(count_of(after_first, START_LINE), 1) << after_first;
    const std::string first_line = after_first.substr(0, after_first.find('\n') + 1);
    EXPECT_EQ(first_line.size(), 23 + std::string(START_LINE).size() + 1) << "the start line comes first";
    EXPECT_NE(first.err.find(first_line), std::string::npos)
        << "the console has the same line: " << first.err;

    const RunResult second = run(tmp.path(), {{"APPDATA", appdata.string()}});
    ASSERT_TRUE(second.started()) << second.err;
    const std::string after_second = read_file(log);
    EXPECT_EQ(after_second.rfind(after_first, 0), 0u) << "the first run's line stays";
    EXPECT_EQ(count_of(after_second, START_LINE), 2) << after_second;
}

TEST(StartUp, WithoutAppdataUsesTheUsersConfigFolder) {
    TempDir tmp;
    const fs::path home = tmp.path() / "home";
    fs::create_directories(home);
    for (const std::optional<std::string>& appdata :
         {std::optional<std::string>(""), std::optional<std::string>()}) {
        SCOPED_TRACE(appdata ? "APPDATA empty" : "APPDATA unset");
        const RunResult r = run(
            tmp.path(), {{"APPDATA", appdata}, {"HOME", home.string()}, {"XDG_CONFIG_HOME", std::nullopt}});
        SKIP_WITHOUT_DISPLAY(r);
        ASSERT_TRUE(r.started()) << r.err;
        EXPECT_EQ(logs_below(tmp.path()),
                  std::vector<fs::path>{home / ".config" / "VorselPlimmAutoClicker" / "logs" / "app.log"});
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
        if (obstacle.filename() == "app.log")
            fs::create_directories(obstacle / "inside");
        else
            std::ofstream(obstacle) << "in the way";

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
                            {{"APPDATA", std::nullopt},
                             {"HOME", std::nullopt},
                             {"XDG_CONFIG_HOME", std::nullopt},
                             {"TSAN_OPTIONS", std::nullopt},
                             {"LSAN_OPTIONS", std::nullopt}},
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
        {"DISPLAY unset",
         {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
         "DISPLAY is not set"},
        {"DISPLAY names no server",
         {{"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", std::nullopt}},
         "cannot connect to the X11 display \":4711\""},
        {"Wayland without XWayland",
         {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", "wayland-0"}},
         "clicks reach X11 programs (those that run under XWayland), and its hotkey is heard while one of "
         "them has the focus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        auto env = c.env;
        env["APPDATA"] = tmp.path().string();
        env["QT_QPA_PLATFORM"] = std::nullopt;
        const RunResult r = run(tmp.path(), env);
        EXPECT_EQ(r.exit_status, 1) << "the program's own failure, not Qt's abort: " << r.err;
        EXPECT_EQ(count_of(r.err, "\n"), 1) << r.err;
        EXPECT_EQ(r.err.rfind("Vorsel Plimm Autoclicker could not start: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(logs_below(tmp.path()).empty()) << "nothing is logged before the window could be built";
    }
}

TEST(StartUp, QtsOwnWarningsReachBothOutputsInTheLogsFormat) {
    TempDir tmp;
    // Qt warns about a style it does not have while the toolkit comes up, on every release and
    // whether or not a session bus is there (what else it warns about depends on both).
    const fs::path log_file = tmp.path() / "VorselPlimmAutoClicker" / "logs" / "app.log";
    const std::string warning = " | WARNING | Qt: QApplication: invalid style override 'no-such-style'";
    const RunResult r =
        run(tmp.path(), {{"APPDATA", tmp.path().string()}, {"QT_STYLE_OVERRIDE", "no-such-style"}},
            std::nullopt, program(), [&] { return read_file(log_file).find(warning) != std::string::npos; });
    SKIP_WITHOUT_DISPLAY(r);
    ASSERT_TRUE(r.started()) << r.err;
    const std::string log = read_file(log_file);
    const auto at = log.find(warning);
    ASSERT_NE(at, std::string::npos) << log;
    const auto line_start = log.rfind('\n', at) + 1;
    const std::string line = log.substr(line_start, log.find('\n', at) + 1 - line_start);
    EXPECT_EQ(at - line_start, 23u) << "time stamp first: " << line;
    EXPECT_NE(r.err.find(line), std::string::npos) << "the console has the same line: " << r.err;
}

// A settings file edited by hand and broken by one comma: the start writes the defaults over it,
// but keeps it beside them first and names the copy in one ERROR line, on both outputs.
TEST(StartUp, ADamagedSettingsFileIsKeptBesideTheDefaultsAndNamedInOneErrorLine) {
    TempDir tmp;
    const fs::path data = tmp.path() / "VorselPlimmAutoClicker";
    fs::create_directories(data);
    const std::string damaged = "{\n  \"attack_interval\": 1.5,\n  \"theme\": \"light\",\n}";
    vp_test::write_file(data / "config.json", damaged);
    const fs::path copy = data / "config.json.damaged.1";
    const RunResult r = run(tmp.path(), {{"APPDATA", tmp.path().string()}}, std::nullopt, program(),
                            [&] { return fs::exists(copy); });
    SKIP_WITHOUT_DISPLAY(r);
    ASSERT_TRUE(r.came_up) << r.err;
    EXPECT_EQ(read_file(copy), damaged);
    EXPECT_NE(read_file(data / "config.json").find("\"theme\": \"dark\""), std::string::npos);
    const std::string log = read_file(data / "logs" / "app.log");
    ASSERT_EQ(count_of(log, " | ERROR | "), 1) << log;
    const auto at = log.find(" | ERROR | ");
    const std::string line = log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at));
    EXPECT_NE(line.find("\"" + copy.string() + "\""), std::string::npos) << line;
    EXPECT_NE(r.err.find(line), std::string::npos) << "the console has the same line: " << r.err;
}

// Notepad's "UTF-8 with BOM" on a hand-edited file: the values load, the start's save writes the
// file without the mark, and nothing is set aside as damaged.
TEST(StartUp, ASettingsFileWithAByteOrderMarkKeepsItsValues) {
    TempDir tmp;
    const fs::path data = tmp.path() / "VorselPlimmAutoClicker";
    fs::create_directories(data);
    vp_test::write_file(data / "config.json",
                        "\xef\xbb\xbf{\r\n  \"attack_interval\": 1.5,\r\n  \"theme\": \"light\"\r\n}");
    const auto saved = [&] { return read_file(data / "config.json").starts_with("{"); };
    const RunResult r = run(tmp.path(), {{"APPDATA", tmp.path().string()}}, std::nullopt, program(), saved);
    SKIP_WITHOUT_DISPLAY(r);
    ASSERT_TRUE(r.came_up) << r.err;
    const std::string settings = read_file(data / "config.json");
    EXPECT_NE(settings.find("\"attack_interval\": 1.5,"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"theme\": \"light\""), std::string::npos) << settings;
    EXPECT_FALSE(fs::exists(data / "config.json.damaged.1"));
    EXPECT_EQ(count_of(read_file(data / "logs" / "app.log"), " | ERROR | "), 0);
}

// A log whose last line an earlier process left without its line end (it ended in the middle of a
// record): the start line begins a line of its own.
TEST(StartUp, TheStartLineBeginsALineOfItsOwnAfterALastLineCutShort) {
    TempDir tmp;
    const fs::path logs = tmp.path() / "VorselPlimmAutoClicker" / "logs";
    fs::create_directories(logs);
    const std::string torn = "2026-12-18 04:40:15,113 | ERROR | Autocl";
    vp_test::write_file(logs / "app.log", torn);
    const auto started = [&] { return read_file(logs / "app.log").find(START_LINE) != std::string::npos; };
    const RunResult r = run(tmp.path(), {{"APPDATA", tmp.path().string()}}, std::nullopt, program(), started);
    SKIP_WITHOUT_DISPLAY(r);
    ASSERT_TRUE(r.came_up) << r.err;
    const std::string log = read_file(logs / "app.log");
    ASSERT_TRUE(log.starts_with(torn + "\n")) << log;
    const std::string next = log.substr(torn.size() + 1, log.find('\n', torn.size() + 1) - torn.size());
    EXPECT_THAT(next, ::testing::MatchesRegex("[0-9-]{10} [0-9:]{8},[0-9]{3} \\| INFO \\| Starting Vorsel "
                                              "Plimm Autoclicker\n"));
}
