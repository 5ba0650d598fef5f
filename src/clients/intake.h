#pragma once

#include <string_view>

#include "clients/command_table.h"
#include "model/server_state.h"

namespace ircd {

// The command processor: called once for every line a client sends (without its terminator).
// The connection may have ended when it returns.
void ProcessClientLine(ServerState& state, const CommandTable& table, std::string_view line,
                       Slot slot);

// Whether the line begins with the command word `word` (capitals) and one blank, in any case.
bool MatchesCommand(std::string_view line, std::string_view word);

}  // namespace ircd
