#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// JOIN of a comma list of channels, each handled as a JOIN of that one name. `rest` is the text
// after "JOIN ": the list, optionally a key (a comma list of keys for two or more channels), and
// the blank that ends every line.
void HandleJoin(ServerState& state, std::string_view nick, Slot slot, std::string_view rest);

}  // namespace ircd
