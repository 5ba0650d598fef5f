/*
 * Checks how HandleChannelMode walks a mode string: which letters a member may use, what a refusal
 * does to the rest of the string, how parameters are handed out and what the broadcast says. It
 * also covers the query without modes and what a change leaves untouched. The tables reuse one
 * channel for all their rows, so each row first puts back the state that an earlier command may
 * have changed, then clears the recorded writes, then sends its command.
 */
#include "chanmodes/channel_mode.h"

#include <gtest/gtest.h>

#include "chanmodes/mode_fixture.h"
#include "channels/channel_table.h"

namespace ircd {
namespace {

using ModeWalkTest = test::ModeTest;

// Each mode string is followed by the unknown letter X: its 472 shows that the walk went on.
TEST_F(ModeWalkTest, Gates) {
    // An empty parameter turns b and e into a listing, which a plain member may ask for, while the
    // same letter with a mask needs status.
    const struct {
        std::string modes, params;
    } columns[] = {
        {"+b", ""},      {"b", ""},       {"+b", "x!*@*"}, {"+e", ""},      {"+e", "x!*@*"},
        {"+", ""},       {"-", ""},       {"+v", "carol"}, {"-v", "carol"}, {"+h", "carol"},
        {"+o", "carol"}, {"-o", "carol"}, {"+a", "carol"}, {"+q", "carol"}, {"-q", "carol"},
        {"+m", ""},      {"+n", ""},      {"+t", ""},      {"+i", ""},      {"-m", ""},
        {"+p", ""},      {"-s", ""},      {"+r", ""},      {"+l", "5"},     {"-l", "5"},
        {"+k", "key"},   {"-k", "key"},   {"+L", "#x"},    {"+f", "x"},     {"+O", ""},
        {"+A", ""},      {"+H", ""},      {"-O", ""},      {"-A", ""},      {"-H", ""},
    };
    // P passes the gates, 4 is the 482 that ends the command, H the halfop's 460, I and A the
    // notices of the operator levels.
    const struct {
        std::string letters;
        // Level 1 is enough for +O, but +A and +H need 3; the minus forms ask for no level. The
        // level does not stand in for channel status: the row with v and level 3 still gets 482.
        int oper;
        // One character for each column, in the same order. In the halfop row, characters 10 to 12
        // are HHP: +h and +o are refused, but -o passes. Of the settings tried there a halfop may
        // add v, b, e, m, n, t and i, and may remove every one that has a minus column.
        std::string outcomes;
    } rows[] = {
        {"", 0, "PP4P4P44444444444444444444444444444"},
        {"v", 3, "PP4P4P44444444444444444444444444444"},
        {"q", 0, "PP4P4P44444444444444444444444444444"},
        {"a", 0, "PP4P4P44444444444444444444444444444"},
        {"h", 0, "PPPPPPPPPHHPHHPPPPPPHPHHPHPHHHHHPPP"},
        {"vh", 3, "PPPPPPPPPHHPHHPPPPPPHPHHPHPHHHHHPPP"},
        {"o", 0, "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPIAAPPP"},
        {"o", 1, "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPAAPPP"},
        {"oq", 2, "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPAAPPP"},
        {"o", 3, "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP"},
    };
    for (const auto& row : rows) {
        // A row of the wrong length would shift its outcomes against the columns or be indexed
        // past its end, so the test stops here.
        ASSERT_EQ(row.outcomes.size(), std::size(columns)) << row.letters;
        for (std::size_t i = 0; i < std::size(columns); ++i) {
            const auto& column = columns[i];
            SCOPED_TRACE("bob " + row.letters + ", oper " + std::to_string(row.oper) + ": " +
                         column.modes + " " + column.params);
            ChannelRecord& chat = Chan("#chat");
            // A passing column changes the channel, for example +k stores a key, and the next
            // column must not start from that.
            chat.ChanModes = "tn";
            chat.ChanKey.clear();
            chat.ChanLimit = "0";
            chat.ChanLink.clear();
            chat.ChanBans.clear();
            chat.ChanExcepts.clear();
            Letters("bob", row.letters);
            // Undoes a status given by the column before, such as +v or +o.
            Letters("carol", "");
            w->conns[bob].OperLevel = static_cast<std::int16_t>(row.oper);
            w.sockets.Clear();

            Mode(bob, column.modes + "X", column.params);
            // Collects one character for each refusal, so a command refused twice gives two
            // characters and fails against the single expected one. P means only that no refusal
            // was seen: -o on carol, who has no status, passes without changing anything.
            std::string gates;
            bool went_on = false;
            for (const std::string& reply : Replies(bob)) {
                if (reply.find(" 482 bob #chat ") != std::string::npos) gates += '4';
                if (reply.find(" 460 bob #chat ") != std::string::npos) gates += 'H';
                if (reply.find("Only IRCops") != std::string::npos) gates += 'I';
                if (reply.find("Only admins") != std::string::npos) gates += 'A';
                if (reply == ":irc.test 472 bob X :is unknown mode char to me\r\n") went_on = true;
            }
            EXPECT_EQ(gates.empty() ? std::string("P") : gates, std::string(1, row.outcomes[i]));
            // Only 482 ends the walk. After a halfop's 460 or an operator notice the next letter
            // is still read, so X gets its 472.
            EXPECT_EQ(went_on, row.outcomes[i] != '4');
        }
    }
}

TEST_F(ModeWalkTest, ResultTextAndParameterUse) {
    const std::string kNotOp = ":irc.test 482 bob #chat :You're not channel operator\r\n";
    const std::string kEndOfBans = ":irc.test 368 bob #chat :End of Channel Ban List\r\n";
    const std::string kEndOfExcepts = ":irc.test 349 bob #chat :End of Channel Exception List\r\n";
    // A known letter takes its parameter even when it is refused: in +ov with "alice carol", o
    // uses up alice and v gets carol. An unknown letter takes none, so +vZv still gives the second
    // v alice. The right to set modes is judged once, at the start: bob may drop his own o and
    // still voice carol in the same command.
    const struct {
        const char* what;
        std::string bob_letters, modes, params;
        std::vector<std::string> replies;  // to bob, besides the broadcast
        std::string broadcast;             // "" when nothing is broadcast
    } cases[] = {
        {"one nick for two letters", "o", "+vo", "carol", {}, "+v carol "},
        {"two blanks give an empty parameter", "o", "+vvv", "carol  alice", {}, "+vv carol alice "},
        {"signs alone", "o", "++--", "", {}, ""},
        {"a sign written only where it changes",
         "o",
         "+v-v+vv",
         "carol carol carol alice",
         {},
         "+v-v+vv carol carol carol alice "},
        {"the first letter a removal", "o", "-o+v", "alice carol", {}, "-o+v alice carol "},
        {"unknown letter mid-string takes no parameter",
         "o",
         "+vZv",
         "carol alice",
         {":irc.test 472 bob Z :is unknown mode char to me\r\n"},
         "+vv carol alice "},
        {"more than 13 letters",
         "o",
         "+v-v+v-v+v-v+v-v",
         "carol carol carol carol carol carol carol carol",
         {},
         "+v-v+v-v+v-v+v-v carol carol carol carol carol carol carol carol "},
        {"level fixed at the start", "o", "-o+v", "bob carol", {}, "-o+v bob carol "},
        {"a refused letter uses up its parameter",
         "h",
         "+ov",
         "alice carol",
         {":irc.test 460 bob #chat :Halfops cannot set mode o\r\n"},
         "+v carol "},
        {"operator levels",
         "o",
         "+OAv",
         "carol",
         {":irc.test NOTICE bob :*** Only IRCops can set that mode\r\n",
          ":irc.test NOTICE bob :*** Only admins can set that mode\r\n"},
         "+v carol "},
        {"the end after a listing", "", "+bvX", "", {kEndOfBans, kNotOp}, ""},
        {"a listing and an unknown letter",
         "",
         "+bX",
         "",
         {kEndOfBans, ":irc.test 472 bob X :is unknown mode char to me\r\n"},
         ""},
        {"each list sent once per command", "", "bebe+b", "", {kEndOfBans, kEndOfExcepts}, ""},
        {"a plain member's minus", "v", "-b", "x!*@*", {kNotOp}, ""},
        {"a plain member's lone plus", "", "+", "", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One row takes alice's o away, so her letters are put back for the rows after it.
        Letters("alice", "oq");
        Letters("bob", c.bob_letters);
        // Setting a letter the member already has broadcasts nothing, so a voice left over from
        // the row before would empty the next result.
        Letters("carol", "");
        w.sockets.Clear();
        Mode(bob, c.modes, c.params);
        EXPECT_EQ(Replies(bob), c.replies);
        EXPECT_TRUE(Broadcast(bob, c.broadcast));
        // Refusals and listings go to the requester alone; the broadcast itself is filtered out by
        // Replies.
        for (Slot s : {alice, carol}) EXPECT_EQ(Replies(s), std::vector<std::string>{});
    }
}

// Someone outside the channel may ask for its modes, but a change or a listing gets 442. A channel
// that does not exist gives 401 in both cases. A name typed as #CHAT is answered with the stored
// spelling.
TEST_F(ModeWalkTest, QueryAndWhoMayAsk) {
    const std::int64_t created = Chan("#chat").ChanCreated();
    // Both numerics are expected as one string because they leave in a single write.
    const std::string query = ":irc.test 324 dave #chat +tn\r\n:irc.test 329 dave #chat " +
                              std::to_string(created) + "\r\n";
    const struct {
        std::string chan, modes;
        std::vector<std::string> writes;
    } cases[] = {
        {"#chat", "", {query}},
        {"#CHAT", "", {query}},
        {"#chat", "+m", {":irc.test 442 dave #chat :You're not on that channel\r\n"}},
        {"#CHAT", "b", {":irc.test 442 dave #chat :You're not on that channel\r\n"}},
        {"#nosuch", "+m", {":irc.test 401 dave #nosuch :No such nick/channel\r\n"}},
        {"#nosuch", "", {":irc.test 401 dave #nosuch :No such nick/channel\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chan + " " + c.modes);
        w.sockets.Clear();
        Mode(dave, c.modes, "", c.chan);
        EXPECT_EQ(Writes(dave), c.writes);
        // Counts the writes to all connections, so nothing may reach the channel's members either.
        EXPECT_EQ(w.sockets.writes.size(), 1u);
    }
    // With no mode set the reply still carries the bare plus sign.
    Chan("#chat").ChanModes.clear();
    w.sockets.Clear();
    Mode(bob, "");
    EXPECT_EQ(Lines(bob).at(0), ":irc.test 324 bob #chat +");
}

TEST_F(ModeWalkTest, EachAppliedLetterStoresAtOnceAndNoConnectionChanges) {
    ChannelRecord& chat = Chan("#chat");
    // Puts a second channel ahead of #chat, so that a change which moved #chat in the table would
    // show in the order.
    Join(bob, "#later");
    // A copy, not a reference; otherwise the later comparison would set the list against itself.
    const auto joined = w->conns[carol].JoinedChannels;
    w.sockets.Clear();
    Mode(alice, "+v", "carol");
    EXPECT_EQ(Order(), (std::vector<std::string>{"#later", "#chat"}));
    // The same address shows that the record was changed in place and not replaced by a new one.
    EXPECT_EQ(&Chan("#chat"), &chat);
    EXPECT_EQ(w->conns[carol].JoinedChannels, joined);
    EXPECT_EQ(w->conns[alice].JoinedChannels, std::vector<std::string>{"@#chat"});
    EXPECT_EQ(MembersText(chat), "+carol bob @alice ");
}

}  // namespace
}  // namespace ircd
