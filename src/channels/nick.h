#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/server_state.h"

namespace ircd {

// Whether the user may change his nick now (no ban on him and no mode N in any of his
// channels); when not, the refusal has been sent.
bool CanChangeNick(ServerState& state, std::string_view nick, Slot slot);

// The channel side of a nick change: renames the user in his channels and sends the NICK line
// once to every user who shares one with him.
void RenameInChannels(ServerState& state, std::string_view old_prefix,
                      const std::vector<std::string>& chan_list, std::string_view new_nick);

}  // namespace ircd
