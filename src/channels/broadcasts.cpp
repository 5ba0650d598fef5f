#include "channels/broadcasts.h"

#include "channels/channel_table.h"
#include "model/line_forms.h"
#include "model/send.h"
#include "model/text.h"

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
    const Slot cached = member.slot;
    // Nicks are unique among used slots, so a used slot that still bears the nick is the one a
    // look-up would find.
    if (cached != 0 && conns.Generation(cached) == member.generation && !conns[cached].SlotFree() &&
        EqualsIgnoreCase(conns[cached].Nick(), member.nick))
        return cached;
    const Slot found = conns.FindNick(member.nick);
    member.slot = found;
    member.generation = found != 0 ? conns.Generation(found) : 0;
    return found;
}

void SendToMembers(ServerState& state, const ChannelRecord& channel, std::string_view line,
                   Slot pass_over) {
    for (const ChannelMember& member : channel.ChanMembers) {
        const Slot to = MemberSlot(state, member);
        if (to != 0 && to != pass_over) SendToSlot(state, to, line);
    }
}

namespace {

// A prefix given by the caller, sent once per connection not yet reached. A connection passed
// over is still recorded as reached.
void SendOncePerUser(ServerState& state, const ChannelRecord& channel, std::string_view line,
                     ReachedUsers& sent, std::string_view pass_over_nick) {
    for (const ChannelMember& member : channel.ChanMembers) {
        const Slot to = MemberSlot(state, member);
        if (to == 0 || !sent.Reach(to)) continue;
        if (!pass_over_nick.empty() && state.conns[to].Nick() == pass_over_nick) continue;
        SendToSlot(state, to, line);
    }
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
