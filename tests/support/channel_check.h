#pragma once

#include <string>
#include <string_view>

#include "channels/channel_table.h"
#include "model/server_state.h"

namespace ircd::test {

// The channel table agrees with the connection records: no channel is empty; every member
// resolves to a used slot whose JoinedChannels lists the channel exactly once, and every entry of
// a used slot's JoinedChannels names a channel that lists that user; lbl_CC equals the count.
// The fault found first, or empty when they hold.
inline std::string ChannelInvariantFault(const ServerState& state) {
    if (state.status().lbl_CC != static_cast<std::int32_t>(state.channels.Count()))
        return "lbl_CC " + std::to_string(state.status().lbl_CC) + " but " +
               std::to_string(state.channels.Count()) + " channels";
    for (const ChannelRecord& channel : state.channels) {
        const std::string& name = channel.ChanName();
        if (state.channels.Find(name) != &channel) return name + ": name index is wrong";
        if (channel.ChanMembers.Empty()) return name + " has no members";
        for (const ChannelMember& m : channel.ChanMembers) {
            if (channel.ChanMembers.Find(m.nick) != &m)
                return name + ": member index is wrong for " + m.nick;
            const Slot slot = state.conns.FindNick(m.nick);
            if (slot == 0) return name + ": member " + m.nick + " has no connection";
            int listed = 0;
            for (const auto& entry : state.conns[slot].JoinedChannels)
                if (JoinedEntryName(entry) == name) ++listed;
            if (listed != 1)
                return name + ": " + m.nick + " lists it " + std::to_string(listed) + " times";
        }
    }
    for (Slot s = state.conns.FirstUsed(); s != 0; s = state.conns.NextUsed(s)) {
        const auto& r = state.conns[s];
        for (const auto& entry : r.JoinedChannels) {
            const std::string_view name = JoinedEntryName(entry);
            const ChannelRecord* channel = state.channels.Find(name);
            if (channel == nullptr || channel->ChanName() != name)
                return r.Nick() + " lists " + entry + ", which is no channel";
            if (channel->ChanMembers.Find(r.Nick()) == nullptr)
                return r.Nick() + " lists " + entry + ", which does not list him";
        }
    }
    return {};
}

}  // namespace ircd::test
