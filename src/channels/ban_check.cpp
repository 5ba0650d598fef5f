/*
 * Decides whether a channel's ban list keeps a user out by matching each stored mask against two
 * lower-cased spellings of his address, one ending in the real host and one in the visible host.
 * The exception list goes through the same helper and is read only once a ban has matched.
 */
#include "channels/ban_check.h"

#include <string>
#include <vector>

#include "model/masks.h"
#include "model/text.h"

namespace ircd {

namespace {

bool AnyCovers(const std::vector<MaskRecord>& masks, const std::string& real_form,
               const std::string& visible_form) {
    for (const MaskRecord& entry : masks) {
        const std::string mask = ToLower(entry.mask);
        // Testing against NoMatch lets the result for a malformed pattern count as covering.
        if (MatchMask(mask, real_form) != MaskMatch::NoMatch) return true;
        if (MatchMask(mask, visible_form) != MaskMatch::NoMatch) return true;
    }
    return false;
}

}  // namespace

bool IsBannedFrom(const ServerState& state, const ChannelRecord& channel, Slot slot) {
    if (channel.ChanBans.empty()) return false;
    const auto& r = state.conns[slot];
    const std::string user = ToLower(r.Nick() + "!" + r.Ident + "@");
    const std::string real_form = user + ToLower(r.RealHost);
    const std::string visible_form = user + ToLower(r.VisibleHost);
    return AnyCovers(channel.ChanBans, real_form, visible_form) &&
           !AnyCovers(channel.ChanExcepts, real_form, visible_form);
}

}  // namespace ircd
