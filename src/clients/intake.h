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

// Why a connection's lines wait instead of running as they are read: its host look-up at
// registration, a long reply in progress (LIST, JOIN), or a queue that owes more than its
// low-water mark. While any holds, or lines are held, its reading is paused.
enum class LinesWait { kNo, kLookup, kReply, kQueue };
LinesWait WhyLinesWait(const ServerState& state, Slot slot);

// The lines of one read, as the framer cut them: an empty or blank line before USER ends the
// connection, shorter lines are skipped, lines wait in order while WhyLinesWait says so, and
// whatever follows the line that ended the connection is dropped.
void ProcessReceivedLines(ServerState& state, const CommandTable& table,
                          const std::vector<std::string>& lines, Slot slot);

// Hands the held lines to the processor one at a time, in order, until none is left, the
// connection ends or a reason to wait comes back; then paces the reading.
void HandOverHeldLines(ServerState& state, const CommandTable& table, Slot slot);

// The connection's queue has drained to its low-water mark: a reply in progress goes on, and
// once it has ended, the held lines are handed over.
void GoOnAfterDrain(ServerState& state, const CommandTable& table, Slot slot);

// Pauses the connection's reading while its lines wait or some are held, resumes it otherwise,
// and asks to hear of a drained queue when that is what they wait for.
void PaceReading(ServerState& state, Slot slot);

// Whether the slot still holds the connection of that generation and its socket is open (not
// lost, nor marked for its end).
bool IsSameOpenConnection(const ServerState& state, Slot slot, std::uint32_t generation);

// Whether the line begins with the command word `word` (capitals) and one blank, in any case.
bool MatchesCommand(std::string_view line, std::string_view word);

}  // namespace ircd
