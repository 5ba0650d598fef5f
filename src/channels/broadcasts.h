#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "model/server_state.h"

// One line about a channel event to the channel's members. Each looks the channel up by name
// (nothing is sent when there is none), puts the stored name on the line, builds the line once
// and sends it to each member's connection, newest member first, one write each.
namespace ircd {

// The lower-cased nicks that a QUIT or NICK line has reached, carried from one channel of the
// user to the next so that nobody gets the line twice.
using ReachedNicks = std::unordered_set<std::string>;

// ":" prefix " PART :" channel, or with a reason ":" prefix " PART " channel " :" reason; not to
// `slot`.
void BroadcastPart(ServerState& state, std::string_view chan, std::string_view reason, Slot slot);
// ":" prefix " MODE " channel " " mode text; to every member, `slot` included.
void BroadcastMode(ServerState& state, std::string_view chan, std::string_view mode_text,
                   Slot slot);
// ":" prefix " TOPIC " channel " :" topic; not to `slot`.
void BroadcastTopic(ServerState& state, std::string_view chan, std::string_view topic, Slot slot);
// ":" prefix " QUIT :" message to every member not yet in `sent`; each member is added.
void BroadcastQuit(ServerState& state, std::string_view chan, std::string_view message,
                   std::string_view prefix, ReachedNicks& sent);
// ":" old prefix " NICK " new nick to every member not yet in `sent`, except the connection
// whose nick is now exactly `new_nick`; each member is added.
void BroadcastNick(ServerState& state, std::string_view chan, std::string_view new_nick,
                   std::string_view old_prefix, ReachedNicks& sent);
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
