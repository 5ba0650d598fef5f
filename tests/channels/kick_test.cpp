/*
 * Drives HandleKick against a #chat that the ChatTest fixture provides, and compares the exact
 * bytes sent as well as the state left behind. The tests put the status letters they need straight
 * into the member record, clear the recorded writes, kick, and then read the socket log, the
 * member list and the connection's JoinedChannels. The clear has to come after any join or part,
 * or that traffic would be counted as output of the kick. Between them the tests cover who may
 * kick whom, which error wins, the delivery order and the end of an emptied channel.
 */
#include "channels/kick.h"

#include <gtest/gtest.h>

#include "channels/part.h"
#include "support/channel_invariants.h"

namespace ircd {
namespace {

class KickTest : public test::ChatTest {
  protected:
    // Replaces the whole letter set and does not add to it. The nick must already be a member of
    // #chat, since the result of Find is dereferenced directly.
    void Letters(std::string_view nick, std::string_view letters) {
        Chan("#chat").ChanMembers.Find(nick)->letters = std::string(letters);
    }
};

// Runs each kicker row against each victim; character i of outcomes belongs to victims[i]. In row
// "h" the string KKKHHPKHP shows the order of the checks: victim "oa" gives H, so operator status
// is tested before protection, while "ha" gives P. An operator meets P for both. The letter q
// alone neither shields a victim nor lets a kicker kick.
TEST_F(KickTest, PermissionOutcomes) {
    // K kicked, 4 the 482, H the halfop notice, P the protected notice.
    const std::vector<std::string> victims{"", "v", "h", "o", "oq", "a", "q", "oa", "ha"};
    const struct {
        std::string kicker;  // letters, or "-" for a kicker who is no member
        std::string outcomes;
    } rows[] = {
        {"", "444444444"},   {"v", "444444444"},  {"q", "444444444"},  {"a", "444444444"},
        {"-", "444444444"},  {"h", "KKKHHPKHP"},  {"vh", "KKKHHPKHP"}, {"o", "KKKKKPKPP"},
        {"oq", "KKKKKPKPP"}, {"ao", "KKKKKPKPP"},
    };
    // The kick below passes an empty reason, so the trailing text is the kicker's own nick, bob.
    const std::string line = ":bob!idbob@host.example.com KICK #chat carol :bob\r\n";
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < victims.size(); ++i) {
            SCOPED_TRACE("kicker " + row.kicker + ", victim " + victims[i]);
            // A K outcome in the previous round removed carol. She has to be back before Letters
            // looks her up.
            if (Chan("#chat").ChanMembers.Find("carol") == nullptr) Join(carol, "#chat");
            if (row.kicker == "-") {
                HandlePart(*w, "bob", bob, "#chat ");
            } else {
                // The "-" row made bob leave, so the row after it needs him in the channel again
                // before his letters can be set.
                if (Chan("#chat").ChanMembers.Find("bob") == nullptr) Join(bob, "#chat");
                Letters("bob", row.kicker);
            }
            Letters("carol", victims[i]);
            w.sockets.Clear();

            HandleKick(*w, "#chat", "carol", "", bob);
            std::string expected;
            switch (row.outcomes[i]) {
                case 'K':
                    expected = line;
                    break;
                case '4':
                    expected = ":irc.test 482 bob #chat :You're not channel operator\r\n";
                    break;
                case 'H':
                    expected =
                        ":irc.test NOTICE bob :*** You cannot kick channel operators on "
                        "#chat if you only are halfop\r\n";
                    break;
                case 'P':
                    expected =
                        ":irc.test NOTICE bob :*** You cannot kick carol from #chat "
                        "because carol is channel protected\r\n";
                    break;
            }
            if (row.outcomes[i] == 'K') {
                // Membership is kept on two sides, the channel's member list and the connection's
                // JoinedChannels, and a kick must clear both.
                EXPECT_EQ(Chan("#chat").ChanMembers.Find("carol"), nullptr);
                EXPECT_TRUE(w->conns[carol].JoinedChannels.empty());
                EXPECT_EQ(w.sockets.SentTo(carol), line);
                EXPECT_EQ(w.sockets.SentTo(bob), line);
            } else {
                EXPECT_EQ(Writes(bob), std::vector<std::string>{expected});
                // The total over all sockets is one, so a refused kick is told to the kicker and
                // to nobody else.
                EXPECT_EQ(w.sockets.writes.size(), 1u);
                EXPECT_NE(Chan("#chat").ChanMembers.Find("carol"), nullptr);
            }
        }
    }
    if (Chan("#chat").ChanMembers.Find("bob") == nullptr) Join(bob, "#chat");
}

