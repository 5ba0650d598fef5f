#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// PART of a comma list of channels, each handled as a PART of that one name. `rest` is the text
// after "PART ": the list, optionally a reason (after " :", or bare), and the blank that ends
// every line.
void HandlePart(ServerState& state, std::string_view nick, Slot slot, std::string_view rest);

}  // namespace ircd
