/*
 * Runs the NAMES, LIST and INVITE handlers and compares what they send, above all when a LIST
 * can't finish at once. A LIST writes until the client's queue has no more room, then leaves a
 * ListProgress in the connection's PendingReply, from which ContinueList goes on. The tests choose
 * that moment through w.sockets.room, the number of lines a slot may still take, and lift the
 * limit by removing the entry. Waiting LISTs can share one vector of channels, so some tests
 * compare the pointers as well as the output.
 */
#include "channels/names_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "channels/channel_table.h"
#include "channels/part.h"
#include "support/channel_invariants.h"

namespace ircd {
namespace {

class NamesListTest : public test::ChannelTest {
  protected:
    Slot alice = User("alice");
    Slot bob = User("bob");

    // The slot's LIST in progress, or nullptr.
    const ListProgress* ListOf(Slot slot) {
        // The pointer leads into the connection's own record, so it must not be used once the LIST
        // has ended and PendingReply is cleared.
        const auto& r = w->conns[slot];
        return r.PendingReply ? std::get_if<ListProgress>(&*r.PendingReply) : nullptr;
    }
};

// A channel with mode s still answers a user who isn't in it. The lookup ignores case: "#Chat "
// finds #chat, and the 353 shows the stored name while the 366 repeats the name as asked.
TEST_F(NamesListTest, Names) {
    Join(alice, "#chat");
    Join(bob, "#chat");
    Chan("#chat").AddMode('s');
    const Slot outsider = User("carol");
    w.sockets.Clear();

    HandleNames(*w, outsider, "#Chat ");
    EXPECT_EQ(Writes(outsider),
              std::vector<std::string>{":irc.test 353 carol = #chat :bob @alice \r\n"
                                       ":irc.test 366 carol #Chat :End of /NAMES list.\r\n"});
    w.sockets.Clear();
    // The name must end in a blank, so "#chat" without one is refused like an empty or unknown
    // name, although the channel exists.
    HandleNames(*w, outsider, "");
    HandleNames(*w, outsider, "#none ");
    HandleNames(*w, outsider, "#chat");
    for (const auto& line : Lines(outsider))
        EXPECT_EQ(line, ":irc.test 403 carol :No such channel");
    EXPECT_EQ(Lines(outsider).size(), 3u);
}

TEST_F(NamesListTest, NamesOfALargeChannelIsSplitLikeJoin) {
    Join(alice, "#big");
    // The nicks have 27 to 29 characters, so with their blanks they come to nearly 5,900 bytes,
    // far more than one 512-byte line holds.
    for (int i = 0; i < 200; ++i) {
        const std::string nick = "a_rather_long_member_nick_" + std::to_string(i);
        Join(User(nick), "#big");
    }
    w.sockets.Clear();
    HandleNames(*w, bob, "#big ");
    const auto writes = Writes(bob);
    ASSERT_EQ(writes.size(), 1u);
    const auto lines = test::SplitLines(writes[0]);
    ASSERT_GT(lines.size(), 2u);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(":irc.test 353 bob = #big :", 0), 0u);
        EXPECT_LE(lines[i].size() + 2, 512u);
    }
    EXPECT_EQ(lines.back(), ":irc.test 366 bob #big :End of /NAMES list.");
}

TEST_F(NamesListTest, ListInTableOrderWithModesTopicsAndHiddenChannels) {
    const Slot carol = User("carol");
    HandleList(*w, alice, "");
    EXPECT_EQ(Writes(alice),
              (std::vector<std::string>{":irc.test 321 alice Channel :Users  Name\r\n",
                                        ":irc.test 323 alice :End of /LIST\r\n"}));
    Join(alice, "#plain");
    Join(bob, "#plain");
    Join(alice, "#bare");
    Chan("#bare").ChanModes = "";
    Chan("#bare").SetTopic("no modes", "alice", 1);
    Join(bob, "#secret");
    Chan("#secret").AddMode('s');
    Join(bob, "#private");
    Chan("#private").AddMode('p');
    // A high OperLevel doesn't open hidden channels: carol is in neither #secret nor #private and
    // sees neither, while bob, who is in both, sees them.
    w->conns[carol].OperLevel = 7;
    w->status().lbl_CC = 0;
    w.sockets.Clear();

    HandleList(*w, carol, "");
    EXPECT_EQ(Writes(carol),
              (std::vector<std::string>{":irc.test 321 carol Channel :Users  Name\r\n",
                                        ":irc.test 322 carol #plain 2 :[+tn] \r\n",
                                        ":irc.test 322 carol #bare 1 : no modes\r\n",
                                        ":irc.test 323 carol :End of /LIST\r\n"}));
    // LIST sets this to the size of the whole table, hidden channels included: 4, though carol was
    // shown 2.
    EXPECT_EQ(w->status().lbl_CC, 4);

    HandleList(*w, bob, "");
    EXPECT_EQ(test::SplitLines(w.sockets.SentTo(bob)),
              (std::vector<std::string>{
                  ":irc.test 321 bob Channel :Users  Name", ":irc.test 322 bob #plain 2 :[+tn] ",
                  ":irc.test 322 bob #bare 1 : no modes", ":irc.test 322 bob #secret 1 :[+tns] ",
                  ":irc.test 322 bob #private 1 :[+tnp] ", ":irc.test 323 bob :End of /LIST"}));
}

