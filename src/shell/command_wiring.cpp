#include "shell/command_wiring.h"

#include "commands/welcome.h"

namespace ircd {

void WireCommands(CommandTable& table, ServerControl& /*control*/) {
    table.SendMotd = SendMotd;
    table.HandleLicense = HandleLicense;
    table.SendLusers = SendLusers;
}

}  // namespace ircd
