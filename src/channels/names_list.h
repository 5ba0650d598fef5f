#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// NAMES of one channel; `rest` is the text after "NAMES ".
void HandleNames(ServerState& state, Slot slot, std::string_view rest);
// LIST of the channels whose names hold the mask (the first word of `rest`), in table order,
// leaving out s and p channels the requester is not in.
void HandleList(ServerState& state, Slot slot, std::string_view rest);
// INVITE is accepted and has no effect.
void HandleInvite(ServerState& state, std::string_view a, std::string_view b, Slot slot);

}  // namespace ircd
