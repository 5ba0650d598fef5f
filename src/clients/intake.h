#pragma once

#include <cstdint>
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
// connection, shorter lines are skipped, and whatever follows the line that ended the
// connection is dropped. A connection's lines wait, held in order and its reading paused, while
// its host is looked up at registration, while a long reply (LIST, JOIN) is in progress, and
// while its queue owes more than its low-water mark.
void ProcessReceivedLines(ServerState& state, const CommandTable& table,
                          const std::vector<std::string>& lines, Slot slot);

// Hands the held lines to the processor one at a time, in order, until none is left, the
// connection ends or a reason to wait comes back; then paces the reading.
void HandOverHeldLines(ServerState& state, const CommandTable& table, Slot slot);

// The connection's queue has drained to its low-water mark: a reply in progress goes on, and
// once it has ended, the held lines are handed over.
void GoOnAfterDrain(ServerState& state, const CommandTable& table, Slot slot);

// Whether the slot still holds the connection of that generation and its socket is open (not
// lost, nor marked for its end).
bool IsSameOpenConnection(const ServerState& state, Slot slot, std::uint32_t generation);

// Whether the line begins with the command word `word` (capitals) and one blank, in any case.
bool MatchesCommand(std::string_view line, std::string_view word);

}  // namespace ircd
