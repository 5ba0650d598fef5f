#include "shell/timer.h"

#include <gtest/gtest.h>

#include "channels/channel_table.h"
#include "channels/names_list.h"
#include "support/world.h"

namespace ircd {
namespace {

// While a LIST waits, a second in which the peer took some of its queue counts as a sign of
// life; what it took before the LIST began to wait does not.
TEST(SecondStep, AWaitingListSparesItsPeerOnlyWhileItTakesTheReply) {
    test::World w;
    CreateChannel(*w, "#a", "keeper");
    const Slot bob = w.Register("bob");
    w->conns[bob].QuietSeconds = 7;
    w.sockets.delivered[bob] = 5000;
    w.sockets.room[bob] = 0;
    HandleList(*w, bob, "");
    ASSERT_TRUE(w->conns[bob].PendingList);

    const struct {
        std::uint64_t delivered;
        std::int16_t quiet_after;
    } seconds[] = {{5000, 8}, {5000, 9}, {6200, 0}, {6200, 1}, {6300, 0}};
    for (const auto& second : seconds) {
        w.sockets.delivered[bob] = second.delivered;
        SecondStep(*w, false);
        EXPECT_EQ(w->conns[bob].QuietSeconds, second.quiet_after) << second.delivered;
    }
}

}  // namespace
}  // namespace ircd
