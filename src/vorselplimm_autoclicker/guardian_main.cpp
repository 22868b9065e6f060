// The guardian executable: started by the program (platform/guardian.h), never by a user. It
// waits for the program to end; when the program ended without its goodbye while it held a
// button or had the view turned away, it puts that right, notes it in app.log unless a new copy
// of the program runs already, and ends.
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>

#include "vorselplimm_autoclicker/guardian_duty.h"
#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/platform/guardian.h"
#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/single_instance.h"

namespace {

using namespace vorselplimm;

int guard(int argc, char** argv) {
    const std::unique_ptr<platform::WatchedProgram> program = platform::watch_starter(argc, argv);
    // Made now, while the program runs: its connection to the window system is ready when the
    // moment comes, and that moment costs no start-up.
    std::unique_ptr<platform::Mouse> mouse;
    try {
        mouse = platform::make_mouse();
    } catch (...) {
    }
    program->wait_for_end();

    const LeftHeld held = LeftHeld::read(program->shared());
    if (!held.anything()) return 0;
    if (!mouse) mouse = platform::make_mouse();
    const TurnWait wait = [](double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return false;
    };
    // Each step of the turn back follows as soon as the game is seen to have put the pointer back
    // (the wait for a game that never does stays the engine's): the view stays turned away until
    // the last step.
    TurnLimits limits;
    limits.recentred_for_seconds = platform::pointer_settle_seconds();
    const auto line = put_right(held, *mouse, wait, limits);
    const auto data_dir = platform::path_from_utf8(program->shared().data_dir_utf8());
    // A copy started meanwhile owns the log now, and what the user sees there is its own start.
    if (line && !data_dir.empty() && !platform::instance_running(data_dir))
        append_guardian_line(data_dir / "logs", *line);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return guard(argc, argv);
    } catch (const std::exception&) {
        return 2;
    } catch (...) {
        return 2;
    }
}
