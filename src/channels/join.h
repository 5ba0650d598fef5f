#pragma once

#include <string_view>

#include "model/server_state.h"

namespace ircd {

// JOIN of one channel (a comma is part of the name). `rest` is the text after "JOIN ": the name,
// optionally a key, and the blank that ends every line.
void HandleJoin(ServerState& state, std::string_view nick, Slot slot, std::string_view rest);

}  // namespace ircd
