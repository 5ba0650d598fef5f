#pragma once

#include <string_view>

#include "clients/command_table.h"
#include "model/server_state.h"

namespace ircd {

// The command chain: the line of a registered connection (command word first, one appended
// blank) reaches the handler of its word with its arguments cut, after the word is counted;
// PRIVMSG and NOTICE pass the message flood control first. A word that matches nothing gets
// 421.
void DispatchCommand(ServerState& state, const CommandTable& table, std::string_view line,
                     Slot slot);

}  // namespace ircd
