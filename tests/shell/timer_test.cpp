#include "shell/timer.h"

#include <gtest/gtest.h>

#include "clients/intake.h"
#include "support/client_world.h"

namespace ircd {
namespace {

// While a client's lines wait, a second in which its peer took some of its queue counts as a
// sign of life; what it took before they began to wait does not, nor does what it takes once
// its lines run again.
TEST(SecondStep, WaitingLinesSpareTheirPeerOnlyWhileItTakesItsReplies) {
    test::ClientWorld w;
    const Slot bob = w.Join("bob");
    w->conns[bob].QuietSeconds = 7;
    w.sockets.delivered[bob] = 5000;
    w.sockets.behind.insert(bob);
    ProcessReceivedLines(*w, w.table, {"PING :waits"}, bob);
    ASSERT_TRUE(w->conns[bob].ReadingPaused);

    const struct {
        std::uint64_t delivered;
        std::int16_t quiet_after;
    } seconds[] = {{5000, 8}, {5000, 9}, {6200, 0}, {6200, 1}, {6300, 0}};
    for (const auto& second : seconds) {
        w.sockets.delivered[bob] = second.delivered;
        SecondStep(*w, false);
        EXPECT_EQ(w->conns[bob].QuietSeconds, second.quiet_after) << second.delivered;
    }

    w.sockets.behind.clear();
    GoOnAfterDrain(*w, w.table, bob);
    ASSERT_FALSE(w->conns[bob].ReadingPaused);
    EXPECT_EQ(w.LinesTo(bob).back(), ":irc.test PONG irc.test :waits");
    w.sockets.delivered[bob] = 9000;
    SecondStep(*w, false);
    EXPECT_EQ(w->conns[bob].QuietSeconds, 1);
}

}  // namespace
}  // namespace ircd
