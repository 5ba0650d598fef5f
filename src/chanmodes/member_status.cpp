/*
 * Changes one member's status letter: finds the target by nick, checks the right to change q or a,
 * compares with the letters he holds, and only then applies, stores and emits. Each check that
 * fails returns before anything is changed.
 */
#include "chanmodes/member_status.h"

#include <string>

#include "channels/channel_replies.h"
#include "channels/channel_table.h"
#include "model/line_forms.h"
#include "model/macros.h"
#include "model/text.h"

namespace ircd {

namespace {

// Owner and protected status are for owners to give and take. The requester's letters are read
// now: an earlier letter of the same command may have taken his q.
bool OwnerMayChange(ModeWalk& walk) {
    const std::string& name = walk.channel.ChanName();
    if (Contains(GetMemberFlags(walk.state, name, walk.Nick()), 'q')) return true;
    if (walk.letter == 'a') {
        walk.Reply(ServerNotice(walk.state, walk.slot,
                                "*** Protected users can only be set by the channel owner."));
    } else {
        walk.Reply(
            Numeric(walk.state, walk.slot, "468",
                    " " + name + " :" +
                        ExpandMacros(walk.state, "Only servers can change that mode", walk.slot)));
    }
    return false;
}

}  // namespace

void HandleMemberStatus(ModeWalk& walk) {
    if (walk.param.empty()) return;
    const char letter = walk.letter;
    const bool owner_letter = letter == 'a' || letter == 'q';

    const Slot target = walk.state.conns.FindNick(walk.param);
    if (target == 0) {
        // Taking o, h or v from an unknown nick passes silently; the other cases get a reply.
        if (walk.adding || owner_letter)
            walk.Reply(NoSuchNickReply(walk.state, walk.slot, walk.param));
        return;
    }
    walk.param = walk.state.conns[target].Nick();
    // Asked before the target's membership, so a requester who is not an owner gets the refusal
    // even for someone outside the channel.
    if (owner_letter && !OwnerMayChange(walk)) return;

    const std::string& name = walk.channel.ChanName();
    const std::string held = GetMemberFlags(walk.state, name, walk.param);
    // Has to come before the letter test, which would take "!" for a member without the status.
    if (held == "!") {
        walk.Reply(NotOnThatChannelReply(walk.state, walk.slot, walk.param, name));
        return;
    }
    if (Contains(held, letter) == walk.adding) return;

    const char change[] = {walk.adding ? '+' : '-', letter, '\0'};
    ApplyMemberFlags(walk.state, name, walk.param, change);
    walk.Store();
    walk.Emit();
}

}  // namespace ircd
