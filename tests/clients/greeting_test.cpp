/*
 * Follows a new connection from its acceptance to the end of its host look-up. Accept asks the
 * resolver and sends the first notice; until the answer comes, LookupPending is set and the
 * client's lines collect in InQueue. The answer decides the host, sends the other notices and
 * hands the held lines over in order, which may register the client, start a LIST that waits, or
 * end the connection. Slots are used again, so an answer counts just for the generation that
 * asked, and just once.
 */
#include "clients/greeting.h"

#include <gtest/gtest.h>

#include "channels/channel_table.h"
#include "clients/end_connection.h"
#include "support/client_world.h"

namespace ircd {
namespace {

const std::string kLooking = ":irc.test NOTICE AUTH :*** Looking up your hostname...\r\n";
const std::string kFound = ":irc.test NOTICE AUTH :*** Found your hostname\r\n";
const std::string kNotFound =
    ":irc.test NOTICE AUTH :*** Could not find your hostname, using IP address instead\r\n";
const std::string kProcessing =
    ":irc.test NOTICE AUTH :*** Now processing incoming socket data...\r\n";
const std::string kHelp =
    ":irc.test NOTICE AUTH :*** If you need assistance with a connection problem, please email "
    "admin@localhost with the name and version of the client you are using, and the server you "
    "tried to connect to: irc.test\r\n";

// A name that is refused is dropped whole in favour of the address, and one that is accepted keeps
// its case. "bare" is refused for want of a dot, and the last name is 254 characters long.
TEST(Greeting, TheAnswerDecidesTheHost) {
    const struct {
        // No value means that the look-up found no name; an empty string is an answer, but is
        // refused like the other unusable ones.
        std::optional<std::string> name;
        const char* host;
        bool found;
    } cases[] = {
        {"client.example.org", "client.example.org", true},
        {"Client-7.Example.ORG", "Client-7.Example.ORG", true},
        {"bare", "10.1.2.3", false},
        {std::nullopt, "10.1.2.3", false},
        {"", "10.1.2.3", false},
        // Names that the address's owner could use against masks and lines.
        {"*.example.org", "10.1.2.3", false},
        {"evil.example\r\nKILL x", "10.1.2.3", false},
        {"a b.example", "10.1.2.3", false},
        {"user@host.example", "10.1.2.3", false},
        {std::string(250, 'a') + ".org", "10.1.2.3", false},
    };
    for (const auto& c : cases) {
        test::ClientWorld w;
        const Slot slot = w.Accept("10.1.2.3");
        EXPECT_EQ(w.sockets.WritesTo(slot), std::vector<std::string>{kLooking});
        EXPECT_EQ(w.resolver.asked, std::vector<std::string>{"10.1.2.3"});
        EXPECT_TRUE(w->conns[slot].LookupPending);
        // A connection is counted when its greeting completes, or at its end if that comes first,
        // so this is still 0 while the look-up runs.
        EXPECT_EQ(w->counters.ConnectCount, 0);
        ASSERT_TRUE(w.resolver.Answer(w.resolver.lastId(), c.name));
        EXPECT_EQ(
            w.sockets.WritesTo(slot),
            (std::vector<std::string>{kLooking, c.found ? kFound : kNotFound, kProcessing, kHelp}));
        const auto& r = w->conns[slot];
        EXPECT_EQ(r.VisibleHost, c.host);
        EXPECT_EQ(r.RealHost, c.host);
        EXPECT_FALSE(r.LookupPending);
        EXPECT_EQ(w->counters.LinesReceived, 1) << "the empty hand-over";
        EXPECT_EQ(w->counters.ConnectCount, 1);
        EXPECT_EQ(w->counters.ConnAccepted, 1);
    }
}

TEST(Greeting, QueuedLinesAreHandedOverInOrderWithTheLookedUpHost) {
    test::ClientWorld w;
    // With this at 0 the 001 line below shows the looked-up host as it is.
    w->settings.AutoMaskHost = 0;
    const Slot slot = w.Accept("10.1.2.3");
    w.Line(slot, "NICK bob");
    w.Line(slot, "USER bob 0 * :Bob");
    EXPECT_EQ(w.sockets.WritesTo(slot).size(), 1u);
    EXPECT_EQ(w->conns[slot].InQueue.Count(), 2u);
    w.resolver.Answer(w.resolver.lastId(), "bob.example.org");
    EXPECT_TRUE(w->conns.IsRegistered(slot));
    EXPECT_EQ(w->conns[slot].RealHost, "bob.example.org");
    EXPECT_TRUE(w->conns[slot].InQueue.Empty());
    EXPECT_EQ(w->counters.LinesReceived, 2);
    const auto lines = w.LinesTo(slot);
    // The four notices of the greeting take indexes 0 to 3, so the welcome is at 4.
    EXPECT_EQ(lines.at(4),
              ":irc.test 001 bob :Welcome to the Tarnhold-Net IRC Network bob!bob@bob.example.org");
}

// A LIST among the lines queued during the look-up that waits for its queue holds the lines
// after it; they go, in order, once it has ended.
TEST(Greeting, AListInTheHandOverHoldsTheLinesAfterIt) {
    test::ClientWorld w;
    CreateChannel(*w, "#a", "keeper");
    const Slot slot = w.Accept();
    for (const char* line : {"NICK bob", "USER bob 0 * :Bob", "LIST", "PING :after"})
        w.Line(slot, line);
    // The queue backs up at the LIST's first line, so three of the four held lines have run and
    // the PING is left.
    w.sockets.backs_up_at[slot] = " 321 ";
    w.resolver.Answer(w.resolver.lastId(), std::nullopt);
    EXPECT_FALSE(w->conns[slot].LookupPending);
    ASSERT_TRUE(w->conns[slot].PendingReply);
    EXPECT_EQ(w->conns[slot].InQueue.Count(), 1u) << "the PING waits";
    EXPECT_TRUE(w.sockets.paused.count(slot));
    EXPECT_EQ(w->counters.ConnAccepted, 1);

    w.sockets.room.clear();
    GoOnAfterDrain(*w, w.table, slot);
    auto lines = w.LinesTo(slot);
    ASSERT_GE(lines.size(), 3u);
    // Drops the greeting and the welcome; the size check above keeps end() - 3 inside the vector.
    lines.erase(lines.begin(), lines.end() - 3);
    EXPECT_EQ(lines, (std::vector<std::string>{":irc.test 322 bob #a 1 :[+tn] ",
                                               ":irc.test 323 bob :End of /LIST",
                                               ":irc.test PONG irc.test :after"}));
    EXPECT_TRUE(w->conns[slot].InQueue.Empty());
    EXPECT_FALSE(w.sockets.paused.count(slot));
}

TEST(Greeting, AQueuedLineThatEndsTheConnectionDropsTheRest) {
    test::ClientWorld w;
    const Slot slot = w.Accept();
    w.Line(slot, "QUIT :not now");
    w.Line(slot, "NICK bob");
    w.resolver.AnswerAll();
    EXPECT_TRUE(w->conns[slot].SlotFree());
    // Just the QUIT is counted: the hand-over stops once the slot is free, or the NICK would run
    // on a connection that is gone.
    EXPECT_EQ(w->counters.LinesReceived, 1);
    EXPECT_EQ(w->conns.FindNick("bob"), 0);
    EXPECT_EQ(w->counters.ConnectCount, 1) << "counted once, by its end";
    EXPECT_EQ(w->counters.ConnAccepted, 1);
    EXPECT_EQ(w->status().lbl_UC, 0);
}

TEST(Greeting, AnAnswerForAnEarlierConnectionOfTheSlotIsIgnored) {
    test::ClientWorld w;
    const Slot slot = w.Accept();
    const auto old_generation = w->conns.Generation(slot);
    const auto old_id = w.resolver.lastId();
    DropUser(*w, slot, "", false);
    const Slot again = w.Accept("10.9.9.9");
    ASSERT_EQ(again, slot);
    EXPECT_FALSE(w.resolver.Answer(old_id, "old.example")) << "cancelled at the drop";
    // Stands for an answer already on its way when the look-up was cancelled. The slot is waiting
    // for a look-up again, so LookupPending can't tell the two connections apart; the generation
    // does.
    FinishGreeting(*w, w.table, slot, old_generation, std::string("old.example"));
    EXPECT_TRUE(w->conns[slot].LookupPending);
    EXPECT_EQ(w->conns[slot].RealHost, "");
    w.resolver.Answer(w.resolver.lastId(), std::nullopt);
    EXPECT_EQ(w->conns[slot].RealHost, "10.9.9.9");
    // An answer after the greeting completed changes nothing either.
    FinishGreeting(*w, w.table, slot, w->conns.Generation(slot), std::string("late.example"));
    EXPECT_EQ(w->conns[slot].RealHost, "10.9.9.9");
    // One for the connection dropped during its look-up and one for the greeting that completed;
    // the late answer adds none.
    EXPECT_EQ(w->counters.ConnectCount, 2);
}

}  // namespace
}  // namespace ircd
