#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// TOPIC, as the dispatcher cuts it: the channel as typed and the topic text. `query` is true when
// nothing but blanks followed the channel name: the sender then asks for the topic instead of
// clearing it. "TOPIC #chan :" (an empty text after the colon) clears it.
void HandleTopic(ServerState& state, Slot slot, std::string_view chan, std::string_view topic,
                 bool query);

}  // namespace ircd
