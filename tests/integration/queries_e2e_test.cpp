/*
 * Asks the server for information about users and about itself, and checks the answers as a client
 * receives them. One test types the queries into the real client ii and reads its output, the
 * other sends raw lines over TCP and waits for the closing reply of each. Expected host names are
 * read from the server's state, because the replies show the visible host kept there.
 */
#include <gtest/gtest.h>

#include "support/server_in_process.h"

namespace ircd {
namespace {

// ii in a child asks the queries of the server in this process, a plain TCP client is the user
// asked about.
class QueriesOverTcp : public test::IiInProcess {
  protected:
    void SetUp() override {
        files.files["/plugin/ircd.motd"] = "Hello %nick%\r\n";
        IiInProcess::SetUp();
    }
};

TEST_F(QueriesOverTcp, IiAsksWhoisWhoAndStats) {
    auto dana = Register("dana");
    dana->Send("JOIN #hall\r\nAWAY :out for tea\r\n");
    // 306 answers the AWAY, which was sent after the JOIN, so dana is in the channel by now as
    // well.
    ASSERT_TRUE(Until([&] { return dana->HasLine(" 306 dana "); }));
    const std::string dana_host = st().conns[st().conns.FindNick("dana")].VisibleHost;

    auto ii = StartIi("asker");
    ASSERT_TRUE(OutHas("End of /MOTD Command")) << Out();
    const std::string asker_host = st().conns[st().conns.FindNick("asker")].VisibleHost;

    // ii shows each reply's parameters after the receiver's nick, one line each.
    Type("/WHOIS DANA");
    // The closing line repeats the nick as typed, while the replies before it use the registered
    // spelling, dana.
    ASSERT_TRUE(OutHas(" DANA End of /WHOIS list.\n")) << Out();
    for (const std::string& line : std::vector<std::string>{
             " dana dana " + dana_host + " * The dana\n",
             " dana @#hall \n",
             " dana irc.test Test server\n",
             " dana out for tea \n",
         }) {
        EXPECT_TRUE(OutHas(line)) << line << Out();
    }

    Type("/WHO");
    ASSERT_TRUE(OutHas(" * End of /WHO list\n")) << Out();
    // G marks dana as away and @ as operator of #hall; the asker, who is here and in no channel,
    // gets H and an asterisk for the channel.
    EXPECT_TRUE(OutHas(" #hall dana " + dana_host + " irc.test dana G@ 0 The dana\n")) << Out();
    EXPECT_TRUE(OutHas(" * asker " + asker_host + " irc.test asker H 0 Real Client\n")) << Out();

    Type("/STATS u");
    ASSERT_TRUE(OutHas(" u End of /STATS report\n")) << Out();
    EXPECT_TRUE(OutHas(" Server Up 0 Days, 0:00:00\n")) << Out();
    EXPECT_TRUE(OutHas(" Highest connection count: 2 (2 clients)\n")) << Out();
}

TEST_F(QueriesOverTcp, InformationWordsAreAnswered) {
    auto erin = Register("erin");
    // The TIME reply can be matched in full only with a fixed clock. Its raw value lies 54245
    // seconds past midnight UTC, which is 15 hours, 4 minutes and 5 seconds, printed without
    // leading zeros.
    const struct {
        const char* line;
        const char* last;
    } cases[] = {
        {"TIME", " 391 erin :Unix Time:  12/27/2026, 15:4:5 - RAW: 1798383845"},
        {"STATUS", " 374 erin :End of /STATUS report"},
        {"INFO irc.test", " 351 erin IRC v1.0.0(Beta) irc.test :Open Source"},
        {"LINKS", " 365 erin * :End of /LINKS list."},
        {"MISC", " 374 erin :End of /MISC info"},
        {"LOGO", " 374 erin :End of /LOGO ASCII Art of Wrenhollow [Easter Egg]"},
        // WHOWAS answers nothing; the PONG shows its line was handled.
        {"WHOWAS erin\r\nPING :after", " PONG irc.test :after"},
    };
    for (const auto& c : cases) {
        erin->Send(std::string(c.line) + "\r\n");
        EXPECT_TRUE(Until([&] { return erin->HasLine(c.last); })) << c.line;
    }
    // Catches a word that was refused as unknown, WHOWAS included, whose silence would otherwise
    // look the same.
    EXPECT_EQ(erin->CountLines(" 421 "), 0u);
}

}  // namespace
}  // namespace ircd
