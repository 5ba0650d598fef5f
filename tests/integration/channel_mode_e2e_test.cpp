/*
 * Drives channel modes over real TCP connections against a server running in the test process.
 * Several clients join one channel, the first of them changes its modes, and the tests check that
 * the other members see each change and that later queries, joins and messages obey it. Clients
 * are independent connections, so a test waits for one client's reply before another client acts
 * on the result.
 */
#include <gtest/gtest.h>

#include "support/server_in_process.h"

namespace ircd {
namespace {

using ChannelModeOverTcp = test::ServerInProcess;

TEST_F(ChannelModeOverTcp, QueriesStatusesAndBansReachEveryMember) {
    auto alice = Register("alice");
    auto bob = Register("bob");
    auto carol = Register("carol");
    alice->Send("JOIN #c\r\n");
    // Alice must be in first: creating the channel makes her its operator, which the MODE changes
    // below need.
    ASSERT_TRUE(Until([&] { return alice->HasLine(" 366 alice #c "); }));
    bob->Send("JOIN #c\r\n");
    carol->Send("JOIN #c\r\n");
    ASSERT_TRUE(
        Until([&] { return bob->HasLine(" 366 bob #c ") && carol->HasLine(" 366 carol #c "); }));

    bob->Send("MODE #c\r\nMODE #c b\r\nMODE #c e\r\n");
    // 349 ends the last of the three queries, so once it is in, the replies to the earlier two are
    // in as well.
    ASSERT_TRUE(Until([&] { return bob->HasLine(":irc.test 349 bob #c "); }));
    EXPECT_TRUE(bob->HasLine(":irc.test 324 bob #c +tn"));
    EXPECT_TRUE(bob->HasLine(":irc.test 329 bob #c "));
    EXPECT_TRUE(bob->HasLine(":irc.test 368 bob #c :End of Channel Ban List"));

    alice->Send("MODE #c +ov bob carol\r\nMODE #c +b *!*@bad.example\r\n");
    for (auto* member : {alice.get(), bob.get(), carol.get()}) {
        // The ban was sent after +ov, so its arrival proves that the +ov line has had its chance
        // to arrive, once or twice.
        ASSERT_TRUE(Until([&] { return member->HasLine(" MODE #c +b *!*@bad.example "); }));
        EXPECT_TRUE(member->HasLine(":alice!alice@"));
        EXPECT_EQ(member->CountLines(" MODE #c +ov bob carol "), 1u);
    }
    carol->Send("NAMES #c\r\n");
    // Carol's own JOIN already brought one 366, hence the wait for a second.
    ASSERT_TRUE(Until([&] { return carol->CountLines(" 366 carol #c ") == 2; }));
    EXPECT_TRUE(carol->HasLine(":irc.test 353 carol = #c :+carol @bob @alice "));
}

TEST_F(ChannelModeOverTcp, FlagsKeyAndLimitReachEveryMember) {
    auto alice = Register("alice");
    auto bob = Register("bob");
    alice->Send("JOIN #c\r\n");
    ASSERT_TRUE(Until([&] { return alice->HasLine(" 366 alice #c "); }));
    bob->Send("JOIN #c\r\n");
    ASSERT_TRUE(Until([&] { return bob->HasLine(" 366 bob #c "); }));

    alice->Send("MODE #c +mk-t key\r\nMODE #c +l 10\r\n");
    for (auto* member : {alice.get(), bob.get()}) {
        ASSERT_TRUE(Until([&] { return member->HasLine(" MODE #c +l 10 "); }));
        EXPECT_EQ(member->CountLines(" MODE #c +mk-t key "), 1u);
    }
    bob->Send("MODE #c\r\n");
    // The channel starts as +tn; taking t away and adding m, k and l leaves nmkl.
    ASSERT_TRUE(Until([&] { return bob->HasLine(":irc.test 324 bob #c +nmkl"); }));

    // The channel now refuses the unvoiced and a joiner without the key.
    auto carol = Register("carol");
    // The first JOIN has no key and draws the 475. The second is let in with KEY although the key
    // was set as key, so case does not count.
    carol->Send("JOIN #c\r\nJOIN #c KEY\r\n");
    ASSERT_TRUE(Until([&] { return carol->HasLine(" 366 carol #c "); }));
    EXPECT_TRUE(carol->HasLine(":irc.test 475 carol #c :Cannot join channel (+k)"));
    bob->Send("PRIVMSG #c :hello\r\n");
    ASSERT_TRUE(Until([&] { return bob->HasLine(" 404 bob #c :You need voice (+v)"); }));
}

}  // namespace
}  // namespace ircd
