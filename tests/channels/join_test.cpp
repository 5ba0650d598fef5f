/*
 * Checks what a JOIN does: who is refused and with which numeric, what each user is sent and in
 * how many writes, and what the channel and connection records hold afterwards. HandleJoin takes
 * the text after the command; when the send queue backs up inside a comma list, PendingReply stays
 * set on the connection and ContinueJoin takes the list up again. Setup goes through real joins,
 * after which fields such as the key, the topic or the user modes are written straight into the
 * records. Where setup traffic would blur the result, the recorded writes are cleared before the
 * join under test.
 */
#include "channels/join.h"

#include <gtest/gtest.h>

#include "model/time_helpers.h"
#include "support/channel_invariants.h"

namespace ircd {
namespace {

using test::ChannelTest;

// The order is key, limit, ban, R, then A before O, whatever order the mode letters were added in:
// "OA" still refuses an ordinary user with 520. Rows that break two rules at once pin it, as
// "banned with a wrong key" gives 475 and not 474. Bans and exceptions are matched against both
// the real and the visible host, and a single matching exception lifts every ban. A malformed mask
// such as "[abc" counts as a match in either list, so it refuses as a ban and admits as an
// exception.
TEST(HandleJoin, AdmissionChecksInOrder) {
    const struct Case {
        const char* what;
        // A limit of "0" means none, and so does text that is not a number. A link on a full
        // channel lifts the 471.
        std::string key, limit = "0", link, modes;
        std::vector<std::string> bans, excepts;
        std::string given_key, user_modes;
        int oper = 0;
        std::string expected;  // the refusal numeric, "" when carol gets in
    } cases[] = {
        {"no key given", "Secret", "0", "", "", {}, {}, "", "", 0, "475"},
        {"wrong key", "Secret", "0", "", "", {}, {}, "wrong", "", 0, "475"},
        {"key in other case", "Secret", "0", "", "", {}, {}, "sECRET", "", 0, ""},
        {"limit reached", "", "2", "", "", {}, {}, "", "", 0, "471"},
        {"limit with a link", "", "2", "#elsewhere", "", {}, {}, "", "", 0, ""},
        {"limit not reached", "", "3", "", "", {}, {}, "", "", 0, ""},
        {"limit text not a number", "", "two", "", "", {}, {}, "", "", 0, ""},
        {"ban on the real host", "", "0", "", "", {"*!*@real.example.com"}, {}, "", "", 0, "474"},
        {"ban in capitals", "", "0", "", "", {"CAROL!*@*"}, {}, "", "", 0, "474"},
        {"ban and exception", "", "0", "", "", {"carol!*@*"}, {"*!idcarol@*"}, "", "", 0, ""},
        {"two bans one exception",
         "",
         "0",
         "",
         "",
         {"carol!*@*", "*!*@*.example.com"},
         {"*!*@masked.net"},
         "",
         "",
         0,
         ""},
        {"only the last ban",
         "",
         "0",
         "",
         "",
         {"bob!*@*", "x*!*@*", "c?rol!*@*"},
         {},
         "",
         "",
         0,
         "474"},
        {"ban that does not cover", "", "0", "", "", {"bob!*@*"}, {}, "", "", 0, ""},
        {"ill-formed ban", "", "0", "", "", {"[abc"}, {}, "", "", 0, "474"},
        {"ill-formed exception", "", "0", "", "", {"carol!*@*"}, {"[abc"}, "", "", 0, ""},
        {"banned with a wrong key", "Secret", "0", "", "", {"carol!*@*"}, {}, "x", "", 0, "475"},
        {"limit before ban", "", "2", "", "", {"carol!*@*"}, {}, "", "", 0, "471"},
        {"ban before R", "", "0", "", "R", {"carol!*@*"}, {}, "", "", 0, "474"},
        {"R without r", "", "0", "", "R", {}, {}, "", "i", 0, "477"},
        {"R with r", "", "0", "", "R", {}, {}, "", "r", 0, ""},
        {"R before A", "", "0", "", "RA", {}, {}, "", "", 0, "477"},
        {"A for a user", "", "0", "", "A", {}, {}, "", "", 0, "520"},
        {"A for an operator", "", "0", "", "A", {}, {}, "", "", 1, ""},
        {"O for level 2", "", "0", "", "O", {}, {}, "", "", 2, "519"},
        {"O for level 3", "", "0", "", "O", {}, {}, "", "", 3, ""},
        {"A and O for level 1", "", "0", "", "AO", {}, {}, "", "", 1, "519"},
        {"A before O", "", "0", "", "OA", {}, {}, "", "", 0, "520"},
        {"H with I", "", "0", "", "H", {}, {}, "", "I", 0, "459"},
        {"H without I", "", "0", "", "H", {}, {}, "", "i", 0, ""},
        {"h is not H", "", "0", "", "h", {}, {}, "", "I", 0, ""},
        {"i refuses nobody", "", "0", "", "i", {}, {}, "", "", 0, ""},
    };
    // Looked up with at(), so a new case with a numeric missing here throws instead of comparing
    // against an empty text.
    const std::map<std::string, std::string> texts{
        {"475", "Cannot join channel (+k)"},
        {"471", "Cannot join channel (+l)"},
        {"474", "Cannot join channel (+b)"},
        {"477", "You need a registered nick to join that channel."},
        {"520", "Cannot join channel (IRCops only)"},
        {"519", "Cannot join channel (Admin only)"},
        {"459", "Cannot join channel (+H)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh world for each case, so that no mode, ban or member carries over from the last
        // one.
        test::World w;
        const Slot alice = w.Register("alice");
        const Slot bob = w.Register("bob");
        const Slot carol = w.Register("carol", "idcarol", "real.example.com");
        w->conns[carol].VisibleHost = "masked.net";
        w->conns[carol].UserModes = c.user_modes;
        w->conns[carol].OperLevel = static_cast<std::int16_t>(c.oper);
        // Both join while the channel is still open; the key, limit and modes set below would
        // otherwise apply to them too. They make two members, which is why a limit of "2" is full
        // for carol and "3" is not.
        HandleJoin(*w, "alice", alice, "#chan ");
        HandleJoin(*w, "bob", bob, "#chan ");
        ChannelRecord& chan = *w->channels.Find("#chan");
        chan.ChanKey = c.key;
        chan.ChanLimit = c.limit;
        chan.ChanLink = c.link;
        for (char m : c.modes) chan.AddMode(m);
        for (const auto& mask : c.bans) chan.ChanBans.push_back({mask, "alice", 1});
        for (const auto& mask : c.excepts) chan.ChanExcepts.push_back({mask, "alice", 1});
        // Drops the lines of the setup joins, so that the checks below on carol's one write and on
        // alice's silence see carol's attempt alone.
        w.sockets.Clear();

        // With no key given the text is just "#chan "; otherwise the key follows as a second word
        // closed by its own space, as in "#chan wrong ".
        HandleJoin(*w, "carol", carol, "#chan " + c.given_key + (c.given_key.empty() ? "" : " "));
        if (c.expected.empty()) {
            EXPECT_EQ(chan.ChanMembers.Count(), 3u);
            EXPECT_EQ(w->conns[carol].JoinedChannels, std::vector<std::string>{"#chan"});
        } else {
            // Comparing the whole list also proves that the refusal is the only thing carol is
            // sent.
            EXPECT_EQ(w.sockets.WritesTo(carol),
                      std::vector<std::string>{":irc.test " + c.expected +
                                               " carol #chan :" + texts.at(c.expected) + "\r\n"});
            EXPECT_EQ(chan.ChanMembers.Count(), 2u);
            EXPECT_TRUE(w->conns[carol].JoinedChannels.empty());
            EXPECT_TRUE(w.sockets.WritesTo(alice).empty());
        }
        EXPECT_TRUE(test::ChannelInvariantsHold(*w));
    }
}

// The channel is looked up as "#new" but keeps the spelling "#New" of its creator. The creator
// holds the letters oq, shown as "@" in the names list and in JoinedChannels.
TEST_F(ChannelTest, CreatorGetsFiveLinesInOneWrite) {
    const Slot alice = User("alice");
    Join(alice, "#New");
    EXPECT_EQ(Writes(alice),
              std::vector<std::string>{":alice!idalice@host.example.com JOIN :#New\r\n"
                                       ":irc.test 353 alice = #New :@alice\r\n"
                                       ":irc.test 366 alice #New :End of /NAMES list.\r\n"
                                       ":irc.test 331 alice #New :No topic is set.\r\n"
                                       ":irc.test MODE #New +q alice\r\n"});
    const ChannelRecord& chan = Chan("#new");
    EXPECT_EQ(chan.ChanName(), "#New");
    EXPECT_EQ(chan.ChanModes, "tn");
    EXPECT_EQ(chan.ChanCreator(), "alice");
    EXPECT_EQ(chan.ChanCreated(), GetUnixTime(w.clock));
    EXPECT_EQ(MemberFlagsText(chan), "alice$oq ");
    EXPECT_EQ(chan.ChanLimit, "0");
    EXPECT_EQ(w->conns[alice].JoinedChannels, std::vector<std::string>{"@#New"});
    EXPECT_EQ(w->status().lbl_CC, 1);
}

// The JOIN and 353 lines carry the stored name, while 366 repeats the name as carol typed it. New
// members go to the front of the member list, and the joined channel moves behind "#other" in the
// channel order. Without a topic a joiner gets no 331 here, unlike a creator.
TEST_F(ChannelTest, JoinOfAnExistingChannel) {
    const Slot alice = User("alice");
    const Slot bob = User("bob");
    const Slot carol = User("carol");
    Join(alice, "#chat");
    Join(bob, "#chat");
    Join(alice, "#other");
    w.sockets.Clear();

    Join(carol, "#CHAT");
    EXPECT_EQ(Writes(carol),
              (std::vector<std::string>{":carol!idcarol@host.example.com JOIN :#chat\r\n",
                                        ":irc.test 353 carol = #chat :carol bob @alice \r\n"
                                        ":irc.test 366 carol #CHAT :End of /NAMES list.\r\n"}));
    const std::string join = ":carol!idcarol@host.example.com JOIN :#chat\r\n";
    EXPECT_EQ(Writes(alice), std::vector<std::string>{join});
    EXPECT_EQ(Writes(bob), std::vector<std::string>{join});
    EXPECT_EQ(w->conns[carol].JoinedChannels, std::vector<std::string>{"#chat"});
    EXPECT_EQ(MemberFlagsText(Chan("#chat")), "carol$ bob$ alice$oq ");
    EXPECT_EQ(Order(), (std::vector<std::string>{"#other", "#chat"}));
}

TEST_F(ChannelTest, JoinOfAChannelWithATopicSends332And333InOneWrite) {
    const Slot alice = User("alice");
    const Slot bob = User("bob");
    Join(alice, "#chat");
    Chan("#chat").SetTopic("Welcome here", "alice", 1234567);
    w.sockets.Clear();
    Join(bob, "#chat");
    const auto writes = Writes(bob);
    // Must stop the test on failure, since writes[1] is read next. The topic lines sit in a write
    // of their own, between the JOIN and the names.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1],
              ":irc.test 332 bob #chat :Welcome here\r\n"
              ":irc.test 333 bob #chat alice 1234567\r\n");
}

// An empty parameter is refused with 476 and an empty name, hence the two spaces before the colon,
// while a bare "#" is a valid channel name.
TEST_F(ChannelTest, JoinParameterCuts) {
    const Slot alice = User("alice");
    const Slot bob = User("bob");
    HandleJoin(*w, "alice", alice, "#a ");
    Chan("#a").ChanKey = "key";
    HandleJoin(*w, "bob", bob, "#a key more ");
    EXPECT_EQ(Chan("#a").ChanMembers.Count(), 2u) << "the first word after the name is the key";

    w.sockets.Clear();
    HandleJoin(*w, "alice", alice, "chan ");
    HandleJoin(*w, "alice", alice, "");
    HandleJoin(*w, "alice", alice, "#");
    EXPECT_EQ(Lines(alice), (std::vector<std::string>{
                                ":irc.test 476 alice chan :Bad Channel Mask",
                                ":irc.test 476 alice  :Bad Channel Mask",
                                ":alice!idalice@host.example.com JOIN :#",
                                ":irc.test 353 alice = # :@alice",
                                ":irc.test 366 alice # :End of /NAMES list.",
                                ":irc.test 331 alice # :No topic is set.",
                                ":irc.test MODE # +q alice",
                            }));
}

// Keys pair with channels by position, and an empty place counts: in "#x,#k ,kk " the key reaches
// #k, but in "#x,#k kk " it is spent on #x and #k refuses. A single channel takes the key word
// whole, so "a,b" opens #comma alone but is split once #x is listed too. Empty entries are
// skipped, and a refused entry does not stop those after it.
TEST(HandleJoin, CommaListsJoinEachChannelInTurn) {
    const struct {
        const char* rest;
        std::vector<std::string> joined;   // carol's channels afterwards
        std::vector<std::string> refused;  // the numerics she gets, in order
    } cases[] = {
        {"#a,#b ", {"@#a", "@#b"}, {}},
        {"#k,#x kk ", {"#k", "#x"}, {}},
        {"#x,#k ,kk ", {"#x", "#k"}, {}},
        {"#k,#x wrong,kk ", {"#x"}, {"475 carol #k"}},
        {"#x,#k kk ", {"#x"}, {"475 carol #k"}},
        {"#comma a,b ", {"#comma"}, {}},
        {"#comma,#x a,b ", {"#x"}, {"475 carol #comma"}},
        {"#a,,#b, ", {"@#a", "@#b"}, {}},
        {"#a,bad,#b ", {"@#a", "@#b"}, {"476 carol bad"}},
        {"#x,#X ", {"#x"}, {}},
        {", ", {}, {"476 carol ,"}},
        {"", {}, {"476 carol "}},
    };
    // Also in steps, as when the queue backs up after every channel: each step goes on where
    // the last stopped, with the keys still in their places.
    for (const bool in_steps : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.rest) + (in_steps ? " in steps" : ""));
            test::World w;
            const Slot alice = w.Register("alice");
            const Slot carol = w.Register("carol");
            for (const char* name : {"#k", "#comma", "#x"})
                HandleJoin(*w, "alice", alice, name + std::string(" "));
            w->channels.Find("#k")->ChanKey = "kk";
            w->channels.Find("#comma")->ChanKey = "a,b";
            w.sockets.Clear();

