#include "channels/nick.h"

namespace ircd {

bool CanChangeNick(ServerState&, std::string_view, Slot) { return true; }

void RenameInChannels(ServerState&, std::string_view, const std::vector<std::string>&,
                      std::string_view) {}

}  // namespace ircd
