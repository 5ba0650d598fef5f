#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// JOIN of a comma list of channels, each handled as a JOIN of that one name. `rest` is the text
// after "JOIN ": the list, optionally a key (a comma list of keys for two or more channels), and
// the blank that ends every line. When the queue backs up with channels left, the rest waits for
// it to drain (PendingReply) and goes on with ContinueJoin.
void HandleJoin(ServerState& state, std::string_view nick, Slot slot, std::string_view rest);
// Goes on with the slot's JOIN in progress; true once it has ended (or none was in progress),
// false while it waits for the queue to drain again.
bool ContinueJoin(ServerState& state, Slot slot);

}  // namespace ircd
