#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// Ends a connection with the KILL and ERROR lines, the kill notice (unless quiet), then DropUser.
// `killer_slot` 0 means the server kills.
void LocalKill(ServerState& state, Slot victim, std::string_view killer_name,
               std::string_view reason, Slot killer_slot, bool quiet, bool unregistered);

// The end of every connection: the channel QUIT (unless the reason is "0"; "" stands for
// "User has been dropped"), the socket closed, the counters corrected, the record cleared and
// the slot freed.
void DropUser(ServerState& state, Slot slot, std::string_view reason, bool unregistered);

// Ends a connection whose peer is gone or has quit: the socket closes, the slot counts as free
// at once (so the notice passes him over), the users holding mode c get the notice with `event`
// after the subject, and DropUser runs with `reason`.
void EndWithQuitNotice(ServerState& state, Slot slot, std::string_view event,
                       std::string_view reason);

}  // namespace ircd
