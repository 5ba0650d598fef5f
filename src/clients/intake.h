#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// The command processor: called once for every line a client sends (without its terminator).
// The connection may have ended when it returns.
void ProcessClientLine(ServerState& state, std::string_view line, Slot slot);

}  // namespace ircd
