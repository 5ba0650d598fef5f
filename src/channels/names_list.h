#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// NAMES of one channel; `rest` is the text after "NAMES ".
void HandleNames(ServerState& state, Slot slot, std::string_view rest);
// LIST of the channels whose names hold the mask (the first word of `rest`), in table order,
// leaving out s and p channels the requester is not in. A reply that would back the
// connection's queue up waits for it to drain (PendingReply) and goes on with ContinueList.
void HandleList(ServerState& state, Slot slot, std::string_view rest);
// Goes on with the slot's LIST in progress; true once it has ended (or none was in progress),
// false while it waits for the queue to drain again.
bool ContinueList(ServerState& state, Slot slot);
// INVITE is accepted and has no effect.
void HandleInvite(ServerState& state, std::string_view a, std::string_view b, Slot slot);

}  // namespace ircd
