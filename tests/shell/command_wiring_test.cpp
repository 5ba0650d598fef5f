/*
 * Sends raw client lines through the command path and checks the exact text that comes back to the
 * clients. In the table test each case builds a fresh Chat, so a QUIT or KICK cannot affect the
 * next case. Alice sends one line, bob may send another, and the last line that reached the chosen
 * client is compared with the expected one. The second test overruns the line length and checks
 * both the cut text and the size of the raw socket writes.
 */
#include "shell/command_wiring.h"

#include <gtest/gtest.h>

#include "support/client_world.h"

namespace ircd {
namespace {

// alice created #chat and bob joined it, both registered through the command processor.
struct Chat : test::ClientWorld {
    Slot alice = 0;
    Slot bob = 0;

    Chat() {
        // Set before the two clients register; the expected prefixes below contain the plain
        // address 127.0.0.1.
        state->settings.AutoMaskHost = 0;
        alice = Join("alice");
        bob = Join("bob");
        Line(alice, "JOIN #chat");
        Line(bob, "JOIN #chat");
        // Drops the registration and join traffic, so what LinesTo returns later was caused by the
        // lines under test.
        sockets.Clear();
    }
    std::string LastLineTo(Slot slot) const {
        const auto lines = LinesTo(slot);
        return lines.empty() ? "" : lines.back();
    }
};

TEST(CommandWiring, TrailingParametersWithAndWithoutTheirColon) {
    const std::string a = ":alice!user@127.0.0.1 ";
    const struct {
        const char* line;  // sent by alice
        const char* then;  // sent by bob afterwards, "" for nothing
        bool to_bob;       // whose last line is checked
        std::string last;
    } cases[] = {
        {"QUIT :bye now", "", true, a + "QUIT :Quit: bye now"},
        {"QUIT bye", "", true, a + "QUIT :Quit: bye"},
        {"PRIVMSG bob :hi there", "", true, a + "PRIVMSG bob :hi there"},
        {"PRIVMSG bob hi", "", true, a + "PRIVMSG bob :hi"},
        {"PRIVMSG #chat hi", "", true, a + "PRIVMSG #chat :hi"},
        {"PRIVMSG bob ::-)", "", true, a + "PRIVMSG bob ::-)"},
        {"NOTICE bob :hi", "", true, a + "NOTICE bob :hi"},
        {"NOTICE #chat hi", "", true, a + "NOTICE #chat :hi"},
        {"KICK #chat bob :out now", "", true, a + "KICK #chat bob :out now"},
        {"KICK #chat bob out", "", true, a + "KICK #chat bob :out"},
        {"TOPIC #chat :new topic", "", true, a + "TOPIC #chat :new topic"},
        {"TOPIC #chat news", "", true, a + "TOPIC #chat :news"},
        {"TOPIC #chat", "", false, ":irc.test 331 alice #chat :No topic is set."},
        {"PART #chat :see you", "", true, a + "PART #chat :see you"},
        {"PART #chat gone", "", true, a + "PART #chat :gone"},
        {"PART #chat", "", true, a + "PART :#chat"},
        {"AWAY :at lunch", "PRIVMSG alice :hi", true, ":irc.test 301 bob alice :at lunch "},
        {"AWAY gone", "PRIVMSG alice :hi", true, ":irc.test 301 bob alice :gone "},
        {"AWAY", "", false, ":irc.test 305 alice :You are no longer marked as being away"},
        {"ISON :bob nobody alice", "", false, ":irc.test 303 alice :bob alice "},
        {"ISON bob", "", false, ":irc.test 303 alice :bob "},
        {"USERHOST :bob", "", false, ":irc.test 302 alice :bob=+user@127.0.0.1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Chat w;
        w.Line(w.alice, c.line);
        // The AWAY cases with a text need this second line: the text shows up only in the 301
        // reply that bob gets when he messages alice.
        if (*c.then) w.Line(w.bob, c.then);
        EXPECT_EQ(w.LastLineTo(c.to_bob ? w.bob : w.alice), c.last);
    }
}

TEST(CommandWiring, NoLineLeavesLongerThan512Bytes) {
    Chat w;
    const std::string text(700, 't');
    w.Line(w.alice, "PRIVMSG bob :" + text);
    w.Line(w.alice, "PRIVMSG #chat :" + text);
    w.Line(w.alice, "PRIVMSG " + std::string(600, 'n') + " :x");
    const std::string relayed = ":alice!user@127.0.0.1 PRIVMSG ";
    const std::vector<std::string> to_bob = w.LinesTo(w.bob);
    ASSERT_EQ(to_bob.size(), 2u);
    // 510 is 512 less the CR LF. The prefix and "bob :" take 35 characters, so 475 of the 700
    // remain.
    EXPECT_EQ(to_bob[0], (relayed + "bob :" + text).substr(0, 510));
    EXPECT_EQ(to_bob[1], (relayed + "#chat :" + text).substr(0, 510));
    EXPECT_EQ(w.LastLineTo(w.alice),
              (":irc.test 401 alice :" + std::string(600, 'n')).substr(0, 510));
    // Counted on the raw writes, line end included. Each text here is overlong, so the size must
    // be exactly 512 and not merely at most that.
    for (Slot s : {w.alice, w.bob})
        for (const auto& write : w.sockets.WritesTo(s)) EXPECT_EQ(write.size(), 512u);
}

}  // namespace
}  // namespace ircd
