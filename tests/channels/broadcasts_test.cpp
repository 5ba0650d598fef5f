/*
 * Checks who receives the lines relayed to a channel, in what order, and what the lines say. Each
 * test arranges members and connections, clears the recorded writes, calls a Broadcast function
 * and compares the slots and texts written. Member entries hold nicks and connections hold slots,
 * so many tests make the two disagree on purpose to see which one a relay follows. Quit and nick
 * lines go out once per channel, and a ReachedUsers object passed from call to call keeps a user
 * in several channels from getting the line twice.
 */
#include "channels/broadcasts.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/channel_invariants.h"

namespace ircd {
namespace {

// alice created #chat; bob and carol joined it.
class BroadcastTest : public test::ChannelTest {
  protected:
    Slot alice = User("alice");
    Slot bob = User("bob");
    Slot carol = User("carol");

    // The order of the joins matters: new members go to the front, so a relay walks carol, bob,
    // alice.
    void SetUp() override {
        Join(alice, "#chat");
        Join(bob, "#chat");
        Join(carol, "#chat");
        // Drops the lines caused by the joins, so that a test sees only its own writes.
        w.sockets.Clear();
    }
};

TEST_F(BroadcastTest, WhoGetsEachLine) {
    const struct {
        const char* what;
        // Some calls spell the channel "#CHAT" or "#Chat" while the expected line says "#chat":
        // the look-up ignores letter case and the line carries the stored name.
        std::function<void(ServerState&)> send;
        std::string line;
        // Whether bob, who acts, gets his own line. Mode and kick lines go to him too; part, topic
        // and join lines pass him over.
        bool to_actor;
    } cases[] = {
        {"part without reason", [&](ServerState& s) { BroadcastPart(s, "#CHAT", "", bob); },
         ":bob!idbob@host.example.com PART :#chat", false},
        {"part with reason", [&](ServerState& s) { BroadcastPart(s, "#chat", "see you", bob); },
         ":bob!idbob@host.example.com PART #chat :see you", false},
        {"mode", [&](ServerState& s) { BroadcastMode(s, "#Chat", "+v carol", bob); },
         ":bob!idbob@host.example.com MODE #chat +v carol", true},
        {"topic", [&](ServerState& s) { BroadcastTopic(s, "#chat", "news", bob); },
         ":bob!idbob@host.example.com TOPIC #chat :news", false},
        {"join", [&](ServerState& s) { BroadcastJoin(s, "#chat", bob); },
         ":bob!idbob@host.example.com JOIN :#chat", false},
        {"kick", [&](ServerState& s) { BroadcastKick(s, "#CHAT", "dave", "out", bob); },
         ":bob!idbob@host.example.com KICK #chat dave :out", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.sockets.Clear();
        c.send(*w);
        // Newest member first.
        std::vector<Slot> expected{carol};
        if (c.to_actor) expected.push_back(bob);
        expected.push_back(alice);
        std::vector<Slot> got;
        for (const auto& write : w.sockets.writes) {
            got.push_back(write.slot);
            EXPECT_EQ(write.text, c.line + "\r\n");
        }
        // Compares the order as well as the set: a mode line goes to carol, bob, alice and a topic
        // line to carol, alice.
        EXPECT_EQ(got, expected);
    }
}

TEST_F(BroadcastTest, AMaskedHostShowsOnTheLines) {
    // The prefix is built from VisibleHost at the time of the relay, so the change shows without a
    // new join.
    w->conns[bob].VisibleHost = "zov-1234.example.com";
    BroadcastTopic(*w, "#chat", "x", bob);
    EXPECT_EQ(w.sockets.SentTo(alice), ":bob!idbob@zov-1234.example.com TOPIC #chat :x\r\n");
}

TEST_F(BroadcastTest, NobodyWithoutAConnectionAndNoChannelNoLine) {
    // A connection that has not taken a nick; no member entry can lead to it.
    const Slot nameless = w.Connect();
    BroadcastMode(*w, "#nowhere", "+m", bob);
    EXPECT_TRUE(w.sockets.writes.empty());
    BroadcastMode(*w, "#chat", "+m", bob);
    EXPECT_TRUE(w.sockets.WritesTo(nameless).empty());
    // carol, bob and alice: a mode line also reaches the one who set it.
    EXPECT_EQ(w.sockets.writes.size(), 3u);
}

TEST_F(BroadcastTest, QuitReachesEachUserOnceAcrossChannels) {
    const Slot dave = User("dave");
    Join(bob, "#b");
    Join(carol, "#b");
    // #b now holds dave, carol and bob, so carol shares both channels with the quitter and dave
    // only this one.
    Join(dave, "#b");
    w.sockets.Clear();
    // The quitter is already out of both member lists when the lines go.
    Chan("#chat").ChanMembers.Remove("bob");
    // With the entries gone, the relay cannot look the quitter up, which is why BroadcastQuit is
    // given his prefix as text.
    Chan("#b").ChanMembers.Remove("bob");
    w->conns[bob].JoinedChannels.clear();

    ReachedUsers sent;
    BroadcastQuit(*w, "#chat", "Quit: bye", "bob!idbob@host", sent);
    // The walk meets carol before alice, yet alice is listed first: Slots() does not give the
    // order in which users were reached.
    EXPECT_EQ(sent.Slots(), (std::vector<Slot>{alice, carol}));
    BroadcastQuit(*w, "#B", "Quit: bye", "bob!idbob@host", sent);
    // The second call adds only dave. carol is met again in #b but was marked by the first call.
    EXPECT_EQ(sent.Slots(), (std::vector<Slot>{alice, carol, dave}));
    for (Slot s : {alice, carol, dave})
        EXPECT_EQ(Writes(s), std::vector<std::string>{":bob!idbob@host QUIT :Quit: bye\r\n"});
    EXPECT_TRUE(Writes(bob).empty());
}

// The reached users are kept by connection: an entry in other letter case leads to one already
// reached, and an entry that names nobody neither receives nor stops the walk.
TEST_F(BroadcastTest, QuitReachesAUserOnceUnderAnySpellingOfHisNick) {
    Join(carol, "#b");
    // Only the entry in #b is respelled. The connection and the entry in #chat still say carol, so
    // both spellings must lead to the same slot.
    Chan("#b").ChanMembers.Rename("carol", "CAROL");
    for (const char* chan : {"#chat", "#b"}) Chan(chan).ChanMembers.AddFront("ghost", "");
    w.sockets.Clear();

    ReachedUsers sent;
    // zed is in neither channel, so nobody is left out as the sender.
    BroadcastQuit(*w, "#b", "Quit: bye", "zed!idzed@host", sent);
    BroadcastQuit(*w, "#chat", "Quit: bye", "zed!idzed@host", sent);
    for (Slot s : {alice, bob, carol})
        EXPECT_EQ(Writes(s), std::vector<std::string>{":zed!idzed@host QUIT :Quit: bye\r\n"});
    // Counts all writes, so a line sent for a ghost entry would show here even though no slot is
    // checked for it.
    EXPECT_EQ(w.sockets.writes.size(), 3u);
    // Takes the ghosts out before the test ends, so that no member list names a nick without a
    // connection.
    for (const char* chan : {"#chat", "#b"}) Chan(chan).ChanMembers.Remove("ghost");
}

TEST_F(BroadcastTest, NickPassesOverTheRenamer) {
    Join(bob, "#b");
    w.sockets.Clear();
    // bob became Bob: his entries carry the new nick already, and so does his connection.
    Chan("#chat").ChanMembers.Rename("bob", "Bob");
    Chan("#b").ChanMembers.Rename("bob", "Bob");
    w->conns.SetNick(bob, "Bob");
    ReachedUsers sent;
    // The call gets the new nick and the old prefix: clients know the user as bob until this line
    // arrives.
    BroadcastNick(*w, "#chat", "Bob", "bob!idbob@host", sent);
    BroadcastNick(*w, "#b", "Bob", "bob!idbob@host", sent);
    // bob is in the set although nothing was written to him. The renamer counts as reached, so the
    // call for the second channel passes him over as well.
    EXPECT_EQ(sent.Slots(), (std::vector<Slot>{alice, bob, carol}));
    EXPECT_TRUE(Writes(bob).empty());
    EXPECT_EQ(Writes(alice), std::vector<std::string>{":bob!idbob@host NICK Bob\r\n"});
    EXPECT_EQ(Writes(carol), std::vector<std::string>{":bob!idbob@host NICK Bob\r\n"});
}

TEST_F(BroadcastTest, ReachesTheNickNotTheSlotThatLastHeldIt) {
    BroadcastJoin(*w, "#chat", alice);  // the members' connections are now known
    // bob's connection goes without the channel side; his slot is taken by somebody else, and
    // bob comes back in another slot.
    auto& conns = w->conns;
    conns.Clear(bob);
    conns.SetSlotFree(bob, true);
    const Slot zed = w.Register("zed");
    // The rest of the test depends on zed getting the very slot bob had, so it stops here if
    // another one was handed out.
    ASSERT_EQ(zed, bob);
    const Slot bob_again = w.Register("bob", "idbob");
    // The entry for bob never left #chat; this restores the connection's side of the membership.
    conns[bob_again].JoinedChannels = {"#chat"};
    w.sockets.Clear();
    BroadcastTopic(*w, "#chat", "news", alice);
    std::vector<Slot> got;
    for (const auto& write : w.sockets.writes) got.push_back(write.slot);
    // The entry bob leads to his new slot. zed sits in the slot the first relay had found for that
    // entry and gets nothing.
    EXPECT_EQ(got, (std::vector<Slot>{carol, bob_again}));
}

// A relay reaches, for each entry in member order, the used slot that bears the entry's nick.
// Relays keep what they found between two lines; after each kind of change in between, the
// second line must still go where a fresh look-up of every entry says.
TEST(BroadcastReach, FollowsEveryChangeBetweenTwoRelays) {
    const struct {
        const char* what;
        // Makes one change between the two relays. Some changes touch only the entry, some only
        // the connection and some both, because what a relay has kept can go stale from either
        // side.
        std::function<void(test::World&, ChannelRecord&, Slot bob, Slot carol)> change;
    } cases[] = {
        {"nothing", [](test::World&, ChannelRecord&, Slot, Slot) {}},
        {"bob renamed with his entry",
         [](test::World& w, ChannelRecord& c, Slot bob, Slot) {
             c.ChanMembers.Rename("bob", "Robert");
             w->conns.SetNick(bob, "Robert");
         }},
        {"bob's connection renamed, not his entry",
         [](test::World& w, ChannelRecord&, Slot bob, Slot) { w->conns.SetNick(bob, "robert"); }},
        {"another connection takes the entry's nick",
         [](test::World& w, ChannelRecord&, Slot bob, Slot) {
             w->conns.SetNick(bob, "robert");
             w.Register("BOB");
         }},
        {"the entry's nick in other letter case",
         [](test::World& w, ChannelRecord&, Slot bob, Slot) { w->conns.SetNick(bob, "Bob"); }},
        {"carol left",
         [](test::World&, ChannelRecord& c, Slot, Slot) { c.ChanMembers.Remove("carol"); }},
        {"carol's slot ended and taken by zed",
         [](test::World& w, ChannelRecord&, Slot, Slot carol) {
             w->conns.Clear(carol);
             w->conns.SetSlotFree(carol, true);
             w.Register("zed");
         }},
        {"a member without a connection added",
         [](test::World&, ChannelRecord& c, Slot, Slot) { c.ChanMembers.AddFront("ghost", ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each case, so nothing kept from an earlier case can help or spoil the
        // relay.
        test::World w;
        const Slot alice = w.Register("alice", "idalice");
        const Slot bob = w.Register("bob", "idbob");
        const Slot carol = w.Register("carol", "idcarol");
        ChannelRecord* chat = w->channels.Append(ChannelRecord("#chat", "alice", 0));
        // Entries are added straight to the list without a join. The relay reads the entries and
        // the connections' nicks, which is all this test needs.
        for (const char* nick : {"alice", "bob", "carol"}) chat->ChanMembers.AddFront(nick, "");
        // This first relay gives the channel something to keep; without it the second would look
        // everybody up afresh and the test would show nothing.
        BroadcastTopic(*w, "#chat", "first", alice);
        c.change(w, *chat, bob, carol);
        w.sockets.Clear();
        BroadcastTopic(*w, "#chat", "second", alice);

        std::vector<Slot> expected;
        for (const ChannelMember& m : chat->ChanMembers) {
            const Slot found = w->conns.FindNick(m.nick);
            // FindNick gives 0 when no connection bears the nick. alice sends the topic and is
            // passed over. When bob's connection becomes robert, his entry finds nobody and only
            // carol is expected; once BOB registers, the same entry leads to the new slot.
            if (found != 0 && found != alice && !m.nick.empty()) expected.push_back(found);
        }
        std::vector<Slot> got;
        for (const auto& write : w.sockets.writes) got.push_back(write.slot);
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
}  // namespace ircd
