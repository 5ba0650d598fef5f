#include "model/send.h"

#include "model/checked.h"

namespace ircd {

void SendToSlot(ServerState& state, Slot slot, std::string_view text) {
    CheckedAdd(state.counters.BytesSent, static_cast<std::int64_t>(text.size()));
    CheckedIncrement(state.counters.LinesSent);
    if (!IsClientSlot(slot) || state.conns[slot].SlotFree()) return;
    state.sockets.Write(slot, text);
}

}  // namespace ircd
