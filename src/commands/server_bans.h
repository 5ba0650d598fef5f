#pragma once

#include "model/server_state.h"

namespace ircd {

// Ends every connection that a network ban, then every one that a K-line covers, matching
// ident "@" real host against each mask as written.
void EnforceServerBans(ServerState& state);

}  // namespace ircd
