#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// KICK of one member from one channel, as the dispatcher cuts it: the channel and the victim as
// typed, the reason (an empty one stands for the kicker's nick), the kicker's slot.
void HandleKick(ServerState& state, std::string_view chan, std::string_view victim,
                std::string_view reason, Slot slot);

}  // namespace ircd
