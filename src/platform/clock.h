#pragma once

#include <cstdint>

namespace ircd {

// A local calendar time as the platform's clock gives it.
struct LocalTime {
    int year = 1970;  // full year
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 4;  // 0 = Sunday
};

// Local time and time zone, injectable so that tests fix them.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime Now() const = 0;
    // Seconds by which local time is ahead of UTC at present.
    virtual std::int32_t UtcOffsetSeconds() const = 0;
};

// A clock that tests set by hand.
class FixedClock : public Clock {
  public:
    LocalTime now;
    std::int32_t offset = 0;
    LocalTime Now() const override { return now; }
    std::int32_t UtcOffsetSeconds() const override { return offset; }
};

}  // namespace ircd
