#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ircd {

// One operator level: the O-line flag letter that grants it (none for level 0) and its title.
struct OperLevelEntry {
    char letter;
    std::string_view title;
};

// Levels 0 to 7, in order.
inline constexpr std::array<OperLevelEntry, 8> kOperLevels{{
    {'\0', "Normal User"},
    {'o', "Local IRC Operator"},
    {'O', "Global IRC Operator"},
    {'A', "Server Administrator"},
    {'a', "Services Administrator"},
    {'C', "Co Administrator"},
    {'T', "Technical Administrator"},
    {'N', "Network Administrator"},
}};

// The title of a level; empty for a value outside 0..7.
inline constexpr std::string_view OperLevelTitle(std::int16_t level) {
    return level >= 0 && static_cast<std::size_t>(level) < kOperLevels.size()
               ? kOperLevels[static_cast<std::size_t>(level)].title
               : std::string_view{};
}

}  // namespace ircd
