#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// MODE on a channel, as the dispatcher cuts it: the channel as typed, the modes word (empty for
// the query) and the parameters after it. Walks the mode string letter by letter, applies each
// letter the requester may use, and announces the applied letters to every member at the end.
void HandleChannelMode(ServerState& state, Slot slot, std::string_view chan, std::string_view modes,
                       std::string_view params);

}  // namespace ircd
