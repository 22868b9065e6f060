#include "vorselplimm_autoclicker/platform/local_time.h"

#include <time.h>

#include <mutex>

namespace vorselplimm::platform {

LocalTime local_time(std::int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm parts{};
    {
        // The conversion reads the time zone settings (tzset), under a lock of the C library's
        // that the thread checker cannot see; one conversion at a time keeps it quiet and costs
        // nothing at the rate the log converts.
        static std::mutex conversion_lock;
        std::lock_guard lock(conversion_lock);
        if (localtime_r(&t, &parts) == nullptr) return LocalTime{};
    }
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace vorselplimm::platform
