#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// PRIVMSG and NOTICE to a channel: the channel as typed, the text, the sender's slot. The
// channel's modes n, m and c may refuse the message (the sender is told), S strips its colour
// codes; every member but the sender gets it.
void RelayChannelPrivmsg(ServerState& state, std::string_view chan, std::string_view text,
                         Slot slot);
void RelayChannelNotice(ServerState& state, std::string_view chan, std::string_view text,
                        Slot slot);

}  // namespace ircd
