#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// PART of one channel. `rest` is the text after "PART ": the name, optionally " :" and a reason,
// and the blank that ends every line.
void HandlePart(ServerState& state, std::string_view nick, Slot slot, std::string_view rest);

}  // namespace ircd
