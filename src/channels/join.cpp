#include "channels/join.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "channels/ban_check.h"
#include "channels/broadcasts.h"
#include "channels/channel_replies.h"
#include "channels/channel_table.h"
#include "model/line_forms.h"
#include "model/macros.h"
#include "model/nick_rules.h"
#include "model/send.h"
#include "model/text.h"

namespace ircd {

namespace {

// The numeric and text of an admission check that keeps a user out.
struct Refusal {
    // Both views refer to string literals, which outlive the struct; text built at run time would
    // be left dangling.
    std::string_view numeric;
    std::string_view text;
};

bool LimitReached(const ChannelRecord& channel) {
    std::int64_t limit = 0;
    // A limit that is not a whole number limits nothing.
    if (!ParseInteger(channel.ChanLimit, limit) || limit == 0) return false;
    // A channel with a link is not held to its limit here.
    if (!channel.ChanLink.empty()) return false;
    // The joiner is counted in. With limit 10 and 9 members, 10 > 10 is false and he enters; with
    // 10 members, 11 > 10 keeps him out.
    return static_cast<std::int64_t>(channel.ChanMembers.Count()) + 1 > limit;
}

// The first check that fails decides the reply, so a wrong key for a full channel gives 475 and
// not 471. Reordering the checks changes what users are told.
std::optional<Refusal> CheckAdmission(const ServerState& state, const ChannelRecord& channel,
                                      Slot slot, std::string_view key) {
    const auto& r = state.conns[slot];
    // Keys match without regard to letter case. A missing key arrives as an empty view and fails
    // against a key that is set.
    if (!channel.ChanKey.empty() && ToLower(key) != ToLower(channel.ChanKey))
        return Refusal{"475", "Cannot join channel (+k)"};
    if (LimitReached(channel)) return Refusal{"471", "Cannot join channel (+l)"};
    if (IsBannedFrom(state, channel, slot)) return Refusal{"474", "Cannot join channel (+b)"};
    if (channel.HasMode('R') && !Contains(r.UserModes, 'r'))
        return Refusal{"477", "You need a registered nick to join that channel."};
    if (channel.HasMode('A') && r.OperLevel == 0)
        return Refusal{"520", "Cannot join channel (IRCops only)"};
    // O asks for level 3 or more, while A above refuses only level 0, so a user of level 1 passes
    // A and fails O.
    if (channel.HasMode('O') && r.OperLevel <= 2)
        return Refusal{"519", "Cannot join channel (Admin only)"};
    if (channel.HasMode('H') && Contains(r.UserModes, 'I'))
        return Refusal{"459", "Cannot join channel (+H)"};
    return std::nullopt;
}

void SendJoinDebugNotice(ServerState& state, Slot slot, std::string_view typed,
                         const ChannelRecord& channel) {
    SendDebugNotice(
        state, slot,
        std::string(typed) + " - " + Decimal(channel.ChanCreated()) + " - " + channel.ChanModes);
}

void JoinExisting(ServerState& state, std::string_view nick, Slot slot, std::string_view typed,
                  std::string_view key, ChannelRecord& channel) {
    // Nicks in the member list are spelt as their connections hold them, so the index finds a
    // member whatever the case of the look-up.
    if (channel.ChanMembers.Find(nick) != nullptr) return;
    // Nothing has been changed yet at this point, so a refusal needs no undoing.
    if (auto refusal = CheckAdmission(state, channel, slot, key)) {
        SendToSlot(
            state, slot,
            Numeric(state, slot, refusal->numeric,
                    " " + channel.ChanName() + " :" + ExpandMacros(state, refusal->text, slot)));
        return;
    }

    // He starts without status letters, which is why his JoinedChannels entry below carries no
    // prefix.
    channel.ChanMembers.AddFront(nick, "");
    // The code below goes on using the channel, so the reference has to stay valid through the
    // move to the end of the table.
    StoreChannel(state, channel);
    SendJoinDebugNotice(state, slot, typed, channel);
    BroadcastJoin(state, channel.ChanName(), slot);

    // The broadcast passed over the joiner, so he gets his own JOIN line here, ahead of the topic
    // and the names that belong to it.
    SendToSlot(state, slot, UserLine(VisiblePrefix(state, slot), "JOIN :" + channel.ChanName()));
    if (!channel.ChanTopic().empty()) SendToSlot(state, slot, TopicReply(state, slot, channel));
    // The 353 lines carry the stored name and the 366 line the typed one, so the two may differ in
    // letter case.
    SendToSlot(state, slot, NamesReply(state, slot, channel) + EndOfNamesReply(state, slot, typed));

    state.conns[slot].JoinedChannels.push_back(channel.ChanName());
}

bool MayCreate(const ServerState& state, Slot slot) {
    const int access = state.settings.ChanCreateAccess;
    // Only 1 to 4 restrict creation; 0 or 5 lets everybody create. With 3, a user of level 2 is
    // refused.
    if (access < 1 || access > 4) return true;
    return state.conns[slot].OperLevel >= access;
}

void CreateNew(ServerState& state, std::string_view nick, Slot slot, std::string_view name) {
    // The words are checked only on creation, so a channel that already exists under such a name
    // can still be joined.
    if (state.settings.ForbidChannelWords == 1 && ContainsForbiddenWords(name)) {
        SendToSlot(state, slot,
                   Numeric(state, slot, "403",
                           " " + std::string(name) +
                               " :Cannot create channel that uses words not allowed to be used "
                               "in network channels"));
        return;
    }
    if (!MayCreate(state, slot)) {
        SendToSlot(state, slot,
                   Numeric(state, slot, "553",
                           " " + std::string(name) +
                               " :Channel Creation is not allowed-  You don't have high enough "
                               "access."));
        return;
    }

    ChannelRecord* channel = CreateChannel(state, name, nick);
    // CreateChannel gives nullptr for a name already taken, and the pointer is dereferenced next.
    if (channel == nullptr) return;
    SendJoinDebugNotice(state, slot, name, *channel);

    const std::string typed(name);
    std::string lines = UserLine(VisiblePrefix(state, slot), "JOIN :" + typed);
    // The names line can be written directly, since the creator is the only member and his o shows
    // as "@".
    lines += Numeric(state, slot, "353", " = " + typed + " :@" + std::string(nick));
    lines += EndOfNamesReply(state, slot, typed);
    lines += NoTopicReply(state, slot, typed);
    lines += ServerLine(state, "MODE " + typed + " +q " + std::string(nick));
    // All the lines go out in one send, in the order they were added. There is no broadcast, as
    // nobody else is in the channel.
    SendToSlot(state, slot, lines);

    // The "@" stands for his o; JoinedEntryName cuts it off when the entry is looked up.
    state.conns[slot].JoinedChannels.push_back("@" + typed);
}

// One channel of a JOIN, with every check, reply and broadcast of its own.
void JoinOne(ServerState& state, std::string_view nick, Slot slot, std::string_view name,
             std::string_view key) {
    if (name.empty() || name.front() != '#') {
        SendToSlot(state, slot,
                   Numeric(state, slot, "476",
                           " " + std::string(name) + " :" +
                               ExpandMacros(state, "Bad Channel Mask", slot)));
        return;
    }
    if (ChannelRecord* channel = FindChannel(state, name)) {
        JoinExisting(state, nick, slot, name, key, *channel);
    } else {
        CreateNew(state, nick, slot, name);
    }
}

// Empty items are dropped, so "#a,,#b" gives two names. The views point into the list, which has
// to outlive them.
std::vector<std::string_view> ChannelNames(std::string_view list) {
    std::vector<std::string_view> names;
    for (std::string_view name : Split(list, ','))
        if (!name.empty()) names.push_back(name);
    return names;
}

// The channels of a JOIN from `first` on; true once the last has been joined, false when the
// queue backed up with some left, which then wait in the connection's PendingReply.
bool JoinFrom(ServerState& state, std::string_view nick, Slot slot, std::string_view rest,
              std::size_t first) {
    const auto p = rest.find(' ');
    const std::string_view list = rest.substr(0, p);
    std::string_view key;
    if (p != std::string_view::npos) {
        const auto p2 = rest.find(' ', p + 1);
        if (p2 != std::string_view::npos) key = rest.substr(p + 1, p2 - p - 1);
    }

    const std::vector<std::string_view> names = ChannelNames(list);
    if (names.empty()) {
        JoinOne(state, nick, slot, list, key);
        return true;
    }
    // A key set by MODE +k may hold a comma, so only a list of channels splits its keys.
    if (names.size() == 1) {
        JoinOne(state, nick, slot, names.front(), key);
        return true;
    }
    const std::vector<std::string_view> keys = Split(key, ',');
    for (std::size_t i = first; i < names.size(); ++i) {
        // The replies to hundreds of crowded channels would pass any queue's cap: the rest goes
        // as the queue drains, as if sent in a JOIN of its own.
        if (i > first && state.sockets.Backlogged(slot)) {
            state.conns[slot].PendingReply = JoinProgress{std::string(rest), i};
            return false;
        }
        JoinOne(state, nick, slot, names[i], i < keys.size() ? keys[i] : std::string_view{});
    }
    return true;
}

}  // namespace

void HandleJoin(ServerState& state, std::string_view nick, Slot slot, std::string_view rest) {
    JoinFrom(state, nick, slot, rest, 0);
}

bool ContinueJoin(ServerState& state, Slot slot) {
    auto& record = state.conns[slot];
    auto* progress =
        record.PendingReply ? std::get_if<JoinProgress>(&*record.PendingReply) : nullptr;
    if (progress == nullptr) return true;
    if (state.sockets.Backlogged(slot)) return false;
    // The text goes with the progress once the JOIN is over, or is replaced by the next step's.
    const JoinProgress step = std::move(*progress);
    record.PendingReply.reset();
    return JoinFrom(state, record.Nick(), slot, step.Rest, step.Next);
}

}  // namespace ircd
