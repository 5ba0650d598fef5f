#include "channels/names_list.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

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

// The 322 line of a channel whose name holds the mask and that is not hidden from the requester.
void ListChannel(ServerState& state, Slot slot, const ChannelRecord& channel, std::string_view mask,
                 const std::string& pattern) {
    // An ill-formed mask lists every channel, as an ill-formed ban bars every user.
    if (!mask.empty() && MatchMask(pattern, channel.ChanName()) == MaskMatch::NoMatch) return;
    if ((channel.HasMode('s') || channel.HasMode('p')) &&
        GetMemberFlags(state, channel.ChanName(), state.conns[slot].Nick()) == "!")
        return;
    SendToSlot(state, slot,
               Numeric(state, slot, "322",
                       " " + channel.ChanName() + " " +
                           Decimal(static_cast<std::int64_t>(channel.ChanMembers.Count())) + " :" +
                           ListModeText(channel) + " " + channel.ChanTopic()));
}

void EndList(ServerState& state, Slot slot) {
    SendToSlot(state, slot,
               Numeric(state, slot, "323", " :" + ExpandMacros(state, "End of /LIST", slot)));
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
    SendToSlot(state, slot, Numeric(state, slot, "321", " Channel :Users  Name"));
    const std::string pattern = "*" + std::string(mask) + "*";
    std::size_t listed = 0;
    for (const ChannelRecord& channel : state.channels) {
        if (state.sockets.Backlogged(slot)) {
            // The rest goes as the queue drains, in the order the table has now; the lines
            // after it wait meanwhile. Listing changes no channel, so this LIST's place in the
            // table's serials is the count gone past.
            state.conns[slot].PendingReply =
                ListProgress{std::string(mask), state.channels.SerialsInOrder(), listed};
            return;
        }
        ListChannel(state, slot, channel, mask, pattern);
        ++listed;
    }
    EndList(state, slot);
}

bool ContinueList(ServerState& state, Slot slot) {
    auto& record = state.conns[slot];
    auto* progress =
        record.PendingReply ? std::get_if<ListProgress>(&*record.PendingReply) : nullptr;
    if (progress == nullptr) return true;
    const std::vector<std::uint32_t>& channels = *progress->Channels;
    const std::string pattern = "*" + progress->Mask + "*";
    while (progress->Next < channels.size()) {
        if (state.sockets.Backlogged(slot)) return false;
        // A channel gone since the LIST began is left out; one changed since is listed as it is
        // now, in the place it had.
        const ChannelRecord* channel = state.channels.FindSerial(channels[progress->Next++]);
        if (channel != nullptr) ListChannel(state, slot, *channel, progress->Mask, pattern);
    }
    record.PendingReply.reset();
    EndList(state, slot);
    return true;
}

void HandleInvite(ServerState&, std::string_view, std::string_view, Slot) {}

}  // namespace ircd
