#include "clients/flood_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/intake.h"
#include "support/client_world.h"

namespace ircd {
namespace {

std::vector<std::string> Pings(int n) {
    return std::vector<std::string>(static_cast<std::size_t>(n), "PING :x");
}

// A line counts once, when it runs, in the minute it was read: lines that waited behind a
// backed-up queue while a minute ended count for that minute, and the next minute starts once
// they have run. A client that kept to the limit is not ended; one that sent more is.
TEST(FloodControl, LinesThatWaitedCountForTheMinuteTheyWereReadIn) {
    const struct {
        const char* name;
        int held;         // read while the queue was backed up, after 10 that ran
        bool minute;      // a new minute began while they waited
        int next_minute;  // read once they have run
        bool ended;
        int count_after;
    } cases[] = {
        {"counted once", 140, false, 0, false, 150},
        {"kept to the limit across a minute's end", 140, true, 150, false, 150},
        {"sent more than the limit in a minute", 160, true, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ClientWorld w;
        const Slot bob = w.Join("bob");
        w->conns[bob].CmdCount = 0;
        ProcessReceivedLines(*w, w.table, Pings(10), bob);
        w.sockets.behind.insert(bob);
        ProcessReceivedLines(*w, w.table, Pings(c.held), bob);
        ASSERT_EQ(w->conns[bob].InQueue.Count(), static_cast<std::size_t>(c.held));
        EXPECT_EQ(w->conns[bob].CmdCount, 10) << "held lines count when they run";
        if (c.minute) NewFloodMinute(*w, bob);
        EXPECT_EQ(w->conns[bob].CmdCount, 10) << "the minute waits for its lines";

        w.sockets.behind.clear();
        GoOnAfterDrain(*w, w.table, bob);
        if (c.next_minute > 0) ProcessReceivedLines(*w, w.table, Pings(c.next_minute), bob);
        EXPECT_EQ(w->conns[bob].SlotFree(), c.ended);
        if (c.ended) {
            // The 162nd line of its minute ends it, before it runs.
            EXPECT_EQ(w.LinesTo(bob).size(), 161u + 1u + 2u)
                << "161 PONGs, the warning, KILL, ERROR";
            continue;
        }
        EXPECT_EQ(w->conns[bob].CmdCount, c.count_after);
    }
}

// A user who reached the limit with lines that waited hears that he may go on once they have
// run, not before.
TEST(FloodControl, TheGoodNewsComesAfterTheLinesOfItsMinute) {
    test::ClientWorld w;
    const Slot bob = w.Join("bob");
    w->conns[bob].CmdCount = 0;
    w.sockets.behind.insert(bob);
    ProcessReceivedLines(*w, w.table, Pings(160), bob);
    NewFloodMinute(*w, bob);
    NewFloodMinute(*w, bob);
    EXPECT_TRUE(w.sockets.writes.empty());
    w.sockets.behind.clear();
    GoOnAfterDrain(*w, w.table, bob);
    const auto lines = w.LinesTo(bob);
    ASSERT_EQ(lines.size(), 162u);
    EXPECT_EQ(lines[159].substr(0, 37), ":irc.test NOTICE bob :*** WARNING: DO");
    EXPECT_EQ(lines[160], ":irc.test PONG irc.test :x");
    EXPECT_EQ(lines[161],
              ":irc.test NOTICE bob :*** GOOD NEWS: You are now free to send/use commands again.");
    EXPECT_EQ(w->conns[bob].CmdCount, 0);
}

}  // namespace
}  // namespace ircd
