#include "commands/server_bans.h"

#include <string>

#include "clients/end_connection.h"
#include "model/masks.h"

namespace ircd {

namespace {

void Sweep(ServerState& state, const ServerBanList& bans, const char* label) {
    auto& conns = state.conns;
    for (Slot slot = conns.FirstUsed(); slot != 0; slot = conns.NextUsed(slot)) {
        // The list is read anew for every slot: a kill may let other events change it.
        for (std::size_t i = 0; i < bans.Masks.size(); ++i) {
            const auto& r = conns[slot];
            if (r.SlotFree()) break;
            // An ill-formed mask refuses everybody at registration, so it ends everybody here.
            if (MatchMask(bans.Masks[i], r.Ident + "@" + r.RealHost) == MaskMatch::NoMatch) {
                continue;
            }
            const std::string reason = i < bans.Reasons.size() ? bans.Reasons[i] : "";
            LocalKill(state, slot, state.identity.ServerName,
                      std::string(label) + "(Reason: " + reason + ")", 0, false, false);
            break;
        }
    }
}

}  // namespace

void EnforceServerBans(ServerState& state) {
    Sweep(state, state.config.Akills, "AKILLED");
    Sweep(state, state.config.Klines, "KLINED");
}

}  // namespace ircd
