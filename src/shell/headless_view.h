#pragma once

#include "model/server_state.h"

namespace ircd {

// Without a window, the log display's lines go to standard output.
void AttachHeadlessView(ServerState& state);

}  // namespace ircd
