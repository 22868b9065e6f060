#pragma once
// Reading what the program wrote to app.log: each line is "YYYY-MM-DD HH:MM:SS,mmm | LEVEL |
// message".
#include <charconv>
#include <string>
#include <vector>

#include "support/text.h"

namespace vp_test {

// One engine switch as app.log records it: on or off, and the time of day in seconds.
struct EngineSwitch {
    bool on;
    double at;
};

// "Autoclicker enabled" and "Autoclicker disabled", in the order logged.
inline std::vector<EngineSwitch> engine_switches(const std::string& log) {
    std::vector<EngineSwitch> out;
    for (const std::string& line : lines_of(log)) {
        const bool on = line.ends_with(" | INFO | Autoclicker enabled");
        const bool off = line.ends_with(" | INFO | Autoclicker disabled");
        if ((!on && !off) || line.size() < 23) continue;
        int h = 0, m = 0, s = 0, ms = 0;
        std::from_chars(line.data() + 11, line.data() + 13, h);
        std::from_chars(line.data() + 14, line.data() + 16, m);
        std::from_chars(line.data() + 17, line.data() + 19, s);
        std::from_chars(line.data() + 20, line.data() + 23, ms);
        out.push_back({on, h * 3600.0 + m * 60.0 + s + ms / 1000.0});
    }
    return out;
}

}  // namespace vp_test