// The mask runs up to the first blank, respects case and may match anywhere in the name. A ?
// stands for one character and a # for one digit: "#chat " finds #1chat through its "1chat", but
// not #chat, which has no digit before "chat".
TEST_F(NamesListTest, ListMasks) {
    for (const char* name : {"#chat", "#chance", "#1chat", "#other"}) Join(alice, name);
    const struct {
        std::string_view rest;
        std::vector<std::string> listed;
    } cases[] = {
        {"cha ", {"#chat", "#chance", "#1chat"}},
        {"CHA ", {}},
        {"#chat ", {"#1chat"}},
        {"c?a ", {"#chat", "#chance", "#1chat"}},
        {"[ch ", {"#chat", "#chance", "#1chat", "#other"}},  // ill-formed: every channel
        {"other more words ", {"#other"}},
        {"cha", {"#chat", "#chance", "#1chat", "#other"}},  // no blank: no mask
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        w.sockets.Clear();
        HandleList(*w, bob, c.rest);
        std::vector<std::string> listed;
        for (const auto& line : Lines(bob)) {
            std::string_view rest(line);
            const std::string head = ":irc.test 322 bob ";
            if (rest.rfind(head, 0) != 0) continue;
            rest.remove_prefix(head.size());
            listed.emplace_back(rest.substr(0, rest.find(' ')));
        }
        EXPECT_EQ(listed, c.listed);
    }
}

// A LIST that waits for its queue lists the channels in the order the table had when it
// began, each as it is at its turn: one removed before its turn is left out, one changed (and so
// moved to the end) is listed once, in its first place, and one created meanwhile is not listed.
TEST_F(NamesListTest, ListThatWaitsKeepsTheOrderItBeganWith) {
    for (const char* name : {"#a", "#b", "#c", "#d", "#e", "#gone"}) Join(alice, name);
    const Slot carol = User("carol");
    Join(carol, "#secret");
    Chan("#secret").AddMode('s');
    w.sockets.Clear();
    // The 321 and two channels, then the queue backs up.
    w.sockets.room[bob] = 3;
    HandleList(*w, bob, "");
    ASSERT_TRUE(ListOf(bob));
    EXPECT_EQ(w->status().lbl_CC, 7);

    Chan("#c").SetTopic("changed later", "alice", 2);
    // Storing a channel moves it to the end of the table, so a LIST that walked the live table
    // would meet #a a second time.
    StoreChannel(*w, Chan("#c"));
    StoreChannel(*w, Chan("#a"));  // listed already: not again
    // Their last member leaves: the channels go.
    HandlePart(*w, "alice", alice, "#d ");
    HandlePart(*w, "alice", alice, "#gone ");
    // The waiting LIST keeps numbers for its channels, not names, so the new #gone isn't taken for
    // the one it recorded.
    Join(alice, "#gone");  // a new channel under an old name
    Join(alice, "#new");
    // False means that the LIST still waits; true means that nothing is left to do, which is also
    // the answer when none was in progress.
    EXPECT_FALSE(ContinueList(*w, bob)) << "still backed up";
    EXPECT_EQ(Lines(bob).size(), 3u);

    w.sockets.room.erase(bob);
    EXPECT_TRUE(ContinueList(*w, bob));
    EXPECT_FALSE(w->conns[bob].PendingReply);
    EXPECT_EQ(Lines(bob), (std::vector<std::string>{
                              ":irc.test 321 bob Channel :Users  Name",
                              ":irc.test 322 bob #a 1 :[+tn] ",
                              ":irc.test 322 bob #b 1 :[+tn] ",
                              ":irc.test 322 bob #c 1 :[+tn] changed later",
                              ":irc.test 322 bob #e 1 :[+tn] ",
                              ":irc.test 323 bob :End of /LIST",
                          }));
    EXPECT_TRUE(ContinueList(*w, bob)) << "none in progress";
    EXPECT_EQ(Lines(bob).size(), 6u);
}

