/*
 * Sends the 421 reply, which the default handlers of CommandTable also use as their whole answer.
 */
#include "clients/command_table.h"

#include <string>

#include "model/line_forms.h"
#include "model/send.h"

namespace ircd {

void SendUnknownCommand(ServerState& state, Slot slot, std::string_view command) {
    SendToSlot(state, slot,
               Numeric(state, slot, "421", " :" + std::string(command) + " Unknown command"));
}

}  // namespace ircd
