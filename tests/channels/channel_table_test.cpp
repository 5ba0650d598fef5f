/*
 * Exercises the channel list and its records: the order of channels, topic and creation times,
 * member letters and their status characters, the entries users keep of their channels, and the
 * names reply. Most tests build a channel through real joins and then call the table functions or
 * change the record directly. A membership is held twice, as a nick in the channel's member list
 * and as a name in the connection's JoinedChannels, so tests that write or delete one side by hand
 * adjust the other too.
 */
#include "channels/channel_table.h"

#include <gtest/gtest.h>

#include "model/time_helpers.h"
#include "support/channel_invariants.h"

namespace ircd {
namespace {

using test::ChannelTest;

TEST_F(ChannelTest, StoreMovesTheChannelToTheEndAndReturnsTheCount) {
    const Slot alice = User("alice");
    Join(alice, "#a");
    Join(alice, "#b");
    Join(alice, "#c");
    EXPECT_EQ(Order(), (std::vector<std::string>{"#a", "#b", "#c"}));

    // Found under another letter case, and held by reference across the store below.
    ChannelRecord& a = Chan("#A");
    a.SetTopic("hello", "alice", 5);
    EXPECT_EQ(StoreChannel(*w, a), 3u);
    EXPECT_EQ(Order(), (std::vector<std::string>{"#b", "#c", "#a"}));
    // The record stays put in memory while the order changes.
    EXPECT_EQ(&Chan("#a"), &a);
    // The status counter follows the number of channels; a store moves a channel and must not
    // count it again.
    EXPECT_EQ(w->status().lbl_CC, 3);
}

TEST_F(ChannelTest, NameCreatorAndCreationTimeSurviveStoresAndRenames) {
    const Slot alice = User("alice");
    Join(alice, "#Chat");
    const std::int64_t created = Chan("#chat").ChanCreated();
    EXPECT_EQ(created, GetUnixTime(w.clock));

    // Moves the clock on by an hour, so that a store which wrote the creation time anew would be
    // noticed.
    w.clock.now.hour += 1;
    ChannelRecord& chat = Chan("#CHAT");
    StoreChannel(*w, chat);
    EXPECT_EQ(chat.ChanName(), "#Chat");
    EXPECT_EQ(chat.ChanCreator(), "alice");
    EXPECT_EQ(chat.ChanCreated(), created);
}

TEST_F(ChannelTest, TopicTimeMovesOnlyWhenTheTextChanges) {
    const Slot alice = User("alice");
    Join(alice, "#a");
    ChannelRecord& a = Chan("#a");
    EXPECT_FALSE(a.ChanTopicSetAt().has_value());
    a.SetTopic("", "alice", 100);
    EXPECT_FALSE(a.ChanTopicSetAt().has_value()) << "empty stays empty";

    a.SetTopic("hello", "alice", 200);
    EXPECT_EQ(a.ChanTopicSetAt(), 200);
    // The same text from another user: the setter becomes bob, but the time stays at 200.
    a.SetTopic("hello", "bob", 300);
    EXPECT_EQ(a.ChanTopicSetAt(), 200);
    EXPECT_EQ(a.ChanTopicSetBy(), "bob");
    a.SetTopic("Hello", "bob", 400);
    EXPECT_EQ(a.ChanTopicSetAt(), 400) << "a change of case is a change";
}

TEST_F(ChannelTest, DeleteChannel) {
    const Slot alice = User("alice");
    for (const char* name : {"#1", "#2", "#3", "#4", "#5"}) Join(alice, name);

    DeleteChannel(*w, "#none");
    EXPECT_EQ(w->channels.Count(), 5u);
    // In lower case it is an ordinary name that no channel bears, so nothing happens, just as with
    // #none.
    DeleteChannel(*w, "all");
    EXPECT_EQ(w->channels.Count(), 5u) << "only ALL in capitals deletes everything";
    EXPECT_EQ(w->status().lbl_CC, 5);

    DeleteChannel(*w, "ALL");
    EXPECT_EQ(w->channels.Count(), 0u);
    EXPECT_EQ(w->status().lbl_CC, 0);
    // Empties alice's own list by hand, so that it does not name channels that are gone.
    w->conns[alice].JoinedChannels.clear();
}

TEST_F(ChannelTest, GetMemberFlags) {
    const Slot alice = User("alice");
    const Slot bob = User("bob");
    Join(alice, "#a");
    Join(bob, "#a");
    Chan("#a").ChanMembers.Find("bob")->letters = "v";

    EXPECT_EQ(MemberFlagsText(Chan("#a")), "bob$v alice$oq ");
    EXPECT_EQ(GetMemberFlags(*w, "#a", "alice"), "oq");
    EXPECT_EQ(GetMemberFlags(*w, "#A", "bob"), "v");
    // Only a whole nick matches: "ali" is the start of alice and still gives "!", the answer for a
    // nick that is not in the channel. "-" further down means that there is no such channel.
    EXPECT_EQ(GetMemberFlags(*w, "#a", "ali"), "!");
    EXPECT_EQ(GetMemberFlags(*w, "#a", "Alice"), "!") << "letter case counts";
    EXPECT_EQ(GetMemberFlags(*w, "#b", "alice"), "-");
    Chan("#a").ChanMembers.Find("bob")->letters = "";
    // An empty result is a member without letters, which differs from both "!" and "-".
    EXPECT_EQ(GetMemberFlags(*w, "#a", "bob"), "");
}

TEST_F(ChannelTest, ApplyMemberFlagsKeepsTheStatusCharacterInStep) {
    const Slot alice = User("alice");
    Join(alice, "#a");
    EXPECT_EQ(ApplyMemberFlags(*w, "#a", "alice", "+o"), "oq");
    EXPECT_EQ(ApplyMemberFlags(*w, "#a", "alice", "+v"), "oqv");
    // The letter is cut out where it stands and the others keep their order: "oqv" becomes "ov".
    // Removing h, which alice does not have, changes nothing.
    EXPECT_EQ(ApplyMemberFlags(*w, "#a", "alice", "-q"), "ov");
    EXPECT_EQ(ApplyMemberFlags(*w, "#a", "alice", "-h"), "ov");
    EXPECT_EQ(MembersText(Chan("#a")), "@alice ");
    EXPECT_EQ(ApplyMemberFlags(*w, "#a", "alice", "-o"), "v");
    EXPECT_EQ(MembersText(Chan("#a")), "+alice ");
    // Changes apply from left to right: "v" becomes "vh" and then "h", and the status character
    // moves from + to %.
    EXPECT_EQ(ApplyMemberFlags(*w, "#a", "alice", "+h-v"), "h");
    EXPECT_EQ(MembersText(Chan("#a")), "%alice ");
    EXPECT_EQ(ApplyMemberFlags(*w, "#a", "bob", "+o"), "!");
    EXPECT_EQ(ApplyMemberFlags(*w, "#b", "alice", "+o"), "-");
}

TEST(ChangedLetters, Table) {
    // A letter without a sign is added. A letter already held is not added twice, and a removal
    // takes out one occurrence, so "vv" with "-v" leaves "v". "oq" with "+o+v-q" goes through "oq"
    // and "oqv" to "ov".
    const struct {
        std::string_view letters, changes, result;
    } cases[] = {
        {"", "+v", "v"},        {"v", "+v", "v"},  {"v", "-h", "v"},
        {"oq", "-q", "o"},      {"", "o", "o"},    {"ohv", "-o+a", "hva"},
        {"oq", "+o+v-q", "ov"}, {"vv", "-v", "v"}, {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChangedLetters(c.letters, c.changes), c.result) << c.letters << " " << c.changes;
    }
}

TEST(MemberPrefix, HighestOfOHV) {
    // Only o, h and v give a character, whatever their place in the letters; q and a give none by
    // themselves.
    EXPECT_EQ(MemberPrefix("qa"), "");
    EXPECT_EQ(MemberPrefix("vq"), "+");
    EXPECT_EQ(MemberPrefix("vh"), "%");
    EXPECT_EQ(MemberPrefix("vho"), "@");
    EXPECT_EQ(MemberLevel("q"), 0);
    EXPECT_EQ(MemberLevel("vh"), 1);
    EXPECT_EQ(MemberLevel("ov"), 2);
    // SpeakLevel also counts v, so its steps are one higher than those of MemberLevel: h is 2 here
    // and 1 there.
    EXPECT_EQ(SpeakLevel("a"), 0);
    EXPECT_EQ(SpeakLevel("v"), 1);
    EXPECT_EQ(SpeakLevel("vh"), 2);
    EXPECT_EQ(SpeakLevel("o"), 3);
}

TEST_F(ChannelTest, NewestMemberFirstAndARenameKeepsItsPlace) {
    const Slot alice = User("alice");
    const Slot bob = User("bob");
    const Slot carol = User("carol");
    Join(alice, "#a");
    Join(bob, "#a");
    Join(carol, "#a");
    EXPECT_EQ(MembersText(Chan("#a")), "carol bob @alice ");
    EXPECT_EQ(Chan("#a").ChanMembers.Count(), 3u);

    ASSERT_TRUE(Chan("#a").ChanMembers.Rename("bob", "Bobby"));
    // The connection takes the new nick as well, so that entry and connection still agree.
    w->conns.SetNick(bob, "Bobby");
    EXPECT_EQ(MembersText(Chan("#a")), "carol Bobby @alice ");
    EXPECT_NE(Chan("#a").ChanMembers.Find("BOBBY"), nullptr);
    EXPECT_EQ(Chan("#a").ChanMembers.Find("bob"), nullptr);
}

TEST_F(ChannelTest, JoinedEntriesAreRemovedWhole) {
    const Slot alice = User("alice");
    auto& list = w->conns[alice].JoinedChannels;
    // "@#a" carries a status mark before the name and must be found as #a, while "#ab" only begins
    // with the same characters and must stay.
    list = {"#ab", "@#a", "#b"};
    EXPECT_TRUE(RemoveJoinedEntry(w->conns[alice], "#a"));
    EXPECT_EQ(list, (std::vector<std::string>{"#ab", "#b"}));
    EXPECT_FALSE(RemoveJoinedEntry(w->conns[alice], "#a"));
    EXPECT_FALSE(RemoveJoinedEntry(w->conns[alice], "#B")) << "the exact stored name";
    // These channels were never created, so the made-up entries are cleared again.
    list.clear();
}

// Members written straight into the model: the test is about the reply, not about joins.
TEST_F(ChannelTest, NamesReplyOfALargeChannelIsSplitWithinTheLineLimit) {
    const Slot alice = User("alice");
    Join(alice, "#big");
    ChannelRecord& big = Chan("#big");
    std::vector<std::string> expected{"@alice"};
    for (int i = 0; i < 1500; ++i) {
        const std::string nick = "member" + std::to_string(i);
        const Slot s = User(nick);
        w->conns[s].JoinedChannels.push_back("#big");
        big.ChanMembers.AddFront(nick, i % 3 == 0 ? "v" : "");
        // AddFront puts each member first, so the expected list grows at the front too. Every
        // third nick has v and shows a plus sign.
        expected.insert(expected.begin(), (i % 3 == 0 ? "+" : "") + nick);
    }
    // Longer than a whole line of 512 bytes, so no split can make this entry fit.
    const std::string long_nick(600, 'x');
    const Slot longer = User(long_nick);
    w->conns[longer].JoinedChannels.push_back("#big");
    big.ChanMembers.AddFront(long_nick, "");
    expected.insert(expected.begin(), long_nick);

    const std::string reply = NamesReply(*w, alice, big);
    const std::string head = ":irc.test 353 alice = #big :";
    std::vector<std::string> seen;
    bool long_alone = false;
    for (const std::string& line : test::SplitLines(reply)) {
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        std::string_view entries(line);
        entries.remove_prefix(head.size());
        ASSERT_EQ(entries.back(), ' ') << "every entry keeps its blank";
        if (entries == long_nick + " ") {
            long_alone = true;
        } else {
            // The 2 is for the CR and LF that are not part of the split line. The head takes 28
            // bytes, which leaves 482 for entries.
            EXPECT_LE(line.size() + 2, 512u);
        }
        while (!entries.empty()) {
            // Each entry ends with a blank, as checked above, so the search finds one on every
            // round and the loop uses up the line.
            const auto blank = entries.find(' ');
            seen.emplace_back(entries.substr(0, blank));
            entries.remove_prefix(blank + 1);
        }
    }
    EXPECT_TRUE(long_alone) << "an entry too long for any line goes alone";
    EXPECT_EQ(seen, expected) << "every entry once, in member order";
    // The entries come to nearly 16,000 bytes at 482 a line, so a reply of few lines would mean
    // that the split did not happen.
    EXPECT_GT(test::SplitLines(reply).size(), 20u);
}

TEST_F(ChannelTest, NamesReplyOfASmallChannelIsOneLine) {
    const Slot alice = User("alice");
    const Slot bob = User("bob");
    Join(alice, "#a");
    Join(bob, "#a");
    EXPECT_EQ(NamesReply(*w, bob, Chan("#a")), ":irc.test 353 bob = #a :bob @alice \r\n");
}

}  // namespace
}  // namespace ircd
