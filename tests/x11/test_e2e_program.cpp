// The real program under a real X server, as a person meets it: started a second time while the
// first copy sits in the tray (a real tray host, trayer), killed outright and started again (also
// while it holds a button or has the view turned away, which its guardian then puts right), and
// run with a standard error that takes nothing. xdotool clicks the window's buttons and presses
// F8; app.log and the X server tell what happened.
// gtest and the project's headers first: Xlib defines None and Bool as macros.
#include "program_on_x.h"

#include "support/event_recorder.h"
#include "support/text.h"
#include "support/wait.h"
#include "support/tools.h"

#include <signal.h>
#include <sys/wait.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using vp_test::Child;
using vp_test::count_lines_containing;
using vp_test::count_lines_ending;
using vp_test::lines_of;
using vp_test::read_file;
using vp_test::wait_until;
using vp_test::xdotool;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* CONFIG_LINE = " | INFO | Config updated: ";

[[maybe_unused]] const bool hold_server = vp_test::hold_x_server();

class Program : public vp_test::ProgramOnX {
protected:
    Program() : ProgramOnX("e2e-program") {}

    // Waits for the program's one window; nothing when none came.
    std::optional<Window> wait_for_window(Child& child) {
        std::optional<Window> found;
        wait_until(
            [&] {
                auto ids = window_ids();
                if (!ids.empty()) found = ids.front();
                return found || !child.running();
            },
            20s);
        return found;
    }

    bool viewable(Window w) { return vp_test::viewable(_display, w); }

    // Starts the program (output into `output_name`) and waits until its window shows and the
    // silent apply at start-up has run; the window, or nothing when that did not come (the case
    // has failed then).
    std::optional<Window> start_settled(std::unique_ptr<Child>& program, const std::string& output_name) {
        program = start(output_name);
        const auto window = wait_for_window(*program);
        if (!window) {
            ADD_FAILURE() << "no window\n" << read_file(_home / output_name);
            return std::nullopt;
        }
        if (!wait_until([&] { return viewable(*window); }, 5s) ||
            !wait_until([&] { return count_lines_containing(log(), CONFIG_LINE) == 1; }, 10s)) {
            ADD_FAILURE() << "the window did not settle\n" << log();
            return std::nullopt;
        }
        return window;
    }

    // Clicks at (x, y) inside the window, counted from its top-left corner; from the right edge
    // when x is negative, from the bottom edge when y is. The pointer goes back where the
    // engine's clicks hit nothing; xdotool has ended, and its closing round trip means that the
    // server has had the click by then.
    void click_in(Window w, int x, int y) {
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(_display, w, &a));
        int root_x = 0, root_y = 0;
        Window child = 0;
        XTranslateCoordinates(_display, w, DefaultRootWindow(_display), 0, 0, &root_x, &root_y, &child);
        const int at_x = root_x + (x < 0 ? a.width + x : x);
        const int at_y = root_y + (y < 0 ? a.height + y : y);
        ASSERT_EQ(xdotool("mousemove " + std::to_string(at_x) + " " + std::to_string(at_y) + " click 1"), 0);
        park_pointer();
    }

    bool tray_available() {
        const Atom selection = XInternAtom(_display, "_NET_SYSTEM_TRAY_S0", False);
        return XGetSelectionOwner(_display, selection) != 0;
    }

    int log_count(const std::string& end) { return count_lines_ending(log(), end); }

    static void expect_clean_exit(Child& child, const std::string& output) {
        const auto status = child.wait(15s);
        ASSERT_TRUE(status.has_value()) << "did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n"
                                                                     << output;
    }

    using Pointer = vp_test::PointerState;
    Pointer pointer() { return vp_test::pointer_state(_display); }
    Pointer parked() {
        return {DisplayWidth(_display, DefaultScreen(_display)) - 3,
                DisplayHeight(_display, DefaultScreen(_display)) - 3, 0};
    }

    // The program's children: its guardian.
    static std::vector<long> children_of(pid_t parent) {
        std::vector<long> out;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            long pid = 0;
            if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
            // "pid (comm) state ppid ...": the name may hold blanks, so read from its closing bracket.
            const std::string stat = read_file(entry.path() / "stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos || close + 4 >= stat.size()) continue;
            long ppid = 0;
            const char* at = stat.data() + close + 4;
            std::from_chars(at, stat.data() + stat.size(), ppid);
            if (ppid == parent) out.push_back(pid);
        }
        return out;
    }
    static bool process_gone(long pid) { return !fs::exists("/proc/" + std::to_string(pid)); }
};

// Where the window's "-" and "Apply Settings" buttons are: "-" from the top-right corner, "Apply
// Settings" from the bottom-left one (the window opens at the height its content needs, with
// nothing below Start / Stop but the size grip; see docs/window-dark.png).
constexpr int MINIMIZE_X = -86;
constexpr int MINIMIZE_Y = 42;
constexpr int APPLY_X = 380;
constexpr int APPLY_Y = -108;

