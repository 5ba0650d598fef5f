#pragma once

#include "clients/command_table.h"
#include "model/server_control.h"

namespace ircd {

// Fills the command table with the handlers this build has; the others keep their stand-ins.
// Handlers that reach the lifecycle or the configuration get `control`.
void WireCommands(CommandTable& table, ServerControl& control);

}  // namespace ircd
