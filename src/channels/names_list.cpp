/*
 * Answers the queries about channels: NAMES for one channel and LIST for those that pass a mask
 * and the privacy modes. Both take their argument as the first word of the text, which has to be
 * followed by a blank. They only read the channel records and send numerics to the requester.
 */
#include "channels/names_list.h"

#include <string>

#include "channels/channel_table.h"
#include "model/line_forms.h"
#include "model/macros.h"
#include "model/masks.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

// The first word of a parameter text; empty when the text holds no blank.
std::string_view FirstWord(std::string_view rest) {
    const auto at = rest.find(' ');
    return at == std::string_view::npos ? std::string_view{} : rest.substr(0, at);
}

}  // namespace

void HandleNames(ServerState& state, Slot slot, std::string_view rest) {
    // "#a " gives "#a", while "#a" with no blank after it gives an empty name and ends in the 403
    // reply.
    const std::string_view name = FirstWord(rest);
    const ChannelRecord* channel = name.empty() ? nullptr : FindChannel(state, name);
    if (channel == nullptr) {
        SendToSlot(
            state, slot,
            Numeric(state, slot, "403", " :" + ExpandMacros(state, "No such channel", slot)));
        return;
    }
    SendToSlot(state, slot, NamesReply(state, slot, *channel) + EndOfNamesReply(state, slot, name));
}

void HandleList(ServerState& state, Slot slot, std::string_view rest) {
    CountChannels(state);
    const std::string_view mask = FirstWord(rest);
    // The stars on both sides make the mask match anywhere in a name: "foo" becomes "*foo*" and
    // finds "#myfoobar". With an empty mask the loop skips the match and the pattern is not used.
    const std::string pattern = "*" + std::string(mask) + "*";
    const std::string& nick = state.conns[slot].Nick();

    SendToSlot(state, slot, Numeric(state, slot, "321", " Channel :Users  Name"));
    for (const ChannelRecord& channel : state.channels) {
        // An ill-formed mask lists every channel, as an ill-formed ban bars every user.
        if (!mask.empty() && MatchMask(pattern, channel.ChanName()) == MaskMatch::NoMatch) continue;
        // Hidden channels are passed over without a reply, so the list does not tell the requester
        // that they exist.
        if ((channel.HasMode('s') || channel.HasMode('p')) &&
            GetMemberFlags(state, channel.ChanName(), nick) == "!")
            continue;
        SendToSlot(state, slot,
                   Numeric(state, slot, "322",
                           " " + channel.ChanName() + " " +
                               Decimal(static_cast<std::int64_t>(channel.ChanMembers.Count())) +
                               " :" + ListModeText(channel) + " " + channel.ChanTopic()));
    }
    // Sent even when no channel was listed, so the client can tell that the list is over.
    SendToSlot(state, slot,
               Numeric(state, slot, "323", " :" + ExpandMacros(state, "End of /LIST", slot)));
}

void HandleInvite(ServerState&, std::string_view, std::string_view, Slot) {}

}  // namespace ircd
