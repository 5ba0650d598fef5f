#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// The command count of a line about to run (PONG in capitals and operators' lines are not
// counted): false when the line has ended the connection for flooding.
bool PassCommandFloodControl(ServerState& state, std::string_view line, Slot slot);

// The message count of a PRIVMSG or NOTICE about to run, which then counts as a message and no
// longer as a command: false when the line has ended the connection for flooding.
bool PassMessageFloodControl(ServerState& state, Slot slot);

// The start of a new minute for the slot's flood counts: they go back to 0, with the notices of
// a user who had reached a limit. While the connection's reading is paused (its lines wait),
// what its client sends stays in the kernel, to be read later in one go, whenever it was sent;
// so a minute that ends then does not end its counts but allows them one more limit each, until
// a minute ends while it is read. A client that keeps to the limits is thus never ended because
// its lines waited and then ran together.
void NewFloodMinute(ServerState& state, Slot slot);

}  // namespace ircd
