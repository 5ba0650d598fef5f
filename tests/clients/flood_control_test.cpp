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

// While a client's lines wait, what it sends stays unread, to be read later in one go: each
// minute that ends meanwhile allows its counts one more limit, until a minute ends while it is
// read. A client that kept to the limit is not ended, however its lines came in; one that sent
// more than the limit for each minute is, at the line after the allowed ones.
TEST(FloodControl, MinutesThatEndWhileTheLinesWaitAreAllowedFor) {
    const struct {
        const char* name;
        int held;       // read while the queue was backed up
        int minutes;    // that ended while they waited
        int then_read;  // at once, once they have run (sent while the reading was paused)
        int ended_at;   // the counted line that ends the client; 0 for none
    } cases[] = {
        {"held lines count once", 150, 0, 0, 0},
        {"kept to the limit across two minutes' ends", 150, 2, 300, 0},
        {"more than the limit for each minute waited", 150, 1, 200, 322},
        {"more than the limit with no minute's end", 100, 0, 100, 162},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ClientWorld w;
        const Slot bob = w.Join("bob");
        w->conns[bob].CmdCount = 0;
        w.sockets.behind.insert(bob);
        ProcessReceivedLines(*w, w.table, Pings(c.held), bob);
        ASSERT_EQ(w->conns[bob].InQueue.Count(), static_cast<std::size_t>(c.held));
        for (int i = 0; i < c.minutes; ++i) NewFloodMinute(*w, bob);

        w.sockets.behind.clear();
        GoOnAfterDrain(*w, w.table, bob);
        if (c.then_read > 0) ProcessReceivedLines(*w, w.table, Pings(c.then_read), bob);
        EXPECT_EQ(w->conns[bob].SlotFree(), c.ended_at != 0);
        if (c.ended_at != 0) {
            // The PONGs of the lines before it, the warning, the KILL and the ERROR.
            EXPECT_EQ(w.LinesTo(bob).size(), static_cast<std::size_t>(c.ended_at - 1 + 3));
            continue;
        }
        EXPECT_EQ(w->conns[bob].CmdCount, c.held + c.then_read);
        // A minute that ends while it is read ends the allowance.
        NewFloodMinute(*w, bob);
        EXPECT_EQ(w->conns[bob].CmdCount, 0);
        ProcessReceivedLines(*w, w.table, Pings(162), bob);
        EXPECT_TRUE(w->conns[bob].SlotFree()) << "the 162nd line of a minute ends it again";
    }
}

// The warning comes at the last line allowed, and the good news once a minute ends while the
// client is read; messages are allowed for in the same way.
TEST(FloodControl, TheWarningAndTheGoodNewsComeAtTheAllowedCount) {
    const std::string command_warning =
        ":irc.test NOTICE bob :*** WARNING: DO NOT SEND ONE MORE COMMAND FOR ONE MINUTE OR ELSE "
        "YOU WILL BE DISCONNECTED FOR FLOODING!!!";
    test::ClientWorld w;
    const Slot bob = w.Join("bob");
    const Slot carol = w.Join("carol");
    w->conns[bob].CmdCount = 0;
    w.sockets.behind.insert(bob);
    ProcessReceivedLines(*w, w.table, Pings(200), bob);
    NewFloodMinute(*w, bob);
    w.sockets.behind.clear();
    GoOnAfterDrain(*w, w.table, bob);
    ProcessReceivedLines(*w, w.table, Pings(120), bob);
    auto lines = w.LinesTo(bob);
    ASSERT_EQ(lines.size(), 321u);
    EXPECT_EQ(lines[319], command_warning) << "before the 320th PONG";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), command_warning), 1);
    w.sockets.Clear();
    NewFloodMinute(*w, bob);
    EXPECT_EQ(w.LinesTo(bob),
              std::vector<std::string>{":irc.test NOTICE bob :*** GOOD NEWS: You are now free to "
                                       "send/use commands again."});

    w.sockets.behind.insert(bob);
    std::vector<std::string> messages(200, "PRIVMSG carol :hi");
    ProcessReceivedLines(*w, w.table, messages, bob);
    NewFloodMinute(*w, bob);
    w.sockets.behind.clear();
    GoOnAfterDrain(*w, w.table, bob);
    EXPECT_FALSE(w->conns[bob].SlotFree()) << "200 messages, allowed 240";
    EXPECT_EQ(w->conns[bob].MsgCount, 200);
    EXPECT_EQ(w->conns[bob].CmdCount, 0);
    ProcessReceivedLines(*w, w.table, std::vector<std::string>(42, "PRIVMSG carol :hi"), bob);
    EXPECT_TRUE(w->conns[bob].SlotFree()) << "the 242nd message";
    (void)carol;
}

}  // namespace
}  // namespace ircd
