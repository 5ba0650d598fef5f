#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// Ends every connection that a network ban, then every one that a K-line covers, matching
// ident "@" real host against each mask as written.
void EnforceServerBans(ServerState& state);

// The operator commands on the two ban lists. `params` is the text after the command word and
// its blank, with the blank appended to every line. AKILL and KLINE add a mask and its reason and
// sweep; RAKILL and UNKLINE remove the first entry equal to the mask without regard to case.
void HandleAkill(ServerState& state, std::string_view params, Slot slot);
void HandleKline(ServerState& state, std::string_view params, Slot slot);
void HandleRakill(ServerState& state, std::string_view params, Slot slot);
void HandleUnkline(ServerState& state, std::string_view params, Slot slot);

}  // namespace ircd
