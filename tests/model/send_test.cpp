#include "model/send.h"

#include <gtest/gtest.h>

#include "support/world.h"

namespace ircd {
namespace {

TEST(SendToSlot, CountsCallsAndCharacters) {
    test::World w;
    const Slot s = w.Connect();
    SendToSlot(*w, s, "a\r\nbb\r\nccc\r\n");
    EXPECT_EQ(w->counters.LinesSent, 1);
    EXPECT_EQ(w->counters.BytesSent, 12);
    SendToSlot(*w, s, "");
    EXPECT_EQ(w->counters.LinesSent, 2);
    EXPECT_EQ(w->counters.BytesSent, 12);
    EXPECT_EQ(w.sockets.WritesTo(s).size(), 2u);
}

TEST(SendToSlot, FreeSlotIsCountedButSendsNothing) {
    test::World w;
    SendToSlot(*w, 5, "x\r\n");
    EXPECT_EQ(w->counters.LinesSent, 1);
    EXPECT_EQ(w->counters.BytesSent, 3);
    EXPECT_TRUE(w.sockets.writes.empty());
}

TEST(SendToSlot, LargeTextIsNotCut) {
    test::World w;
    const Slot s = w.Connect();
    const std::string big(100000, 'x');
    SendToSlot(*w, s, big);
    EXPECT_EQ(w.sockets.SentTo(s).size(), big.size());
}

}  // namespace
}  // namespace ircd
