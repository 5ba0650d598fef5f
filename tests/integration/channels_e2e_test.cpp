/*
 * Follows channel traffic between three TCP clients and a server in the test process: joins,
 * messages, parts, quits, a rename and a kick. The tests check who receives a line and also who
 * must not, and how often it comes. They read the server's own state directly as well, to see that
 * a channel vanishes with its last member.
 */
#include <gtest/gtest.h>

#include "support/server_in_process.h"

namespace ircd {
namespace {

using ChannelsOverTcp = test::ServerInProcess;

TEST_F(ChannelsOverTcp, JoinTalkPartAndQuitReachTheOthers) {
    auto alice = Register("alice");
    auto bob = Register("bob");
    auto carol = Register("carol");
    alice->Send("JOIN #room\r\n");
    ASSERT_TRUE(Until([&] { return alice->HasLine(" 366 alice #room "); }));
    EXPECT_TRUE(alice->HasLine(":irc.test 353 alice = #room :@alice"));
    // Bob spells the name differently but lands in the same channel. His own 366 repeats his
    // spelling, while the JOIN that alice sees carries the name the channel was created with.
    bob->Send("JOIN #Room\r\n");
    carol->Send("JOIN #room\r\n");
    ASSERT_TRUE(Until(
        [&] { return bob->HasLine(" 366 bob #Room ") && carol->HasLine(" 366 carol #room "); }));
    EXPECT_TRUE(carol->HasLine(":irc.test 353 carol = #room :carol bob @alice "));
    // Her own join, bob's and carol's make three.
    ASSERT_TRUE(Until([&] { return alice->CountLines(" JOIN :#room") == 3; }));

    bob->Send("PRIVMSG #room :hello there\r\n");
    ASSERT_TRUE(Until([&] {
        return alice->HasLine("PRIVMSG #room :hello there") &&
               carol->HasLine("PRIVMSG #room :hello there");
    }));
    EXPECT_FALSE(bob->HasLine("PRIVMSG #room :hello there"));

    carol->Send("PART #room :off now\r\n");
    ASSERT_TRUE(Until([&] {
        return alice->HasLine(" PART #room :off now") && bob->HasLine(" PART #room :off now");
    }));
    bob->Send("QUIT :bye all\r\n");
    ASSERT_TRUE(Until([&] { return alice->HasLine(" QUIT :Quit: bye all"); }));
    // The quitter learns the close is his own, so that he does not reconnect.
    ASSERT_TRUE(UntilClosed(*bob));
    EXPECT_EQ(bob->lines().back(), "ERROR :Closing Link: bob[127.0.0.1] (Quit: bye all)");
    // Carol left the channel before bob quit, so she shares none with him and must not hear of it.
    EXPECT_FALSE(carol->HasLine("QUIT :Quit: bye all"));
    EXPECT_EQ(server->state().channels.Count(), 1u);
    alice->Send("PART #room\r\n");
    // Alice was the last member, so her PART removes the channel, and the count in the status has
    // to follow.
    ASSERT_TRUE(Until([&] { return server->state().channels.Count() == 0; }));
    EXPECT_EQ(server->state().status().lbl_CC, 0);
}

TEST_F(ChannelsOverTcp, RenameAndKickReachEachMemberOnce) {
    auto alice = Register("alice");
    auto bob = Register("bob");
    auto carol = Register("carol");
    // Two shared channels are the point here: a rename sent once per channel would reach alice and
    // carol twice. Alice joins each channel first, which makes her the operator who may kick.
    for (const char* chan : {"#a", "#b"}) {
        alice->Send(std::string("JOIN ") + chan + "\r\n");
        ASSERT_TRUE(Until([&] { return alice->HasLine(std::string(" 366 alice ") + chan); }));
        bob->Send(std::string("JOIN ") + chan + "\r\n");
        carol->Send(std::string("JOIN ") + chan + "\r\n");
        ASSERT_TRUE(Until([&] {
            return bob->HasLine(std::string(" 366 bob ") + chan) &&
                   carol->HasLine(std::string(" 366 carol ") + chan);
        }));
    }
    bob->Send("NICK robert\r\n");
    ASSERT_TRUE(
        Until([&] { return alice->HasLine(" NICK robert") && carol->HasLine(" NICK robert"); }));
    // Bob's own copy of the rename has a colon before the new nick, the copies for the others have
    // none.
    EXPECT_TRUE(Until([&] { return bob->HasLine(":bob!bob@") && bob->HasLine(" NICK :robert"); }));

    alice->Send("KICK #a robert :behave\r\n");
    ASSERT_TRUE(Until([&] { return carol->HasLine(" KICK #a robert :behave"); }));
    EXPECT_TRUE(Until([&] { return bob->HasLine(" KICK #a robert :behave"); }));
    // This line marks the end of the traffic: once alice has it, an extra copy of the rename or
    // kick sent to her earlier would be in too.
    carol->Send("PRIVMSG #a :still here\r\n");
    ASSERT_TRUE(Until([&] { return alice->HasLine("PRIVMSG #a :still here"); }));
    // Each of the others saw the rename once and the kick once; the kicked user no longer gets
    // the channel's lines.
    EXPECT_EQ(alice->CountLines(" NICK robert"), 1u);
    EXPECT_EQ(carol->CountLines(" NICK robert"), 1u);
    EXPECT_EQ(alice->CountLines(" KICK #a robert :behave"), 1u);
    EXPECT_EQ(carol->CountLines(" KICK #a robert :behave"), 1u);
    EXPECT_FALSE(bob->HasLine("PRIVMSG #a :still here"));
}

}  // namespace
}  // namespace ircd
