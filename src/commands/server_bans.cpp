/*
 * Edits the two server ban lists in the configuration and ends the connections they cover. Each
 * command handler passes a constant BanCommand, which picks the list and the wording, to AddBan or
 * RemoveBan, and both let Admitted turn away incomplete lines and non-operators first. An added
 * ban is stored, announced and then enforced by a sweep of the connections, while a removal
 * changes the list alone. Masks and reasons are parallel lists joined by index, so they have to
 * change together.
 */
#include "commands/server_bans.h"

#include <algorithm>
#include <string>

#include "channels/channel_replies.h"
#include "clients/end_connection.h"
#include "clients/user_modes.h"
#include "commands/operators.h"
#include "model/line_forms.h"
#include "model/masks.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

void Sweep(ServerState& state, const ServerBanList& bans, const char* label) {
    auto& conns = state.conns;
    // NextUsed is asked about a slot that the kill may just have freed, so it must be able to go
    // on from a free slot.
    for (Slot slot = conns.FirstUsed(); slot != 0; slot = conns.NextUsed(slot)) {
        // The list is read anew for every slot: a kill may let other events change it.
        for (std::size_t i = 0; i < bans.Masks.size(); ++i) {
            const auto& r = conns[slot];
            if (r.SlotFree()) break;
            // An ill-formed mask refuses everybody at registration, so it ends everybody here.
            if (MatchMask(bans.Masks[i], r.Ident + "@" + r.RealHost) == MaskMatch::NoMatch) {
                continue;
            }
            // A copy, since the kill may change the list the text came from. A mask without a
            // stored reason gets an empty one; "spam" under the label KLINED becomes
            // "KLINED(Reason: spam)".
            const std::string reason = i < bans.Reasons.size() ? bans.Reasons[i] : "";
            // The server itself is the killer here: its name goes with slot 0, where KILL passes
            // the operator's slot.
            LocalKill(state, slot, state.identity.ServerName,
                      std::string(label) + "(Reason: " + reason + ")", 0, false, false);
            // One match is enough. The first mask that covers the connection supplies the reason,
            // and the freed slot must not be tested further.
            break;
        }
    }
}

// What the commands on one list differ in.
struct BanCommand {
    // AKILL and RAKILL point at the same list, as do KLINE and UNKLINE, so what one adds the other
    // can remove.
    ServerBanList ServerConfig::*list;
    std::string_view word;
    std::string_view refusal;  // event of the notice to a non-operator's attempt
    std::string_view done;     // event of the notice that reports the change
};

constexpr BanCommand kAkill{&ServerConfig::Akills, "AKILL",
                            " faild a temp to set a Network Wide Ban(AKILL)",
                            " set a Network Wide Ban(AKILL) for "};
constexpr BanCommand kKline{&ServerConfig::Klines, "KLINE",
                            " faild a temp to set a Local Server Ban(KLINE)",
                            " set a Local Server Ban(KLine) for "};
constexpr BanCommand kRakill{&ServerConfig::Akills, "RAKILL",
                             " faild a temp to remove a set Network Wide Ban(AKILL)",
                             " has removed a Network Wide Ban(AKILL) for "};
constexpr BanCommand kUnkline{&ServerConfig::Klines, "UNKLINE",
                              " faild a temp to remove a set Local Server Ban(KLINE)",
                              " has removed a Local Server Ban(KLINE) for "};

// The 461 for missing parameters, then the operator test; false when the line was answered.
bool Admitted(ServerState& state, const BanCommand& command, bool complete, Slot slot) {
    // The caller decides what complete means: adding needs a mask and a reason, removing needs
    // just the mask.
    if (!complete) {
        SendToSlot(state, slot, NotEnoughParametersReply(state, slot, command.word));
        return false;
    }
    if (!IsOperator(state, slot)) {
        SendToSlot(state, slot, PermissionDeniedReply(state, slot));
        SendSubjectNotice(state, 's', NoticeSubject::Of(state, slot), command.refusal);
        return false;
    }
    return true;
}

