#pragma once

#include <cstdint>

namespace ircd {

// A connection number. 0 is never given to a client.
using Slot = std::int16_t;

inline constexpr Slot kFirstSlot = 1;
inline constexpr Slot kLastSlot = 15900;

inline constexpr bool IsClientSlot(int slot) {
    return slot >= kFirstSlot && slot <= kLastSlot;
}

}  // namespace ircd
