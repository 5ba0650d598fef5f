#include "channels/part.h"

#include <string>

#include "channels/broadcasts.h"
#include "channels/channel_replies.h"
#include "channels/channel_table.h"
#include "channels/take_out.h"
#include "model/line_forms.h"
#include "model/macros.h"
#include "model/send.h"

namespace ircd {

// The dispatcher passes the connection's own nick, which every reply takes from the record.
void HandlePart(ServerState& state, std::string_view /*nick*/, Slot slot, std::string_view rest) {
    const std::string_view chan = rest.substr(0, rest.find(' '));
    std::string_view reason;
    if (const auto colon = rest.find(" :"); colon != std::string_view::npos) {
        reason = rest.substr(colon + 2);
        // The blank that ends the line is not part of the reason.
        if (!reason.empty()) reason.remove_suffix(1);
    }

    ChannelRecord* channel = ChannelOfMember(state, slot, chan, "PART");
    if (channel == nullptr) return;
    const std::string name = channel->ChanName();

    const std::string confirmation = UserLine(VisiblePrefix(state, slot), "PART " + name);
    TakeOutMember(state, *channel, slot, confirmation,
                  [&] { BroadcastPart(state, name, reason, slot); });
}

}  // namespace ircd
