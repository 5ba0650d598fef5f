#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// PRIVMSG and NOTICE of one line (the command word and the blank appended to every line
// included) to one user, or to a channel through its relay when the target begins with "#".
void HandlePrivmsg(ServerState& state, Slot slot, std::string_view line);
void HandleNotice(ServerState& state, Slot slot, std::string_view line);

}  // namespace ircd
