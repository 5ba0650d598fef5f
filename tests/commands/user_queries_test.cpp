/*
 * Checks the WHOIS, WHO and WHOWAS handlers by what the asker is sent and, for WHOIS, by the
 * notice the target may get. The fixtures register a few users and then overwrite fields such as
 * modes, level, away text, channels and masked host, since the replies are built from these. Some
 * WHOIS tests reduce the reply to its numerics to check which lines appear and in what order,
 * while others compare full text. Tables reuse one world, so each row clears the recorded writes
 * and sets the fields it varies.
 */
#include "commands/user_queries.h"

#include <gtest/gtest.h>

#include "support/world.h"

namespace ircd {
namespace {

using Writes = std::vector<std::string>;

// Each write as the numerics of its lines, blank-separated ("317 318" for one write of two).
Writes Numerics(const Writes& writes) {
    Writes out;
    for (const auto& text : writes) {
        std::string numerics;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find("\r\n", at);
            const std::size_t first = text.find(' ', at);
            if (!numerics.empty()) numerics += ' ';
            numerics += text.substr(first + 1, 3);
            // Steps over the two characters of the line end. A last line without one moves to the
            // end of the text and stops the loop.
            at = end == std::string::npos ? text.size() : end + 2;
        }
        out.push_back(numerics);
    }
    return out;
}

class WhoisTest : public ::testing::Test {
  protected:
    test::World w;
    Slot asker = w.Register("asker", "ida", "real.asker");
    Slot target = w.Register("Target", "idt", "real.target");

