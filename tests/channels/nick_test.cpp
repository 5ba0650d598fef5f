/*
 * Tests the channel side of a nick change in its two steps: CanChangeNick, which may refuse
 * because of a ban or mode N, and RenameInChannels, which rewrites the member entries and tells
 * the users who share a channel. Both walk the user's JoinedChannels in order. Change() below
 * joins the steps in the order they depend on. Some tests plant a false entry at the front of that
 * list, to show that the walk logs it and carries on with the channels behind it.
 */
#include "channels/nick.h"

#include <gtest/gtest.h>

#include "support/channel_invariants.h"

namespace ircd {
namespace {

class NickTest : public test::ChannelTest {
  protected:
    Slot alice = User("alice", "real.example.com");
    Slot bob = User("bob");

    std::string Log() { return w.files.files["/plugin/IRCdLog.txt"]; }
    // As NICK does: the check, the new nick stored, then the channel side.
    bool Change(Slot slot, const std::string& new_nick) {
        // Copied before SetNick overwrites it. A refused check returns with the stored nick
        // unchanged.
        const std::string old_nick = w->conns[slot].Nick();
        if (!CanChangeNick(*w, old_nick, slot)) return false;
        // Must be built before SetNick: the others know the user by the old nick, and the NICK
        // line has to start with that prefix.
        const std::string old_prefix = Prefix(slot);
        w->conns.SetNick(slot, new_nick);
        RenameInChannels(*w, old_prefix, w->conns[slot].JoinedChannels, new_nick);
        return true;
    }
};

// Index i of bans, excepts and modes belongs to #a, #b and #c in turn. The walk stops at the first
// channel that objects, so N on #a gives 447 even though #b holds a ban. Inside one channel the
// ban is tested before N. Bans ignore case, one matching exception lifts both bans on #a, and the
// ill-formed mask "[x" counts as a hit.
TEST_F(NickTest, CheckAcrossThreeChannels) {
    const struct {
        const char* what;
        std::vector<std::string> bans[3];
        std::vector<std::string> excepts[3];
        std::string modes[3];
        std::string reply;  // "" when the change may go on
    } cases[] = {
        {"nothing in the way", {}, {}, {"tn", "tn", "tn"}, ""},
        {"banned in the second",
         {{}, {"alice!*@*"}, {}},
         {},
         {"", "", "N"},
         "437 alice #b :Cannot change nickname while banned on channel"},
        {"banned through the real host",
         {{"*!*@real.example.com"}, {}, {}},
         {},
         {},
         "437 alice #a :Cannot change nickname while banned on channel"},
        {"covered by an exception", {{"alice!*@*", "*!*@*.com"}}, {{"*!idalice@*"}}, {}, ""},
        {"ill-formed ban",
         {{}, {}, {"[x"}},
         {},
         {},
         "437 alice #c :Cannot change nickname while banned on channel"},
        {"mode N", {}, {}, {"t", "N", ""}, "447 alice :Can not change nickname while on #b (+N)"},
        {"ban wins over N in one channel",
         {{}, {"ALICE!*@*"}, {}},
         {},
         {"", "N", ""},
         "437 alice #b :Cannot change nickname while banned on channel"},
        {"first channel decides",
         {{}, {"alice!*@*"}, {}},
         {},
         {"N", "", ""},
         "447 alice :Can not change nickname while on #a (+N)"},
        {"n is not N", {}, {}, {"n", "n", "n"}, ""},
    };
    // alice creates #a and #c but enters #b after bob. The refusals for #a and #c show that a
    // creator is not exempt.
    Join(alice, "#a");
    Join(bob, "#b");
    Join(alice, "#b");
    Join(alice, "#c");
    const char* names[3] = {"#a", "#b", "#c"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; ++i) {
            ChannelRecord& chan = Chan(names[i]);
            // The channels live on through all the cases, so bans and exceptions are emptied
            // before the new ones go in.
            chan.ChanBans.clear();
            chan.ChanExcepts.clear();
            for (const auto& m : c.bans[i]) chan.ChanBans.push_back({m, "bob", 1});
            for (const auto& m : c.excepts[i]) chan.ChanExcepts.push_back({m, "bob", 1});
            chan.ChanModes = c.modes[i];
        }
        // Hides the real host, so the case with *!*@real.example.com can match only if the check
        // also looks behind the visible one.
        w->conns[alice].VisibleHost = "masked.net";
        w.sockets.Clear();
        EXPECT_EQ(CanChangeNick(*w, "alice", alice), c.reply.empty());
        if (c.reply.empty()) {
            EXPECT_TRUE(w.sockets.writes.empty());
        } else {
            EXPECT_EQ(Lines(alice), std::vector<std::string>{":irc.test " + c.reply});
        }
    }
}

// Covers a user in no channel, and a connection that has not yet given a nick and so passes an
// empty one.
TEST_F(NickTest, ANickOutsideChannelsMayAlwaysChange) {
    EXPECT_TRUE(CanChangeNick(*w, "alice", alice));
    const Slot early = w.Connect();
    EXPECT_TRUE(CanChangeNick(*w, "", early));
    EXPECT_TRUE(w.sockets.writes.empty());
}

// An entry without a channel record is neither a refusal nor the end of the check: #n behind it
// still refuses with 447.
TEST_F(NickTest, AStaleEntryIsSkippedByTheCheck) {
    Join(alice, "#n");
    Chan("#n").AddMode('N');
    auto& list = w->conns[alice].JoinedChannels;
    // Placed at the front because the walk stops at #n. Behind #n the entry would not be reached.
    // The log shows the name without its @ mark.
    list.insert(list.begin(), "@#gone");
    w->conns[alice].UserModes = "D";
    w.sockets.Clear();
    EXPECT_FALSE(CanChangeNick(*w, "alice", alice));
    EXPECT_EQ(Lines(alice), (std::vector<std::string>{
                                ":irc.test NOTICE alice :ERROR: Channel not found in Buffer!  "
                                "Error has been logged.",
                                ":irc.test 447 alice :Can not change nickname while on #n (+N)"}));
    EXPECT_NE(Log().find("Faild 2 Find #gone 4 :"), std::string::npos);
    // Takes the planted entry out again, so that the list names just channels that exist.
    list.erase(list.begin());
}

// bob shares both #a and #b with alice but must hear the change once. The nick "ice" is the tail
// of "alice", so a rename that matched on part of a name would damage that entry.
TEST_F(NickTest, RenameInPlaceOneLinePerSharedUser) {
    const Slot carol = User("carol");
    const Slot ice = User("ice");
    Join(alice, "#a");
    Join(bob, "#a");
    Join(ice, "#a");
    Join(bob, "#b");
    Join(alice, "#b");
    Join(carol, "#b");
    Join(carol, "#c");
    Chan("#b").ChanMembers.Find("alice")->letters = "h";
    Chan("#a").SetTopic("set by alice", "alice", 7);
    w.sockets.Clear();

    ASSERT_TRUE(Change(alice, "alicia"));
    const std::string line = ":alice!idalice@real.example.com NICK alicia\r\n";
    for (Slot s : {bob, carol, ice}) EXPECT_EQ(Writes(s), std::vector<std::string>{line});
    // RenameInChannels leaves out the user who changes, so alice gets no line from it.
    EXPECT_TRUE(Writes(alice).empty());
    // The entry keeps its place and its status: alice joined first and stays last in the
    // newest-first text, with her @ here and her % in #b.
    EXPECT_EQ(MembersText(Chan("#a")), "ice bob @alicia ");
    EXPECT_EQ(MemberFlagsText(Chan("#a")), "ice$ bob$ alicia$oq ");
    EXPECT_EQ(MembersText(Chan("#b")), "carol %alicia @bob ");
    // The topic setter and the creator are stored as plain names and keep the old nick.
    EXPECT_EQ(Chan("#a").ChanTopicSetBy(), "alice");
    EXPECT_EQ(Chan("#a").ChanCreator(), "alice");
    // The two renamed channels move behind #c, which alice is not in.
    EXPECT_EQ(Order(), (std::vector<std::string>{"#c", "#a", "#b"}));

    w.sockets.Clear();
    // A change of case alone still counts as a rename, even though both nicks are equal when case
    // is ignored.
    ASSERT_TRUE(Change(alice, "Alicia"));
    EXPECT_EQ(MembersText(Chan("#a")), "ice bob @Alicia ");
    EXPECT_EQ(Writes(bob),
              std::vector<std::string>{":alicia!idalice@real.example.com NICK Alicia\r\n"});
    EXPECT_TRUE(Writes(alice).empty());
}

// Here the false entry has no @ mark. The log keeps the whole NICK line with its line end, and the
// real channel #a behind the entry is still updated.
TEST_F(NickTest, AStaleEntryIsLoggedAndTheRenameGoesOn) {
    Join(alice, "#a");
    Join(bob, "#a");
    auto& list = w->conns[alice].JoinedChannels;
    list.insert(list.begin(), "#gone");
    w.sockets.Clear();
    ASSERT_TRUE(Change(alice, "alicia"));
    EXPECT_NE(Log().find("Faild 2 Find #gone 4 :alice!idalice@real.example.com NICK alicia\r\n"),
              std::string::npos);
    EXPECT_EQ(MembersText(Chan("#a")), "bob @alicia ");
    EXPECT_EQ(Writes(bob).size(), 1u);
    list.erase(list.begin());
}

// A channel that lacks the user must not end the walk: the channels after it would keep the old
// nick as a member that nobody holds.
TEST_F(NickTest, AChannelWithoutTheUserIsReportedAndTheRenameGoesOn) {
    Join(bob, "#b");
    Join(alice, "#c");
    Join(bob, "#c");
    auto& list = w->conns[alice].JoinedChannels;
    // Unlike a name without a record, #b exists, but alice is not among its members. CanChangeNick
    // passes over it in silence, and the rename is what reports it.
    list.insert(list.begin(), "#b");
    w->conns[alice].UserModes = "D";
    w.sockets.Clear();
    ASSERT_TRUE(Change(alice, "alicia"));
    // The notice is addressed to alicia because the new nick was stored before the channels were
    // walked.
    EXPECT_EQ(Lines(alice), std::vector<std::string>{
                                ":irc.test NOTICE alicia :ERROR: Your not in Channel Members "
                                "Record!  Error has been logged."});
    EXPECT_NE(Log().find("Faild NickFind N #b 4 :alice!idalice@real.example.com NICK alicia\r\n"),
              std::string::npos);
    EXPECT_EQ(MembersText(Chan("#c")), "bob @alicia ");
    EXPECT_EQ(Writes(bob),
              std::vector<std::string>{":alice!idalice@real.example.com NICK alicia\r\n"});
    list.erase(list.begin());
}

// With no channels there is nobody to tell, so nothing is written.
TEST_F(NickTest, AnEmptyListDoesNothing) {
    RenameInChannels(*w, "alice!idalice@x", {}, "alicia");
    EXPECT_TRUE(w.sockets.writes.empty());
}

}  // namespace
}  // namespace ircd
