/*
 * Handles what a nick change means for the user's channels, in two steps. The first walks his
 * joined channels and stops at the first one that forbids the change. The second replaces the old
 * nick in the member lists and announces the new one. Both go by the connection's list of joined
 * entries, and an entry whose channel is not found is logged and skipped.
 */
#include "channels/nick.h"

#include "channels/ban_check.h"
#include "channels/broadcasts.h"
#include "channels/channel_replies.h"
#include "channels/channel_table.h"
#include "model/line_forms.h"
#include "model/log.h"
#include "model/macros.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

// To a user holding mode D when his joined list names a channel that does not exist.
constexpr std::string_view kChannelNotFound =
    "ERROR: Channel not found in Buffer!  Error has been logged.";

}  // namespace

// The new nick serves only the log line here; the verdict depends on the channels alone. A missing
// channel does not block the change. On a channel with both a ban on the user and mode N, the ban
// is reported, as it is tested first.
bool CanChangeNick(ServerState& state, std::string_view nick, Slot slot) {
    // A copy: the walk must not depend on the record while it sends.
    const std::vector<std::string> entries = state.conns[slot].JoinedChannels;
    for (const std::string& entry : entries) {
        const std::string_view chan = JoinedEntryName(entry);
        const ChannelRecord* channel = FindChannel(state, chan);
        if (channel == nullptr) {
            WriteLogFile(state, "Faild 2 Find " + std::string(chan) + " 4 :" +
                                    VisiblePrefix(state, slot) + " NICK " + std::string(nick));
            SendDebugNotice(state, slot, kChannelNotFound);
            continue;
        }
        if (IsBannedFrom(state, *channel, slot)) {
            SendToSlot(
                state, slot,
                Numeric(state, slot, "437",
                        " " + channel->ChanName() + " :" +
                            ExpandMacros(state, "Cannot change nickname while banned on channel",
                                         slot)));
            return false;
        }
        if (channel->HasMode('N')) {
            SendToSlot(
                state, slot,
                Numeric(state, slot, "447",
                        " :" + ExpandMacros(state, "Can not change nickname while on", slot) + " " +
                            channel->ChanName() + " (+N)"));
            return false;
        }
    }
    return true;
}

// Call this once the connection carries the new nick, because the renamer's slot is looked up by
// it. The old nick comes from the prefix, which therefore has to be the one from before the
// change: "ann!u@host" gives "ann".
void RenameInChannels(ServerState& state, std::string_view old_prefix,
                      const std::vector<std::string>& chan_list, std::string_view new_nick) {
    const std::string_view old_nick = Before(old_prefix, '!');
    const Slot renamer = state.conns.FindNick(new_nick);
    const std::string tail = " 4 :" + std::string(old_prefix) + " NICK " + std::string(new_nick);
    // Shared by all broadcasts of this walk, so that a user who meets the renamer in two channels
    // is reached only once. A fresh one for each channel would send him the NICK line twice.
    ReachedUsers sent;
    for (const std::string& entry : chan_list) {
        const std::string_view chan = JoinedEntryName(entry);
        ChannelRecord* channel = FindChannel(state, chan);
        if (channel == nullptr) {
            WriteLogFile(state, "Faild 2 Find " + std::string(chan) + tail);
            SendDebugNotice(state, renamer, kChannelNotFound);
            continue;
        }
        if (!channel->ChanMembers.Rename(old_nick, new_nick)) {
            // Going on with the next entry: ending the walk here would leave the old nick behind
            // as a member of every later channel.
            SendDebugNotice(state, renamer,
                            "ERROR: Your not in Channel Members Record!  Error has been logged.");
            WriteLogFile(state, "Faild NickFind N " + channel->ChanName() + tail);
            continue;
        }
        // The broadcast works from this copy of the name and runs after the store, when the member
        // list already holds the new nick.
        const std::string name = channel->ChanName();
        StoreChannel(state, *channel);
        BroadcastNick(state, name, new_nick, old_prefix, sent);
    }
}

}  // namespace ircd
