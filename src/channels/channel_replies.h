#pragma once

#include <string>
#include <string_view>

#include "model/server_state.h"

// Replies that several commands give alike; the channel commands are the lowest layer to give
// them.
namespace ircd {

// 461 naming the command word, or none where `word` is empty.
std::string NotEnoughParametersReply(const ServerState& state, Slot to, std::string_view word);
// 412 to a message without text.
std::string NoTextToSendReply(const ServerState& state, Slot to);

// 401 for a nick or channel that does not exist, named as it was typed.
std::string NoSuchNickReply(const ServerState& state, Slot to, std::string_view name);
// The 401 of channel MODE for a channel that does not exist: the name as typed stands before
// the colon.
std::string NoSuchChannelReply(const ServerState& state, Slot to, std::string_view chan);
// 441 for a user who is not a member of the channel.
std::string NotOnThatChannelReply(const ServerState& state, Slot to, std::string_view nick,
                                  std::string_view chan);
// 442 to a user who is not a member of the channel.
std::string NotOnChannelReply(const ServerState& state, Slot to, std::string_view chan);
// 482 to a member whose rank is too low for the command.
std::string NotOperatorReply(const ServerState& state, Slot to, std::string_view chan);

class ChannelRecord;

// The channel a command names, for a member only: the 461 (no "#" name, `word` naming the
// command), 401 and 442 replies otherwise, and nullptr.
ChannelRecord* ChannelOfMember(ServerState& state, Slot slot, std::string_view chan,
                               std::string_view word);

// A server notice for a user holding mode D, who asked to see what goes on inside; nothing for
// anybody else or for slot 0.
void SendDebugNotice(ServerState& state, Slot slot, std::string_view text);

}  // namespace ircd
