#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// The one way text reaches a client: cuts every line longer than 512 bytes with its CR LF to 510
// and CR LF, counts the call and its characters, then queues the text on the slot's socket.
// Fire and forget.
void SendToSlot(ServerState& state, Slot slot, std::string_view text);

}  // namespace ircd
