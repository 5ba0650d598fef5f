#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "channels/channel_table.h"
#include "channels/join.h"
#include "model/server_state.h"
#include "support/world.h"

namespace ircd::test {

// The channel table agrees with the connection records: no channel is empty; every member
// resolves to a used slot whose JoinedChannels lists the channel exactly once, and every entry of
// a used slot's JoinedChannels names a channel that lists that user; lbl_CC equals the count.
inline ::testing::AssertionResult ChannelInvariantsHold(const ServerState& state) {
    auto fail = [](const std::string& why) { return ::testing::AssertionFailure() << why; };
    if (state.status().lbl_CC != static_cast<std::int32_t>(state.channels.Count()))
        return fail("lbl_CC " + std::to_string(state.status().lbl_CC) + " but " +
                    std::to_string(state.channels.Count()) + " channels");
    for (const ChannelRecord& channel : state.channels) {
        const std::string& name = channel.ChanName();
        if (state.channels.Find(name) != &channel) return fail(name + ": name index is wrong");
        if (channel.ChanMembers.Empty()) return fail(name + " has no members");
        for (const ChannelMember& m : channel.ChanMembers) {
            if (channel.ChanMembers.Find(m.nick) != &m)
                return fail(name + ": member index is wrong for " + m.nick);
            const Slot slot = state.conns.FindNick(m.nick);
            if (slot == 0) return fail(name + ": member " + m.nick + " has no connection");
            int listed = 0;
            for (const auto& entry : state.conns[slot].JoinedChannels)
                if (JoinedEntryName(entry) == name) ++listed;
            if (listed != 1)
                return fail(name + ": " + m.nick + " lists it " + std::to_string(listed) +
                            " times");
        }
    }
    for (Slot s = state.conns.FirstUsed(); s != 0; s = state.conns.NextUsed(s)) {
        const auto& r = state.conns[s];
        for (const auto& entry : r.JoinedChannels) {
            const std::string_view name = JoinedEntryName(entry);
            const ChannelRecord* channel = state.channels.Find(name);
            if (channel == nullptr || channel->ChanName() != name)
                return fail(r.Nick() + " lists " + entry + ", which is no channel");
            if (channel->ChanMembers.Find(r.Nick()) == nullptr)
                return fail(r.Nick() + " lists " + entry + ", which does not list him");
        }
    }
    return ::testing::AssertionSuccess();
}

// The lines of a text, each without its CR LF.
inline std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find("\r\n");
        if (end == std::string_view::npos) {
            lines.emplace_back(text);
            break;
        }
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 2);
    }
    return lines;
}

// A world for channel tests, checked against the invariants after every test.
class ChannelTest : public ::testing::Test {
  protected:
    World w;

    void TearDown() override { EXPECT_TRUE(ChannelInvariantsHold(*w)); }

    Slot User(const std::string& nick, const std::string& host = "host.example.com") {
        return w.Register(nick, "id" + nick, host);
    }
    void Join(Slot slot, std::string_view chan, std::string_view key = "") {
        std::string rest(chan);
        rest += ' ';
        if (!key.empty()) {
            rest += key;
            rest += ' ';
        }
        HandleJoin(*w, w->conns[slot].Nick(), slot, rest);
    }
    ChannelRecord& Chan(std::string_view name) {
        ChannelRecord* channel = w->channels.Find(name);
        if (channel == nullptr) throw std::runtime_error("no channel " + std::string(name));
        return *channel;
    }
    // Every line a slot received, in order.
    std::vector<std::string> Lines(Slot slot) const { return SplitLines(w.sockets.SentTo(slot)); }
    std::vector<std::string> Writes(Slot slot) const { return w.sockets.WritesTo(slot); }
    // The channel names in table order.
    std::vector<std::string> Order() const {
        std::vector<std::string> names;
        for (const ChannelRecord& c : w.state->channels) names.push_back(c.ChanName());
        return names;
    }
    std::string Prefix(Slot slot) const {
        const auto& r = w.state->conns[slot];
        return r.Nick() + "!" + r.Ident + "@" + r.VisibleHost;
    }
};

// alice created #chat; bob and carol joined it; dave is in no channel.
class ChatTest : public ChannelTest {
  protected:
    Slot alice = User("alice");
    Slot bob = User("bob");
    Slot carol = User("carol");
    Slot dave = User("dave");

    void SetUp() override {
        Join(alice, "#chat");
        Join(bob, "#chat");
        Join(carol, "#chat");
        w.sockets.Clear();
    }
};

}  // namespace ircd::test
