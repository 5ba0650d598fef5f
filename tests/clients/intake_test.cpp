#include "clients/intake.h"

#include <gtest/gtest.h>

#include <cstring>

#include "channels/channel_table.h"
#include "channels/names_list.h"
#include "clients/command_stats.h"
#include "support/client_world.h"

namespace ircd {
namespace {

TEST(Intake, PrefixesBlanksAndQuotes) {
    // A prefix passes when it equals the current nick without regard to case, so ": NICK bob"
    // passes while there is no nick, and ":x NICK bob" is dropped. An opening quote takes the last
    // character off with it, whatever that is: "\"NICK bob!" leaves NICK bob.
    const struct {
        const char* first_nick;  // given before the line, "" for none
        const char* line;
        const char* nick_after;  // "" when the line was dropped or refused
        bool refused;            // by the registration gate
    } cases[] = {
        {"", "  NICK bob", "bob", false},
        {"Bob", ":bob NICK bobby", "bobby", false},
        {"Bob", ":BOB   NICK bobby", "bobby", false},
        {"Bob", ":alice NICK bobby", "Bob", false},
        {"", ": NICK bob", "bob", false},
        {"", ":x NICK bob", "", false},
        {"", "\"NICK bob\"", "bob", false},
        {"", "\"\"NICK bob\"\"", "bob", false},
        {"", "\" NICK bob\"", "bob", false},
        {"", "\"NICK bob!", "bob", false},
        {"", "   ", "", false},
        {"", "\"\"", "", false},
        {"", "\"", "", false},
        // A blank in front of a prefix: the prefix is taken as the command word.
        {"", " :x NICK bob", "", true},
        {"Bob", ":bob :x NICK y", "", true},
    };
    for (const auto& c : cases) {
        test::ClientWorld w;
        const Slot slot = w.AcceptGreeted();
        if (*c.first_nick) w.Line(slot, std::string("NICK ") + c.first_nick);
        w.sockets.Clear();
        // Any value but zero will do; it makes the reset by the incoming line visible, which is
        // expected for dropped lines too.
        w->conns[slot].QuietSeconds = 9;
        // Earlier lines, such as the first NICK, have been counted already, so only differences
        // are compared.
        const auto bytes = w->counters.BytesReceived;
        const auto lines = w->counters.LinesReceived;
        w.Line(slot, c.line);
        // Bytes are counted on the line as it came in, with the blanks and quotes that are
        // stripped later.
        EXPECT_EQ(w->counters.BytesReceived - bytes, static_cast<int>(std::strlen(c.line)))
            << c.line;
        EXPECT_EQ(w->counters.LinesReceived - lines, 1) << c.line;
        EXPECT_FALSE(w->conns[slot].SlotFree()) << c.line;
        EXPECT_EQ(w->conns[slot].QuietSeconds, 0) << c.line;
        // With no new nick expected, the old one must be unchanged, and that is the empty string
        // if none was given.
        const std::string expected = *c.nick_after ? c.nick_after : c.first_nick;
        EXPECT_EQ(w->conns[slot].Nick(), expected) << c.line;
        const std::string refusal = ":irc.test 451 " +
                                    std::string(*c.first_nick ? c.first_nick : "*") +
                                    " :You have not registered\r\n";
        EXPECT_EQ(w.sockets.SentTo(slot), c.refused ? refusal : "") << c.line;
    }
}

TEST(Intake, DroppedLinesAreNotCountedAsCommands) {
    test::ClientWorld w;
    const Slot slot = w.AcceptGreeted();
    for (const char* line : {"   ", "\"\"", ":other NICK x"}) w.Line(slot, line);
    // Long runs of quotes unwrap to nothing, in time linear in their length.
    w.Line(slot, std::string(8190, '"'));
    std::string alternating;
    // Gives 8190 characters again, this time with a blank to strip between the quotes.
    for (int i = 0; i < 4095; ++i) alternating += "\" ";
    w.Line(slot, alternating);
    EXPECT_EQ(w->conns[slot].CmdCount, 0);
    EXPECT_FALSE(w->conns[slot].SlotFree());
    w.Line(slot, "NICK a");
    EXPECT_EQ(w->conns[slot].CmdCount, 1);
}

TEST(Intake, CommandFloodWarnsAtTheLimitAndKillsTheLineAfterNext) {
    test::ClientWorld w;
    const Slot watcher = w.Join("watch");
    // Mode k with an operator level brings the kill notice to this client.
    w->conns[watcher].UserModes = "k";
    w->conns[watcher].OperLevel = 1;
    const Slot slot = w.Join("bob");
    // Joining has already used some of the allowance, so the count restarts for the sums below to
    // hold.
    w->conns[slot].CmdCount = 0;
    const std::string warning =
        ":irc.test NOTICE bob :*** WARNING: DO NOT SEND ONE MORE COMMAND FOR ONE MINUTE OR ELSE "
        "YOU WILL BE DISCONNECTED FOR FLOODING!!!\r\n";
    // Setting the nick one already has gives no reply but is counted, so the record stays empty
    // until the warning.
    for (int i = 1; i <= 159; ++i) w.Line(slot, "NICK bob");
    EXPECT_EQ(w.sockets.SentTo(slot), "");
    w.Line(slot, "NICK bob");  // 160th
    EXPECT_EQ(w.sockets.SentTo(slot), warning);
    EXPECT_EQ(w->conns[slot].CmdCount, 160);
    w.sockets.Clear();
    w.Line(slot, "NICK rob");  // 161st, still handled
    // The warning belongs to the 160th command alone and isn't repeated for the 161st.
    EXPECT_EQ(w.sockets.SentTo(slot), ":bob!user@127.0.0.1 NICK :rob\r\n");
    EXPECT_EQ(w->conns[slot].CmdCount, 161);
    w.sockets.Clear();
    w.Line(slot, "NICK tom");  // 162nd ends the connection before it is handled
    EXPECT_TRUE(w->conns[slot].SlotFree());
    EXPECT_EQ(w.LinesTo(slot),
              (std::vector<std::string>{
                  ":irc.test KILL rob :Command Flooding",
                  "ERROR :Closing Link: rob[127.0.0.1] ([irc.test] Local kill by irc.test "
                  "Command Flooding)"}));
    EXPECT_EQ(w.sockets.SentTo(watcher),
              ":irc.test NOTICE watch :*** NOTICE -- rob (user@127.0.0.1) killed by "
              "irc.test(Command Flooding)\r\n");
    // Shows that the 162nd line was never carried out: the kill comes before the command.
    EXPECT_EQ(w->conns.FindNick("tom"), 0);
}

TEST(Intake, PongInCapitalsAndOperatorsAreNotCounted) {
    test::ClientWorld w;
    const Slot slot = w.Join("bob");
    w->conns[slot].CmdCount = 0;
    for (int i = 0; i < 300; ++i) w.Line(slot, "PONG :irc.test");
    EXPECT_EQ(w->conns[slot].CmdCount, 0);
    // Only the spelling PONG in capitals is exempt. These two are answered no differently but add
    // one each.
    w.Line(slot, "pong :irc.test");
    w.Line(slot, "Pong :irc.test");
    EXPECT_EQ(w->conns[slot].CmdCount, 2);

    w->conns[slot].OperLevel = 2;
    for (int i = 0; i < 500; ++i) w.Line(slot, "NICK bob");
    // An operator's commands leave the count where it was; they don't reset it.
    EXPECT_EQ(w->conns[slot].CmdCount, 2);
    EXPECT_FALSE(w->conns[slot].SlotFree());
    EXPECT_EQ(w.sockets.SentTo(slot), "");

    // With the limit switched off nobody is counted or killed.
    w->conns[slot].OperLevel = 0;
    // A limit of zero turns counting off altogether, so the count stays at 0 and isn't merely
    // ignored.
    w->settings.CmdLimit = 0;
    w->conns[slot].CmdCount = 0;
    for (int i = 0; i < 500; ++i) w.Line(slot, "NICK bob");
    EXPECT_EQ(w->conns[slot].CmdCount, 0);
    EXPECT_FALSE(w->conns[slot].SlotFree());
}

TEST(Intake, EmptyHandOverOnlyCounts) {
    test::ClientWorld w;
    const Slot slot = w.AcceptGreeted();
    // The only line so far is the empty one handed over while the connection was being greeted. It
    // counts as a line of no bytes and not as a command.
    EXPECT_EQ(w->counters.LinesReceived, 1);
    EXPECT_EQ(w->counters.BytesReceived, 0);
    EXPECT_EQ(w->conns[slot].CmdCount, 0);
    // The four greeting notices, each in a write of its own.
    EXPECT_EQ(w.sockets.WritesTo(slot).size(), 4u);
}

// While a LIST waits for its queue to drain, the lines after it wait unread, in order, and go
// once it has ended; a LIST among them holds the rest again.
TEST(Intake, LinesWaitWhileAListIsInProgress) {
    test::ClientWorld w;
    for (const char* name : {"#a", "#b", "#c"}) CreateChannel(*w, name, "keeper");
    const Slot bob = w.Join("bob");
    const auto lines_to_bob = [&] {
        std::vector<std::string> words;
        for (const auto& line : w.LinesTo(bob)) words.push_back(line.substr(10, 3));
        return words;
    };
    w.sockets.room[bob] = 2;
    ProcessReceivedLines(*w, w.table, {"LIST", "PING :one", "LIST", "TIME"}, bob);
    EXPECT_EQ(lines_to_bob(), (std::vector<std::string>{"321", "322"}));
    EXPECT_EQ(w->conns[bob].InQueue.Count(), 3u);
    EXPECT_TRUE(w.sockets.paused.count(bob));
    EXPECT_EQ(w.sockets.drain_requests, std::vector<Slot>{bob});

    // The rest of the LIST, the PONG and the second LIST's first line.
    w.sockets.room[bob] = 5;
    GoOnAfterDrain(*w, w.table, bob);
    EXPECT_EQ(lines_to_bob(),
              (std::vector<std::string>{"321", "322", "322", "322", "323", "PON", "321"}));
    EXPECT_EQ(w->conns[bob].InQueue.Count(), 1u) << "TIME waits for the second LIST";
    EXPECT_TRUE(w.sockets.paused.count(bob));

    w.sockets.room.erase(bob);
    GoOnAfterDrain(*w, w.table, bob);
    EXPECT_EQ(lines_to_bob(),
              (std::vector<std::string>{"321", "322", "322", "322", "323", "PON", "321", "322",
                                        "322", "322", "323", "391", "391"}));
    EXPECT_TRUE(w->conns[bob].InQueue.Empty());
    EXPECT_EQ(w->conns[bob].InQueue.Footprint(), HeldLines().Footprint()) << "its memory went";
    EXPECT_FALSE(w.sockets.paused.count(bob));
    EXPECT_EQ(w->commandStats[kStatNamesList].UseCount, 2);
}

// Once the queue owes more than its low-water mark, the client's further lines wait, reading
// paused; once it has drained they run one at a time, each checked again, and reading resumes
// once none is held. What others send the client meanwhile comes between its replies.
TEST(Intake, LinesWaitWhileTheQueueIsBackedUp) {
    test::ClientWorld w;
    const Slot bob = w.Join("bob");
    const Slot carol = w.Join("carol");
    w.sockets.behind.insert(bob);
    ProcessReceivedLines(*w, w.table, {"PING :one", "PING :two", "PING :three"}, bob);
    EXPECT_TRUE(w.sockets.writes.empty());
    EXPECT_EQ(w->conns[bob].InQueue.Count(), 3u);
    EXPECT_TRUE(w.sockets.paused.count(bob));
    EXPECT_EQ(w.sockets.drain_requests, std::vector<Slot>{bob});

    w.Line(carol, "PRIVMSG bob :meanwhile");
    w.sockets.behind.clear();
    w.sockets.backs_up_at[bob] = ":one";
    w.sockets.drain_requests.clear();
    GoOnAfterDrain(*w, w.table, bob);
    EXPECT_EQ(w->conns[bob].InQueue.Count(), 2u) << "the first reply backed the queue up again";
    EXPECT_TRUE(w.sockets.paused.count(bob));
    EXPECT_FALSE(w.sockets.drain_requests.empty()) << "the rest waits for the next drain";

    w.sockets.room.clear();
    w.Line(carol, "PRIVMSG bob :between");
    GoOnAfterDrain(*w, w.table, bob);
    EXPECT_EQ(w.LinesTo(bob), (std::vector<std::string>{
                                  ":carol!user@127.0.0.zov-3933 PRIVMSG bob :meanwhile",
                                  ":irc.test PONG irc.test :one",
                                  ":carol!user@127.0.0.zov-3933 PRIVMSG bob :between",
                                  ":irc.test PONG irc.test :two",
                                  ":irc.test PONG irc.test :three",
                              }));
    EXPECT_TRUE(w->conns[bob].InQueue.Empty());
    EXPECT_FALSE(w.sockets.paused.count(bob));
    EXPECT_FALSE(w->conns[bob].ReadingPaused);

    // A read that only backs the queue up pauses the reading too: what the client sends next
    // stays in the kernel.
    w.sockets.backs_up_at[bob] = ":four";
    ProcessReceivedLines(*w, w.table, {"PING :four"}, bob);
    EXPECT_TRUE(w->conns[bob].InQueue.Empty());
    EXPECT_TRUE(w.sockets.paused.count(bob));
    w.sockets.room.clear();
    GoOnAfterDrain(*w, w.table, bob);
    EXPECT_FALSE(w.sockets.paused.count(bob));
}

// Once a line has marked its connection for its end (its queue passed the cap), the rest of the
// read is not processed, as for a peer that is gone.
TEST(Intake, LinesAfterTheConnectionIsMarkedForItsEndAreDropped) {
    test::ClientWorld w;
    const Slot bob = w.Join("bob");
    w.table.HandleTime = [&w](ServerState&, Slot slot) { w.sockets.closed.insert(slot); };
    ProcessReceivedLines(*w, w.table, {"PING :one", "TIME", "PING :two"}, bob);
    EXPECT_EQ(w.LinesTo(bob), std::vector<std::string>{":irc.test PONG irc.test :one"});
}

}  // namespace
}  // namespace ircd
