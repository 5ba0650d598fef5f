#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "channels/join.h"
#include "support/channel_check.h"
#include "support/world.h"

namespace ircd::test {

// The channel invariants of channel_check.h, for the tests.
inline ::testing::AssertionResult ChannelInvariantsHold(const ServerState& state) {
    const std::string fault = ChannelInvariantFault(state);
    if (fault.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fault;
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
