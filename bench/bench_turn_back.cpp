// How fast the guardian turns the view back in the game, and whether the game sees all of it. The
// stand-in for the game (tests/game/look_game) holds the pointer in mouse-look; a stand-in for the
// program (tests/x11/tools/guarded_program) starts the real guardian, turns the view as the eat
// cycle does, holds the right button and is killed outright. The game's own report tells when it
// saw the right button come up and when its view was back where it was before the turn: the
// release to the view back is the guardian's turn back as the game lives it (both counted at the
// game's frames, one line each). A turn back is whole when the game's view ends exactly where it
// started. For each window size and distance the tests use, raw motion off and on.
// Prints figures, decides nothing.
//   bench_turn_back <look_game> <guarded_program> <guardian> [kills per row]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Row {
    const char* size;  // "WxH"
    bool raw;
    int dx, dy;
};

// What the game says, read as it comes, with the time each line reached this process.
class Game {
public:
    Game(const std::string& path, const Row& row) : _child(args(path, row), true) {}

    bool ready() {
        while (auto line = _child.next_line(10s))
            if (line->starts_with("ready")) return true;
        return false;
    }

    // Reads lines until `done` says stop (true) or `timeout` passes without a line (false).
    template <typename Done>
    bool read_until(Done done, std::chrono::milliseconds timeout) {
        while (auto line = _child.next_line(timeout)) {
            const auto w = bench::split(*line, ' ');
            const long long at = bench::now_us();
            if (w.size() >= 4 && w[0] == "view") {
                x = bench::to_number<long long>(w[1]);
                y = bench::to_number<long long>(w[2]);
                ++views;
            }
            if (w.size() >= 2 && w[0] == "right") {
                right_down = w[1] == "down";
                if (!right_down) right_up_us = at;
            }
            last_us = at;
            if (done()) return true;
        }
        return false;
    }

    void end() {
        _child.terminate();
        _child.wait();
    }

    long long x = 0, y = 0;
    long long views = 0;  // view lines so far
    bool right_down = false;
    long long right_up_us = 0;
    long long last_us = 0;

private:
    static std::vector<std::string> args(const std::string& path, const Row& row) {
        return {path, "--raw", row.raw ? "on" : "off", "--size", row.size};
    }

    bench::Child _child;
};

struct RowFigures {
    std::vector<double> kill_to_release_ms, release_to_back_ms, views_back;
    int tries = 0, whole = 0;
};

RowFigures measure(const std::string& game_path, const std::string& stand_in, const std::string& guardian,
                   const fs::path& data, const Row& row, int kills) {
    RowFigures out;
    Game game(game_path, row);
    if (!game.ready()) return out;
    std::this_thread::sleep_for(300ms);
    game.read_until([] { return false; }, 200ms);
    for (int k = 0; k < kills; ++k) {
        ++out.tries;
        const long long from_x = game.x, from_y = game.y;
        bench::Child program({stand_in, guardian, data.string(), "turn", std::to_string(row.dx),
                              std::to_string(row.dy), "right-down"},
                             true);
        const auto ready = program.next_line(20s);
        if (!ready || !ready->starts_with("ready ")) continue;
        // The whole turn and the press have reached the game.
        if (!game.read_until(
                [&] { return game.right_down && game.x == from_x + row.dx && game.y == from_y + row.dy; },
                3s))
            continue;
        const long long killed_us = bench::now_us();
        ::kill(program.pid(), SIGKILL);
        program.wait();
        game.right_up_us = 0;
        long long back_us = 0;
        const long long views_before = game.views;
        game.read_until(
            [&] {
                if (game.x == from_x && game.y == from_y && back_us == 0) back_us = game.last_us;
                return false;
            },
            600ms);
        // Whole: the view ended where it was before the turn, and the button is up.
        if (game.right_up_us == 0 || back_us == 0 || game.x != from_x || game.y != from_y) continue;
        ++out.whole;
        const long long release_us = game.right_up_us;
        out.kill_to_release_ms.push_back(static_cast<double>(release_us - killed_us) / 1e3);
        out.release_to_back_ms.push_back(static_cast<double>(std::max(0LL, back_us - release_us)) / 1e3);
        out.views_back.push_back(static_cast<double>(game.views - views_before));
    }
    game.end();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fmt::print(stderr,
                   "usage: bench_turn_back <look_game> <guarded_program> <guardian> [kills per row]\n");
        return 2;
    }
    const std::string game = argv[1], stand_in = argv[2], guardian = argv[3];
    const int kills = argc > 4 ? std::max(1, bench::to_number<int>(argv[4])) : 10;
    const fs::path data = fs::temp_directory_path() / ("vp-bench-turn-back-" + std::to_string(::getpid()));
    fs::create_directories(data / "logs");
    // The rows of the desktop tests' stand-in cases: their window sizes, distances and directions
    // (the whole screen needs a window manager, which this server has not).
    const Row rows[] = {
        {"854x480", false, 450, 0},      {"854x480", true, 450, 0},   {"800x600", false, 450, 0},
        {"640x360", false, -4000, 4000}, {"640x360", true, 0, -4000}, {"1024x768", false, -1000, -1000},
        {"800x600", true, 700, -700},    {"854x480", false, 0, 300},
    };
    int tries = 0, whole = 0;
    for (const Row& row : rows) {
        const RowFigures f = measure(game, stand_in, guardian, data, row, kills);
        const auto release = bench::figures(f.kill_to_release_ms);
        const auto back = bench::figures(f.release_to_back_ms);
        const auto views = bench::figures(f.views_back);
        fmt::print(
            "{:>8} raw {:<3} ({:5}, {:5}) px: whole {:2} of {:2}; kill to release median {:5.1f} ms; release "
            "to "
            "view back median {:6.1f} ms, max {:6.1f} ms; view changes on the way back median {:.0f}\n",
            row.size, row.raw ? "on" : "off", row.dx, row.dy, f.whole, f.tries, release.median, back.median,
            back.max, views.median);
        tries += f.tries;
        whole += f.whole;
        if (row.size == std::string_view("854x480") && row.dx == 450)
            bench::summary(row.raw ? "guardian_turn_back_raw_on_max_ms" : "guardian_turn_back_raw_off_max_ms",
                           back.max);
    }
    fmt::print("turn backs whole: {} of {}\n", whole, tries);
    bench::summary("guardian_turn_back_whole_percent", tries > 0 ? 100.0 * whole / tries : 0.0);
    fs::remove_all(data);
    return 0;
}