            // Set before the first call, so that the list is already interrupted inside
            // HandleJoin.
            if (in_steps) w.sockets.room[carol] = 1;
            HandleJoin(*w, "carol", carol, c.rest);
            std::size_t steps = 1;
            for (; w->conns[carol].PendingReply; ++steps) {
                // Called once with no new room, which must change nothing, and again after room is
                // made. The second result is ignored because PendingReply decides whether the loop
                // goes on.
                EXPECT_FALSE(ContinueJoin(*w, carol)) << "waits while the queue is backed up";
                w.sockets.room[carol] = 1;
                // Ends the test if the list makes no progress, which would otherwise loop forever.
                ASSERT_LT(steps, 10u);
                ContinueJoin(*w, carol);
            }
            // Proves that the stepped run really was interrupted. A list with one outcome, such as
            // "#x,#X ", may finish in a single step and is left out.
            if (in_steps && c.joined.size() + c.refused.size() > 1) {
                EXPECT_GT(steps, 1u);
            }
            EXPECT_EQ(w->conns[carol].JoinedChannels, c.joined);
            std::vector<std::string> refused;
            for (const std::string& line : test::SplitLines(w.sockets.SentTo(carol))) {
                // The prefix ":irc.test " is 10 characters long, so the cut keeps the numeric, the
                // nick and the channel: "475 carol #k". The 353, 366 and 331 lines of successful
                // joins do not start with 47 and drop out.
                if (line.rfind(":irc.test 47", 0) == 0)
                    refused.push_back(line.substr(10, line.find(" :") - 10));
            }
            EXPECT_EQ(refused, c.refused);
            // The list must not be taken as the name of one channel.
            EXPECT_EQ(w->channels.Find("#a,#b"), nullptr);
            EXPECT_TRUE(test::ChannelInvariantsHold(*w));
        }
}

