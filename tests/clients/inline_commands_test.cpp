/*
 * Sends raw command lines to a simulated server and compares the exact replies, the number of
 * socket writes and the state left behind. The fixture puts one registered client in the world,
 * and Answer clears the recorded traffic before it sends a line, so what it returns belongs to
 * that line alone. Use counts are checked at the end of some tests and include the NICK and USER
 * lines that Join sends itself.
 */
#include "clients/inline_commands.h"

#include <gtest/gtest.h>

#include "clients/command_stats.h"
#include "support/client_world.h"

namespace ircd {
namespace {

using Lines = std::vector<std::string>;

class InlineCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        w->settings.AutoMaskHost = 0;
        me = w.Join("me", "mine");
    }
    // A default argument can't name the member me, so slot 0 stands for it. Zero is free for this,
    // as FindNick also returns it for no match.
    Lines Answer(const std::string& line, Slot from = 0) {
        if (from == 0) from = me;
        w.sockets.Clear();
        w.Line(from, line);
        return w.LinesTo(from);
    }
    test::ClientWorld w;
    Slot me = 0;
};

TEST_F(InlineCommands, FixedReplies) {
    w->config.AdminLoc1 = "Somewhere";
    w->config.AdminContact = "root@here";
    const struct {
        const char* line;
        Lines reply;
        // Socket writes, not lines: the four ADMIN lines must leave in a single write, and PONG
        // must cause none.
        std::size_t writes;
    } cases[] = {
        {"SUMMON bob", {":irc.test 445 me :SUMMON has been disabled"}, 1},
        {"ADMIN",
         {":irc.test 256 me irc.test :Administrative info about irc.test",
          ":irc.test 257 me :Somewhere", ":irc.test 258 me :", ":irc.test 259 me :root@here"},
         1},
        {"VERSION", {":irc.test 351 me Tarnhold/v1.0.0(Beta) irc.test :Open Source"}, 1},
        {"PING :irc.test", {":irc.test PONG irc.test :irc.test"}, 1},
        {"PING LAG12345", {":irc.test PONG irc.test :LAG12345"}, 1},
        {"PING ::two words", {":irc.test PONG irc.test ::two words"}, 1},
        {"PING", {":irc.test PONG irc.test :"}, 1},
        {"PONG :irc.test", {}, 0},
        {"pong anything", {}, 0},
        {"SHUN bob",
         {":irc.test NOTICE me :SHUN, Coming soon to a working version near you! =)"},
         1},
        {"SAJOIN bob #a", {":irc.test NOTICE me :Only lamers try to use this one ;p"}, 1},
        {"SAPART bob #a", {":irc.test NOTICE me :Only lamers try to use this one ;p"}, 1},
    };
    // One leading colon is taken off the argument and the rest is kept: "PING ::two words" is
    // answered with ":two words" behind the reply's own colon. The admin text left unset still
    // gets its 258 line, with nothing after the colon.
    for (const auto& c : cases) {
        EXPECT_EQ(Answer(c.line), c.reply) << c.line;
        EXPECT_EQ(w.sockets.WritesTo(me).size(), c.writes) << c.line;
    }
}

TEST_F(InlineCommands, QuitWithAndWithoutAReason) {
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"QUIT :bye", "bye"},         {"QUIT bye", "bye"},
        {"QUIT ::)", ":)"},           {"QUIT", "Client Exiting"},
        {"QUIT :", "Client Exiting"}, {"quit :see you all", "see you all"},
    };
    // Receives the quit notices: mode c together with an operator level. Its copy shows that the
    // reason given to others equals the one in the ERROR line.
    const Slot watcher = w.Join("watch");
    w->conns[watcher].UserModes = "c";
    w->conns[watcher].OperLevel = 1;
    for (const auto& c : cases) {
        // The same nick joins again in each round, which works only if the previous QUIT released
        // it.
        const Slot slot = w.Join("leaver", "lv");
        // The leaver has mode c too, yet the output expected for it is the ERROR line alone.
        w->conns[slot].UserModes += "c";
        // Read after Join, so it includes the leaver and must drop by exactly one.
        const auto cu = w->status().lbl_CU;
        w.sockets.Clear();
        w.Line(slot, c.line);
        EXPECT_TRUE(w->conns[slot].SlotFree()) << c.line;
        EXPECT_EQ(w.sockets.SentTo(slot), "ERROR :Closing Link: leaver[127.0.0.1] (Quit: " +
                                              std::string(c.reason) + ")\r\n")
            << c.line;
        EXPECT_EQ(w.sockets.SentTo(watcher),
                  ":irc.test NOTICE watch :*** NOTICE -- leaver (lv@127.0.0.1) has Quit IRC "
                  "(Reason: " +
                      std::string(c.reason) + ")\r\n")
            << c.line;
        EXPECT_EQ(w->status().lbl_CU, cu - 1);
        EXPECT_EQ(w->conns.FindNick("leaver"), 0);
    }
    // One use for each of the six rows, so the lower-case "quit" is counted under the same entry.
    EXPECT_EQ(w->commandStats[kStatQuit].UseCount, 6);
}

