#include "clients/intake.h"

#include "model/checked.h"

namespace ircd {

void ProcessClientLine(ServerState& state, std::string_view line, Slot slot) {
    state.conns[slot].QuietSeconds = 0;
    CheckedAdd(state.counters.BytesReceived, static_cast<std::int64_t>(line.size()));
    CheckedIncrement(state.counters.LinesReceived);
}

}  // namespace ircd
