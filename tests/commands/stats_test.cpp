/*
 * Checks the STATS reports from a typed line to the exact writes bob receives. Ask clears the log,
 * feeds one line through the command processor and returns the answer, so replies from joining
 * never mix in. One table covers the letters for uptime, operators and bans, and a separate test
 * covers command usage, which depends on what bob has sent before.
 */
#include "commands/stats.h"

#include <gtest/gtest.h>

#include "support/channel_invariants.h"
#include "support/client_world.h"

namespace ircd {
namespace {

using Writes = std::vector<std::string>;

// STATS as a client sends it, through the command processor that cuts its line.
class StatsTest : public ::testing::Test {
  protected:
    test::ClientWorld w;
    Slot bob = w.Join("bob");

    Writes Ask(const std::string& line) {
        w.sockets.Clear();
        w.Line(bob, line);
        return w.sockets.WritesTo(bob);
    }
};

TEST_F(StatsTest, ReportsByLetter) {
    w->counters.ConnectCount = 12;
    w->status().lbl_HU = 5;
    w->status().lbl_UT = "0 Days, 1:02:03";
    const std::string end = " :End of /STATS report\r\n";
    const struct {
        // The report is chosen by the first letter in either case, and the end line echoes that
        // letter as typed: "Stats Uptime" ends with "U".
        std::string line;
        bool lists;  // O-lines, K-lines and network bans loaded
        // The uptime report is one write with its end line, whereas O and K send each entry and
        // the end line separately.
        Writes writes;
    } cases[] = {
        {"STATS", true, {":irc.test 461 bob STATS :Not enough parameters\r\n"}},
        {"stats", true, {":irc.test 461 bob STATS :Not enough parameters\r\n"}},
        // A blank in the letter's place would leave the field empty.
        {"STATS  u", true, {":irc.test 219 bob *" + end}},
        {"STATS u",
         true,
         {":irc.test 242 bob :Server Up 0 Days, 1:02:03\r\n"
          ":irc.test 250 bob :Highest connection count: 12 (5 clients)\r\n"
          ":irc.test 219 bob u" +
          end}},
        {"Stats Uptime",
         false,
         {":irc.test 242 bob :Server Up 0 Days, 1:02:03\r\n"
          ":irc.test 250 bob :Highest connection count: 12 (5 clients)\r\n"
          ":irc.test 219 bob U" +
          end}},
        {"STATS o", false, {":irc.test 219 bob o" + end}},
        {"STATS O",
         true,
         {":irc.test 243 bob :O *@*.example.com * alice oA 1\r\n",
          ":irc.test 243 bob :O ops@10.* * Bob N 1\r\n", ":irc.test 219 bob O" + end}},
        {"STATS k", false, {":irc.test 219 bob k" + end}},
        {"STATS K",
         true,
         {":irc.test 216 bob :K host.example Spamming_the__channels bad 0 -1\r\n",
          ":irc.test 216 bob :K h@x ___ u 0 -1\r\n", ":irc.test 216 bob :K quiet.host  q 0 -1\r\n",
          ":irc.test 216 bob :A 10.0.0.* Open_proxy * 0 -1\r\n", ":irc.test 219 bob K" + end}},
        {"STATS x", true, {":irc.test 219 bob x" + end}},
        {"STATS ?", true, {":irc.test 219 bob ?" + end}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto& win = w->window;
        // All rows run in one world, so lists filled by an earlier row must be emptied first.
        win.List_SOA.clear();
        win.List_SOP.clear();
        win.List_SO.clear();
        win.List_SOM.clear();
        w->config.Klines.Clear();
        w->config.Akills.Clear();
        if (c.lists) {
            // The four lists belong together by index. The SOP values must not appear in the
            // reply, which has "*" in their place.
            win.List_SOA = {"*@*.example.com", "ops@10.*"};
            win.List_SOP = {"secret1", "secret2"};
            win.List_SO = {"alice", "Bob"};
            win.List_SOM = {"oA", "N"};
            // A mask is cut at its first "@" and shown host first: "u@h@x" becomes host "h@x" and
            // user "u". Each blank in a reason turns into "_", two in a row into "__", and an
            // empty reason leaves two blanks side by side. Klines come first as K, akills after
            // them as A.
            w->config.Klines.Add("bad@host.example", "Spamming the  channels");
            w->config.Klines.Add("u@h@x", "   ");
            w->config.Klines.Add("q@quiet.host", "");
            w->config.Akills.Add("*@10.0.0.*", "Open proxy");
        }
        EXPECT_EQ(Ask(c.line), c.writes);
    }
}

TEST_F(StatsTest, CommandUsageAsTheFirstStatsAfterLoad) {
    // Sent before asking so that a command other than STATS has a use to report.
    w.Line(bob, "LIST");
    const Writes writes = Ask("STATS m");
    // 21 + 6 + 23 usage rows and the end line, spread over three writes.
    ASSERT_EQ(writes.size(), 3u);
    const auto first = test::SplitLines(writes[0]);
    const auto second = test::SplitLines(writes[1]);
    const auto third = test::SplitLines(writes[2]);
    ASSERT_EQ(first.size(), 21u);
    ASSERT_EQ(second.size(), 6u);
    ASSERT_EQ(third.size(), 24u);
    const std::string p = ":irc.test 212 bob :";
    EXPECT_EQ(first[0], p + "MODE 0 0");
    // The second number is one more than the length of the line: 23 characters give 24 here, "NICK
    // bob" gives 9, and "STATS m" counts itself with 8.
    EXPECT_EQ(first[1], p + "USER 1 24") << "USER user 0 * :Real bob";
    EXPECT_EQ(first[4], p + "NICK 1 9");
    EXPECT_EQ(first[6], p + "STATS 1 8");
    EXPECT_EQ(first[9], p + "VERION 0 0");
    EXPECT_EQ(first[12], p + "NAMES 1 5") << "LIST counts in the NAMES row";
    EXPECT_EQ(first[20], p + "TOPIC 0 0");
    EXPECT_EQ(second[0], p + "SETHOST 0 0");
    EXPECT_EQ(second[5], p + "CHGNAME 0 0");
    EXPECT_EQ(third[0], p + "PONG 0 0");
    EXPECT_EQ(third[10], p + "PASS 0 0");
    EXPECT_EQ(third[12], p + "REHASH 0 0");
    EXPECT_EQ(third[13], p + "NICKSERV 0 0");
    EXPECT_EQ(third[22], p + "NETWORK 0 0");
    EXPECT_EQ(third[23], ":irc.test 219 bob m :End of /STATS report");
}

}  // namespace
}  // namespace ircd
