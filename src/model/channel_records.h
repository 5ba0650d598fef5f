#pragma once

#include <cstddef>

namespace ircd {

// The channel table's records. The channel operations live in channels/.
struct ChannelTable {
    std::size_t Count() const { return 0; }
};

}  // namespace ircd
