/*
 * Removes a member on both sides, from his connection's joined list and from the channel.
 */
#include "channels/take_out.h"

#include <string>

#include "channels/channel_table.h"
#include "model/send.h"

namespace ircd {

void TakeOutMember(ServerState& state, ChannelRecord& channel, Slot member, std::string_view line,
                   const std::function<void()>& broadcast) {
    // A copy: deleting the channel destroys its name.
    const std::string name = channel.ChanName();
    auto& record = state.conns[member];
    RemoveJoinedEntry(record, name);
    // Only the count is checked, so the caller must know that the member is in the channel;
    // otherwise somebody else's channel would be deleted.
    if (channel.ChanMembers.Count() == 1) {
        SendToSlot(state, member, line);
        DeleteChannel(state, name);
        return;
    }
    channel.ChanMembers.Remove(record.Nick());
    StoreChannel(state, channel);
    broadcast();
    SendToSlot(state, member, line);
}

}  // namespace ircd