TEST_F(Program, ASecondStartShowsTheFirstCopyFromTheTrayAndAKilledCopyNeverBlocksTheNext) {
    // A tray host, so that "-" hides the window to the tray as on a desktop.
    // A desktop that has one already (the desktop stage's) keeps its own.
    std::unique_ptr<Child> tray;
    if (!tray_available()) {
        vp_test::ChildOptions options;
        options.out = vp_test::Stream::file;
        options.out_file = _home / "tray.txt";
        options.err = vp_test::Stream::stdout_too;
        tray = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align",
                                                                "left", "--widthtype", "request"},
                                       options);
    }
    ASSERT_TRUE(wait_until([&] { return tray_available(); }, 10s)) << read_file(_home / "tray.txt");

    vorselplimm::ClickerConfig cfg;
    cfg.startup_animation = false;
    store(cfg);
    std::unique_ptr<Child> first;
    const auto window = start_settled(first, "first.txt");
    ASSERT_TRUE(window.has_value());

    click_in(*window, MINIMIZE_X, MINIMIZE_Y);
    ASSERT_TRUE(wait_until([&] { return !viewable(*window); }, 5s))
        << "\"-\" did not hide the window to the tray";
    const std::string settings_before = read_file(_data / "config.json");
    const auto settings_time = fs::last_write_time(_data / "config.json");
    const std::string log_before = log();

    // The second start: one line, status 0, the first window back; settings and log untouched.
    ASSERT_TRUE(first->running()) << read_file(_home / "first.txt");
    auto second = start("second.txt");
    expect_clean_exit(*second, read_file(_home / "second.txt"));
    const std::string said = read_file(_home / "second.txt");
    EXPECT_EQ(lines_of(said).size(), 1u) << said;
    EXPECT_NE(said.find("already running"), std::string::npos) << said;
    EXPECT_TRUE(wait_until([&] { return viewable(*window); }, 5s))
        << "the first copy's window did not come back";
    EXPECT_EQ(window_ids().size(), 1u) << "one window, one copy";
    EXPECT_TRUE(first->running());
    EXPECT_EQ(read_file(_data / "config.json"), settings_before);
    EXPECT_EQ(fs::last_write_time(_data / "config.json"), settings_time);
    EXPECT_EQ(log(), log_before) << "the second start wrote to app.log";

    // Killed outright, the first copy leaves its lock file; the next start comes up all the same.
    first->signal(SIGKILL);
    ASSERT_TRUE(first->wait(10s).has_value());
    ASSERT_TRUE(wait_until([&] { return window_ids().empty(); }, 5s));
    auto third = start("third.txt");
    const auto third_window = wait_for_window(*third);
    ASSERT_TRUE(third_window.has_value()) << read_file(_home / "third.txt");
    EXPECT_TRUE(
        wait_until([&] { return log_count(" | INFO | Starting Vorsel Plimm Autoclicker") == 2; }, 10s))
        << log();
    // Closed as a user closes it (a termination signal this early could come before the
    // program's handler is in place, and end it by the signal's default action).
    vp_test::request_close(_display, *third_window);
    expect_clean_exit(*third, read_file(_home / "third.txt"));
}

