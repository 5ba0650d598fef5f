/*
 * Looks up, creates, reorders and deletes channels, edits members' status letters and renders
 * channels as reply text. Creating, storing and deleting each end by refreshing the channel count
 * in the status record. ApplyMemberFlags changes a member in place without storing the channel, so
 * its caller has to follow with StoreChannel. Ranks and status characters are worked out from the
 * letters on each call, so there is no second copy to keep in step.
 */
#include "channels/channel_table.h"

#include <algorithm>

#include "model/line_forms.h"
#include "model/macros.h"
#include "model/text.h"
#include "model/time_helpers.h"

namespace ircd {

namespace {

// Longest line a client must accept, CR LF included.
constexpr std::size_t kMaxLine = 512;

}  // namespace

void CountChannels(ServerState& state) {
    state.status().lbl_CC = static_cast<std::int32_t>(state.channels.Count());
}

ChannelRecord* FindChannel(ServerState& state, std::string_view chan) {
    return state.channels.Find(chan);
}

const ChannelRecord* FindChannel(const ServerState& state, std::string_view chan) {
    return state.channels.Find(chan);
}

ChannelRecord* CreateChannel(ServerState& state, std::string_view name, std::string_view creator) {
    ChannelRecord record(std::string(name), std::string(creator), GetUnixTime(state.clock));
    record.ChanModes = state.settings.DefaultChanModes;
    // The creator goes in before the record is appended, so the table does not hold the new
    // channel without him at any point.
    record.ChanMembers.AddFront(creator, "oq");
    ChannelRecord* channel = state.channels.Append(std::move(record));
    // This also runs when Append gave nullptr; the count then comes out as before.
    CountChannels(state);
    return channel;
}

std::size_t StoreChannel(ServerState& state, ChannelRecord& channel) {
    const std::size_t position = state.channels.MoveToEnd(channel);
    CountChannels(state);
    return position;
}

void DeleteChannel(ServerState& state, std::string_view chan) {
    // The comparison is exact, so "all" is taken as a channel name.
    if (chan == "ALL") {
        state.channels.Clear();
    } else {
        state.channels.Remove(chan);
    }
    CountChannels(state);
}

std::string GetMemberFlags(const ServerState& state, std::string_view chan, std::string_view nick) {
    const ChannelRecord* channel = FindChannel(state, chan);
    if (channel == nullptr) return "-";
    const ChannelMember* member = channel->ChanMembers.Find(nick);
    // Find ignores letter case, so this second comparison turns a hit in another spelling into
    // "!".
    if (member == nullptr || member->nick != nick) return "!";
    return member->letters;
}

// A sign holds until the next one, and letters before the first sign are added. "o" with "+v-o"
// becomes "ov" and then "v". Adding a letter already held or removing one not held changes
// nothing.
std::string ChangedLetters(std::string_view letters, std::string_view changes) {
    std::string result(letters);
    bool adding = true;
    for (char c : changes) {
        if (c == '+') {
            adding = true;
        } else if (c == '-') {
            adding = false;
        } else if (adding) {
            if (result.find(c) == std::string::npos) result += c;
        } else if (const auto at = result.find(c); at != std::string::npos) {
            result.erase(at, 1);
        }
    }
    return result;
}

std::string ApplyMemberFlags(ServerState& state, std::string_view chan, std::string_view nick,
                             std::string_view changes) {
    ChannelRecord* channel = FindChannel(state, chan);
    if (channel == nullptr) return "-";
    ChannelMember* member = channel->ChanMembers.Find(nick);
    if (member == nullptr || member->nick != nick) return "!";
    member->letters = ChangedLetters(member->letters, changes);
    return member->letters;
}

// The tests run from the highest rank down, so "ov" gives 2. The letter q has no rank of its own
// here: a creator's "oq" gives 2 through its o.
int MemberLevel(std::string_view letters) {
    if (Contains(letters, 'o')) return 2;
    if (Contains(letters, 'h')) return 1;
    return 0;
}

// The step for v puts h and o one higher than in MemberLevel, so a level from one scale must not
// be compared with a level from the other.
int SpeakLevel(std::string_view letters) {
    if (Contains(letters, 'o')) return 3;
    if (Contains(letters, 'h')) return 2;
    if (Contains(letters, 'v')) return 1;
    return 0;
}

std::string_view MemberPrefix(std::string_view letters) {
    if (Contains(letters, 'o')) return "@";
    if (Contains(letters, 'h')) return "%";
    if (Contains(letters, 'v')) return "+";
    return "";
}

// With red holding v in front of blue holding oq, the text is "+red @blue ", its last blank kept.
std::string MembersText(const ChannelRecord& channel) {
    std::string text;
    for (const ChannelMember& m : channel.ChanMembers) {
        text += MemberPrefix(m.letters);
        text += m.nick;
        text += ' ';
    }
    return text;
}

// The same two members give "red$v blue$oq " here: the letters are written out in full, not
// reduced to one status character.
std::string MemberFlagsText(const ChannelRecord& channel) {
    std::string text;
    for (const ChannelMember& m : channel.ChanMembers) {
        text += m.nick;
        text += '$';
        text += m.letters;
        text += ' ';
    }
    return text;
}

std::string ListModeText(const ChannelRecord& channel) {
    if (channel.ChanModes.empty()) return "";
    return "[+" + channel.ChanModes + "]";
}

std::string NamesReply(const ServerState& state, Slot to, const ChannelRecord& channel) {
    const std::string head = " = " + channel.ChanName() + " :";
    // Measures a whole line without entries, so whatever Numeric puts around the text is counted
    // too.
    const std::size_t fixed = Numeric(state, to, "353", head).size();
    // The sizes are unsigned, so a head that already fills the line has to give 0 instead of
    // wrapping round to a huge room. A fixed part of 62 leaves 450 for entries.
    const std::size_t room = fixed < kMaxLine ? kMaxLine - fixed : 0;

    std::string reply;
    std::string entries;
    for (const ChannelMember& m : channel.ChanMembers) {
        const std::string_view prefix = MemberPrefix(m.letters);
        const std::size_t size = prefix.size() + m.nick.size() + 1;
        // The entry's trailing blank counts. With a room of 450, 445 characters gathered and an
        // entry of 6 make 451, so the gathered line goes out first. The emptiness test stops an
        // oversized entry from sending a line without names before it.
        if (!entries.empty() && entries.size() + size > room) {
            reply += Numeric(state, to, "353", head + entries);
            entries.clear();
        }
        entries += prefix;
        entries += m.nick;
        entries += ' ';
    }
    // Sends what the loop still holds. The test on reply gives a channel without members its one
    // line with an empty list.
    if (!entries.empty() || reply.empty()) reply += Numeric(state, to, "353", head + entries);
    return reply;
}

std::string EndOfNamesReply(const ServerState& state, Slot to, std::string_view chan) {
    return Numeric(state, to, "366",
                   " " + std::string(chan) + " :" + ExpandMacros(state, "End of /NAMES list.", to));
}

std::string TopicReply(const ServerState& state, Slot to, const ChannelRecord& channel) {
    // The time is optional; without one the 333 line ends in an empty last field.
    const auto set_at = channel.ChanTopicSetAt();
    return Numeric(state, to, "332", " " + channel.ChanName() + " :" + channel.ChanTopic()) +
           Numeric(state, to, "333",
                   " " + channel.ChanName() + " " + channel.ChanTopicSetBy() + " " +
                       (set_at ? Decimal(*set_at) : std::string()));
}

std::string NoTopicReply(const ServerState& state, Slot to, std::string_view chan) {
    return Numeric(state, to, "331",
                   " " + std::string(chan) + " :" + ExpandMacros(state, "No topic is set.", to));
}

// Skips every leading status character, so "@#chan" gives "#chan" and an entry made of nothing
// else gives an empty view. The view points into the entry and must not outlive it.
std::string_view JoinedEntryName(std::string_view entry) {
    const auto at = entry.find_first_not_of("~*@%+^");
    return at == std::string_view::npos ? std::string_view{} : entry.substr(at);
}

// Letter case counts, and the entries carry the name as the channel was created, so callers need
// to pass the stored name and not a typed one.
bool RemoveJoinedEntry(ConnectionRecord& record, std::string_view chan_name) {
    auto& list = record.JoinedChannels;
    auto it = std::find_if(list.begin(), list.end(), [&](const std::string& entry) {
        return JoinedEntryName(entry) == chan_name;
    });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

}  // namespace ircd
