#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

namespace ircd {

// Counters of fixed width: an addition that would pass the type's range is not made and the
// counter keeps its value. Returns whether the addition was made.
template <typename T, typename U>
bool CheckedAdd(T& counter, U amount) {
    static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
    const std::int64_t sum = static_cast<std::int64_t>(counter) + static_cast<std::int64_t>(amount);
    if (sum > std::numeric_limits<T>::max() || sum < std::numeric_limits<T>::min()) return false;
    counter = static_cast<T>(sum);
    return true;
}

template <typename T>
bool CheckedIncrement(T& counter) {
    return CheckedAdd(counter, 1);
}

template <typename T>
bool CheckedDecrement(T& counter) {
    return CheckedAdd(counter, -1);
}

}  // namespace ircd
