#pragma once

#include "model/server_state.h"

namespace ircd {

// Whether a ban of the channel covers the user and no exception does. The user's
// nick!ident@host forms with his real and his visible host and every mask are lower-cased; a
// mask covers him when either form matches it, and a mask that is not a well-formed pattern
// covers everybody (as a ban it keeps every user out, as an exception it lets every banned user
// in). JOIN and the nick-change check share this test.
bool IsBannedFrom(const ServerState& state, const ChannelRecord& channel, Slot slot);

}  // namespace ircd
