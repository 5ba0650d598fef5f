/*
 * Carries out a KICK as a chain of checks followed by the removal. Each failed check answers the
 * kicker and ends the command, so he gets one refusal at most. The victim is looked up before the
 * channel, so when neither exists the reply is about the victim. The status letters of both users
 * then decide, and TakeOutMember does the removal with the line and the broadcast prepared here.
 */
#include "channels/kick.h"

#include <string>

#include "channels/broadcasts.h"
#include "channels/channel_replies.h"
#include "channels/channel_table.h"
#include "channels/take_out.h"
#include "model/line_forms.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

void HandleKick(ServerState& state, std::string_view chan, std::string_view victim_typed,
                std::string_view reason_given, Slot slot) {
    const auto& kicker = state.conns[slot];
    const std::string reason(reason_given.empty() ? std::string_view(kicker.Nick()) : reason_given);

    if (chan.empty() || chan.front() != '#' || victim_typed.empty()) {
        SendToSlot(state, slot, NotEnoughParametersReply(state, slot, "KICK"));
        return;
    }
    const Slot victim_slot = state.conns.FindNick(victim_typed);
    if (victim_slot == 0) {
        SendToSlot(state, slot, NoSuchNickReply(state, slot, victim_typed));
        return;
    }
    const std::string victim = state.conns[victim_slot].Nick();
    ChannelRecord* channel = FindChannel(state, chan);
    if (channel == nullptr) {
        SendToSlot(state, slot, NoSuchNickReply(state, slot, chan));
        return;
    }
    const std::string name = channel->ChanName();
    const std::string not_on = NotOnThatChannelReply(state, slot, victim, name);

    // GetMemberFlags answers "!" for a nick that is not in the channel.
    const std::string victim_letters = GetMemberFlags(state, name, victim);
    if (victim_letters == "!") {
        SendToSlot(state, slot, not_on);
        return;
    }
    const int level = MemberLevel(GetMemberFlags(state, name, kicker.Nick()));
    if (level == 0) {
        SendToSlot(state, slot, NotOperatorReply(state, slot, name));
        return;
    }
    // Level 1 is the halfop: he may kick members without the letter o. A victim holding both o and
    // a gets him this refusal, as this test comes first.
    if (level == 1 && Contains(victim_letters, 'o')) {
        SendToSlot(state, slot,
                   ServerNotice(state, slot,
                                "*** You cannot kick channel operators on " + name +
                                    " if you only are halfop"));
        return;
    }
    // The kicker's level is not looked at here, so the letter a shields its holder from operators
    // too.
    if (Contains(victim_letters, 'a')) {
        SendToSlot(state, slot,
                   ServerNotice(state, slot,
                                "*** You cannot kick " + victim + " from " + name + " because " +
                                    victim + " is channel protected"));
        return;
    }
    // TakeOutMember relies on this lookup: with one member left it deletes the channel without
    // asking who that member is.
    if (channel->ChanMembers.Find(victim) == nullptr) {
        SendToSlot(state, slot, not_on);
        return;
    }

    // The prefix is the kicker's, although TakeOutMember sends this line to the victim.
    const std::string line =
        UserLine(VisiblePrefix(state, slot), "KICK " + name + " " + victim + " :" + reason);
    TakeOutMember(state, *channel, victim_slot, line,
                  [&] { BroadcastKick(state, name, victim, reason, slot); });
}

}  // namespace ircd