TEST_F(ChannelTest, AMemberJoiningAgainGetsNothing) {
    const Slot alice = User("alice");
    const Slot bob = User("bob");
    Join(alice, "#a");
    Join(bob, "#a");
    Join(alice, "#b");
    w.sockets.Clear();
    Join(alice, "#a");
    Join(bob, "#A");
    EXPECT_TRUE(w.sockets.writes.empty());
    // A real join would have moved "#a" behind "#b", so the unchanged order shows that the repeat
    // stopped before touching the channel.
    EXPECT_EQ(Order(), (std::vector<std::string>{"#a", "#b"})) << "nothing is stored";
}

TEST_F(ChannelTest, CreationAccessLevel) {
    const Slot alice = User("alice");
    const Slot bob = User("bob");
    Join(alice, "#open");
    // Raised after "#open" exists, because the level guards creation alone: bob at level 1 may
    // still join "#open", and a level equal to the setting is enough to create.
    w->settings.ChanCreateAccess = 2;
    w->conns[bob].OperLevel = 1;
    w.sockets.Clear();
    Join(bob, "#new");
    EXPECT_EQ(Lines(bob), std::vector<std::string>{
                              ":irc.test 553 bob #new :Channel Creation is not allowed-  You "
                              "don't have high enough access."});
    EXPECT_EQ(w->channels.Count(), 1u);
    Join(bob, "#open");
    EXPECT_EQ(Chan("#open").ChanMembers.Count(), 2u);
    w->conns[bob].OperLevel = 2;
    Join(bob, "#new");
    EXPECT_EQ(w->channels.Count(), 2u);
}

// User mode D adds a notice ahead of the usual writes, with the creation time and the channel
// modes. For bob it says "#CHAN" although the stored name is "#Chan", and it brings his writes to
// three.
TEST_F(ChannelTest, JoinDebugNoticesNameTheChannelAsTyped) {
    const Slot alice = User("alice");
    const Slot bob = User("bob");
    w->conns[alice].UserModes = "D";
    w->conns[bob].UserModes = "D";
    Join(alice, "#Chan");
    const std::string created = std::to_string(GetUnixTime(w.clock));
    EXPECT_EQ(Writes(alice).front(), ":irc.test NOTICE alice :#Chan - " + created + " - tn\r\n");
    Join(bob, "#CHAN");
    EXPECT_EQ(Writes(bob).front(), ":irc.test NOTICE bob :#CHAN - " + created + " - tn\r\n");
    EXPECT_EQ(Writes(bob).size(), 3u);
}

}  // namespace
}  // namespace ircd
