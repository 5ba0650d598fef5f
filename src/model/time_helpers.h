#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace ircd {

// Seconds by which local time is ahead of UTC at present.
std::int32_t GetUtcOffset(const Clock& clock);
// The present Unix time: the local calendar time counted from 1970 less the UTC offset.
std::int64_t GetUnixTime(const Clock& clock);
// Year counted from 1900.
std::int16_t IsLeapYear(std::int32_t year);
std::int32_t GetSecondsInMonth(std::int32_t year, std::int32_t month);
// "M/D/YYYY, h:m:s" of a Unix time, UTC, no leading zeros.
std::string FormatUnixTime(std::int32_t seconds);
// "45sec", "1min 0sec", "25hr 1min 1sec".
std::string FormatDuration(std::int32_t seconds);

// Seconds from 1970-01-01 of a calendar date and time, taken as it stands.
std::int64_t CalendarSeconds(const LocalTime& t);

// Local date and time texts.
std::string DateText(const LocalTime& t);       // MM/DD/YYYY
std::string TimeText(const LocalTime& t);       // hh:mm:ss
std::string ShortTimeText(const LocalTime& t);  // hh:mm
std::string LongDateText(const LocalTime& t);   // Sunday, December 27, 2026
std::string LongTimeText(const LocalTime& t);   // 3:11:13 PM
std::string MonthName(int month);
std::string DayName(int weekday);

}  // namespace ircd
