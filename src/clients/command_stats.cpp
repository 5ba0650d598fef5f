/*
 * Keeps the use and byte counters of the command words.
 */
#include "clients/command_stats.h"

#include "model/checked.h"

namespace ircd {

void CountCommand(ServerState& state, int entry, std::string_view line) {
    // kNoStat is -1, so a word without an entry leaves no count.
    if (entry < 0 || entry >= kCommandStatCount) return;
    auto& stat = state.commandStats[static_cast<std::size_t>(entry)];
    CheckedIncrement(stat.UseCount);
    CheckedAdd(stat.ByteCount, static_cast<std::int64_t>(line.size()));
}

}  // namespace ircd
