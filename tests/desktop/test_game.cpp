// The real program against a stand-in for the game (tests/game/look_game): a GLFW window in
// mouse-look mode, raw motion on or off, that holds the pointer and puts it back at its centre
// every frame, as the game does. With the stand-in in front and holding the pointer, F8 turns the
// program on and off; the stand-in reports what the game counts: every left click, every right
// hold, and the view, which must turn by the whole look distance on every eat cycle and be back
// where it started at every click and at the end. Stage 15 (openbox, tint2, picom on Xvfb).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/program.h"
#include "support/files.h"
#include "support/settings_file.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "support/tools.h"
#include "support/wait.h"
#include "vorselplimm_autoclicker/clicker.h"
#include "vorselplimm_autoclicker/config.h"

#include "desktop_screen.h"
#include "support/x11.h"

namespace vorselplimm::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vp_test::Child;
using vp_test::read_file;
using vp_test::wait_until;
using vp_test::xdotool;

constexpr int kGlfwKeyF8 = 297;

struct Row {
    const char* window;  // "WxH", or "full" for the whole screen
    bool raw;
    const char* direction;
    int pixels;
};

std::string name_of(const Row& row) {
    std::string name = std::string(row.window) + "_raw_" + (row.raw ? "on" : "off") + "_" + row.direction +
                       "_" + std::to_string(row.pixels);
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

// gtest names a failing row by this, not by its bytes.
[[maybe_unused]] void PrintTo(const Row& row, std::ostream* out) { *out << name_of(row); }

// What the stand-in reported.
struct Seen {
    struct Press {
        bool left;
        bool down;
        double at;
        long long x, y;
    };
    std::vector<Press> presses;
    struct View {
        long long x, y;
        double at;
    };
    std::vector<View> views;  // every change of the view, in order
    std::vector<double> keys_f8;
    int focus_lost = 0;
    bool ready = false;
    std::string size;  // the window's inside as the game reported it

    // The view the program found when the first F8 reached the game. GLFW can count one jump of
    // its own as it first centres the cursor (from wherever the pointer was), before the program
    // is on; what the program turns is measured from here.
    View start() const {
        View at_start{0, 0, 0.0};
        for (const View& v : views)
            if (!keys_f8.empty() && v.at < keys_f8.front()) at_start = v;
        return at_start;
    }
    View last() const { return views.empty() ? View{0, 0, 0.0} : views.back(); }
};

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t end = line.find(' ', i);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        if (stop > i) out.push_back(line.substr(i, stop - i));
        i = stop + 1;
    }
    return out;
}

long long integer(std::string_view w) {
    long long v = 0;
    std::from_chars(w.data(), w.data() + w.size(), v);
    return v;
}

double decimal(std::string_view w) {
    double v = 0;
    std::from_chars(w.data(), w.data() + w.size(), v);
    return v;
}

Seen parse(const std::string& output) {
    Seen seen;
    for (const std::string& line : vp_test::lines_of(output)) {
        const auto w = words(line);
        if (w.empty()) continue;
        if (w[0] == "ready") {
            seen.ready = true;
            if (w.size() >= 3) seen.size = std::string(w[1]) + "x" + std::string(w[2]);
        }
        if (w[0] == "focus" && w.size() >= 2 && w[1] == "0") ++seen.focus_lost;
        if (w[0] == "view" && w.size() >= 4)
            seen.views.push_back({integer(w[1]), integer(w[2]), decimal(w[3])});
        if (w[0] == "key" && w.size() >= 3 && integer(w[1]) == kGlfwKeyF8)
            seen.keys_f8.push_back(decimal(w[2]));
        if ((w[0] == "left" || w[0] == "right") && w.size() >= 5)
            seen.presses.push_back(
                {w[0] == "left", w[1] == "down", decimal(w[2]), integer(w[3]), integer(w[4])});
    }
    return seen;
}

std::string signed_text(long long v) { return (v > 0 ? "+" : "") + std::to_string(v); }

