#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// STATS: the report named by the line's seventh character (U, O, M or K in either case).
// `line` is the whole request line with its appended blank.
void HandleStats(ServerState& state, Slot slot, std::string_view line);

}  // namespace ircd
