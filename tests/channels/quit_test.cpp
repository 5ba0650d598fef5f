/*
 * Ends connections in a test world and checks what the remaining channel members receive, who
 * stays listed and what is logged. A test joins its users, empties the recorded socket writes so
 * that just the quit traffic is left, and then goes through Quit, QuitChannels or DropUser. The
 * walk follows the quitter's own JoinedChannels, so some tests make that list disagree with the
 * channels' member lists.
 */
#include "channels/quit.h"

#include <gtest/gtest.h>

#include "clients/end_connection.h"
#include "support/channel_invariants.h"

namespace ircd {
namespace {

class QuitTest : public test::ChannelTest {
  protected:
    Slot alice = User("alice");
    Slot bob = User("bob");
    Slot carol = User("carol");

    // As a connection's end does: the channel side first, then the record goes.
    void Quit(Slot slot, std::string_view message) {
        // Both the prefix and the list are read from the record, so this has to come before Clear.
        QuitChannels(*w, Prefix(slot), w->conns[slot].JoinedChannels, message);
        w->conns.Clear(slot);
        w->conns.SetSlotFree(slot, true);
    }
    std::string Log() { return w.files.files["/plugin/IRCdLog.txt"]; }
};

TEST_F(QuitTest, OneLinePerUserAcrossSharedChannels) {
    Join(alice, "#a");
    Join(bob, "#a");
    Join(alice, "#b");
    Join(bob, "#b");
    Join(carol, "#b");
    Join(carol, "#c");
    w.sockets.Clear();

    Quit(alice, "Quit: bye");
    const std::string line = ":alice!idalice@host.example.com QUIT :Quit: bye\r\n";
    EXPECT_EQ(Writes(bob), std::vector<std::string>{line});
    EXPECT_EQ(Writes(carol), std::vector<std::string>{line});
    EXPECT_EQ(MembersText(Chan("#a")), "bob ");
    // Alice created #b and held its operator status; her leaving passes it to nobody, so no @
    // appears.
    EXPECT_EQ(MembersText(Chan("#b")), "carol bob ");
    // The two channels she left are stored again and move behind the untouched #c.
    EXPECT_EQ(Order(), (std::vector<std::string>{"#c", "#a", "#b"}));
}

TEST_F(QuitTest, AloneInAChannelDeletesIt) {
    Join(alice, "#mine");
    Join(bob, "#other");
    w.sockets.Clear();
    // An empty list gives the walk nothing to do, so #mine survives although alice is its member.
    QuitChannels(*w, Prefix(alice), {}, "nothing");
    EXPECT_EQ(w->channels.Count(), 2u);
    Quit(alice, "Ping timeout");
    EXPECT_EQ(w->channels.Find("#mine"), nullptr);
    EXPECT_EQ(w->status().lbl_CC, 1);
    EXPECT_TRUE(w.sockets.writes.empty());
}

TEST_F(QuitTest, AStaleEntryIsLoggedAndTheWalkGoesOn) {
    Join(alice, "#a");
    Join(bob, "#a");
    // Placed first, so the walk meets the failure before it reaches #a and bob.
    w->conns[alice].JoinedChannels.insert(w->conns[alice].JoinedChannels.begin(), "@#gone");
    w.sockets.Clear();
    Quit(alice, "Ping timeout");
    EXPECT_NE(Log().find("Faild 2 Find #gone 4 :alice!idalice@host.example.com QUIT\r\n"),
              std::string::npos);
    EXPECT_EQ(Writes(bob),
              std::vector<std::string>{":alice!idalice@host.example.com QUIT :Ping timeout\r\n"});
}

// A channel that does not list the quitter must not end the walk: the channels after it would
// keep him as a member, operator status and all, for the next user of his nick.
TEST_F(QuitTest, AChannelThatDoesNotListTheUserIsLoggedAndTheWalkGoesOn) {
    Join(alice, "#a");
    Join(bob, "#b");
    Join(alice, "#c");
    Join(carol, "#c");
    auto& list = w->conns[alice].JoinedChannels;
    // The list becomes "@#a #b @#c", with the bad entry between two good ones.
    list.insert(list.begin() + 1, "#b");
    w.sockets.Clear();

    Quit(alice, "Quit: bye");
    EXPECT_NE(Log().find("Faild Find 4 alice!idalice@host.example.com QUIT 4 @#a #b @#c \r\n"),
              std::string::npos);
    EXPECT_EQ(w->channels.Find("#a"), nullptr);
    EXPECT_EQ(MembersText(Chan("#b")), "@bob ");
    EXPECT_EQ(MembersText(Chan("#c")), "carol ");
    EXPECT_EQ(Writes(carol),
              std::vector<std::string>{":alice!idalice@host.example.com QUIT :Quit: bye\r\n"});

    const Slot next = User("alice");
    Join(next, "#c");
    EXPECT_EQ(GetMemberFlags(*w, "#c", "alice"), "") << "no status inherited";
}

TEST_F(QuitTest, ANickThatEndsAMembersNickIsNoMember) {
    const Slot ice = User("ice");
    Join(alice, "#a");
    // "ice" is the tail of "alice", so a plain text search would find a member here.
    w->conns[ice].JoinedChannels = {"#a"};
    Quit(ice, "bye");
    EXPECT_EQ(MembersText(Chan("#a")), "@alice ");
    EXPECT_NE(Log().find("Faild Find 4 ice!"), std::string::npos);
}

TEST_F(QuitTest, DropUserTakesTheUserOutOfHisChannels) {
    Join(alice, "#a");
    Join(bob, "#a");
    w.sockets.Clear();
    // With an empty message, DropUser supplies the default text that bob sees.
    DropUser(*w, alice, "", false);
    EXPECT_EQ(Writes(bob), std::vector<std::string>{
                               ":alice!idalice@host.example.com QUIT :User has been dropped\r\n"});
    EXPECT_EQ(MembersText(Chan("#a")), "bob ");
}

}  // namespace
}  // namespace ircd
