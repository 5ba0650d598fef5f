/*
 * Checks the conversions between seconds, calendar fields and the texts made from them. A fixed
 * clock supplies the local time and zone offset, so the results do not depend on the machine.
 */
#include "model/time_helpers.h"

#include <gtest/gtest.h>

namespace ircd {
namespace {

TEST(TimeHelpers, FormatUnixTime) {
    // Month, day and time are written without leading zeros. The rows include a leap day and the
    // largest 32-bit value.
    const struct {
        std::int32_t seconds;
        const char* text;
    } cases[] = {
        {0, "1/1/1970, 0:0:0"},
        {59, "1/1/1970, 0:0:59"},
        {3599, "1/1/1970, 0:59:59"},
        {3600, "1/1/1970, 1:0:0"},
        {86400, "1/2/1970, 0:0:0"},
        {951782400, "2/29/2000, 0:0:0"},
        {2147483647, "1/19/2038, 3:14:7"},
        {31536000, "1/1/1971, 0:0:0"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatUnixTime(c.seconds), c.text) << c.seconds;
}

TEST(TimeHelpers, FormatDuration) {
    // Hours are the largest unit and do not roll over into days: 90061 is 25 * 3600 + 60 + 1. Once
    // a larger unit appears, the smaller ones are shown even when zero.
    const struct {
        std::int32_t seconds;
        const char* text;
    } cases[] = {
        {0, "0sec"},
        {45, "45sec"},
        {60, "1min 0sec"},
        {3599, "59min 59sec"},
        {3600, "1hr 0min 0sec"},
        {3690, "1hr 1min 30sec"},
        {7199, "1hr 59min 59sec"},
        {90061, "25hr 1min 1sec"},
        {3450, "57min 30sec"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(TimeHelpers, LeapYearsAndMonthLengths) {
    // Years count from 1900, so 100 is 2000, a leap year, and 200 is 2100, which is not.
    EXPECT_EQ(IsLeapYear(100), 1);
    EXPECT_EQ(IsLeapYear(200), 0);
    EXPECT_EQ(IsLeapYear(104), 1);
    EXPECT_EQ(IsLeapYear(101), 0);
    EXPECT_EQ(GetSecondsInMonth(100, 2), 29 * 86400);
    EXPECT_EQ(GetSecondsInMonth(101, 2), 2419200);
    EXPECT_EQ(GetSecondsInMonth(101, 4), 2592000);
}

TEST(TimeHelpers, UnixTimeSubtractsTheZoneOffset) {
    FixedClock clock;
    clock.now = LocalTime{1970, 1, 2, 12, 0, 0, 5};
    clock.offset = 2 * 3600;
    // Noon on January 2 in a zone two hours ahead is 10:00 UTC: 86400 + 43200 - 7200 = 122400.
    EXPECT_EQ(GetUnixTime(clock), 86400 + 12 * 3600 - 2 * 3600);
    clock.offset = 0;
    clock.now = LocalTime{2038, 1, 19, 3, 14, 8, 2};
    // Past the 32-bit range: the arithmetic inside is 64-bit.
    EXPECT_EQ(GetUnixTime(clock), 2147483648LL);
}

TEST(TimeHelpers, LocalTexts) {
    const LocalTime t{2026, 3, 7, 9, 5, 2, 6};
    EXPECT_EQ(DateText(t), "03/07/2026");
    EXPECT_EQ(TimeText(t), "09:05:02");
    EXPECT_EQ(ShortTimeText(t), "09:05");
    EXPECT_EQ(LongDateText(t), "Saturday, March 7, 2026");
    EXPECT_EQ(LongTimeText(t), "9:05:02 AM");
    // Hour 0 is shown as 12 AM in the twelve-hour form.
    EXPECT_EQ(LongTimeText(LocalTime{2026, 3, 7, 0, 0, 0, 6}), "12:00:00 AM");
    EXPECT_EQ(LongTimeText(LocalTime{2026, 3, 7, 15, 30, 0, 6}), "3:30:00 PM");
}

}  // namespace
}  // namespace ircd
