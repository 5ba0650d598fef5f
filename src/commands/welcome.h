#pragma once

#include "model/server_state.h"

namespace ircd {

// The LUSERS reply, in one write.
void SendLusers(ServerState& state, Slot slot);
// The MOTD reply, one write per line; 422 alone when there is no message of the day.
void SendMotd(ServerState& state, Slot slot);
// The built-in licence text in the MOTD's frame, one write per line.
void HandleLicense(ServerState& state, Slot slot);

}  // namespace ircd
