#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/server_state.h"

// The channel table's operations. Every operation that changes the table leaves lbl_CC equal to
// the number of channels.
namespace ircd {

// Sets lbl_CC to the number of channels.
void CountChannels(ServerState& state);

// The channel whose name equals `chan` without regard to case; nullptr when none.
ChannelRecord* FindChannel(ServerState& state, std::string_view chan);
const ChannelRecord* FindChannel(const ServerState& state, std::string_view chan);

// Appends a new channel named as typed: the creator its only member, holding o and q; the
// default modes; created now. nullptr (nothing changes) when a channel has the name already.
ChannelRecord* CreateChannel(ServerState& state, std::string_view name, std::string_view creator);

// Stores a channel that its caller has changed in place: the channel moves to the end of the
// table (the order of last change). Returns its new position, which is the number of channels.
std::size_t StoreChannel(ServerState& state, ChannelRecord& channel);

// Removes the channel of that name, or every channel for exactly "ALL".
void DeleteChannel(ServerState& state, std::string_view chan);

// "-" when no channel has the name; "!" when `nick` is not a member (letter case counting, so
// callers pass the nick as the connection holds it); otherwise the member's status letters,
// possibly none.
std::string GetMemberFlags(const ServerState& state, std::string_view chan, std::string_view nick);

// `letters` after a text of signs and letters such as "+o-v": adding appends a letter not yet
// held, removing cuts its first occurrence.
std::string ChangedLetters(std::string_view letters, std::string_view changes);

// Applies `changes` to a member's status letters in place; the member text's status character
// follows them. Returns the new letters, or "-" / "!" as GetMemberFlags does when there is no
// such channel or member (nothing changes then). The caller stores the channel.
std::string ApplyMemberFlags(ServerState& state, std::string_view chan, std::string_view nick,
                             std::string_view changes);

// A member's rank for KICK and channel MODE: o 2, h 1, anything else 0.
int MemberLevel(std::string_view letters);
// A member's rank for TOPIC under t and for speaking under m: o 3, h 2, v 1, anything else 0.
int SpeakLevel(std::string_view letters);

// "@", "%" or "+" for the highest of o, h and v that the letters hold; "" for none.
std::string_view MemberPrefix(std::string_view letters);

// The member text as clients see it: each member's status character and nick, newest first,
// each followed by one blank.
std::string MembersText(const ChannelRecord& channel);
// Each member's nick, "$", his letters and one blank, newest first.
std::string MemberFlagsText(const ChannelRecord& channel);
// "[+" modes "]", or "" without modes.
std::string ListModeText(const ChannelRecord& channel);

// The 353 lines of a channel for `to`. The member text is spread over as many lines as it takes
// to keep each line within 512 characters with its CR LF, never splitting an entry; an entry too
// long for any line goes alone. A channel that fits gives exactly one line.
std::string NamesReply(const ServerState& state, Slot to, const ChannelRecord& channel);
// The 366 line that ends the names of `chan`.
std::string EndOfNamesReply(const ServerState& state, Slot to, std::string_view chan);

// The 332 and 333 lines of a channel that has a topic, in one text.
std::string TopicReply(const ServerState& state, Slot to, const ChannelRecord& channel);
// The 331 line of `chan` when it has no topic.
std::string NoTopicReply(const ServerState& state, Slot to, std::string_view chan);

// The channel name of a JoinedChannels entry, its status prefix cut.
std::string_view JoinedEntryName(std::string_view entry);
// Removes the first entry whose name equals `chan_name` exactly; false when there is none.
bool RemoveJoinedEntry(ConnectionRecord& record, std::string_view chan_name);

}  // namespace ircd