    // The masked host differs from the registered one, which shows in the replies which of the two
    // a line uses.
    void SetUp() override {
        w->config.ServerDescription = "Test server";
        auto& t = w->conns[target];
        t.VisibleHost = "masked.target";
        t.IdleSeconds = 42;
        t.SignonTime = 1798383845;
    }
};

TEST_F(WhoisTest, LinesByRequesterAndTarget) {
    const struct {
        const char* name;
        // Any level above zero adds 378 and 379, the lines with the target's modes and real host.
        // The target's own level has no part in that.
        std::int16_t asker_level;
        // Letters that add a line: "r" gives 307, "h" 310, "1" a second 313 for a coder and "B"
        // 335. The order of the lines is fixed and does not follow the order of the letters.
        std::string modes;
        std::int16_t level;
        std::string away;
        std::vector<std::string> channels;
        // The last element holds two numerics because 317 and 318 leave in one write.
        Writes numerics;
    } cases[] = {
        {"plain in no channel", 0, "", 0, "", {}, {"311", "312", "317 318"}},
        {"to an operator", 1, "", 0, "", {}, {"311", "378", "379", "312", "317 318"}},
        {"away level-3 helper, coder and bot",
         0,
         "h1B",
         3,
         "gone ",
         {},
         {"311", "312", "301", "313", "310", "313", "335", "317 318"}},
        {"registered, in channels, to an operator",
         7,
         "xr",
         7,
         "",
         {"@#a", "#b"},
         {"311", "378", "379", "307", "319", "312", "313", "317 318"}},
        {"a level outside 1 to 7 has no title", 0, "", 8, "", {}, {"311", "312", "317 318"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.sockets.Clear();
        w->conns[asker].OperLevel = c.asker_level;
        auto& t = w->conns[target];
        t.UserModes = c.modes;
        t.OperLevel = c.level;
        t.AwayMessage = c.away;
        t.JoinedChannels = c.channels;
        HandleWhois(*w, "target ", asker);
        EXPECT_EQ(Numerics(w.sockets.WritesTo(asker)), c.numerics);
        // Without "W" in his modes the target is not told about the request, even when an operator
        // asks.
        EXPECT_EQ(w.sockets.WritesTo(target), Writes{});
    }
}

TEST_F(WhoisTest, EveryLineOfAnOperatorsRequest) {
    auto& t = w->conns[target];
    // Holds every letter that has an effect, including "W", which asks for a notice on each WHOIS.
    // With the away text, channels and level set as well, no optional line is missing.
    t.UserModes = "xWrh1B";
    t.OperLevel = 5;
    t.AwayMessage = "at lunch ";
    t.JoinedChannels = {"@#a", "#b"};
    w->conns[asker].OperLevel = 2;
    // The notice must still name "real.asker", so the target learns the real host and not this
    // one.
    w->conns[asker].VisibleHost = "masked.asker";
    // Only the first nick is answered. The closing 318 line repeats it as typed, "TARGET", while
    // the other lines use the stored "Target".
    HandleWhois(*w, "TARGET second ", asker);
    EXPECT_EQ(
        w.sockets.WritesTo(target),
        Writes{":irc.test NOTICE Target :*** asker (ida@real.asker) did a /whois on you.\r\n"});
    // The log keeps the order across all slots, which is what makes this comparison with the
    // asker's lines possible.
    EXPECT_EQ(w.sockets.writes.front().slot, target) << "the notice goes first";
    EXPECT_EQ(w.sockets.WritesTo(asker),
              (Writes{
                  ":irc.test 311 asker Target idt masked.target * :Real Target\r\n",
                  ":irc.test 378 asker Target is using modes +xWrh1B\r\n",
                  ":irc.test 379 asker Target :is connecting from *@real.target\r\n",
                  ":irc.test 307 asker Target :is a registered nick\r\n",
                  ":irc.test 319 asker Target :@#a #b \r\n",
                  ":irc.test 312 asker Target irc.test :Test server\r\n",
                  ":irc.test 301 asker Target :at lunch \r\n",
                  ":irc.test 313 asker Target :is a Co-Administrator on Tarnhold-Net\r\n",
                  ":irc.test 310 asker Target :is available for help.\r\n",
                  ":irc.test 313 asker Target :is a Coder on Tarnhold-Net\r\n",
                  ":irc.test 335 asker Target :is a \x02"
                  "Bot\x02 on Tarnhold-Net\r\n",
                  ":irc.test 317 asker Target 42 1798383845 :seconds idle, signon time\r\n"
                  ":irc.test 318 asker TARGET :End of /WHOIS list.\r\n",
              }));
}

TEST_F(WhoisTest, TitlesByLevel) {
    // Indexed by level - 1, so level 5 is titles[4], "Co-Administrator".
    const char* titles[] = {"Local IRC Operator",     "Global IRC Operator", "Server Administrator",
                            "Services Administrator", "Co-Administrator",    "Tech Administrator",
                            "Network Administrator"};
    for (std::int16_t level = 1; level <= 7; ++level) {
        w.sockets.Clear();
        w->conns[target].OperLevel = level;
        HandleWhois(*w, "Target ", asker);
        // Index 2 holds the title because the asker is no operator and the target is neither away
        // nor in a channel: only 311 and 312 come before it.
        EXPECT_EQ(w.sockets.WritesTo(asker).at(2), ":irc.test 313 asker Target :is a " +
                                                       std::string(titles[level - 1]) +
                                                       " on Tarnhold-Net\r\n");
    }
}

TEST_F(WhoisTest, NoSuchNickAndNoNick) {
    // Its nick is empty. The rows with an empty name must end in 401 and not find this connection.
    const Slot nameless = w.Connect();
    const Slot early = w.Connect();
    w->conns.SetNick(early, "early");
    const struct {
        // The nick ends at the first blank, so " Target " asks for an empty name and finds nobody.
        std::string_view params;
        Writes writes;
    } cases[] = {
        {"nobody ", {":irc.test 401 asker :nobody No such nick/channel\r\n"}},
        {"", {":irc.test 401 asker : No such nick/channel\r\n"}},
        {" Target ", {":irc.test 401 asker : No such nick/channel\r\n"}},
        // A connection that has not sent USER yet: "*" stands in its empty fields.
        {"early ",
         {":irc.test 311 asker early * * * :\r\n",
          ":irc.test 312 asker early irc.test :Test server\r\n",
          ":irc.test 317 asker early 0 0 :seconds idle, signon time\r\n"
          ":irc.test 318 asker early :End of /WHOIS list.\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        w.sockets.Clear();
        HandleWhois(*w, c.params, asker);
        EXPECT_EQ(w.sockets.WritesTo(asker), c.writes);
        EXPECT_EQ(w.sockets.WritesTo(nameless), Writes{});
    }
}

// Asker and target are the same connection here, so the notice and the three ordinary writes land
// in one log, with the notice first.
TEST_F(WhoisTest, OwnWatchNoticeGoesToOneself) {
    w->conns[asker].UserModes = "W";
    HandleWhois(*w, "asker ", asker);
    const Writes writes = w.sockets.WritesTo(asker);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0],
              ":irc.test NOTICE asker :*** asker (ida@real.asker) did a /whois on you.\r\n");
    // Starts behind the notice, which has no numeric to extract.
    EXPECT_EQ(Numerics({writes.begin() + 1, writes.end()}), (Writes{"311", "312", "317 318"}));
}

class WhoTest : public ::testing::Test {
  protected:
    test::World w;
    Slot asker = w.Register("asker", "ida", "host.a");
    Slot ann = w.Register("ann", "idn", "host.n");
    Slot ben = w.Register("ben", "idb", "host.b");
    Slot cat = w.Register("cat", "idc", "host.c");
    // Neither nick nor user data: WHO lists it all the same, with "*" in place of the empty
    // fields.
    Slot early = w.Connect();

    void SetUp() override {
        // Only the first channel is shown. Ann's "@" belongs to the second one, so her flags stay
        // a plain "H".
        w->conns[ann].JoinedChannels = {"#x", "@#y"};
        // "i" hides ben from everybody but operators. His masked host is shown even to them.
        w->conns[ben].UserModes = "xi";
        w->conns[ben].VisibleHost = "masked.b";
        auto& c = w->conns[cat];
        // Each field adds to the flags "G*r@": G for away, "*" for the level, "r" for the mode and
        // "@" for the first channel, "@#room", whose own name is shown without the "@".
        c.AwayMessage = "away ";
        c.OperLevel = 4;
        c.UserModes = "r";
        c.JoinedChannels = {"@#room", "#x"};
    }
};

// Slot order is the order of registration in the fixture. An invisible asker without a level does
// not even see himself, while an operator sees himself and ben.
TEST_F(WhoTest, BareListsTheVisibleUsersInSlotOrder) {
    const std::string a = ":irc.test 352 asker * ida host.a irc.test asker H :0 Real asker\r\n";
    const std::string a_oper =
        ":irc.test 352 asker * ida host.a irc.test asker H* :0 Real asker\r\n";
    const std::string n = ":irc.test 352 asker #x idn host.n irc.test ann H :0 Real ann\r\n";
    const std::string b = ":irc.test 352 asker * idb masked.b irc.test ben H :0 Real ben\r\n";
    const std::string c = ":irc.test 352 asker #room idc host.c irc.test cat G*r@ :0 Real cat\r\n";
    const std::string e = ":irc.test 352 asker * * * irc.test * H :0 \r\n";
    const std::string end = ":irc.test 315 asker * :End of /WHO list\r\n";
    const struct {
        const char* name;
        std::int16_t level;
        std::string modes;
        Writes writes;
    } cases[] = {
        {"plain", 0, "", {a, n, c, e, end}},
        {"plain and invisible himself", 0, "i", {n, c, e, end}},
        {"operator sees the invisible", 1, "i", {a_oper, n, b, c, e, end}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        w.sockets.Clear();
        w->conns[asker].OperLevel = k.level;
        w->conns[asker].UserModes = k.modes;
        HandleWho(*w, "", asker);
        EXPECT_EQ(w.sockets.WritesTo(asker), k.writes);
    }
}

// A parameter is not used as a filter, so "#x " lists nobody although ann and cat are in #x. It is
// echoed with its trailing blank, which gives two blanks before the colon. Blanks alone count as
// no name and are shown as "*", yet they still suppress the list that an empty parameter produces.
TEST_F(WhoTest, AnyParameterGivesTheEndLineAlone) {
    const struct {
        std::string_view params;
        std::string line;
    } cases[] = {
        {"#x ", ":irc.test 315 asker #x  :End of /WHO list\r\n"},
        {"a b ", ":irc.test 315 asker a b  :End of /WHO list\r\n"},
        {" ", ":irc.test 315 asker * :End of /WHO list\r\n"},
        {"   ", ":irc.test 315 asker * :End of /WHO list\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        w.sockets.Clear();
        HandleWho(*w, c.params, asker);
        EXPECT_EQ(w.sockets.WritesTo(asker), Writes{c.line});
    }
}

TEST(Whowas, AnswersNothing) {
    test::World w;
    const Slot slot = w.Register("bob");
    for (std::string_view params : {"", "bob ", "x y z "}) HandleWhowas(*w, params, slot);
    // Looks at the writes of all slots, so this also requires that registering bob leaves nothing
    // in the log.
    EXPECT_TRUE(w.sockets.writes.empty());
}

}  // namespace
}  // namespace ircd
