/*
 * Sends channel messages and notices through the relay functions and checks who receives which
 * bytes. A table sets the channel modes and bob's letters, relays one text, and then expects
 * either a single refusal to the sender or the same line at each other member, newest first. The
 * remaining tests cover bad targets, empty text, the spelling of the channel name and a channel
 * with one member. Writes are cleared before a relay that follows other traffic, because the
 * checks count them.
 */
#include "channels/messages.h"

#include <gtest/gtest.h>

#include "support/channel_invariants.h"

namespace ircd {
namespace {

// #chat without modes, so that each test sets the ones it checks.
class RelayTest : public test::ChatTest {
  protected:
    // The base SetUp has to run first, since it provides the #chat whose modes are emptied here.
    void SetUp() override {
        ChatTest::SetUp();
        Chan("#chat").ChanModes = "";
    }
};

// Under m the letters v, h and o let a member speak, while q or a alone do not. With "nm" an
// outsider gets the n refusal, and with "Sc" the colour is refused before S could strip it. Mode
// letters are case-sensitive: C and s leave a coloured text as it was.
TEST_F(RelayTest, ModeChecks) {
    // The control codes stand in literals of their own because a hex escape takes in each hex
    // digit that follows. "\x034red" would be read as \x034, which is the character 4, and
    // "\x02bold" would lose its b to the escape.
    const struct {
        const char* what;
        std::string modes, bob_letters;
        std::string sender, text;
        std::string refusal;  // the sender's one reply; "" when the text is delivered
        // Filled in just where the relay changes the text: S turns "\x03" "4,12red\x03 plain" into
        // "red plain", dropping both colour numbers along with the codes.
        std::string delivered = "";
    } cases[] = {
        {"member, no modes", "", "", "bob", "hi", ""},
        {"outsider without n", "t", "", "dave", "hi", ""},
        {"outsider with n", "n", "", "dave", "hi", "404 dave #chat :No external channel messages"},
        {"m, no status", "m", "", "bob", "hi", "404 bob #chat :You need voice (+v)"},
        {"m, owner only", "m", "q", "bob", "hi", "404 bob #chat :You need voice (+v)"},
        {"m, protected only", "m", "a", "bob", "hi", "404 bob #chat :You need voice (+v)"},
        {"m, voice", "m", "v", "bob", "hi", ""},
        {"m, halfop", "m", "h", "bob", "hi", ""},
        {"m, operator", "m", "o", "bob", "hi", ""},
        {"m, creator", "m", "", "alice", "hi", ""},
        {"m without n, outsider", "m", "", "dave", "hi", "404 dave #chat :You need voice (+v)"},
        {"n before m", "nm", "", "dave", "hi", "404 dave #chat :No external channel messages"},
        {"c, colour", "c", "", "bob",
         "\x03"
         "4red",
         "404 bob #chat :Color is not permitted in this channel"},
        {"c, other control codes", "c", "", "bob",
         "\x02"
         "bold\x1f",
         ""},
        {"c before S", "Sc", "", "bob",
         "\x03"
         "4red",
         "404 bob #chat :Color is not permitted in this channel"},
        {"S strips", "S", "", "bob",
         "\x03"
         "4,12red\x03 plain",
         "", "red plain"},
        {"C is not c", "C", "", "bob",
         "\x03"
         "4red",
         ""},
        {"s is not S", "s", "", "bob",
         "\x03"
         "4red",
         ""},
    };
    const std::map<std::string, Slot> slots{{"alice", alice}, {"bob", bob}, {"dave", dave}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.sockets.Clear();
        Chan("#chat").ChanModes = c.modes;
        // Set again in each round, so letters from one case do not leak into the next. alice's
        // letters stay untouched, which is why she passes m as creator.
        Chan("#chat").ChanMembers.Find("bob")->letters = c.bob_letters;
        const Slot sender = slots.at(c.sender);
        RelayChannelPrivmsg(*w, "#chat", c.text, sender);
        if (!c.refusal.empty()) {
            EXPECT_EQ(Lines(sender), std::vector<std::string>{":irc.test " + c.refusal});
            // One write in total means that a refused text reached no member.
            EXPECT_EQ(w.sockets.writes.size(), 1u);
            continue;
        }
        const std::string body = c.delivered.empty() ? c.text : c.delivered;
        const std::string line = ":" + Prefix(sender) + " PRIVMSG #chat :" + body + "\r\n";
        std::vector<Slot> expected;
        // For sender bob this leaves carol, alice. For the outsider dave nobody is left out, and
        // the result is carol, bob, alice.
        for (Slot s : {carol, bob, alice})
            if (s != sender) expected.push_back(s);
        std::vector<Slot> got;
        for (const auto& write : w.sockets.writes) {
            got.push_back(write.slot);
            EXPECT_EQ(write.text, line);
        }
        EXPECT_EQ(got, expected) << "newest member first, never the sender";
    }
}

// A failed notice is answered with an error numeric too. The unknown channel gives 401, and empty
// text to a channel that exists gives 412.
TEST_F(RelayTest, UnknownChannelAndEmptyText) {
    RelayChannelNotice(*w, "#nope", "hi", bob);
    RelayChannelNotice(*w, "#chat", "", bob);
    EXPECT_EQ(Lines(bob), (std::vector<std::string>{":irc.test 401 bob :#nope No such nick/channel",
                                                    ":irc.test 412 bob :No text to send"}));
    EXPECT_EQ(w.sockets.writes.size(), 2u);
}

// The lookup ignores case, and the line carries the stored #chat, not the typed #CHAT. Two writes,
// for alice and bob, mean that carol gets no echo.
TEST_F(RelayTest, NoticeNamesTheStoredChannel) {
    RelayChannelNotice(*w, "#CHAT", "hello", carol);
    EXPECT_EQ(w.sockets.SentTo(alice), ":carol!idcarol@host.example.com NOTICE #chat :hello\r\n");
    EXPECT_EQ(w.sockets.writes.size(), 2u);
}

// Having no listener is not an error: dave gets neither an echo nor a numeric.
TEST_F(RelayTest, AnOnlyMemberTalksToNobody) {
    Join(dave, "#alone");
    w.sockets.Clear();
    RelayChannelPrivmsg(*w, "#alone", "echo?", dave);
    EXPECT_TRUE(w.sockets.writes.empty());
}

}  // namespace
}  // namespace ircd