// Each case breaks one or more conditions and names the reply that wins. "#nowhere" with "Nobody"
// fails on both arguments and reports Nobody, so the nick is looked up before the channel. The 401
// repeats the channel as typed, "#Nowhere", whereas the 441 turns DAVE into the stored "dave".
TEST_F(KickTest, ChecksInOrder) {
    Letters("bob", "o");
    const struct {
        std::string chan, victim;
        std::string reply;
    } cases[] = {
        {"#chat", "", ":irc.test 461 bob KICK :Not enough parameters"},
        {"chat", "carol", ":irc.test 461 bob KICK :Not enough parameters"},
        {"", "", ":irc.test 461 bob KICK :Not enough parameters"},
        {"#nowhere", "Nobody", ":irc.test 401 bob :Nobody No such nick/channel"},
        {"#Nowhere", "carol", ":irc.test 401 bob :#Nowhere No such nick/channel"},
        {"#chat", "DAVE", ":irc.test 441 bob dave #chat :They aren't on that channel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chan + " " + c.victim);
        w.sockets.Clear();
        HandleKick(*w, c.chan, c.victim, "", bob);
        EXPECT_EQ(Lines(bob), std::vector<std::string>{c.reply});
    }
    // Without letters bob would also earn a 482, so the next kick has two possible errors and
    // shows which is tested first.
    Letters("bob", "");
    w.sockets.Clear();
    HandleKick(*w, "#chat", "dave", "", bob);
    EXPECT_EQ(Lines(bob),
              std::vector<std::string>{":irc.test 441 bob dave #chat :They aren't on that channel"})
        << "441 comes before 482";
}

// Channel and victim are given in capitals, and the line still carries the stored names #chat and
// bob. Those who stay hear it newest member first, carol before alice.
TEST_F(KickTest, EverybodyHearsItOnceTheVictimLast) {
    // A second channel shows that the kick takes just the #chat entry out of bob's list.
    Join(bob, "#other");
    w.sockets.Clear();
    HandleKick(*w, "#CHAT", "BOB", "bye now", alice);
    const std::string line = ":alice!idalice@host.example.com KICK #chat bob :bye now\r\n";
    std::vector<Slot> order;
    for (const auto& write : w.sockets.writes) {
        order.push_back(write.slot);
        EXPECT_EQ(write.text, line);
    }
    EXPECT_EQ(order, (std::vector<Slot>{carol, alice, bob}));
    EXPECT_EQ(w->conns[bob].JoinedChannels, std::vector<std::string>{"@#other"});
    EXPECT_EQ(w->conns[alice].JoinedChannels, std::vector<std::string>{"@#chat"});
    EXPECT_EQ(Chan("#chat").ChanMembers.Count(), 2u);
    // #chat existed before #other but now stands behind it, so a kick moves the channel to the end
    // of the order.
    EXPECT_EQ(Order(), (std::vector<std::string>{"#other", "#chat"}));
}

// The kick line must go out before the member is removed, or dave would not get it. With him gone
// the channel record is dropped, and lbl_CC falls from 2 to 1, the one left being #chat.
TEST_F(KickTest, AnOperatorAloneKickingHimselfEndsTheChannel) {
    Join(dave, "#solo");
    EXPECT_EQ(w->status().lbl_CC, 2);
    w.sockets.Clear();
    HandleKick(*w, "#solo", "dave", "", dave);
    EXPECT_EQ(Writes(dave),
              std::vector<std::string>{":dave!iddave@host.example.com KICK #solo dave :dave\r\n"});
    EXPECT_EQ(w->channels.Find("#solo"), nullptr);
    EXPECT_EQ(w->status().lbl_CC, 1);
    EXPECT_TRUE(w->conns[dave].JoinedChannels.empty());
}

}  // namespace
}  // namespace ircd
