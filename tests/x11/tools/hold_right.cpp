// Holds the right mouse button through the program's own X11 backend, says "held", then ends in
// the way its argument names, without ever releasing the button itself:
//   signal     waits to be killed (SIGTERM, SIGINT)
//   exit       calls std::exit(0) once a line arrives on standard input
//   terminate  lets an exception escape main once a line arrives on standard input
//   handler    sets a termination handler; after a SIGTERM it says "handled", then returns 0
//              from main once a line arrives on standard input
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/termination.h"

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "signal";
    std::unique_ptr<vorselplimm::platform::Mouse> mouse = vorselplimm::platform::make_mouse();
    static std::atomic<bool> handled{false};
    if (mode == "handler") vorselplimm::platform::set_termination_handler([] { handled = true; });
    mouse->right_down();
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    if (mode == "signal") {
        for (;;) ::pause();
    }
    if (mode == "handler") {
        while (!handled) ::usleep(10000);
        std::fputs("handled\n", stdout);
        std::fflush(stdout);
    }
    char line[16];
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
        // The parent went away: end as asked all the same.
    }
    if (mode == "exit") std::exit(0);
    if (mode == "terminate") throw std::runtime_error("uncaught on purpose");
    if (mode == "handler") return 0;
    return 3;
}
