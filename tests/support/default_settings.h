#pragma once
// The settings file that a default record gives, written out by hand: the worked example that the
// writer's bytes are held against. Plain C++, so that the Windows probe can use it too.
#include <cstddef>
#include <string>
#include <string_view>

namespace vp_test {

// With LF line ends.
inline constexpr std::string_view DEFAULT_SETTINGS_TEXT =
    "{\n"
    "  \"attack_interval\": 0.75,\n"
    "  \"eat_interval\": 120.0,\n"
    "  \"eat_duration\": 3.0,\n"
    "  \"look_away_pixels\": 450,\n"
    "  \"look_away_settle_time\": 0.15,\n"
    "  \"look_direction\": \"right\",\n"
    "  \"hotkey\": \"\\\\\",\n"
    "  \"theme\": \"dark\",\n"
    "  \"startup_animation\": true\n"
    "}";

// The same text with `line_end` between its lines.
inline std::string default_settings_text(std::string_view line_end) {
    std::string out;
    for (const char c : DEFAULT_SETTINGS_TEXT) {
        if (c == '\n') {
            out += line_end;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace vp_test
