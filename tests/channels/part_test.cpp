/*
 * Feeds HandlePart the raw rest of a PART line and checks the lines sent, the channel order and
 * the membership left behind. The first word is a comma list of channels, and what follows is the
 * reason. Each channel is handled on its own: the members who stay are told first, with the
 * reason, then the leaver gets a line without it. A channel that loses its last member is deleted.
 * Several tests put users back between cases, so later cases depend on that cleanup.
 */
#include "channels/part.h"

#include <gtest/gtest.h>

#include "support/channel_invariants.h"

namespace ircd {
namespace {

class PartTest : public test::ChannelTest {
  protected:
    Slot alice = User("alice");
    Slot bob = User("bob");

    // Passes the nick stored at the time of the call. The rest is handed on unchanged, so callers
    // write the closing blank themselves.
    void Part(Slot slot, std::string_view rest) {
        HandlePart(*w, w->conns[slot].Nick(), slot, rest);
    }
};

// An empty rest, a name without #, and a list of nothing but commas all count as missing
// parameters. An unknown channel gives 401 with the name as typed, while the 442 turns #A into the
// stored #a.
TEST_F(PartTest, Refusals) {
    Join(alice, "#a");
    Join(alice, "#b");
    Join(bob, "#other");
    w.sockets.Clear();
    Part(alice, "");
    Part(alice, "a ");
    Part(alice, ",, ");
    Part(alice, "#none ");
    Part(bob, "#A ");
    EXPECT_EQ(Lines(alice), (std::vector<std::string>{
                                ":irc.test 461 alice PART :Not enough parameters",
                                ":irc.test 461 alice PART :Not enough parameters",
                                ":irc.test 461 alice PART :Not enough parameters",
                                ":irc.test 401 alice :#none No such nick/channel",
                            }));
    EXPECT_EQ(Lines(bob),
              std::vector<std::string>{":irc.test 442 bob #a :You're not on that channel"});
    // #a, #b and #other are all still there, so a refused PART changes no channel.
    EXPECT_EQ(w->channels.Count(), 3u);
}

// "ice" is the tail of "alice", so the member search must compare whole nicks. A partial match
// would let ice leave a channel he never joined.
TEST_F(PartTest, ANickThatEndsAMembersNickIsNoMember) {
    const Slot ice = User("ice");
    Join(alice, "#a");
    w.sockets.Clear();
    Part(ice, "#a ");
    EXPECT_EQ(Lines(ice),
              std::vector<std::string>{":irc.test 442 ice #a :You're not on that channel"});
}

TEST_F(PartTest, TheOthersHearFirstThenTheLeaverGetsHisConfirmation) {
    Join(alice, "#chat");
    Join(bob, "#chat");
    Join(alice, "#x");
    w.sockets.Clear();

    Part(alice, "#Chat :see you ");
    // One line for bob and one for alice. She does not also get the version with the reason.
    EXPECT_EQ(w.sockets.writes.size(), 2u);
    EXPECT_EQ(w.sockets.writes[0].slot, bob);
    // The channel stands as its own parameter before the reason.
    EXPECT_EQ(w.sockets.writes[0].text, ":alice!idalice@host.example.com PART #chat :see you\r\n");
    EXPECT_EQ(w.sockets.writes[1].slot, alice);
    EXPECT_EQ(w.sockets.writes[1].text, ":alice!idalice@host.example.com PART #chat\r\n");

    EXPECT_EQ(MembersText(Chan("#chat")), "bob ");
    EXPECT_EQ(MemberFlagsText(Chan("#chat")), "bob$ ");
    EXPECT_EQ(w->conns[alice].JoinedChannels, std::vector<std::string>{"@#x"});
    // #chat was created before #x but now follows it: a PART moves a channel that survives to the
    // end of the order.
    EXPECT_EQ(Order(), (std::vector<std::string>{"#x", "#chat"}));
}

// The colon before the reason is optional, and the closing blank is cut off. A lone colon counts
// as no reason, and then the line changes its form: the channel itself becomes the trailing
// parameter, as in "PART :#chat".
TEST_F(PartTest, ReasonCuts) {
    Join(alice, "#chat");
    const struct {
        std::string_view rest, line_to_bob;
    } cases[] = {
        {"#chat :see you ", ":alice!idalice@host.example.com PART #chat :see you"},
        {"#chat see you ", ":alice!idalice@host.example.com PART #chat :see you"},
        {"#chat ", ":alice!idalice@host.example.com PART :#chat"},
        {"#chat : ", ":alice!idalice@host.example.com PART :#chat"},
        {"#chat :x ", ":alice!idalice@host.example.com PART #chat :x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        Join(bob, "#chat");
        w.sockets.Clear();
        Part(alice, c.rest);
        EXPECT_EQ(Lines(bob), std::vector<std::string>{std::string(c.line_to_bob)});
        // alice returns before bob leaves, so #chat does not run empty and get deleted between
        // cases.
        Join(alice, "#chat");
        Part(bob, "#chat ");
    }
}

// Empty items are skipped, so "#a,,#b," means #a and #b. The reason goes with each channel of the
// list. An item that fails gets its own numeric in its place, and the walk goes on: after #none
// and #bob, #c is still left.
TEST_F(PartTest, CommaListsPartEachChannelInTurn) {
    const struct {
        std::string_view rest;
        std::vector<std::string> to_alice, to_bob;
        std::vector<std::string> left;  // alice's channels afterwards
    } cases[] = {
        {"#a,#b :bye ", {"PART #a", "PART #b"}, {"PART #a :bye", "PART #b :bye"}, {"@#c"}},
        {"#a,,#b, see you ",
         {"PART #a", "PART #b"},
         {"PART #a :see you", "PART #b :see you"},
         {"@#c"}},
        {"#a,#none,#bob,#c ",
         {"PART #a", ":irc.test 401 alice :#none No such nick/channel",
          ":irc.test 442 alice #bob :You're not on that channel", "PART #c"},
         {"PART :#a", "PART :#c"},
         {"@#b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        for (const char* chan : {"#a", "#b", "#c"}) {
            Join(alice, chan);
            Join(bob, chan);
        }
        // Gives the list a channel that exists without alice in it, which is needed for the 442.
        Join(bob, "#bob");
        w.sockets.Clear();
        Part(alice, c.rest);
        const auto ends = [](const std::vector<std::string>& lines) {
            std::vector<std::string> out;
            for (const auto& line : lines) {
                const auto verb = line.find(" PART ");
                out.push_back(verb == std::string::npos ? line : line.substr(verb + 1));
            }
            return out;
        };
        EXPECT_EQ(ends(Lines(alice)), c.to_alice);
        EXPECT_EQ(ends(Lines(bob)), c.to_bob);
        EXPECT_EQ(w->conns[alice].JoinedChannels, c.left);
        for (const char* chan : {"#a", "#b", "#c", "#bob"}) Part(bob, std::string(chan) + " ");
        for (const std::string& chan : w->conns[alice].JoinedChannels)
            Part(alice, chan.substr(1) + " ");
    }
}

// "#a" is the beginning of "#ab", so removing it from alice's list must compare whole names. Her
// entry for #ab has to survive while the record of #a goes and lbl_CC drops from 2 to 1.
TEST_F(PartTest, TheLastMemberDeletesTheChannel) {
    Join(alice, "#ab");
    Join(alice, "#a");
    EXPECT_EQ(w->status().lbl_CC, 2);
    w.sockets.Clear();
    Part(alice, "#a ");
    EXPECT_EQ(Lines(alice), std::vector<std::string>{":alice!idalice@host.example.com PART #a"});
    EXPECT_EQ(w->channels.Find("#a"), nullptr);
    EXPECT_EQ(w->status().lbl_CC, 1);
    EXPECT_EQ(w->conns[alice].JoinedChannels, std::vector<std::string>{"@#ab"});
    EXPECT_TRUE(Writes(bob).empty());

    // Joining the deleted name builds a new record, which starts with the default modes tn.
    Join(alice, "#a");
    EXPECT_EQ(Chan("#a").ChanModes, "tn") << "a new channel of the same name";
}

}  // namespace
}  // namespace ircd
