#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// The server information replies; none reads a parameter or changes anything.
void HandleTime(ServerState& state, Slot slot);
void HandleStatus(ServerState& state, Slot slot);
void HandleInfo(ServerState& state, Slot slot);
void HandleLinks(ServerState& state, Slot slot, std::string_view unused);
// The list of hidden commands, in two writes.
void HandleMisc(ServerState& state, Slot slot);
void HandleLogo(ServerState& state, Slot slot);

}  // namespace ircd
