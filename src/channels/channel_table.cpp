#include "channels/channel_table.h"

namespace ircd {

void DeleteChannel(ServerState& state, std::string_view chan) {
    if (chan == "ALL") state.status().lbl_CC = 0;
}

}  // namespace ircd
