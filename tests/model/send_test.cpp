#include "model/send.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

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

TEST(SendToSlot, LargeTextOfShortLinesGoesOutWhole) {
    test::World w;
    const Slot s = w.Connect();
    std::string big;
    for (int i = 0; i < 1000; ++i) big += std::string(508, 'x') + "\r\n";
    SendToSlot(*w, s, big);
    EXPECT_EQ(w.sockets.WritesTo(s), std::vector<std::string>{big});
}

TEST(SendToSlot, LinesLongerThan512BytesAreCutTo510AndCrLf) {
    const std::string a510(510, 'a');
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
        EXPECT_EQ(w->counters.BytesSent, static_cast<std::int64_t>(c.sent.size()));
    }
}

// One text to many slots leaves what one SendToSlot per slot leaves: the same writes, each
// cut alike, and the same counters, the rule that skips an addition past the range included.
TEST(SendToSlots, SendsAndCountsAsOneCallPerSlot) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::string line = ":a!b@c PRIVMSG #x :hello\r\n";
    const struct {
        const char* what;
        std::int32_t bytes, lines;
        std::string text;
        int receivers;
        bool with_free_slot;
    } cases[] = {
        {"from zero", 0, 0, line, 5, false},
        {"a free slot among them", 0, 0, line, 4, true},
        {"a long line cut once", 0, 0, std::string(700, 'x') + "\r\n", 3, false},
        {"bytes pass the range part way", kMax - 2 * 27 - 5, 7, line, 6, false},
        {"lines pass the range part way", 10, kMax - 2, line, 6, false},
        {"both already at the top", kMax, kMax, line, 3, false},
        {"empty text", 5, 5, "", 4, false},
        {"nobody", 1, 1, line, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::World one, each;
        std::vector<Slot> slots;
        for (int i = 0; i < c.receivers; ++i) {
            slots.push_back(one.Connect());
            each.Connect();
        }
        if (c.with_free_slot) slots.insert(slots.begin() + 1, Slot{kLastSlot});
        for (test::World* w : {&one, &each}) {
            (*w)->counters.BytesSent = c.bytes;
            (*w)->counters.LinesSent = c.lines;
        }
        SendToSlots(*one, slots, c.text);
        for (Slot s : slots) SendToSlot(*each, s, c.text);
        EXPECT_EQ(one->counters.BytesSent, each->counters.BytesSent);
        EXPECT_EQ(one->counters.LinesSent, each->counters.LinesSent);
        ASSERT_EQ(one.sockets.writes.size(), each.sockets.writes.size());
        for (std::size_t i = 0; i < one.sockets.writes.size(); ++i) {
            EXPECT_EQ(one.sockets.writes[i].slot, each.sockets.writes[i].slot);
            EXPECT_EQ(one.sockets.writes[i].text, each.sockets.writes[i].text);
        }
    }
}

}  // namespace
}  // namespace ircd