class Game : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ASSERT_TRUE(screen.open()) << "needs an X server";
        if (!wait_until([&] { return screen.selection_owner("WM_S0") != 0; }, 3s))
            GTEST_SKIP() << "needs the desktop of scripts/stages/15-desktop.sh (window manager)";
        const char* program = std::getenv("VP_PROGRAM");
        const char* game = std::getenv("VP_LOOK_GAME");
        ASSERT_NE(program, nullptr) << "VP_PROGRAM names the program under test";
        ASSERT_NE(game, nullptr) << "VP_LOOK_GAME names the stand-in for the game";
        _program = program;
        _game = game;
        _home = _home_dir.path();
        _data = _home / "VorselPlimmAutoClicker";
        fs::create_directories(_data);
    }

    void TearDown() override {
        if (game) {
            game->signal(SIGTERM);
            game->wait(5s);
        }
        if (program && program->running()) {
            program->signal(SIGTERM);
            program->wait(10s);
        }
    }

    std::string log() { return read_file(_data / "logs" / "app.log"); }
    std::string game_output() { return read_file(_home / "game.txt"); }
    int log_count(std::string_view end) { return vp_test::count_lines_ending(log(), end); }

    Window find_client(pid_t pid, const std::string& title) {
        for (Window w : screen.clients())
            if (screen.pid_of(w) == pid && screen.name_of(w) == title) return w;
        return 0;
    }

    // Writes `cfg`, starts the program with it (its "Config updated" line says `eat` between the
    // attack and the look), then the game in front of the program's window, with the focus and
    // the pointer.
    void start_beside_game(const Row& row, const ClickerConfig& cfg, const std::string& eat,
                           Window& main_window) {
        vp_test::write_settings(_data / "config.json", cfg);
        program = vp_test::start_program(_program, _home, _home / "program-output.txt");
        ASSERT_TRUE(wait_until(
            [&] {
                return (main_window = find_client(program->pid(), "Plimm Control")) != 0 ||
                       !program->running();
            },
            20s));
        ASSERT_TRUE(wait_until([&] { return screen.viewable(main_window); }, 10s));
        ASSERT_TRUE(wait_until(
            [&] {
                return log_count("| INFO | Config updated: attack 0.10s, " + eat + ", look " +
                                 std::string(row.direction) + " " + std::to_string(row.pixels) + "px") >= 1;
            },
            10s))
            << log();

        // The game comes up in front of the program's window, takes the focus and the pointer.
        std::vector<std::string> game_args{_game, "--raw", row.raw ? "on" : "off", "--title", "Look Game"};
        if (std::string_view(row.window) == "full") {
            game_args.push_back("--fullscreen");
        } else {
            game_args.push_back("--size");
            game_args.push_back(row.window);
        }
        vp_test::ChildOptions game_options;
        game_options.out = vp_test::Stream::file;
        game_options.out_file = _home / "game.txt";
        game = std::make_unique<Child>(game_args, game_options);
        ASSERT_TRUE(wait_until([&] { return parse(game_output()).ready || !game->running(); }, 20s))
            << game_output();
        ASSERT_TRUE(game->running()) << game_output();
        std::this_thread::sleep_for(300ms);  // placed by the window manager, pointer held at its centre
    }

    vp_test::TempDir _home_dir{"desktop-game"};
    Screen screen;
    std::string _program, _game;
    fs::path _home, _data;
    std::unique_ptr<Child> program, game;
};

