/*
 * Builds the numeric replies that several commands share and turns a typed channel name into a
 * record for a member. The reply builders only return text, which the caller has to send;
 * ChannelOfMember and SendDebugNotice send to the slot themselves. Where a fixed wording goes
 * through ExpandMacros, the names are joined on outside that call, so a typed name is not part of
 * the text handed to it.
 */
#include "channels/channel_replies.h"

#include "channels/channel_table.h"
#include "model/line_forms.h"
#include "model/macros.h"
#include "model/send.h"
#include "model/text_helpers.h"

namespace ircd {

namespace {

constexpr std::string_view kNoSuchNick = "No such nick/channel";

}  // namespace

std::string NotEnoughParametersReply(const ServerState& state, Slot to, std::string_view word) {
    std::string rest;
    // The blank comes with the word, so "JOIN" gives " JOIN :Not enough parameters" and an empty
    // word leaves no doubled blank.
    if (!word.empty()) rest = " " + std::string(word);
    return Numeric(state, to, "461", rest + " :Not enough parameters");
}

std::string NoTextToSendReply(const ServerState& state, Slot to) {
    return Numeric(state, to, "412", " :No text to send");
}

std::string NoSuchNickReply(const ServerState& state, Slot to, std::string_view name) {
    // The name stands behind the colon as part of the text, as in " :#x No such nick/channel".
    return Numeric(state, to, "401", " :" + std::string(name) + " " + std::string(kNoSuchNick));
}

std::string NoSuchChannelReply(const ServerState& state, Slot to, std::string_view chan) {
    return Numeric(state, to, "401",
                   " " + std::string(chan) + " :" + ExpandMacros(state, kNoSuchNick, to));
}

std::string NotOnThatChannelReply(const ServerState& state, Slot to, std::string_view nick,
                                  std::string_view chan) {
    return Numeric(state, to, "441",
                   " " + std::string(nick) + " " + std::string(chan) + " :" +
                       ExpandMacros(state, "They aren't on that channel", to));
}

std::string NotOnChannelReply(const ServerState& state, Slot to, std::string_view chan) {
    return Numeric(
        state, to, "442",
        " " + std::string(chan) + " :" + ExpandMacros(state, "You're not on that channel", to));
}

std::string NotOperatorReply(const ServerState& state, Slot to, std::string_view chan) {
    return Numeric(
        state, to, "482",
        " " + std::string(chan) + " :" + ExpandMacros(state, "You're not channel operator", to));
}

void SendDebugNotice(ServerState& state, Slot slot, std::string_view text) {
    // Slot 0 is tested first, so the mode look-up is not asked about it.
    if (slot != 0 && HasUserMode(state, slot, "D"))
        SendToSlot(state, slot, ServerNotice(state, slot, text));
}

ChannelRecord* ChannelOfMember(ServerState& state, Slot slot, std::string_view chan,
                               std::string_view word) {
    // The emptiness test must come first, because front() on an empty view is undefined.
    if (chan.empty() || chan.front() != '#') {
        SendToSlot(state, slot, NotEnoughParametersReply(state, slot, word));
        return nullptr;
    }
    ChannelRecord* channel = FindChannel(state, chan);
    if (channel == nullptr) {
        SendToSlot(state, slot, NoSuchNickReply(state, slot, chan));
        return nullptr;
    }
    // From here on a record exists, so the reply shows the stored spelling of the name and not the
    // typed one.
    if (channel->ChanMembers.Find(state.conns[slot].Nick()) == nullptr) {
        SendToSlot(state, slot, NotOnChannelReply(state, slot, channel->ChanName()));
        return nullptr;
    }
    return channel;
}

}  // namespace ircd
