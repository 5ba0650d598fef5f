#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// AWAY: `rest` beginning with ":" sets the away text (the rest of it, the line's final blank
// included); anything else clears it.
void HandleAway(ServerState& state, std::string_view rest, Slot slot);
// ISON and USERHOST of the blank-separated nicks of `rest`.
void HandleIson(ServerState& state, Slot slot, std::string_view rest);
void HandleUserhost(ServerState& state, Slot slot, std::string_view rest);

}  // namespace ircd
