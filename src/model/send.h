#pragma once

#include <span>
#include <string_view>

#include "model/server_state.h"

namespace ircd {

// The one way text reaches a client: cuts every line longer than 512 bytes with its CR LF to 510
// and CR LF, counts the call and its characters, then queues the text on the slot's socket.
// Fire and forget.
void SendToSlot(ServerState& state, Slot slot, std::string_view text);

// The same text to each slot, in their order, with the cuts and counts of one SendToSlot per
// slot; the text is cut once and queued once for all of them.
void SendToSlots(ServerState& state, std::span<const Slot> to, std::string_view text);

}  // namespace ircd
