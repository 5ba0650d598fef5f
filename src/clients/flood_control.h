#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// The command count of a line about to run (PONG in capitals and operators' lines are not
// counted): false when the line has ended the connection for flooding.
bool PassCommandFloodControl(ServerState& state, std::string_view line, Slot slot);

// The start of a new minute for the slot's flood counts. Each line counts when it runs, in the
// minute it was read: while lines read before the minute's end still wait, the counts go on
// until the last of them has run (FloodMinuteEnded), so that lines which waited and then ran
// together never count twice the minute they were sent in.
void NewFloodMinute(ServerState& state, Slot slot);
// The counts go back to 0, with the notices of a user who had reached a limit.
void FloodMinuteEnded(ServerState& state, Slot slot);

}  // namespace ircd