// Killed outright in each state of the engine: the program's guardian releases what it held and
// turns the view back, says so in app.log, and is gone; killed while nothing is held, it sends
// nothing and says nothing. The next start at once finds no copy running. A guardian killed on
// its own during the hold is replaced, with one line, and the new one takes over what is held.
TEST_F(Program, KilledOutrightItLeavesNothingHeld) {
    struct Case {
        const char* what;
        double attack_interval;
        double eat_interval;
        double settle;
        const char* log_line;                // logged just before the state the kill comes in
        unsigned mask;                       // what the program holds then
        int turned_y;                        // and how far it has moved the pointer
        const char* guardian;                // the guardian's line, or nothing
        bool guardian_killed_first = false;  // in that state, before the program
    };
    const Case cases[] = {
        // Clicking with a 1 ms pause: nearly always inside a 15 ms press, which a stopped program
        // shows; a try that caught it between two is let go and made again.
        {"during a click's press", 0.001, 1e6, 0.0, "Autoclicker enabled", Button1Mask, 0,
         "its guardian released the left button"},
        {"while turned away", 0.2, 0.5, 60.0, "Autoclicker enabled", 0, -300,
         "its guardian turned the view back by (0, 300) px"},
        {"during the eat hold", 0.2, 0.5, 0.05, "Eating...", Button3Mask, -300,
         "its guardian released the right button and turned the view back by (0, 300) px"},
        {"between two clicks", 30.0, 1e6, 0.0, "Autoclicker enabled", 0, 0, nullptr},
        {"during the eat hold, its first guardian killed on its own", 0.2, 0.5, 0.05, "Eating...",
         Button3Mask, -300, "its guardian released the right button and turned the view back by (0, 300) px",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(_data);
        fs::create_directories(_data);
        vorselplimm::ClickerConfig cfg;
        cfg.attack_interval = c.attack_interval;
        cfg.eat_interval = c.eat_interval;
        cfg.eat_duration = 600.0;
        cfg.look_away_pixels = 300;
        cfg.look_away_settle_time = c.settle;
        cfg.look_direction = "up";
        cfg.startup_animation = false;
        store(cfg);
        std::unique_ptr<Child> program;
        const auto window = start_settled(program, "output.txt");
        ASSERT_TRUE(window.has_value());
        std::vector<long> guardians = children_of(program->pid());
        ASSERT_EQ(guardians.size(), 1u) << "one guardian";

        park_pointer();
        const Pointer home = parked();
        ASSERT_EQ(xdotool("key F8"), 0);
        ASSERT_TRUE(wait_until([&] { return count_lines_containing(log(), c.log_line) >= 1; }, 10s)) << log();
        if (c.guardian_killed_first) {
            const long first = guardians.front();
            ::kill(static_cast<pid_t>(first), SIGKILL);
            // Reaped (no zombie among the children) and replaced.
            EXPECT_TRUE(wait_until(
                [&] {
                    guardians = children_of(program->pid());
                    return guardians.size() == 1 && guardians.front() != first;
                },
                5s))
                << guardians.size() << " children";
            ASSERT_EQ(guardians.size(), 1u);
            EXPECT_EQ(count_lines_containing(log(),
                                             " | ERROR | The guardian, which releases held buttons should "
                                             "the program be killed, has gone (ended by signal 9); a new "
                                             "one takes over now"),
                      1)
                << log();
        }
        // Held still in the state the case is about.
        bool caught = false;
        for (int attempt = 0; attempt < 50 && !caught; ++attempt) {
            std::this_thread::sleep_for(attempt == 0 ? 300ms : 7ms);
            program->signal(SIGSTOP);
            std::this_thread::sleep_for(20ms);  // what it sent before the stop has reached the server
            const Pointer p = pointer();
            caught = (p.mask & (Button1Mask | Button3Mask)) == c.mask && p.x == home.x &&
                     p.y == home.y + c.turned_y;
            if (!caught) program->signal(SIGCONT);
        }
        ASSERT_TRUE(caught) << "the program was never seen in that state:\n" << log();
        std::unique_ptr<vp_test::EventRecorder> recorder;
        if (!c.guardian) {
            recorder = std::make_unique<vp_test::EventRecorder>(30);
            ASSERT_TRUE(recorder->ready());
        }

        program->signal(SIGKILL);
        ASSERT_TRUE(program->wait(10s).has_value());
        EXPECT_TRUE(wait_until(
            [&] {
                const Pointer p = pointer();
                return (p.mask & (Button1Mask | Button3Mask)) == 0 && p.x == home.x && p.y == home.y;
            },
            5s))
            << "buttons " << pointer().mask << ", at " << pointer().x << "," << pointer().y;
        EXPECT_TRUE(wait_until([&] { return process_gone(guardians.front()); }, 5s))
            << "the guardian lives on";
        if (c.guardian) {
            EXPECT_EQ(count_lines_containing(log(), c.guardian), 1) << log();
            EXPECT_EQ(count_lines_containing(log(), " | ERROR | Autoclicker ended unexpectedly; "), 1)
                << log();
        } else {
            ASSERT_TRUE(recorder->settle());
            for (const std::string& line : lines_of(recorder->output()))
                EXPECT_TRUE(line == "ready" || line.ends_with(" motion 1 0") ||
                            line.ends_with(" motion -1 0"))
                    << "the guardian sent " << line;
            EXPECT_EQ(count_lines_containing(log(), "ended unexpectedly"), 0) << log();
        }

        // The next start, at once, is the first copy again.
        auto next = start("next.txt");
        const auto next_window = wait_for_window(*next);
        ASSERT_TRUE(next_window.has_value()) << read_file(_home / "next.txt");
        EXPECT_TRUE(
            wait_until([&] { return log_count(" | INFO | Starting Vorsel Plimm Autoclicker") == 2; }, 10s))
            << log();
        const std::vector<long> next_guardians = children_of(next->pid());
        vp_test::request_close(_display, *next_window);
        expect_clean_exit(*next, read_file(_home / "next.txt"));
        // Closed as a user closes it: its guardian ends without a word.
        for (long g : next_guardians) EXPECT_TRUE(wait_until([&] { return process_gone(g); }, 5s));
        EXPECT_EQ(count_lines_containing(log(), "ended unexpectedly"), c.guardian ? 1 : 0) << log();
        // Its guardian ends only after the program: nothing to replace.
        EXPECT_EQ(count_lines_containing(log(), "has gone ("), c.guardian_killed_first ? 1 : 0) << log();
    }
}

TEST_F(Program, AStandardErrorThatTakesNothingNeverStopsTheProgram) {
    // Eat cycles as fast as the settings allow, and no look-away move: the engine logs a few
    // dozen lines a second.
    vorselplimm::ClickerConfig cfg;
    cfg.attack_interval = 0.05;
    cfg.eat_interval = 0.05;
    cfg.eat_duration = 0.01;
    cfg.look_away_pixels = 0;
    cfg.look_away_settle_time = 0.0;
    cfg.startup_animation = false;
    store(cfg);
    // Standard output and error into one pipe of one page that this test never reads.
    vp_test::ChildOptions options;
    options.env = vp_test::program_env(_home);
    options.out = vp_test::Stream::pipe;
    options.err = vp_test::Stream::stdout_too;
    options.pipe_bytes = 4096;
    Child program({_program}, options);
    const auto window = wait_for_window(program);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(wait_until([&] { return viewable(*window); }, 5s));

    ASSERT_EQ(xdotool("key F8"), 0);
    ASSERT_TRUE(wait_until([&] { return log_count(" | INFO | Autoclicker enabled") == 1; }, 10s)) << log();
    // 150 lines of about 50 bytes are nearly twice what the pipe holds: its writer is stuck.
    ASSERT_TRUE(wait_until([&] { return log_count(" | INFO | Back to attack position") >= 75; }, 60s))
        << log();

    // The window still answers: F8 toggles, and a click on "Apply Settings" applies.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(xdotool("key F8"), 0);
    EXPECT_TRUE(wait_until([&] { return log_count(" | INFO | Autoclicker disabled") == 1; }, 10s))
        << "F8 did not turn the engine off";
    const int applied = count_lines_containing(log(), CONFIG_LINE);
    click_in(*window, APPLY_X, APPLY_Y);
    EXPECT_TRUE(wait_until([&] { return count_lines_containing(log(), CONFIG_LINE) > applied; }, 10s))
        << "the click on Apply Settings went unanswered";

    program.signal(SIGTERM);
    const auto status = program.wait(10s);
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;

    // app.log has every record: whole eat cycles, one on and one off.
    const std::string text = log();
    EXPECT_EQ(count_lines_ending(text, " | INFO | Eating..."),
              count_lines_ending(text, " | INFO | Back to attack position"));
    EXPECT_EQ(count_lines_ending(text, " | INFO | Autoclicker enabled"), 1);
    EXPECT_EQ(count_lines_ending(text, " | INFO | Autoclicker disabled"), 1);
    for (const auto& line : lines_of(text))
        EXPECT_TRUE(line.size() > 26 && line[23] == ' ' && line[24] == '|') << line;
}

// A user who deletes app.log for a fresh one, or a cleaner that empties the whole data folder,
// while the program runs: the next record makes a new app.log at the same path.
TEST_F(Program, ADeletedLogOrDataFolderIsMadeAgainByTheNextRecord) {
    vorselplimm::ClickerConfig cfg;
    cfg.startup_animation = false;
    store(cfg);
    std::unique_ptr<Child> program;
    const auto window = start_settled(program, "output.txt");
    ASSERT_TRUE(window.has_value());

    fs::remove(_data / "logs" / "app.log");
    ASSERT_EQ(xdotool("key F8"), 0);
    EXPECT_TRUE(wait_until([&] { return log_count(" | INFO | Autoclicker enabled") == 1; }, 10s))
        << "no new app.log after the old one was deleted\n"
        << read_file(_home / "output.txt");
    EXPECT_EQ(count_lines_containing(log(), "Starting Vorsel Plimm Autoclicker"), 0) << "a new file";

    fs::remove_all(_data);
    std::this_thread::sleep_for(300ms);  // past the hotkey's debounce
    ASSERT_EQ(xdotool("key F8"), 0);
    EXPECT_TRUE(wait_until([&] { return log_count(" | INFO | Autoclicker disabled") == 1; }, 10s))
        << "no new app.log after the data folder was deleted\n"
        << read_file(_home / "output.txt");
    EXPECT_EQ(log_count(" | INFO | Autoclicker enabled"), 0) << "a new file";

    vp_test::request_close(_display, *window);
    expect_clean_exit(*program, read_file(_home / "output.txt"));
    EXPECT_EQ(read_file(_home / "output.txt").find("Logging error"), std::string::npos)
        << read_file(_home / "output.txt");
}

}  // namespace
