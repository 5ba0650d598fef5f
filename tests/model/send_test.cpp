/*
 * Checks what sending a text to a slot writes to its socket and adds to the two traffic counters.
 * It also covers the cutting of overlong lines.
 */
#include "model/send.h"

#include <gtest/gtest.h>

#include "support/world.h"

namespace ircd {
namespace {

TEST(SendToSlot, CountsCallsAndCharacters) {
    test::World w;
    const Slot s = w.Connect();
    SendToSlot(*w, s, "a\r\nbb\r\nccc\r\n");
    // The counter goes up by one per call, not per line: three lines of 3, 4 and 5 characters
    // count as 1 and 12.
    EXPECT_EQ(w->counters.LinesSent, 1);
    EXPECT_EQ(w->counters.BytesSent, 12);
    SendToSlot(*w, s, "");
    EXPECT_EQ(w->counters.LinesSent, 2);
    EXPECT_EQ(w->counters.BytesSent, 12);
    // The empty text was written too.
    EXPECT_EQ(w.sockets.WritesTo(s).size(), 2u);
}

TEST(SendToSlot, FreeSlotIsCountedButSendsNothing) {
    test::World w;
    SendToSlot(*w, 5, "x\r\n");
    EXPECT_EQ(w->counters.LinesSent, 1);
    EXPECT_EQ(w->counters.BytesSent, 3);
    EXPECT_TRUE(w.sockets.writes.empty());
}

TEST(SendToSlot, LargeTextOfShortLinesGoesOutWhole) {
    test::World w;
    const Slot s = w.Connect();
    std::string big;
    // Each line is 510 bytes with its line end, so none is cut although the whole is 510,000
    // bytes.
    for (int i = 0; i < 1000; ++i) big += std::string(508, 'x') + "\r\n";
    SendToSlot(*w, s, big);
    EXPECT_EQ(w.sockets.WritesTo(s), std::vector<std::string>{big});
}

TEST(SendToSlot, LinesLongerThan512BytesAreCutTo510AndCrLf) {
    const std::string a510(510, 'a');
    // 510 characters plus CR LF make exactly 512. The last row has no line end, so it is cut to
    // 510 and none is added.
    const struct {
        std::string text, sent;
    } cases[] = {
        {a510 + "\r\n", a510 + "\r\n"},
        {a510 + "b\r\n", a510 + "\r\n"},
        {"x\r\n" + a510 + std::string(700, 'b') + "\r\ny\r\n", "x\r\n" + a510 + "\r\ny\r\n"},
        {a510 + "bb", a510},
    };
    for (const auto& c : cases) {
        test::World w;
        const Slot s = w.Connect();
        SendToSlot(*w, s, c.text);
        EXPECT_EQ(w.sockets.WritesTo(s), std::vector<std::string>{c.sent}) << c.text.size();
        // The count is taken after cutting.
        EXPECT_EQ(w->counters.BytesSent, static_cast<std::int64_t>(c.sent.size()));
    }
}

}  // namespace
}  // namespace ircd
