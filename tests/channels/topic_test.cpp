/*
 * Exercises HandleTopic in both its forms: with the last argument false it sets or clears the
 * topic, with true it answers a query. The fixture builds two channels and clears the join
 * traffic, after which the tests compare the socket writes, the stored text, setter and time, and
 * the channel order. A stored channel moves to the end of that order, so the order reveals whether
 * a call stored anything.
 */
#include "channels/topic.h"

#include <gtest/gtest.h>

#include "model/time_helpers.h"
#include "support/channel_invariants.h"

namespace ircd {
namespace {

// alice created #chat (modes tn); bob joined it; ice is in no channel.
class TopicTest : public test::ChannelTest {
  protected:
    Slot alice = User("alice");
    Slot bob = User("bob");
    Slot ice = User("ice");

    void SetUp() override {
        Join(alice, "#chat");
        Join(bob, "#chat");
        // Joined after #chat so that #chat is not last at the start; finding it last later proves
        // that it was stored again.
        Join(alice, "#other");
        w.sockets.Clear();
    }
    // Writes the status letters straight into the member entry, with no mode command involved. The
    // nick must be a member of #chat, because the result of Find is dereferenced.
    void Letters(std::string_view nick, std::string_view letters) {
        Chan("#chat").ChanMembers.Find(nick)->letters = std::string(letters);
    }
};

TEST_F(TopicTest, Checks) {
    // Mode t lets h and o through, while v, q or a alone is refused. Without t, plain membership
    // is enough. The row for ice has no modes at all, so membership is the one thing that can
    // refuse him: his nick is the tail of "alice" and must not match her entry.
    const struct {
        const char* what;
        std::string chan, modes, bob_letters;
        // A selector, not a slot number: 0 picks bob and 1 picks ice.
        Slot sender;
        std::string refusal;  // "" when the topic is set
    } cases[] = {
        {"no #", "chat", "tn", "", 0, "461 bob TOPIC :Not enough parameters"},
        {"empty name", "", "tn", "", 0, "461 bob TOPIC :Not enough parameters"},
        {"unknown channel", "#Nope", "tn", "", 0, "401 bob :#Nope No such nick/channel"},
        {"end of a member's nick", "#chat", "", "", 1, "442 ice #chat :You're not on that channel"},
        {"t, no status", "#chat", "tn", "", 0, "482 bob #chat :You're not channel operator"},
        {"t, voice", "#chat", "tn", "v", 0, "482 bob #chat :You're not channel operator"},
        {"t, owner only", "#chat", "t", "q", 0, "482 bob #chat :You're not channel operator"},
        {"t, protected only", "#chat", "t", "a", 0, "482 bob #chat :You're not channel operator"},
        {"t, halfop", "#CHAT", "t", "h", 0, ""},
        {"t, operator", "#chat", "nt", "o", 0, ""},
        {"no t, no status", "#chat", "n", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.sockets.Clear();
        // Modes and letters are written afresh for each row, so no row depends on the one before
        // it.
        Chan("#chat").ChanModes = c.modes;
        Letters("bob", c.bob_letters);
        const Slot sender = c.sender == 0 ? bob : ice;
        HandleTopic(*w, sender, c.chan, "news", false);
        if (c.refusal.empty()) {
            // The line carries the stored spelling #chat, even for the row that asks for #CHAT.
            const std::string line = ":bob!idbob@host.example.com TOPIC #chat :news\r\n";
            EXPECT_EQ(Writes(alice), std::vector<std::string>{line});
            EXPECT_EQ(Writes(bob), std::vector<std::string>{line});
            EXPECT_EQ(Chan("#chat").ChanTopic(), "news");
            EXPECT_EQ(Chan("#chat").ChanTopicSetBy(), "bob");
            EXPECT_EQ(Order().back(), "#chat");
            // Empties the topic again; a later refused row expects to find it empty.
            Chan("#chat").SetTopic("", "", 0);
        } else {
            EXPECT_EQ(Lines(sender), std::vector<std::string>{":irc.test " + c.refusal});
            // A single write in total means that the refusal went to the sender and nobody else
            // was told.
            EXPECT_EQ(w.sockets.writes.size(), 1u);
            EXPECT_EQ(Chan("#chat").ChanTopic(), "");
        }
    }
}

TEST_F(TopicTest, TextIsCutAndTheTimeMovesOnlyWithIt) {
    // 400 characters go in and the first 307 are kept, both in the channel and in the line sent to
    // members.
    const std::string long_text(400, 't');
    HandleTopic(*w, alice, "#chat", long_text, false);
    EXPECT_EQ(Chan("#chat").ChanTopic(), long_text.substr(0, 307));
    EXPECT_EQ(Lines(bob), std::vector<std::string>{":alice!idalice@host.example.com TOPIC #chat :" +
                                                   long_text.substr(0, 307)});
    const auto first = Chan("#chat").ChanTopicSetAt();
    EXPECT_EQ(first, GetUnixTime(w.clock));

    w.clock.now.minute += 5;
    // #chat has mode t, so bob would be refused without operator status.
    Letters("bob", "o");
    // Sends exactly the text that is already stored. The setter changes to bob, but the time stays
    // at the first value although the clock moved five minutes.
    HandleTopic(*w, bob, "#chat", long_text.substr(0, 307), false);
    EXPECT_EQ(Chan("#chat").ChanTopicSetBy(), "bob");
    EXPECT_EQ(Chan("#chat").ChanTopicSetAt(), first);
}

TEST_F(TopicTest, AColonWithNothingAfterItClearsTheTopic) {
    HandleTopic(*w, alice, "#chat", "old", false);
    w.sockets.Clear();
    // The text is empty here just as in a query; the false flag alone makes it a clear.
    HandleTopic(*w, alice, "#chat", "", false);
    EXPECT_EQ(Chan("#chat").ChanTopic(), "");
    EXPECT_EQ(Lines(bob),
              std::vector<std::string>{":alice!idalice@host.example.com TOPIC #chat :"});
    EXPECT_EQ(Lines(alice),
              std::vector<std::string>{":alice!idalice@host.example.com TOPIC #chat :"});
}

// Asking is what clients do with a bare "TOPIC #chan"; it must not wipe the topic.
TEST_F(TopicTest, TheQueryFormAnswersAndChangesNothing) {
    HandleTopic(*w, alice, "#chat", "Keep me", false);
    const auto set_at = Chan("#chat").ChanTopicSetAt();
    const auto order = Order();
    w.sockets.Clear();

    HandleTopic(*w, bob, "#CHAT", "", true);  // bob holds no status: mode t does not apply
    // Both numerics arrive in one write, the second giving the setter and the time of setting.
    EXPECT_EQ(Writes(bob), std::vector<std::string>{":irc.test 332 bob #chat :Keep me\r\n"
                                                    ":irc.test 333 bob #chat alice " +
                                                    std::to_string(*set_at) + "\r\n"});
    EXPECT_TRUE(Writes(alice).empty());
    EXPECT_EQ(Chan("#chat").ChanTopic(), "Keep me");
    EXPECT_EQ(Chan("#chat").ChanTopicSetBy(), "alice");
    EXPECT_EQ(Order(), order) << "nothing is stored";

    // Alice gets 331 because #other has no topic, and the reply uses the stored lower-case name.
    HandleTopic(*w, alice, "#OTHER", "", true);
    EXPECT_EQ(Lines(alice),
              std::vector<std::string>{":irc.test 331 alice #other :No topic is set."});

    w.sockets.Clear();
    // Three refusals in a row: a channel he is not in, an unknown channel, and a name without #.
    HandleTopic(*w, ice, "#chat", "", true);
    HandleTopic(*w, ice, "#none", "", true);
    HandleTopic(*w, ice, "chat", "", true);
    EXPECT_EQ(Lines(ice),
              (std::vector<std::string>{":irc.test 442 ice #chat :You're not on that channel",
                                        ":irc.test 401 ice :#none No such nick/channel",
                                        ":irc.test 461 ice TOPIC :Not enough parameters"}));
}

TEST_F(TopicTest, TheSettersMaskedHostShows) {
    // Changed after the joins, so the prefix has to be built from the record when the topic is
    // set.
    w->conns[alice].VisibleHost = "zov-9.example.com";
    HandleTopic(*w, alice, "#Chat", "x", false);
    EXPECT_EQ(w.sockets.SentTo(alice), ":alice!idalice@zov-9.example.com TOPIC #chat :x\r\n");
    EXPECT_EQ(w.sockets.SentTo(bob), ":alice!idalice@zov-9.example.com TOPIC #chat :x\r\n");
}

}  // namespace
}  // namespace ircd
