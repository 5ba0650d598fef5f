/*
 * Checks the AWAY, ISON and USERHOST handlers by the exact bytes the asker receives and, for AWAY,
 * by the message left on the connection. The handlers are called directly with the rest of a
 * command line, with no command processor in between. Rows of a table share one world, so each row
 * first clears the recorded writes and sets the field of alice it depends on.
 */
#include "commands/presence.h"

#include <gtest/gtest.h>

#include "support/world.h"

namespace ircd {
namespace {

class PresenceTest : public ::testing::Test {
  protected:
    test::World w;
    Slot alice = w.Register("alice", "ida", "real.alice");
    Slot bob = w.Register("bob", "idb", "real.bob");
    Slot carol = w.Register("carol", "idc", "real.carol");

    void SetUp() override {
        w->conns[bob].VisibleHost = "masked.bob";
        w->conns[bob].OperLevel = 2;
        w->conns[bob].AwayMessage = "gone ";
    }
};

TEST_F(PresenceTest, Away) {
    const struct {
        std::string_view rest, stored, reply;
    } cases[] = {
        {":at lunch ", "at lunch ", ":irc.test 306 alice :You have been marked as being away\r\n"},
        {": ", " ", ":irc.test 306 alice :You have been marked as being away\r\n"},
        {"gone ", "gone ", ":irc.test 306 alice :You have been marked as being away\r\n"},
        {"   ", "", ":irc.test 305 alice :You are no longer marked as being away\r\n"},
        {"", "", ":irc.test 305 alice :You are no longer marked as being away\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        w.sockets.Clear();
        // No row stores this text, so the rows that expect an empty string prove that the handler
        // cleared the old message.
        w->conns[alice].AwayMessage = "before ";
        HandleAway(*w, c.rest, alice);
        EXPECT_EQ(w->conns[alice].AwayMessage, c.stored);
        EXPECT_EQ(w.sockets.WritesTo(alice), std::vector<std::string>{std::string(c.reply)});
    }
}

TEST_F(PresenceTest, IsonAndUserhost) {
    // Has a nick but never registers; ISON must still report it as online.
    const Slot early = w.Connect();
    w->conns.SetNick(early, "early");
    const struct {
        bool ison;
        bool asker_is_oper;
        // "bob bob nobody BOB " yields "bob bob bob ": lookup ignores case, repeats are answered
        // again in the stored spelling, and unknown nicks are skipped.
        std::string_view rest;
        // Without a usable name two writes are expected, the 461 error and then the reply with an
        // empty list.
        std::vector<std::string> writes;
    } cases[] = {
        {true,
         false,
         "",
         {":irc.test 461 alice :Not enough parameters\r\n", ":irc.test 303 alice :\r\n"}},
        {true,
         false,
         "   ",
         {":irc.test 461 alice :Not enough parameters\r\n", ":irc.test 303 alice :\r\n"}},
        {true, false, "  bob   carol  ", {":irc.test 303 alice :bob carol \r\n"}},
        {true, false, "bob bob nobody BOB ", {":irc.test 303 alice :bob bob bob \r\n"}},
        {true, false, "early ", {":irc.test 303 alice :early \r\n"}},
        {true, false, ":bob carol ", {":irc.test 303 alice :bob carol \r\n"}},
        {true,
         false,
         ": ",
         {":irc.test 461 alice :Not enough parameters\r\n", ":irc.test 303 alice :\r\n"}},
        {false,
         false,
         "",
         {":irc.test 461 alice :Not enough parameters\r\n", ":irc.test 302 alice :\r\n"}},
        {false,
         false,
         "bob carol ",
         {":irc.test 302 alice :bob*=-idb@masked.bob carol=+idc@real.carol \r\n"}},
        {false, true, "BOB ", {":irc.test 302 alice :bob*=-idb@real.bob \r\n"}},
        {false, false, ":carol ", {":irc.test 302 alice :carol=+idc@real.carol \r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        w.sockets.Clear();
        // An operator is shown bob's real host, anybody else the masked one.
        w->conns[alice].OperLevel = c.asker_is_oper ? 1 : 0;
        if (c.ison) {
            HandleIson(*w, alice, c.rest);
        } else {
            HandleUserhost(*w, alice, c.rest);
        }
        EXPECT_EQ(w.sockets.WritesTo(alice), c.writes);
    }
}

}  // namespace
}  // namespace ircd
