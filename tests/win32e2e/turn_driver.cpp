// The eat cycle as the engine runs it, without the window: the Windows mouse backend and the
// stepped turn (look_turn.cpp) drive the stand-in for the game under Wine, so the turn can be
// measured under Wine's pointer settings also where the Windows program itself cannot be built
// (Qt for Windows missing). Per cycle: five clicks 0.1 s apart, the turn, 0.15 s, the right button
// held 0.3 s, 0.05 s, the turn back.
//   turn_driver.exe <dx> <dy> [cycles]
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "vorselplimm_autoclicker/look_turn.h"

namespace {

void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const int dx = std::wcstol(argv[1], nullptr, 10);
    const int dy = std::wcstol(argv[2], nullptr, 10);
    const int cycles = argc > 3 ? std::wcstol(argv[3], nullptr, 10) : 3;
    auto mouse = vorselplimm::platform::make_mouse();
    const vorselplimm::TurnWait wait = [](double seconds) {
        pause(seconds);
        return false;
    };
    for (int cycle = 0; cycle < cycles; ++cycle) {
        for (int click = 0; click < 5; ++click) {
            mouse->left_down();
            pause(0.015);
            mouse->left_up();
            pause(0.1);
        }
        vorselplimm::Turn turn;
        vorselplimm::turn_away(*mouse, dx, dy, wait, turn);
        pause(0.15);
        mouse->right_down();
        pause(0.3);
        mouse->right_up();
        pause(0.05);
        vorselplimm::turn_back(*mouse, turn, wait);
    }
    for (int click = 0; click < 5; ++click) {
        mouse->left_down();
        pause(0.015);
        mouse->left_up();
        pause(0.1);
    }
    return 0;
}
