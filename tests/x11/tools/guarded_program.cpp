// Stands in for the program beside its guardian: starts the guardian named by its first argument
// for the data folder named by its second, drives the system's mouse through the guarded mouse as
// the rest of the arguments say, prints "ready <guardian's process id>" and waits to be killed.
// "turn" turns the view as the eat cycle does (in steps that a game in mouse-look follows).
// A guardian that ends meanwhile is replaced as the program replaces it, with its lines in app.log;
// each new one's process id is printed as "guardian <id>".
//   guarded_program <guardian> <data folder> [left-down|right-down|move <dx> <dy>|turn <dx> <dy>|goodbye]...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "vorselplimm_autoclicker/guarded_mouse.h"
#include "vorselplimm_autoclicker/guardian_duty.h"
#include "vorselplimm_autoclicker/guardian_keeper.h"
#include "vorselplimm_autoclicker/look_turn.h"
#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/platform/guardian.h"
#include "vorselplimm_autoclicker/platform/mouse.h"

int main(int argc, char** argv) {
    using namespace vorselplimm;
    if (argc < 3) return 2;
    std::shared_ptr<platform::Guardian> guardian =
        platform::start_guardian(platform::path_from_utf8(argv[1]), platform::path_from_utf8(argv[2]));
    const std::shared_ptr<platform::GuardianShared> shared(guardian, &guardian->shared());
    const std::shared_ptr<platform::Mouse> mouse = guard_mouse(platform::make_mouse(), shared);
    for (int i = 3; i < argc; ++i) {
        const std::string_view action = argv[i];
        if (action == "left-down") mouse->left_down();
        if (action == "right-down") mouse->right_down();
        if (action == "goodbye") guardian->say_goodbye();
        if (action == "move" && i + 2 < argc) {
            mouse->move_relative(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
            i += 2;
        }
        if (action == "turn" && i + 2 < argc) {
            Turn turn;
            turn_away(
                *mouse, std::atoi(argv[i + 1]), std::atoi(argv[i + 2]),
                [](double seconds) {
                    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
                    return false;
                },
                turn);
            i += 2;
        }
    }
    const auto logs = platform::path_from_utf8(argv[2]) / "logs";
    const GuardianKeeper keeper(guardian,
                                [logs](const std::string& line) { append_guardian_line(logs, line); });
    long long shown = guardian->process_id();
    std::printf("ready %lld\n", shown);
    std::fflush(stdout);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const long long now = guardian->process_id();
        if (now == shown) continue;
        shown = now;
        std::printf("guardian %lld\n", shown);
        std::fflush(stdout);
    }
}
