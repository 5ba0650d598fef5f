#include "channels/quit.h"

namespace ircd {

void QuitChannels(ServerState&, std::string_view, const std::vector<std::string>&,
                  std::string_view) {}

}  // namespace ircd
