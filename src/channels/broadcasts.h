#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/server_state.h"

// One line about a channel event to the channel's members. Each looks the channel up by name
// (nothing is sent when there is none), puts the stored name on the line, builds the line once
// and sends it to each member's connection, newest member first, one write each.
namespace ircd {

// The users that a QUIT or NICK line has reached, carried from one channel of the user to the
// next so that nobody gets the line twice. They are kept by slot, which spares a nick copy and a
// set node per member: a member's nick in any letter case leads to the same connection, and a
// member without a connection receives nothing whether he is kept or not.
class ReachedUsers {
  public:
    // Records the slot's connection as reached; false when it was already.
    bool Reach(Slot slot);
    // The reached slots, lowest first.
    std::vector<Slot> Slots() const;

  private:
    std::vector<bool> slots_;  // by slot; empty until the first reach
};

// ":" prefix " PART :" channel, or with a reason ":" prefix " PART " channel " :" reason; not to
// `slot`.
void BroadcastPart(ServerState& state, std::string_view chan, std::string_view reason, Slot slot);
// ":" prefix " MODE " channel " " mode text; to every member, `slot` included.
void BroadcastMode(ServerState& state, std::string_view chan, std::string_view mode_text,
                   Slot slot);
// ":" prefix " TOPIC " channel " :" topic; not to `slot`.
void BroadcastTopic(ServerState& state, std::string_view chan, std::string_view topic, Slot slot);
// ":" prefix " QUIT :" message to every member not yet in `sent`; each member's connection is
// added.
void BroadcastQuit(ServerState& state, std::string_view chan, std::string_view message,
                   std::string_view prefix, ReachedUsers& sent);
// ":" old prefix " NICK " new nick to every member not yet in `sent`, except the connection
// whose nick is now exactly `new_nick`; each member's connection is added, that one included.
void BroadcastNick(ServerState& state, std::string_view chan, std::string_view new_nick,
                   std::string_view old_prefix, ReachedUsers& sent);
// ":" prefix " JOIN :" channel; not to `slot`.
void BroadcastJoin(ServerState& state, std::string_view chan, Slot slot);
// ":" prefix " KICK " channel " " victim " :" reason; to every member, `slot` included.
void BroadcastKick(ServerState& state, std::string_view chan, std::string_view victim,
                   std::string_view reason, Slot slot);

// The used slot whose nick is the member's; 0 when none.
Slot MemberSlot(const ServerState& state, const ChannelMember& member);

// Sends a finished line to each member's connection but `pass_over` (0 passes over nobody).
void SendToMembers(ServerState& state, const ChannelRecord& channel, std::string_view line,
                   Slot pass_over);

}  // namespace ircd
