#include "clients/flood_control.h"

#include "clients/end_connection.h"
#include "model/checked.h"
#include "model/line_forms.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

bool PassCommandFloodControl(ServerState& state, std::string_view line, Slot slot) {
    if (line.substr(0, 5) == "PONG ") return true;
    auto& r = state.conns[slot];
    const auto limit = state.settings.CmdLimit;
    if (r.CmdCount > limit) {
        LocalKill(state, slot, state.identity.ServerName, "Command Flooding", 0, false, false);
        return false;
    }
    if (r.OperLevel == 0 && limit != 0) CheckedIncrement(r.CmdCount);
    if (r.CmdCount == limit && limit != 0) {
        SendToSlot(state, slot,
                   ServerNotice(state, slot,
                                "*** WARNING: DO NOT SEND ONE MORE COMMAND FOR ONE MINUTE OR ELSE "
                                "YOU WILL BE DISCONNECTED FOR FLOODING!!!"));
    }
    return true;
}

void NewFloodMinute(ServerState& state, Slot slot) {
    auto& held = state.conns[slot].InQueue;
    if (held.Empty()) {
        FloodMinuteEnded(state, slot);
        return;
    }
    held.MarkEnd();
}

void FloodMinuteEnded(ServerState& state, Slot slot) {
    const auto& settings = state.settings;
    auto& r = state.conns[slot];
    if (r.MsgCount == settings.MsgLimit && settings.MsgLimit != 0) {
        SendToSlot(state, slot,
                   ServerNotice(state, slot,
                                "*** GOOD NEWS: You are now free to send messages and notices "
                                "again."));
    }
    if (r.CmdCount == settings.CmdLimit && settings.CmdLimit != 0) {
        SendToSlot(state, slot,
                   ServerNotice(state, slot,
                                "*** GOOD NEWS: You are now free to send/use commands again."));
    }
    r.MsgCount = 0;
    r.CmdCount = 0;
    if (Contains(r.UserModes, 'D'))
        SendToSlot(state, slot, ServerNotice(state, slot, "Flood Counters have been reset to 0"));
}

}  // namespace ircd
