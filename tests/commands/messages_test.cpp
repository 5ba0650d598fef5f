/*
 * Checks how PRIVMSG and NOTICE cut a line into target and text, and where the result goes: to a
 * user, to a channel, or back to the sender as an error. The handlers are called directly, without
 * the dispatcher, so the lines carry the final blank themselves. Writes collect in the socket
 * double until they are cleared, which some tests do between steps and others rely on when they
 * count.
 */
#include "commands/messages.h"

#include <gtest/gtest.h>

#include "support/channel_invariants.h"

namespace ircd {
namespace {

class PrivateMessageTest : public test::ChannelTest {
  protected:
    Slot alice = User("alice");
    Slot bob = User("bob");
    Slot x = User("x");
};

// The final blank and one leading colon are cut from the text, and the relay puts one colon back:
// "::)" is the text ":)" and goes out as "::)" again. The target is relayed as typed, hence BOB.
// It runs up to the next single blank, so a doubled blank makes it " bob", and a comma does not
// split it; both give 401.
TEST_F(PrivateMessageTest, CutsAndReplies) {
    const struct {
        std::string line;  // as the dispatcher hands it over, the final blank included
        Slot to;           // who receives the relayed line, 0 for nobody
        std::string delivered_or_reply;
    } cases[] = {
        {"PRIVMSG bob :hi there ", bob, ":alice!idalice@host.example.com PRIVMSG bob :hi there"},
        {"privmsg BOB :hi ", bob, ":alice!idalice@host.example.com PRIVMSG BOB :hi"},
        {"PRIVMSG bob hello ", bob, ":alice!idalice@host.example.com PRIVMSG bob :hello"},
        {"PRIVMSG bob ::) ", bob, ":alice!idalice@host.example.com PRIVMSG bob ::)"},
        {"PRIVMSG x :one letter ", x, ":alice!idalice@host.example.com PRIVMSG x :one letter"},
        {"PRIVMSG alice :me ", alice, ":alice!idalice@host.example.com PRIVMSG alice :me"},
        {"PRIVMSG bob ", 0, ":irc.test 461 alice PRIVMSG :Not enough parameters"},
        {"PRIVMSG ", 0, ":irc.test 461 alice PRIVMSG :Not enough parameters"},
        {"PRIVMSG", 0, ":irc.test 461 alice PRIVMSG :Not enough parameters"},
        {"", 0, ":irc.test 461 alice PRIVMSG :Not enough parameters"},
        {"PRIVMSG bob : ", 0, ":irc.test 412 alice :No text to send"},
        {"PRIVMSG nobody :x ", 0, ":irc.test 401 alice :nobody No such nick/channel"},
        {"PRIVMSG a,b :x ", 0, ":irc.test 401 alice :a,b No such nick/channel"},
        {"PRIVMSG  bob :x ", 0, ":irc.test 401 alice : bob No such nick/channel"},
        {"PRIVMSG #none :x ", 0, ":irc.test 401 alice :#none No such nick/channel"},
        {"NOTICE x :hi ", x, ":alice!idalice@host.example.com NOTICE x :hi"},
        {"NOTICE bob x ", bob, ":alice!idalice@host.example.com NOTICE bob :x"},
        {"NOTICE bob : ", 0, ":irc.test 412 alice :No text to send"},
        {"NOTICE ", 0, ":irc.test 461 alice NOTICE :Not enough parameters"},
        {"NOTICE nobody :x ", 0, ":irc.test 401 alice :nobody No such nick/channel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        w.sockets.Clear();
        // Lines of any other form, the empty one and the lower-case command included, go to the
        // PRIVMSG handler.
        if (c.line.rfind("NOTICE", 0) == 0) {
            HandleNotice(*w, alice, c.line);
        } else {
            HandlePrivmsg(*w, alice, c.line);
        }
        // Either the relayed line or one reply, never both; a reply goes to alice.
        ASSERT_EQ(w.sockets.writes.size(), 1u);
        EXPECT_EQ(w.sockets.writes[0].slot, c.to == 0 ? alice : c.to);
        EXPECT_EQ(w.sockets.writes[0].text, c.delivered_or_reply + "\r\n");
    }
}

TEST_F(PrivateMessageTest, AwayAndIdle) {
    // The blank at the end must come back in the 301, which repeats the stored text unchanged.
    w->conns[bob].AwayMessage = "at lunch ";
    w->conns[alice].IdleSeconds = 50;
    HandleNotice(*w, alice, "NOTICE bob :psst ");
    EXPECT_EQ(w->conns[alice].IdleSeconds, 50) << "NOTICE leaves the idle time alone";
    EXPECT_TRUE(Writes(alice).empty()) << "and gets no 301";

    HandlePrivmsg(*w, alice, "PRIVMSG bob :hi ");
    EXPECT_EQ(w->conns[alice].IdleSeconds, 0);
    EXPECT_EQ(Writes(alice), std::vector<std::string>{":irc.test 301 alice bob :at lunch \r\n"});
    // The earlier NOTICE and this PRIVMSG: being away does not hold back delivery.
    EXPECT_EQ(Writes(bob).size(), 2u);

    // The idle time is reset even when the target does not exist and the sender gets a 401.
    for (const char* line : {"PRIVMSG nobody :x ", "PRIVMSG #none :x "}) {
        w->conns[alice].IdleSeconds = 9;
        HandlePrivmsg(*w, alice, line);
        EXPECT_EQ(w->conns[alice].IdleSeconds, 0) << line;
    }
    w->conns[alice].IdleSeconds = 9;
    HandlePrivmsg(*w, alice, "PRIVMSG bob : ");
    EXPECT_EQ(w->conns[alice].IdleSeconds, 9) << "a 412 does not count";
}

TEST_F(PrivateMessageTest, ChannelTargetsGoToTheRelay) {
    Join(alice, "#chat");
    Join(bob, "#chat");
    // Drops the lines that the joins caused, so only the relayed messages are compared.
    w.sockets.Clear();
    // Unlike a nick, the channel is relayed under its own spelling: #Chat goes out as #chat. The
    // sender gets no copy.
    HandlePrivmsg(*w, alice, "PRIVMSG #Chat :hello all ");
    HandleNotice(*w, alice, "NOTICE #chat :notice all ");
    EXPECT_EQ(Lines(bob), (std::vector<std::string>{
                              ":alice!idalice@host.example.com PRIVMSG #chat :hello all",
                              ":alice!idalice@host.example.com NOTICE #chat :notice all"}));
    EXPECT_TRUE(Writes(alice).empty());
}

// Messages need only a nick to find their target, not a finished registration.
TEST_F(PrivateMessageTest, AConnectionThatOnlySentNickIsReached) {
    const Slot early = w.Connect();
    w->conns.SetNick(early, "early");
    HandlePrivmsg(*w, alice, "PRIVMSG early :hi ");
    EXPECT_EQ(w.sockets.SentTo(early), ":alice!idalice@host.example.com PRIVMSG early :hi\r\n");
}

}  // namespace
}  // namespace ircd
