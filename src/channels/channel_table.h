#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// Removes the channel of that name, or every channel for exactly "ALL".
void DeleteChannel(ServerState& state, std::string_view chan);

}  // namespace ircd
