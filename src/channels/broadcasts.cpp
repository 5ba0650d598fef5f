#include "channels/broadcasts.h"

#include <utility>

#include "channels/channel_table.h"
#include "model/line_forms.h"
#include "model/send.h"

namespace ircd {

bool ReachedUsers::Reach(Slot slot) {
    if (slots_.empty()) slots_.resize(kLastSlot + 1);
    if (slots_[slot]) return false;
    slots_[slot] = true;
    return true;
}

std::vector<Slot> ReachedUsers::Slots() const {
    std::vector<Slot> out;
    for (std::size_t slot = 0; slot < slots_.size(); ++slot)
        if (slots_[slot]) out.push_back(static_cast<Slot>(slot));
    return out;
}

Slot MemberSlot(const ServerState& state, const ChannelMember& member) {
    // An empty entry names nobody, not a connection that has no nick yet.
    if (member.nick.empty()) return 0;
    const auto& conns = state.conns;
    // The stamp moves with every accept, end and nick change of the slot, so while it stays the
    // slot bears the nick it was found by.
    if (member.slot != 0 && conns.NickStamp(member.slot) == member.stamp) return member.slot;
    const Slot found = conns.FindNick(member.nick);
    member.slot = found;
    member.stamp = found != 0 ? conns.NickStamp(found) : 0;
    return found;
}

namespace {

// Each member's MemberSlot, in member order (0 for none). It depends only on the member list and
// on the slots' connections and nicks, so the list keeps it while neither has changed.
const std::vector<Slot>& MemberSlots(const ServerState& state, const MemberList& members) {
    auto& found = members.recipients();
    const std::uint64_t stamp = state.conns.LastStamp();
    if (found.valid && found.version == members.Version() && found.table_stamp == stamp)
        return found.connections;
    found.connections.clear();
    for (const ChannelMember& member : members)
        found.connections.push_back(MemberSlot(state, member));
    found.version = members.Version();
    found.table_stamp = stamp;
    found.valid = true;
    return found.connections;
}

}  // namespace

void SendToMembers(ServerState& state, const ChannelRecord& channel, std::string_view line,
                   Slot pass_over) {
    const std::vector<Slot>& slots = MemberSlots(state, channel.ChanMembers);
    std::vector<Slot> to;
    to.reserve(slots.size());
    for (const Slot slot : slots)
        if (slot != 0 && slot != pass_over) to.push_back(slot);
    SendToSlots(state, to, line);
}

namespace {

// A prefix given by the caller, sent once per connection not yet reached. A connection passed
// over is still recorded as reached.
void SendOncePerUser(ServerState& state, const ChannelRecord& channel, std::string_view line,
                     ReachedUsers& sent, std::string_view pass_over_nick) {
    std::vector<Slot> to;
    to.reserve(channel.ChanMembers.Count());
    for (const Slot slot : MemberSlots(state, channel.ChanMembers)) {
        if (slot == 0 || !sent.Reach(slot)) continue;
        if (!pass_over_nick.empty() && std::as_const(state.conns)[slot].Nick() == pass_over_nick)
            continue;
        to.push_back(slot);
    }
    SendToSlots(state, to, line);
}

}  // namespace

void BroadcastPart(ServerState& state, std::string_view chan, std::string_view reason, Slot slot) {
    const ChannelRecord* channel = FindChannel(state, chan);
    if (channel == nullptr) return;
    // With a reason the channel stands as a parameter of its own, so that clients do not take
    // the reason for part of the name.
    const std::string text = reason.empty()
                                 ? "PART :" + channel->ChanName()
                                 : "PART " + channel->ChanName() + " :" + std::string(reason);
    SendToMembers(state, *channel, UserLine(VisiblePrefix(state, slot), text), slot);
}

void BroadcastMode(ServerState& state, std::string_view chan, std::string_view mode_text,
                   Slot slot) {
    const ChannelRecord* channel = FindChannel(state, chan);
    if (channel == nullptr) return;
    const std::string text = "MODE " + channel->ChanName() + " " + std::string(mode_text);
    SendToMembers(state, *channel, UserLine(VisiblePrefix(state, slot), text), 0);
}

void BroadcastTopic(ServerState& state, std::string_view chan, std::string_view topic, Slot slot) {
    const ChannelRecord* channel = FindChannel(state, chan);
    if (channel == nullptr) return;
    const std::string text = "TOPIC " + channel->ChanName() + " :" + std::string(topic);
    SendToMembers(state, *channel, UserLine(VisiblePrefix(state, slot), text), slot);
}

void BroadcastQuit(ServerState& state, std::string_view chan, std::string_view message,
                   std::string_view prefix, ReachedUsers& sent) {
    const ChannelRecord* channel = FindChannel(state, chan);
    if (channel == nullptr) return;
    const std::string line = UserLine(prefix, "QUIT :" + std::string(message));
    SendOncePerUser(state, *channel, line, sent, {});
}

void BroadcastNick(ServerState& state, std::string_view chan, std::string_view new_nick,
                   std::string_view old_prefix, ReachedUsers& sent) {
    const ChannelRecord* channel = FindChannel(state, chan);
    if (channel == nullptr) return;
    const std::string line = UserLine(old_prefix, "NICK " + std::string(new_nick));
    SendOncePerUser(state, *channel, line, sent, new_nick);
}

void BroadcastJoin(ServerState& state, std::string_view chan, Slot slot) {
    const ChannelRecord* channel = FindChannel(state, chan);
    if (channel == nullptr) return;
    const std::string text = "JOIN :" + channel->ChanName();
    SendToMembers(state, *channel, UserLine(VisiblePrefix(state, slot), text), slot);
}

void BroadcastKick(ServerState& state, std::string_view chan, std::string_view victim,
                   std::string_view reason, Slot slot) {
    const ChannelRecord* channel = FindChannel(state, chan);
    if (channel == nullptr) return;
    const std::string text =
        "KICK " + channel->ChanName() + " " + std::string(victim) + " :" + std::string(reason);
    SendToMembers(state, *channel, UserLine(VisiblePrefix(state, slot), text), 0);
}

}  // namespace ircd
