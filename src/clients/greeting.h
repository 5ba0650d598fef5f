#pragma once

#include "model/server_state.h"

namespace ircd {

// Greets a new connection: the AUTH notices, its host, and the hand-over of the lines that
// arrived meanwhile.
void GreetAndLookupHost(ServerState& state, Slot slot);

}  // namespace ircd
