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

// As `times` CheckedAdds of the same amount in a row would leave the counter; returns how many
// of them were made.
template <typename T, typename U>
std::int64_t CheckedAddRepeated(T& counter, U amount, std::int64_t times) {
    static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
    if (times <= 0) return 0;
    const std::int64_t step = static_cast<std::int64_t>(amount);
    const std::int64_t value = static_cast<std::int64_t>(counter);
    // Once one addition is refused the counter stands still, so every later one is refused too.
    const std::int64_t room = step > 0   ? (std::numeric_limits<T>::max() - value) / step
                              : step < 0 ? (value - std::numeric_limits<T>::min()) / -step
                                         : times;
    const std::int64_t made = room < times ? room : times;
    counter = static_cast<T>(value + made * step);
    return made;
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
