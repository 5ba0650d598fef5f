#pragma once

#include "platform/clock.h"

namespace ircd {

// The machine's local clock and time zone.
class SystemClock : public Clock {
  public:
    LocalTime Now() const override;
    std::int32_t UtcOffsetSeconds() const override;
};

}  // namespace ircd
