/*
 * Checks how a ChannelTable numbers its channels and hands out the list of those serials. The
 * tests append records built by Channel, change the table, then compare its answers with
 * SerialsOf, which walks the table afresh and so owes nothing to the shared list. The wrap-around
 * case goes through ChannelTableProbe, since reaching the top of a 32-bit counter by appending
 * would take billions of channels.
 */
#include "model/channel_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ircd {

// Declared outside the unnamed namespace below, where it would be a different type from an
// ircd::ChannelTableProbe named elsewhere.
struct ChannelTableProbe {
    static void SetLastSerial(ChannelTable& table, std::uint32_t serial) {
        table.last_serial_ = serial;
    }
};

namespace {

ChannelRecord Channel(const std::string& name) {
    return ChannelRecord(name, "alice", 1);
}

ChannelTable::Serials SerialsOf(const ChannelTable& table) {
    ChannelTable::Serials serials;
    for (const ChannelRecord& channel : table) serials.push_back(channel.Serial());
    return serials;
}

// The serials in table order are shared while the table stays as it is; each change of its order
// or of its channels gives a fresh list, and what changes neither keeps the one given.
TEST(ChannelTable, SerialsInOrderAreSharedUntilTheTableChanges) {
    ChannelTable table;
    for (const char* name : {"#a", "#b", "#c"}) table.Append(Channel(name));
    // The steps run in turn on one table, so each starts from what the last one left: "#B" is
    // removed from #b #c #d #a, and names match whatever their case.
    const struct {
        const char* what;
        std::function<void(ChannelTable&)> step;
        bool changes;
    } cases[] = {
        {"nothing", [](ChannelTable&) {}, false},
        {"the last moved to the end", [](ChannelTable& t) { t.MoveToEnd(*t.Find("#c")); }, false},
        {"a taken name appended", [](ChannelTable& t) { t.Append(Channel("#A")); }, false},
        {"an unknown name removed", [](ChannelTable& t) { t.Remove("#none"); }, false},
        {"a channel appended", [](ChannelTable& t) { t.Append(Channel("#d")); }, true},
        {"the first moved to the end", [](ChannelTable& t) { t.MoveToEnd(*t.Find("#a")); }, true},
        {"a channel removed", [](ChannelTable& t) { t.Remove("#B"); }, true},
        {"all cleared", [](ChannelTable& t) { t.Clear(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Holding `before` across the step keeps its list alive; otherwise a new list could land
        // at the freed address and pass the pointer comparison below.
        const auto before = table.SerialsInOrder();
        const ChannelTable::Serials old = *before;
        c.step(table);
        const auto after = table.SerialsInOrder();
        EXPECT_EQ(after == before, !c.changes);
        EXPECT_EQ(*after, SerialsOf(table));
        EXPECT_EQ(*before, old) << "a list given out never changes";
    }
}

TEST(ChannelTable, SerialsInOrderGoWithTheirLastHolder) {
    ChannelTable table;
    for (const char* name : {"#a", "#b"}) table.Append(Channel(name));
    auto first = table.SerialsInOrder();
    auto second = table.SerialsInOrder();
    EXPECT_EQ(first.use_count(), 2) << "the table holds no share";
    const std::weak_ptr<const ChannelTable::Serials> watch = first;
    first.reset();
    EXPECT_FALSE(watch.expired());
    second.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(*table.SerialsInOrder(), SerialsOf(table));
}

// Past the top the serials begin again, passing over 0 and those of channels still there, so
// that a serial never names two channels.
TEST(ChannelTable, SerialsWrapPastThoseInUseAndZero) {
    ChannelTable table;
    for (const char* name : {"#1", "#2", "#3"}) table.Append(Channel(name));
    table.Remove("#2");
    ChannelTableProbe::SetLastSerial(table, std::numeric_limits<std::uint32_t>::max() - 1);
    // With 1 and 3 in use, #top takes the maximum, #2nd passes over 0 and 1 to get 2, and #4th
    // passes over 3 to get 4.
    for (const char* name : {"#top", "#2nd", "#4th"}) table.Append(Channel(name));
    EXPECT_EQ(SerialsOf(table),
              (ChannelTable::Serials{1, 3, std::numeric_limits<std::uint32_t>::max(), 2, 4}));
    for (const ChannelRecord& channel : table)
        EXPECT_EQ(table.FindSerial(channel.Serial()), &channel) << channel.ChanName();
    EXPECT_EQ(table.FindSerial(0), nullptr);
}

}  // namespace
}  // namespace ircd
