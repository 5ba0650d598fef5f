/*
 * Each call reads the time afresh and lets localtime_r fill a local tm, not a shared one.
 */
#include "platform/system_clock.h"

#include <ctime>

namespace ircd {

LocalTime SystemClock::Now() const {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    LocalTime t;
    // tm counts years from 1900 and months from 0: 125 and 0 give January 2025.
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.weekday = tm.tm_wday;
    return t;
}

std::int32_t SystemClock::UtcOffsetSeconds() const {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return static_cast<std::int32_t>(tm.tm_gmtoff);
}

}  // namespace ircd
