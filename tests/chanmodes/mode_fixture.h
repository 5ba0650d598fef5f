#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "chanmodes/channel_mode.h"
#include "support/channel_invariants.h"

namespace ircd::test {

// #chat as ChatTest leaves it: alice created it (letters oq), bob and carol joined it without
// status, dave is in no channel.
class ModeTest : public ChatTest {
  protected:
    void Letters(std::string_view nick, std::string_view letters) {
        Chan("#chat").ChanMembers.Find(nick)->letters = std::string(letters);
    }
    void Mode(Slot slot, std::string_view modes, std::string_view params = "",
              std::string_view chan = "#chat") {
        HandleChannelMode(*w, slot, chan, modes, params);
    }
    std::string ModeLine(Slot from, std::string_view text) const {
        return ":" + Prefix(from) + " MODE #chat " + std::string(text) + "\r\n";
    }
    // What the requester got besides the broadcast, one text per write.
    std::vector<std::string> Replies(Slot slot) const {
        std::vector<std::string> out;
        for (const std::string& write : Writes(slot))
            if (write.find(" MODE #chat ") == std::string::npos) out.push_back(write);
        return out;
    }
    // Every member of #chat got `text` from `from` once, in a write of its own, and no other
    // MODE line; with an empty `text` nobody got a MODE line.
    ::testing::AssertionResult Broadcast(Slot from, std::string_view text) {
        const std::string line = ModeLine(from, text);
        for (const ChannelMember& member : Chan("#chat").ChanMembers) {
            const Slot to = w->conns.FindNick(member.nick);
            int seen = 0;
            for (const std::string& write : Writes(to)) {
                if (write.find(" MODE #chat ") == std::string::npos) continue;
                if (text.empty() || write != line)
                    return ::testing::AssertionFailure() << member.nick << " got " << write;
                ++seen;
            }
            if (!text.empty() && seen != 1)
                return ::testing::AssertionFailure() << member.nick << " got it " << seen << "x";
        }
        return ::testing::AssertionSuccess();
    }
};

}  // namespace ircd::test
