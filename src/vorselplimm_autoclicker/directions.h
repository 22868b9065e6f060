#pragma once
// The nine look directions: the name the settings store, the step of the view turn and the glyph
// of the window's button. In the order of the window's 3 x 3 grid, row by row, so that each step
// is also the button's place there (column - 1, row - 1).
#include <array>
#include <string_view>

namespace vorselplimm {

struct Direction {
    std::string_view name;
    int x;                   // -1 left, 1 right
    int y;                   // -1 up, 1 down
    std::string_view glyph;  // UTF-8
};

inline constexpr std::array<Direction, 9> DIRECTIONS{{
    {"up-left", -1, -1, "\u2196"},
    {"up", 0, -1, "\u2191"},
    {"up-right", 1, -1, "\u2197"},
    {"left", -1, 0, "\u2190"},
    {"center", 0, 0, "\u2022"},
    {"right", 1, 0, "\u2192"},
    {"down-left", -1, 1, "\u2199"},
    {"down", 0, 1, "\u2193"},
    {"down-right", 1, 1, "\u2198"},
}};

// Where a direction is not one of the nine, the view turns this way.
inline constexpr std::string_view FALLBACK_DIRECTION = "right";

// The direction that `name` stands for: the one of the nine named so exactly (letter case counts,
// nothing is trimmed), else the fallback's.
constexpr const Direction& direction_named(std::string_view name) {
    for (const Direction& direction : DIRECTIONS)
        if (direction.name == name) return direction;
    for (const Direction& direction : DIRECTIONS)
        if (direction.name == FALLBACK_DIRECTION) return direction;
    return DIRECTIONS.front();
}

// The grid's name for `name`: the direction the window's grid checks for it.
constexpr std::string_view grid_direction(std::string_view name) { return direction_named(name).name; }

}  // namespace vorselplimm