TEST_F(InlineCommands, UsersAsAnOperatorAndAsANormalUserSeeIt) {
    const Slot hidden = w.Join("hid", "hh");
    w->conns[hidden].UserModes = "i";
    w->conns[hidden].VisibleHost = "zov-1.example";
    const Slot half = w.AcceptGreeted("10.0.0.9");
    w.Line(half, "NICK half");
    const std::string head = ":irc.test 392 me :UserID(Nick)  -  Port  -  Hostmask";
    const std::string blank = ":irc.test 393 me : ";
    const std::string end = ":irc.test 394 me :End of /USERS";

    // A normal user doesn't see hid, whose mode is i.
    EXPECT_EQ(Answer("USERS"),
              (Lines{head, blank, ":irc.test 393 me :mine(me) - 6667 - me!mine@127.0.0.1",
                     ":irc.test 393 me :(half) - 6667 - half!@10.0.0.9", blank, end}));
    // The six lines arrive in four writes, so some of them share one.
    EXPECT_EQ(w.sockets.WritesTo(me).size(), 4u);

    w->conns[me].UserModes = "i";
    w->conns[me].OperLevel = 1;
    EXPECT_EQ(Answer("users"),
              (Lines{head, blank, ":irc.test 393 me :mine(me) - 6667 - me!mine@127.0.0.1",
                     ":irc.test 393 me :hh(hid) - 6667 - hid!hh@127.0.0.1",
                     ":irc.test 393 me :(half) - 6667 - half!@10.0.0.9", blank, end}));
}

TEST_F(InlineCommands, UserInformationBlock) {
    auto& r = w->conns[me];
    r.UserModes = "iw";
    r.VisibleHost = "zov-9.example";
    r.MsgCount = 3;
    // The USER line is itself counted before it is answered, so 7 here is shown as 8 in the block.
    r.CmdCount = 7;
    r.IdleSeconds = 61;
    // This is 15:04:05 on 27 December 2026 in UTC. The block prints it without leading zeros, as
    // 15:4:5.
    r.SignonTime = 1798383845;
    const std::string b = "\x02";
    const std::string s = ":irc.test 371 me :";
    const Lines body = {
        s + " ",
        s + "     Nickname:    me",
        s + "     Address:     127.0.0.1",
        s + "     IP:          127.0.0.1",
        s + "     User ID:     mine",
        s + "     Real Name:   Real me",
        s + "     On Port:     6667",
        s + "     Mode Flags:  iw",
        s + "     Hostmask:    me!mine@zov-9.example",
        s + "     User Level:  Normal User",
        s + "     MSG Count:   3(of 120 allowed)",
        s + "     CMD Count:   8(of 160 allowed)",
        s + "     Bad Passes:  0(of 3 allowed)",
        s + "     Signed On:   12/27/2026, 15:4:5",
        s + "     Idle Time:   1min 1sec",
        s + " ",
    };
    Lines own = {s + "Your IRC user information:"};
    own.insert(own.end(), body.begin(), body.end());
    own.push_back(":irc.test 374 me :End of your IRC user information");
    for (const char* line : {"USER", "USER ME", "user me"}) {
        // Each pass adds one to the count, so it is put back to keep the expected 8.
        r.CmdCount = 7;
        EXPECT_EQ(Answer(line), own) << line;
        EXPECT_EQ(w.sockets.WritesTo(me).size(), 1u);
    }

    w.Join("Other", "oth");
    // The refusal repeats the name as typed, OTHER, while the operator's block further down uses
    // the nick as its owner spells it, Other.
    const Lines spy = {":irc.test 374 me :Trying to Spy on " + b + "OTHER" + b + " are we" + b +
                       "?" + b + "  What a peep'n tom you are" + b + "!" + b};
    const Lines ghost = {":irc.test 374 me :User " + b + "Nobody" + b +
                         " doesn't exist, looking for a ghost" + b + "?" + b};
    EXPECT_EQ(Answer("USER OTHER"), spy);
    EXPECT_EQ(Answer("USER Nobody"), ghost);

    r.OperLevel = 7;
    const auto theirs = Answer("USER other");
    // One heading, the 16 body lines and one closing line.
    ASSERT_EQ(theirs.size(), 18u);
    EXPECT_EQ(theirs[0], s + b + "Other" + b + "'s IRC user information:");
    EXPECT_EQ(theirs[2], s + "     Nickname:    Other");
    EXPECT_EQ(theirs[17],
              ":irc.test 374 me :End of " + b + "Other" + b + "'s IRC user information");
    EXPECT_EQ(Answer("USER Nobody"), ghost);
    // Index 10 is the tenth body line, as the heading takes index 0.
    EXPECT_EQ(Answer("USER")[10], s + "     User Level:  Network Administrator");
    // Two joins, three own forms, two refused lookups and three as operator: refused lookups count
    // as well.
    EXPECT_EQ(w->commandStats[kStatUser].UseCount, 2 + 3 + 2 + 3);
}

TEST_F(InlineCommands, UserInformationBeforeTheNick) {
    const Slot slot = w.AcceptGreeted();
    // This first USER stores the ident, which turns the next USER into a request for information,
    // even with no nick given.
    w.Line(slot, "USER early 0 * :Early");
    const auto lines = Answer("USER", slot);
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], ":irc.test 371 * :Your IRC user information:");
    EXPECT_EQ(lines[2], ":irc.test 371 * :     Nickname:    ");
    EXPECT_EQ(lines[9], ":irc.test 371 * :     Hostmask:    !early@127.0.0.1");
    // The sign-on time is still zero before registration completes, and zero prints as the start
    // of 1970.
    EXPECT_EQ(lines[14], ":irc.test 371 * :     Signed On:   1/1/1970, 0:0:0");
}

}  // namespace
}  // namespace ircd
