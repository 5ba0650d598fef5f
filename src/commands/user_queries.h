#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// WHOIS of the nick before the first blank of `params`: the reply block, and first the target's
// W notice when he holds that mode.
void HandleWhois(ServerState& state, std::string_view params, Slot slot);
// WHO: a bare request lists the used slots the requester may see; any parameter gives the end
// line alone.
void HandleWho(ServerState& state, std::string_view params, Slot slot);
// WHOWAS is accepted and answered with nothing.
void HandleWhowas(ServerState& state, std::string_view params, Slot slot);

}  // namespace ircd
