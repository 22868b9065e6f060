#include "vorselplimm_autoclicker/platform/local_time.h"

#include <windows.h>

namespace vorselplimm::platform {

LocalTime local_time(std::int64_t seconds) {
    // FILETIME counts 100 ns steps from 1601-01-01 UTC; 11644473600 s lie between that and 1970.
    const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL;
    FILETIME utc{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc_parts{};
    SYSTEMTIME local{};
    // The zone in force, with its daylight saving time rules applied to that date.
    if (!::FileTimeToSystemTime(&utc, &utc_parts) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utc_parts, &local))
        return LocalTime{};
    return LocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace vorselplimm::platform
