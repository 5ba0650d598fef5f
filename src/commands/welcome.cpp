/*
 * Sends the user and server counts and the two framed texts, the message of the day and the
 * licence. The counts are read from the shared status object and collected into one string; both
 * texts go through SendTextBlock, which cuts them into lines and sends each one separately.
 */
#include "commands/welcome.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "channels/channel_table.h"
#include "model/line_forms.h"
#include "model/macros.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

// 375, then one 372 per CR LF separated line (the text after the last CR LF included), then
// 376; each line is expanded for the requester.
void SendTextBlock(ServerState& state, Slot slot, std::string_view text, std::string_view head,
                   std::string_view tail) {
    SendToSlot(state, slot, Numeric(state, slot, "375", " :" + std::string(head)));
    for (;;) {
        const auto end = text.find(kCrLf);
        // Without a further CR LF, `end` is npos and substr takes all that is left. "a" CR LF
        // gives two lines, "a" and an empty one; an empty text gives one empty line.
        const std::string_view line = text.substr(0, end);
        SendToSlot(state, slot,
                   Numeric(state, slot, "372", " :- " + ExpandMacros(state, line, slot)));
        // Must come before the cut: npos plus the separator's length would wrap round to a small
        // number and the loop would go on.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + kCrLf.size());
    }
    SendToSlot(state, slot, Numeric(state, slot, "376", " :" + std::string(tail)));
}

}  // namespace

void SendLusers(ServerState& state, Slot slot) {
    auto& c = state.status();
    // Runs before the counts are read, so that the lines show what it leaves in the status.
    CountChannels(state);
    // Invisible users are taken out of the global count, in 64 bits: 10 global with 3 invisible
    // reads "7 users and 3 invisible".
    const std::int64_t users = static_cast<std::int64_t>(c.lbl_CGU) - c.lbl_IU;
    // Adds this server itself; 255 below gives the same counter without it.
    const std::int64_t servers = static_cast<std::int64_t>(c.lbl_CS) + 1;
    std::string lines =
        Numeric(state, slot, "251",
                " :There are " + Decimal(users) + " users and " + Decimal(c.lbl_IU) +
                    " invisible on " + Decimal(servers) + " servers");
    lines += Numeric(state, slot, "252", " " + Decimal(c.lbl_CO) + " :operator(s) online");
    lines += Numeric(state, slot, "253", " " + Decimal(c.lbl_UC) + " :unknown connection(s)");
    lines += Numeric(state, slot, "254", " " + Decimal(c.lbl_CC) + " :channels formed");
    lines +=
        Numeric(state, slot, "255",
                " :I have " + Decimal(c.lbl_CU) + " clients and " + Decimal(c.lbl_CS) + " servers");
    lines += Numeric(state, slot, "265",
                     " :Current Local Users: " + Decimal(c.lbl_CU) + "  Max: " + Decimal(c.lbl_HU));
    lines +=
        Numeric(state, slot, "266",
                " :Current Global Users: " + Decimal(c.lbl_CGU) + "  Max: " + Decimal(c.lbl_HGU));
    SendToSlot(state, slot, lines);
}

void SendMotd(ServerState& state, Slot slot) {
    const std::string& motd = state.window.txt_CMOTD;
    if (motd.empty()) {
        SendToSlot(
            state, slot,
            Numeric(state, slot, "422", " :" + ExpandMacros(state, "MOTD File is missing", slot)));
        return;
    }
    // SendTextBlock works on a view of this string, so txt_CMOTD must not be replaced until it
    // returns.
    SendTextBlock(state, slot, motd, state.identity.ServerName + " Message Of The Day",
                  "End of /MOTD Command");
}

void HandleLicense(ServerState& state, Slot slot) {
    SendTextBlock(state, slot, state.window.txt_License,
                  state.identity.ServerName + " Tarnhold LICENSE Information",
                  "End of /LICENSE Command");
}

}  // namespace ircd
