/*
 * Applies user mode changes to a connection and keeps the visible host in step with mode x.
 * SetUserModes walks the letters once, updating the record, the count of i holders and the host as
 * it goes, then echoes the net lists in one MODE line. MaskHost derives the masked host from the
 * real one alone, so repeating it gives the same result.
 */
#include "clients/user_modes.h"

#include <cstdint>
#include <limits>

#include "model/checked.h"
#include "model/line_forms.h"
#include "model/macros.h"
#include "model/masks.h"
#include "model/send.h"
#include "model/text.h"
#include "model/text_helpers.h"

namespace ircd {

std::string PermissionDeniedReply(const ServerState& state, Slot to) {
    return Numeric(state, to, "481",
                   " :Permission Denied- You do not have the correct IRC operator privileges");
}

void SetUserModes(ServerState& state, Slot slot, std::string_view target, std::string_view modes,
                  bool force) {
    auto& r = state.conns[slot];
    // Tested before the target, so a query is answered with the requester's own modes whatever
    // nick it names.
    if (modes.empty()) {
        SendToSlot(state, slot, Numeric(state, slot, "221", " :+" + r.UserModes));
        return;
    }
    if (!EqualsIgnoreCase(target, r.Nick())) {
        SendToSlot(state, slot, PermissionDeniedReply(state, slot));
        return;
    }

    std::string added;
    std::string removed;
    // Letters before any sign are added, so "iw" means "+iw".
    bool adding = true;
    for (char letter : modes) {
        if (letter == '+' || letter == '-') {
            adding = letter == '+';
            continue;
        }
        if (!Contains(UserModeLetters, letter)) {
            SendToSlot(state, slot,
                       Numeric(state, slot, "501",
                               " " + std::string(1, letter) + " :" +
                                   ExpandMacros(state, "Unknown MODE flag", slot)));
            // An unknown letter is answered and skipped; the rest of the line still applies.
            continue;
        }
        const bool held = Contains(r.UserModes, letter);
        if (adding) {
            // The record changes inside the loop, so "+ii" adds and counts i only once.
            if (held) continue;
            bool allowed = !Contains(OperOnlyUserModes, letter) || r.OperLevel != 0;
            // The order matters: r is refused even to operators, and only force, tested last,
            // overrides that.
            if (letter == 'r') allowed = false;
            if (force) allowed = true;
            if (!allowed) continue;
            if (letter == 'i') CheckedIncrement(state.status().lbl_IU);
            if (letter == 'D') {
                SendToSlot(state, slot,
                           ServerNotice(state, slot,
                                        "WARNING: You have just actived Debug mode on your self "
                                        "which means the server will send you data when using "
                                        "some commands and this could become annoying quick!  "
                                        "=D"));
            }
            if (letter == 'x') MaskHost(state, slot);
            r.UserModes += letter;
            added += letter;
        } else {
            if (!held) continue;
            if (letter == 'r' && !force) continue;
            r.UserModes = ReplaceFirst(r.UserModes, std::string(1, letter), "");
            removed += letter;
            if (letter == 'i') CheckedDecrement(state.status().lbl_IU);
            if (letter == 'D') {
                SendToSlot(state, slot,
                           ServerNotice(state, slot,
                                        "You now have been deactived from Debug mode info "
                                        "reports, so now your free from annoying debug "
                                        "messages  =)"));
            }
            // Drops any host set by a command as well as the masked one.
            if (letter == 'x') r.VisibleHost = r.RealHost;
        }
    }
    // Refused or repeated letters leave both lists empty, and then nothing is echoed. Otherwise
    // additions come first: "+i-w+s" is echoed as "+is-w".
    if (added.empty() && removed.empty()) return;
    std::string change;
    if (!added.empty()) change += "+" + added;
    if (!removed.empty()) change += "-" + removed;
    SendToSlot(state, slot, UserLine(RealPrefix(state, slot), "MODE " + r.Nick() + " :" + change));
}

std::string MaskHost(ServerState& state, Slot slot) {
    auto& r = state.conns[slot];
    const std::string& host = r.RealHost;
    std::int64_t sum = 0;
    // The cast keeps bytes above 127 from counting as negative where char is signed.
    for (char c : host) sum += static_cast<unsigned char>(c);
    // Length times byte sum, in 64 bits so that the range test below sees the true product: "a.b"
    // gives 3 * 241 = 723.
    const std::int64_t n = static_cast<std::int64_t>(host.size()) * sum;
    // The number is a 32-bit count; a host too long for it keeps its visible host.
    if (n > std::numeric_limits<std::int32_t>::max()) return r.VisibleHost;
    const std::string tag = state.settings.MaskPrefix + "-" + Decimal(n);
    // A host in the form of a numeric address keeps everything up to its last dot. Other names
    // lose their first part instead: with the prefix "P", "a.b" becomes "P-723.b".
    if (MatchMask("[0-9]*.*.*.*", host) == MaskMatch::Match) {
        r.VisibleHost = host.substr(0, host.rfind('.') + 1) + tag;
    } else if (Contains(host, '.')) {
        r.VisibleHost = tag + host.substr(host.find('.'));
    }
    return r.VisibleHost;
}

}  // namespace ircd
