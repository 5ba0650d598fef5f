#include <gtest/gtest.h>

#include "support/server_over_tcp.h"

namespace ircd {
namespace {

using ChannelModeOverTcp = test::ServerOverTcp;

TEST_F(ChannelModeOverTcp, QueriesStatusesAndBansReachEveryMember) {
    auto alice = Register("alice");
    auto bob = Register("bob");
    auto carol = Register("carol");
    alice->Send("JOIN #c\r\n");
    ASSERT_TRUE(Until([&] { return alice->HasLine(" 366 alice #c "); }));
    bob->Send("JOIN #c\r\n");
    carol->Send("JOIN #c\r\n");
    ASSERT_TRUE(
        Until([&] { return bob->HasLine(" 366 bob #c ") && carol->HasLine(" 366 carol #c "); }));

    bob->Send("MODE #c\r\nMODE #c b\r\nMODE #c e\r\n");
    ASSERT_TRUE(Until([&] { return bob->HasLine(":irc.test 349 bob #c "); }));
    EXPECT_TRUE(bob->HasLine(":irc.test 324 bob #c +tn"));
    EXPECT_TRUE(bob->HasLine(":irc.test 329 bob #c "));
    EXPECT_TRUE(bob->HasLine(":irc.test 368 bob #c :End of Channel Ban List"));

    alice->Send("MODE #c +ov bob carol\r\nMODE #c +b *!*@bad.example\r\n");
    for (auto* member : {alice.get(), bob.get(), carol.get()}) {
        ASSERT_TRUE(Until([&] { return member->HasLine(" MODE #c +b *!*@bad.example "); }));
        EXPECT_TRUE(member->HasLine(":alice!alice@"));
        EXPECT_EQ(member->CountLines(" MODE #c +ov bob carol "), 1u);
    }
    carol->Send("NAMES #c\r\n");
    ASSERT_TRUE(Until([&] { return carol->CountLines(" 366 carol #c ") == 2; }));
    EXPECT_TRUE(carol->HasLine(":irc.test 353 carol = #c :+carol @bob @alice "));
}

}  // namespace
}  // namespace ircd