TEST_P(Game, EveryTurnArrivesWholeAndTheViewComesBackExactly) {
    const Row row = GetParam();
    ClickerConfig cfg;
    cfg.attack_interval = 0.1;
    cfg.eat_interval = 1.5;
    cfg.eat_duration = 0.3;
    cfg.look_away_pixels = row.pixels;
    cfg.look_direction = row.direction;
    cfg.startup_animation = false;
    const auto [ux, uy] = VorselPlimmClicker::direction_steps(row.direction);
    const long long want_x = static_cast<long long>(ux) * row.pixels;
    const long long want_y = static_cast<long long>(uy) * row.pixels;

    Window main_window = 0;
    start_beside_game(row, cfg, "eat every 1.5s, eat 0.3s", main_window);
    if (HasFatalFailure()) return;

    ASSERT_EQ(xdotool("key F8"), 0);
    ASSERT_TRUE(wait_until([&] { return log_count("| INFO | Autoclicker enabled") == 1; }, 5s))
        << "F8 was not heard while the game holds the pointer\n"
        << log();
    const auto right_ups = [&] {
        int n = 0;
        for (const auto& p : parse(game_output()).presses) n += !p.left && !p.down;
        return n;
    };
    ASSERT_TRUE(wait_until([&] { return right_ups() >= 3; }, 20s)) << game_output() << log();
    // Into the clicks after the third eat cycle, then off.
    ASSERT_TRUE(wait_until([&] { return log_count("| INFO | Back to attack position") >= 3; }, 5s));
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(xdotool("key F8"), 0);
    ASSERT_TRUE(wait_until([&] { return log_count("| INFO | Autoclicker disabled") == 1; }, 5s)) << log();
    std::this_thread::sleep_for(300ms);  // the last frames

    const Seen seen = parse(game_output());
    EXPECT_EQ(seen.focus_lost, 0) << "the game lost the focus\n" << game_output();
    EXPECT_EQ(seen.keys_f8.size(), 2u) << "the game had the keyboard focus for both F8 presses";

    int left_downs = 0, left_ups = 0;
    std::vector<double> holds;
    std::vector<std::string> turns;
    std::optional<double> right_since;
    const Seen::View from = seen.start();
    for (const auto& p : seen.presses) {
        const long long x = p.x - from.x, y = p.y - from.y;
        if (p.left) {
            (p.down ? left_downs : left_ups) += 1;
            // Every click lands at the attack position: the view is back where it was when F8 came.
            EXPECT_EQ(x, 0) << "left " << (p.down ? "down" : "up") << " at " << p.at;
            EXPECT_EQ(y, 0) << "left " << (p.down ? "down" : "up") << " at " << p.at;
            continue;
        }
        if (p.down) {
            right_since = p.at;
            // The whole turn has arrived before the eating starts.
            EXPECT_EQ(x, want_x) << "right down at " << p.at;
            EXPECT_EQ(y, want_y) << "right down at " << p.at;
            turns.push_back(signed_text(x) + (y != 0 || want_y != 0 ? "/" + signed_text(y) : ""));
        } else {
            if (right_since) holds.push_back(p.at - *right_since);
            EXPECT_EQ(x, want_x) << "right up at " << p.at;
            EXPECT_EQ(y, want_y) << "right up at " << p.at;
            right_since.reset();
        }
    }
    EXPECT_GE(left_downs, 10);
    EXPECT_EQ(left_downs, left_ups);
    ASSERT_GE(holds.size(), 3u);
    for (const double hold : holds) {
        EXPECT_GE(hold, 0.28);
        EXPECT_LT(hold, 0.6);
    }
    const Seen::View end = seen.last();
    EXPECT_EQ(end.x - from.x, 0) << game_output();
    EXPECT_EQ(end.y - from.y, 0) << game_output();

    char hold_text[64];
    std::string holds_text;
    for (const double h : holds) {
        const auto r = std::to_chars(hold_text, hold_text + sizeof hold_text, h, std::chars_format::fixed, 2);
        holds_text += (holds_text.empty() ? "" : " ") + std::string(hold_text, r.ptr);
    }
    std::string turns_text;
    for (const auto& t : turns) turns_text += (turns_text.empty() ? "" : ", ") + t;
    const std::string table =
        std::string("| ") + row.window + " (" + seen.size + "), raw " + (row.raw ? "on" : "off") + ", " +
        row.direction + " " + std::to_string(row.pixels) + " px | " + std::to_string(left_downs) +
        " presses, " + std::to_string(left_ups) + " releases | " + holds_text + " | " + turns_text + " | " +
        signed_text(end.x - from.x) + "/" + signed_text(end.y - from.y) + " |";
    std::printf("table %s\n", table.c_str());
    RecordProperty("table", table);

    vp_test::request_close(screen.display(), main_window);
    const auto status = program->wait(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// Killed outright while the view is turned away, in the settle wait and while eating: the
// guardian releases the right button and turns the view back in the steps the game follows, each
// as soon as the game has put the pointer back, so that the game's view ends exactly where it was
// when F8 reached it, with every button up.
TEST_P(Game, KilledWhileTurnedAwayTheGuardianTurnsTheViewBackExactly) {
    const Row row = GetParam();
    const auto [ux, uy] = VorselPlimmClicker::direction_steps(row.direction);
    const long long want_x = static_cast<long long>(ux) * row.pixels;
    const long long want_y = static_cast<long long>(uy) * row.pixels;
    if (want_x == 0 && want_y == 0) GTEST_SKIP() << "no turn to take back";
    for (const bool eating : {false, true}) {
        SCOPED_TRACE(eating ? "killed while eating" : "killed in the settle wait");
        fs::remove_all(_data / "logs");
        ClickerConfig cfg;
        cfg.attack_interval = 0.1;
        cfg.eat_interval = 0.5;
        cfg.eat_duration = eating ? 60.0 : 0.3;
        cfg.look_away_settle_time = eating ? 0.15 : 60.0;
        cfg.look_away_pixels = row.pixels;
        cfg.look_direction = row.direction;
        cfg.startup_animation = false;
        Window main_window = 0;
        start_beside_game(row, cfg, eating ? "eat every 0.5s, eat 60.0s" : "eat every 0.5s, eat 0.3s",
                          main_window);
        if (HasFatalFailure()) return;
        ASSERT_EQ(xdotool("key F8"), 0);
        ASSERT_TRUE(wait_until([&] { return log_count("| INFO | Autoclicker enabled") == 1; }, 5s)) << log();
        // The view at the first click, before the first turn: GLFW may count a jump of its own as
        // it first centres the cursor, and in a fresh session it can take the focus (and with it
        // the pointer) only after F8.
        Seen::View from{};
        ASSERT_TRUE(wait_until(
            [&] {
                const Seen seen = parse(game_output());
                if (seen.presses.empty()) return false;
                from = {seen.presses.front().x, seen.presses.front().y, seen.presses.front().at};
                const Seen::View now = seen.last();
                const bool right_held =
                    !seen.presses.empty() && !seen.presses.back().left && seen.presses.back().down;
                return now.x - from.x == want_x && now.y - from.y == want_y && right_held == eating;
            },
            20s))
            << game_output();

        program->signal(SIGKILL);
        ASSERT_TRUE(program->wait(5s).has_value());
        ASSERT_TRUE(wait_until(
            [&] {
                return log().find("| ERROR | Autoclicker ended unexpectedly; its guardian") !=
                       std::string::npos;
            },
            10s))
            << log();
        std::this_thread::sleep_for(300ms);  // the last frames
        const Seen seen = parse(game_output());
        EXPECT_EQ(seen.last().x - from.x, 0) << game_output();
        EXPECT_EQ(seen.last().y - from.y, 0) << game_output();
        // Each button's last word is "up" (the game can take the focus in the middle of a click).
        bool left_down = false, right_down = false;
        for (const auto& p : seen.presses) (p.left ? left_down : right_down) = p.down;
        EXPECT_FALSE(left_down) << game_output();
        EXPECT_FALSE(right_down) << game_output();
        EXPECT_EQ(seen.focus_lost, 0) << "the game lost the focus\n" << game_output();

        game->signal(SIGTERM);
        game->wait(5s);
        game.reset();
        program.reset();
    }
}

// Windows from 640x360 to the whole screen, raw motion on and off, the nine directions, short
// and long distances (up to several window widths).
INSTANTIATE_TEST_SUITE_P(
    Rows, Game,
    ::testing::Values(Row{"854x480", false, "right", 450}, Row{"854x480", true, "right", 450},
                      Row{"800x600", false, "right", 450}, Row{"640x360", false, "down-left", 4000},
                      Row{"640x360", true, "up", 4000}, Row{"1024x768", false, "up-left", 1000},
                      Row{"full", false, "left", 450}, Row{"full", true, "down-right", 2000},
                      Row{"800x600", true, "up-right", 700}, Row{"854x480", false, "down", 300},
                      Row{"1024x768", false, "center", 450}),
    [](const ::testing::TestParamInfo<Row>& info) { return name_of(info.param); });

}  // namespace
}  // namespace vorselplimm::testing
