#include "channels/quit.h"

#include "channels/broadcasts.h"
#include "channels/channel_table.h"
#include "model/log.h"
#include "model/text.h"

namespace ircd {

void QuitChannels(ServerState& state, std::string_view prefix,
                  const std::vector<std::string>& chan_list, std::string_view message) {
    const std::string_view nick = Before(prefix, '!');
    ReachedUsers sent;
    for (const std::string& entry : chan_list) {
        const std::string_view chan = JoinedEntryName(entry);
        ChannelRecord* channel = FindChannel(state, chan);
        if (channel == nullptr) {
            WriteLogFile(state, "Faild 2 Find " + std::string(chan) + " 4 :" + std::string(prefix) +
                                    " QUIT");
            continue;
        }
        if (channel->ChanMembers.Find(nick) == nullptr) {
            // Going on with the next entry: ending the walk here would leave the user behind as
            // a member of every later channel, status and all, for the next holder of his nick.
            WriteLogFile(state, "Faild Find 4 " + std::string(prefix) + " QUIT 4 " +
                                    JoinedChannelsText(chan_list));
            continue;
        }
        const std::string name = channel->ChanName();
        if (channel->ChanMembers.Count() == 1) {
            DeleteChannel(state, name);
            continue;
        }
        channel->ChanMembers.Remove(nick);
        StoreChannel(state, *channel);
        BroadcastQuit(state, name, message, prefix, sent);
    }
}

}  // namespace ircd
