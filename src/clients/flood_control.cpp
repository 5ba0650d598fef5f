#include "clients/flood_control.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "clients/end_connection.h"
#include "model/checked.h"
#include "model/line_forms.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

// What a count may reach before the next line ends the connection: the limit, once for the
// minute and once more for each minute that ended while the connection's lines waited.
std::int32_t Allowed(std::int16_t limit, const ConnectionRecord& r) {
    const std::int32_t allowed = std::int32_t{limit} * (1 + r.FloodMinutesWaited);
    // A count stops at the top of its 16 bits, which the line after the allowed ones must pass.
    return std::min<std::int32_t>(allowed, std::numeric_limits<std::int16_t>::max() - 1);
}

// One more line against `count`: false when the count had passed what is allowed, and the line
// ends the connection for `reason`; the warning goes with the last line allowed. Operators'
// lines, and every line while the limit is 0, are not counted.
bool CountLine(ServerState& state, Slot slot, std::int16_t& count, std::int16_t limit,
               std::string_view reason, std::string_view warning) {
    auto& r = state.conns[slot];
    const std::int32_t allowed = Allowed(limit, r);
    if (count > allowed) {
        LocalKill(state, slot, state.identity.ServerName, reason, 0, false, false);
        return false;
    }
    if (r.OperLevel == 0 && limit != 0) CheckedIncrement(count);
    if (count == allowed && limit != 0) SendToSlot(state, slot, ServerNotice(state, slot, warning));
    return true;
}

}  // namespace

bool PassCommandFloodControl(ServerState& state, std::string_view line, Slot slot) {
    if (line.substr(0, 5) == "PONG ") return true;
    return CountLine(state, slot, state.conns[slot].CmdCount, state.settings.CmdLimit,
                     "Command Flooding",
                     "*** WARNING: DO NOT SEND ONE MORE COMMAND FOR ONE MINUTE OR ELSE YOU WILL "
                     "BE DISCONNECTED FOR FLOODING!!!");
}

bool PassMessageFloodControl(ServerState& state, Slot slot) {
    auto& r = state.conns[slot];
    const auto& settings = state.settings;
    if (!CountLine(state, slot, r.MsgCount, settings.MsgLimit, "Message Flooding",
                   "*** WARNING: DO NOT SEND ONE MORE PRIVMSG OR NOTICE FOR ONE MINUTE OR ELSE "
                   "YOU WILL BE DISCONNECTED FOR FLOODING!!!"))
        return false;
    // The line was counted as a command when it arrived; it counts as a message instead.
    if (r.OperLevel == 0 && settings.MsgLimit != 0 && settings.CmdLimit != 0)
        CheckedDecrement(r.CmdCount);
    return true;
}

void NewFloodMinute(ServerState& state, Slot slot) {
    const auto& settings = state.settings;
    auto& r = state.conns[slot];
    if (r.ReadingPaused) {
        if (r.FloodMinutesWaited < std::numeric_limits<std::uint8_t>::max()) ++r.FloodMinutesWaited;
        return;
    }
    if (r.MsgCount == Allowed(settings.MsgLimit, r) && settings.MsgLimit != 0) {
        SendToSlot(state, slot,
                   ServerNotice(state, slot,
                                "*** GOOD NEWS: You are now free to send messages and notices "
                                "again."));
    }
    if (r.CmdCount == Allowed(settings.CmdLimit, r) && settings.CmdLimit != 0) {
        SendToSlot(state, slot,
                   ServerNotice(state, slot,
                                "*** GOOD NEWS: You are now free to send/use commands again."));
    }
    r.MsgCount = 0;
    r.CmdCount = 0;
    r.FloodMinutesWaited = 0;
    if (Contains(r.UserModes, 'D'))
        SendToSlot(state, slot, ServerNotice(state, slot, "Flood Counters have been reset to 0"));
}

}  // namespace ircd
