#pragma once
// The local date and time of day, as the system's time zone settings give it.
#include <cstdint>

namespace vorselplimm::platform {

struct LocalTime {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;   // 0 to 23
    int minute = 0;
    int second = 0;
};

// The local time at `seconds` whole seconds since 1970-01-01 00:00:00 UTC. Callable from any
// thread.
LocalTime local_time(std::int64_t seconds);

}  // namespace vorselplimm::platform
