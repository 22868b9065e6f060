#pragma once
// Synthetic mouse input. Every call returns at once; a failure is thrown as an exception.
#include <memory>
#include <optional>

namespace vorselplimm::platform {

// A spot on the screen, in screen pixels (x to the right, y downward).
struct ScreenPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// A rectangle on the screen; both edges of each pair belong to it.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class Mouse {
public:
    virtual ~Mouse() = default;
    virtual void left_down() = 0;
    virtual void left_up() = 0;
    virtual void right_down() = 0;
    virtual void right_up() = 0;
    // A true relative motion (what mouse-look reads), never a warp to an absolute position.
    virtual void move_relative(int dx, int dy) = 0;
    // Whether the pointer is over a window of this program (the main window, a box, a menu, the
    // tray icon), where a press made now would land on the program itself. Asked before every
    // press, so it is cheap; never throws, and says false when it cannot tell.
    virtual bool pointer_over_own_window() = 0;
    // Whether the window with the keyboard focus belongs to a program that runs with higher
    // rights than this one (on Windows: a higher integrity level, such as a game started as
    // administrator while this program is not). The system drops synthetic input towards such a
    // window without an error and keeps its keys from the key listener. Asked before every press,
    // so it is cheap; never throws, and says false when it cannot tell. Systems without such a
    // barrier keep this default.
    virtual bool focus_out_of_reach() { return false; }

    // Where the pointer is now: one cheap query of the system, asked over and over while a turn
    // waits for the game to put the pointer back. Nothing when the system cannot tell; never
    // throws.
    virtual std::optional<ScreenPoint> pointer_position() { return std::nullopt; }
    // The area the pointer cannot leave now: the window a game confines it to while it holds the
    // pointer, at most the screen. A backend that cannot see the confinement itself answers with
    // an area inside it (never one larger), so that a move that fits this area is never cut.
    // Nothing when the system cannot tell; never throws.
    virtual std::optional<ScreenRect> pointer_confinement() { return std::nullopt; }
};

// The backend of the system the program runs on. Throws when the system offers no input
// (for instance no X display).
std::unique_ptr<Mouse> make_mouse();

// How long the pointer must have stayed where a game put it back before this system's pointer
// position can be trusted to be the game's, and a turn's next step may follow: none where the
// position asked for is the one the game set.
double pointer_settle_seconds();

}  // namespace vorselplimm::platform
