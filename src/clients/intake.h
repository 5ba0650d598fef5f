#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "clients/command_table.h"
#include "model/server_state.h"

namespace ircd {

// The command processor: called once for every line a client sends (without its terminator).
// The connection may have ended when it returns.
void ProcessClientLine(ServerState& state, const CommandTable& table, std::string_view line,
                       Slot slot);

// The lines of one read, as the framer cut them: an empty or blank line before USER ends the
// connection, shorter lines are skipped, lines wait while the host look-up runs, and whatever
// follows the line that ended the connection is dropped.
void ProcessReceivedLines(ServerState& state, const CommandTable& table,
                          const std::vector<std::string>& lines, Slot slot);

// Whether the line begins with the command word `word` (capitals) and one blank, in any case.
bool MatchesCommand(std::string_view line, std::string_view word);

}  // namespace ircd