void AddBan(ServerState& state, const BanCommand& command, std::string_view params, Slot slot) {
    // The mask ends at the first blank and the reason takes the rest: "*@bad.host no spam " gives
    // "*@bad.host" and "no spam".
    const std::string_view mask = Before(params, ' ');
    // Nothing is trimmed: a leading colon stays part of the mask or the reason.
    const std::string_view reason = DropLast(After(params, ' '));
    if (!Admitted(state, command, !mask.empty() && !reason.empty(), slot)) return;
    // The sweep and the registration check count an ill-formed mask as matching everybody.
    if (Contains(mask, '!') || !Contains(mask, '@') ||
        MatchMask(mask, "") == MaskMatch::IllFormed) {
        // Reached by masks such as "nick!user@host" or a bare "bad.host". The match against an
        // empty text in the condition serves only to detect an ill-formed mask.
        SendToSlot(state, slot,
                   ServerNotice(state, slot,
                                "You must enter a ban in this style ONLY:  user@host   Note: "
                                "wildcards '*' are allowed to be used."));
        return;
    }
    (state.config.*command.list).Add(std::string(mask), std::string(reason));
    // The notice has to precede the sweep: the new mask may cover the operator who set it, and the
    // notice is built from that operator's slot.
    SendSubjectNotice(
        state, 's', NoticeSubject::Of(state, slot),
        std::string(command.done) + std::string(mask) + " (Reason: " + std::string(reason) + ")",
        "IRC Operator ");
    EnforceServerBans(state);
}

void RemoveBan(ServerState& state, const BanCommand& command, std::string_view params, Slot slot) {
    const std::string_view mask = Before(params, ' ');
    if (!Admitted(state, command, !mask.empty(), slot)) return;
    ServerBanList& bans = state.config.*command.list;
    // The mask is compared as text, not matched, so "*@*" does not remove "*@bad.host". Of several
    // equal entries the first goes, and repeating the command takes the next.
    const auto found =
        std::find_if(bans.Masks.begin(), bans.Masks.end(),
                     [&](const std::string& m) { return EqualsIgnoreCase(m, mask); });
    if (found == bans.Masks.end()) {
        SendToSlot(state, slot,
                   ServerNotice(state, slot,
                                "ERROR: No such ban set(" + std::string(mask) + ", Not Found)"));
        return;
    }
    // The index is taken before the erase, which invalidates the iterator, because the reason at
    // the same position must go too. Otherwise later masks would be paired with their neighbours'
    // reasons.
    const auto at = found - bans.Masks.begin();
    bans.Masks.erase(found);
    // The reasons may be fewer than the masks, in which case there is nothing to erase for this
    // entry.
    if (static_cast<std::size_t>(at) < bans.Reasons.size())
        bans.Reasons.erase(bans.Reasons.begin() + at);
    SendSubjectNotice(state, 's', NoticeSubject::Of(state, slot),
                      std::string(command.done) + std::string(mask), "IRC Operator ");
}

}  // namespace

void EnforceServerBans(ServerState& state) {
    // Network bans are swept first, so a connection covered by both lists is ended with the
    // AKILLED label.
    Sweep(state, state.config.Akills, "AKILLED");
    Sweep(state, state.config.Klines, "KLINED");
}

void HandleAkill(ServerState& state, std::string_view params, Slot slot) {
    AddBan(state, kAkill, params, slot);
}
void HandleKline(ServerState& state, std::string_view params, Slot slot) {
    AddBan(state, kKline, params, slot);
}
void HandleRakill(ServerState& state, std::string_view params, Slot slot) {
    RemoveBan(state, kRakill, params, slot);
}
void HandleUnkline(ServerState& state, std::string_view params, Slot slot) {
    RemoveBan(state, kUnkline, params, slot);
}

}  // namespace ircd