// LISTs that wait on one table share its list of channels, each at its own place in it, and the
// list goes with the last of them.
TEST_F(NamesListTest, ListsThatWaitOnAnUnchangedTableShareOneList) {
    for (const char* name : {"#a", "#b", "#c"}) Join(alice, name);
    const Slot carol = User("carol");
    w.sockets.room[bob] = 2;
    w.sockets.room[carol] = 3;
    HandleList(*w, bob, "");
    HandleList(*w, carol, "");
    ASSERT_TRUE(ListOf(bob) && ListOf(carol));
    // A reference, not a copy, which would raise use_count. The 2 owners are the two LISTs; the
    // table itself doesn't own the vector.
    const auto& shared = ListOf(bob)->Channels;
    EXPECT_EQ(shared, ListOf(carol)->Channels);
    EXPECT_EQ(shared.use_count(), 2);
    EXPECT_EQ(shared->size(), 3u);
    EXPECT_EQ(ListOf(bob)->Next, 1u);
    EXPECT_EQ(ListOf(carol)->Next, 2u);

    // The reference above dangles once bob's LIST ends, so from here a weak_ptr watches the vector
    // without keeping it alive.
    const std::weak_ptr<const std::vector<std::uint32_t>> watch = shared;
    w.sockets.room.clear();
    EXPECT_TRUE(ContinueList(*w, bob));
    EXPECT_FALSE(watch.expired()) << "carol's LIST still uses it";
    EXPECT_TRUE(ContinueList(*w, carol));
    EXPECT_TRUE(watch.expired());
    for (const Slot slot : {bob, carol}) EXPECT_EQ(Lines(slot).size(), 5u);
}

// A change of the table between two LISTs gives the later one a list of its own, of the table as
// it began on; what changes neither the order nor the channels lets it share.
TEST_F(NamesListTest, AChangeBetweenTwoListsGivesEachItsOwnList) {
    for (const char* name : {"#a", "#b", "#c"}) Join(alice, name);
    const Slot carol = User("carol");
    // The cases run in turn on the same table, so their order matters. #c must be last for the
    // first case, where moving it to the end changes nothing. Then the table goes from #a #b #c to
    // #a #b #c #new, to #b #c #new #a, to #c #new #a.
    const struct {
        const char* what;
        std::function<void()> change;
        bool shared;
    } cases[] = {
        {"a topic of the last channel", [&] { StoreChannel(*w, Chan("#c")); }, true},
        {"a channel created", [&] { Join(alice, "#new"); }, false},
        {"a channel changed", [&] { StoreChannel(*w, Chan("#a")); }, false},
        {"a channel removed", [&] { HandlePart(*w, "alice", alice, "#b "); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.sockets.room[bob] = 1;
        w.sockets.room[carol] = 1;
        HandleList(*w, bob, "");
        c.change();
        HandleList(*w, carol, "");
        ASSERT_TRUE(ListOf(bob) && ListOf(carol));
        const auto& first = ListOf(bob)->Channels;
        const auto& second = ListOf(carol)->Channels;
        EXPECT_EQ(first == second, c.shared);
        EXPECT_EQ(second->size(), w->channels.Count());
        // Both LISTs end below, so first and second must not be used after this, and the next case
        // starts with none waiting.
        w.sockets.room.clear();
        EXPECT_TRUE(ContinueList(*w, bob));
        EXPECT_TRUE(ContinueList(*w, carol));
    }
}

// Neither empty arguments nor an existing nick and channel make the handler send a line or add a
// member.
TEST_F(NamesListTest, InviteDoesNothing) {
    Join(alice, "#a");
    w.sockets.Clear();
    HandleInvite(*w, "", "", alice);
    HandleInvite(*w, "bob", "#a", alice);
    EXPECT_TRUE(w.sockets.writes.empty());
    EXPECT_EQ(Chan("#a").ChanMembers.Count(), 1u);
}

}  // namespace
}  // namespace ircd
