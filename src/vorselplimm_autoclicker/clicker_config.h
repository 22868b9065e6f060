#pragma once
// The record of the user's settings that the engine runs with; how the settings are read, checked
// and stored is settings.h's and config.h's.
#include <string>

namespace vorselplimm {

struct ClickerConfig {
    double attack_interval = 0.75;
    double eat_interval = 120.0;
    double eat_duration = 3.0;
    int look_away_pixels = 450;
    double look_away_settle_time = 0.15;
    std::string look_direction = "right";
    std::string hotkey = "\\";
    std::string theme = "dark";
    bool startup_animation = true;

    bool operator==(const ClickerConfig&) const = default;
};

}  // namespace vorselplimm
