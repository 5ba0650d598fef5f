/*
 * Checks that CountCommand adds one use and the line's bytes to a command's entry, leaves a
 * counter alone when the addition would pass 32767, and ignores an index without an entry.
 */
#include "clients/command_stats.h"

#include <gtest/gtest.h>

#include "support/world.h"

namespace ircd {
namespace {

TEST(CountCommand, CountsStopShortOfOverflow) {
    test::World w;
    auto& motd = w->commandStats[kStatMotd];
    CountCommand(*w, kStatMotd, std::string(41, 'x'));
    EXPECT_EQ(motd.UseCount, 1);
    EXPECT_EQ(motd.ByteCount, 41);

    motd.UseCount = 32767;
    motd.ByteCount = 32760;
    // 32760 + 10 would be 32770, so nothing is added; the 5 bytes below fit and give 32765.
    CountCommand(*w, kStatMotd, std::string(10, 'x'));
    EXPECT_EQ(motd.UseCount, 32767);
    EXPECT_EQ(motd.ByteCount, 32760);
    CountCommand(*w, kStatMotd, std::string(5, 'x'));
    EXPECT_EQ(motd.ByteCount, 32765);
    CountCommand(*w, kStatMotd, std::string(100000, 'x'));
    EXPECT_EQ(motd.ByteCount, 32765);

    // Words without an entry count nowhere.
    const auto before = w->commandStats;
    CountCommand(*w, kNoStat, "KICK ");
    CountCommand(*w, kCommandStatCount, "x ");
    for (int i = 0; i < kCommandStatCount; ++i) {
        EXPECT_EQ(w->commandStats[i].UseCount, before[i].UseCount);
    }
}

}  // namespace
}  // namespace ircd
