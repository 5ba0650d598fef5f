#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/server_state.h"

namespace ircd {

// The channel side of a connection's end: the user leaves every channel of `chan_list` and the
// members sharing one with him get one QUIT line each.
void QuitChannels(ServerState& state, std::string_view prefix,
                  const std::vector<std::string>& chan_list, std::string_view message);

}  // namespace ircd
