#include "channels/part.h"

#include <string>

#include "channels/broadcasts.h"
#include "channels/channel_replies.h"
#include "channels/take_out.h"
#include "model/line_forms.h"
#include "model/text.h"

namespace ircd {

namespace {

void PartOne(ServerState& state, Slot slot, std::string_view chan, std::string_view reason) {
    ChannelRecord* channel = ChannelOfMember(state, slot, chan, "PART");
    if (channel == nullptr) return;
    const std::string name = channel->ChanName();

    const std::string confirmation = UserLine(VisiblePrefix(state, slot), "PART " + name);
    TakeOutMember(state, *channel, slot, confirmation,
                  [&] { BroadcastPart(state, name, reason, slot); });
}

}  // namespace

// The dispatcher passes the connection's own nick, which every reply takes from the record.
void HandlePart(ServerState& state, std::string_view /*nick*/, Slot slot, std::string_view rest) {
    const std::string_view list = rest.substr(0, rest.find(' '));
    // The blank that ends the line is not part of the reason; a reason sent without its colon
    // (as some client libraries send it) is the text after the channels.
    std::string_view reason;
    if (const auto colon = rest.find(" :"); colon != std::string_view::npos) {
        reason = DropLast(rest.substr(colon + 2));
    } else {
        reason = DropLast(After(rest, ' '));
    }

    bool named = false;
    for (std::string_view chan : Split(list, ',')) {
        if (chan.empty()) continue;
        named = true;
        PartOne(state, slot, chan, reason);
    }
    if (!named) PartOne(state, slot, list, reason);
}

}  // namespace ircd
