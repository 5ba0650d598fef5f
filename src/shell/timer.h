#pragma once

#include "model/server_state.h"

namespace ircd {

// The one-second timer's step over the connections, after the uptime and the shutdown
// countdown: idle and quiet seconds, the identification time-out, at a new minute the flood
// counters, the pings and the ping time-out; then the date box.
void SecondStep(ServerState& state, bool minute_tick);

}  // namespace ircd
