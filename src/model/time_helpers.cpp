/*
 * Converts between calendar fields and Unix seconds, and builds date, time and duration texts.
 * GetUnixTime turns the clock's local fields into seconds through CalendarSeconds and
 * DaysFromCivil, then takes off the UTC offset. FormatUnixTime goes the other way, peeling off
 * whole years, months and days. IsLeapYear and GetSecondsInMonth count years from 1900, whereas
 * LocalTime holds full years.
 */
#include "model/time_helpers.h"

#include <array>
#include <cstdio>

#include "model/text.h"

namespace ircd {

namespace {

constexpr std::array<int, 12> kDaysInMonth{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

std::string TwoDigits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count with the previous year, so that each year starts in March and a
    // leap day falls at its end.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down and keep
    // yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is
    // 719468, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::int32_t GetUtcOffset(const Clock& clock) {
    return clock.UtcOffsetSeconds();
}

std::int64_t CalendarSeconds(const LocalTime& t) {
    return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) *
               86400 +
           t.hour * 3600 + t.minute * 60 + t.second;
}

std::int64_t GetUnixTime(const Clock& clock) {
    return CalendarSeconds(clock.Now()) - GetUtcOffset(clock);
}

std::int16_t IsLeapYear(std::int32_t year) {
    // An argument of 100 means 2000, a leap year, and 0 means 1900, which is not one. The sum is
    // 64-bit so that a large year cannot overflow.
    const std::int64_t y = static_cast<std::int64_t>(year) + 1900;
    return ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0) ? 1 : 0;
}

std::int32_t GetSecondsInMonth(std::int32_t year, std::int32_t month) {
    // A month outside 1 to 12 gives 0 and never reaches the table.
    if (month < 1 || month > 12) return 0;
    std::int32_t days = kDaysInMonth[static_cast<std::size_t>(month - 1)];
    if (month == 2 && IsLeapYear(year) == 1) ++days;
    return days * 86400;
}

std::string FormatUnixTime(std::int32_t seconds) {
    // Negative times are shown as the start of 1970.
    std::int64_t rest = seconds < 0 ? 0 : seconds;
    std::int32_t year = 70;  // counted from 1900
    for (;;) {
        const std::int64_t length = IsLeapYear(year) == 1 ? 31622400 : 31536000;
        if (rest < length) break;
        rest -= length;
        ++year;
    }
    std::int32_t month = 1;
    // For 5097600 seconds, January takes 2678400 and February 2419200, leaving 0 in month 3:
    // "3/1/1970, 0:0:0". The comparison includes equality so that a month's end rolls over to the
    // next month's first day.
    while (month < 12 && rest >= GetSecondsInMonth(year, month)) {
        rest -= GetSecondsInMonth(year, month);
        ++month;
    }
    const std::int64_t day = 1 + rest / 86400;
    rest %= 86400;
    const std::int64_t hour = rest / 3600;
    rest %= 3600;
    return Decimal(month) + "/" + Decimal(day) + "/" + Decimal(year + 1900) + ", " + Decimal(hour) +
           ":" + Decimal(rest / 60) + ":" + Decimal(rest % 60);
}

std::string FormatDuration(std::int32_t seconds) {
    const std::int64_t s = seconds < 0 ? 0 : seconds;
    if (s < 60) return Decimal(s) + "sec";
    if (s < 3600) return Decimal(s / 60) + "min " + Decimal(s % 60) + "sec";
    // Hours are not carried into days and may exceed 23.
    return Decimal(s / 3600) + "hr " + Decimal((s / 60) % 60) + "min " + Decimal(s % 60) + "sec";
}

std::string DateText(const LocalTime& t) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", t.month, t.day, t.year);
    return buffer;
}

std::string TimeText(const LocalTime& t) {
    return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

std::string ShortTimeText(const LocalTime& t) {
    return TwoDigits(t.hour) + ":" + TwoDigits(t.minute);
}

std::string MonthName(int month) {
    static const std::array<const char*, 12> names{"January",   "February", "March",    "April",
                                                   "May",       "June",     "July",     "August",
                                                   "September", "October",  "November", "December"};
    // Months count from 1, but weekdays in DayName count from 0 for Sunday; both functions return
    // an empty text outside their range.
    return (month >= 1 && month <= 12) ? names[static_cast<std::size_t>(month - 1)] : "";
}

std::string DayName(int weekday) {
    static const std::array<const char*, 7> names{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
    return (weekday >= 0 && weekday <= 6) ? names[static_cast<std::size_t>(weekday)] : "";
}

std::string LongDateText(const LocalTime& t) {
    return DayName(t.weekday) + ", " + MonthName(t.month) + " " + Decimal(t.day) + ", " +
           Decimal(t.year);
}

std::string LongTimeText(const LocalTime& t) {
    // Hours 0 and 12 both show as 12, giving "12:05:00 AM" and "12:05:00 PM"; hour 15 shows as 3.
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    return Decimal(hour12) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second) +
           (t.hour < 12 ? " AM" : " PM");
}

}  // namespace ircd
