/*
 * Relays a PRIVMSG or NOTICE to the members of a channel. Both entry points run the same routine
 * and differ only in the verb, so the same modes and refusals apply to both. The checks run in a
 * fixed order, and the first one that fails sends its reply and ends the command. What passes is
 * stripped if the channel asks for it, put behind the sender's prefix and sent out.
 */
#include "channels/messages.h"

#include <string>

#include "channels/broadcasts.h"
#include "channels/channel_replies.h"
#include "channels/channel_table.h"
#include "model/line_forms.h"
#include "model/macros.h"
#include "model/send.h"
#include "model/text_helpers.h"

namespace ircd {

namespace {

void Relay(ServerState& state, std::string_view chan, std::string_view text, Slot slot,
           std::string_view verb) {
    const ChannelRecord* channel = FindChannel(state, chan);
    if (channel == nullptr) {
        SendToSlot(state, slot, NoSuchNickReply(state, slot, chan));
        return;
    }
    if (text.empty()) {
        SendToSlot(state, slot, NoTextToSendReply(state, slot));
        return;
    }
    const std::string& name = channel->ChanName();
    const auto refuse = [&](std::string_view why) {
        SendToSlot(state, slot,
                   Numeric(state, slot, "404", " " + name + " :" + ExpandMacros(state, why, slot)));
    };
    const std::string& nick = state.conns[slot].Nick();
    // Without mode n this test lets a sender who is not in the channel go on to the next ones.
    if (channel->HasMode('n') && GetMemberFlags(state, name, nick) == "!") {
        refuse("No external channel messages");
        return;
    }
    if (channel->HasMode('m') && SpeakLevel(GetMemberFlags(state, name, nick)) == 0) {
        refuse("You need voice (+v)");
        return;
    }
    // Tested on the text as it came, before any stripping: on a channel with both c and S a
    // coloured message is refused, not stripped.
    if (channel->HasMode('c') && HasColorCodes(text)) {
        SendToSlot(
            state, slot,
            Numeric(state, slot, "404", " " + name + " :Color is not permitted in this channel"));
        return;
    }
    const std::string body = StripColorCodes(text, channel->HasMode('S'));

    std::string line_text(verb);
    line_text += ' ';
    line_text += name;
    line_text += " :";
    line_text += body;
    SendToMembers(state, *channel, UserLine(VisiblePrefix(state, slot), line_text), slot);
}

}  // namespace

void RelayChannelPrivmsg(ServerState& state, std::string_view chan, std::string_view text,
                         Slot slot) {
    Relay(state, chan, text, slot, "PRIVMSG");
}

void RelayChannelNotice(ServerState& state, std::string_view chan, std::string_view text,
                        Slot slot) {
    Relay(state, chan, text, slot, "NOTICE");
}

}  // namespace ircd
