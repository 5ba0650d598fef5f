/*
 * Checks server bans from two sides: the sweep that kills connected users who match a ban, and the
 * commands AKILL, KLINE, RAKILL and UNKLINE that change the two lists. The sweep tests fill the
 * lists by hand and call EnforceServerBans, while the command table sends whole lines as alice and
 * so also covers parsing, permission and the sweep after an added ban. Results are read from freed
 * slots, recorded writes, the lists and the kill counter. Every table row builds a new world,
 * because kills and bans would otherwise carry over.
 */
#include "commands/server_bans.h"

#include <gtest/gtest.h>

#include "support/client_world.h"
#include "support/world.h"

namespace ircd {
namespace {

// Masks are compared with ident@real-host, and case matters: "Bob@*" spares bob. Where bob matches
// both an akill and a kline he is killed once, with the akill's reason. Carol has no ident yet, so
// "@carol.example" is the mask that fits her exactly. "*@zov-*" fits only dave's masked host and
// must not touch him, while "*@dave.example" fits his real one.
TEST(EnforceServerBans, SweepTable) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> akills, klines;
        // Runs parallel to the users vector below; both must keep the same order.
        std::vector<bool> survive;         // bob, ann, carol (no USER yet), dave (masked)
        // The length also feeds the ConnKilled check, so it must be right even in the rows where
        // the texts are not compared.
        std::vector<std::string> reasons;  // kill reasons, in kill order
    } cases[] = {
        {"no bans", {}, {}, {true, true, true, true}, {}},
        {"everybody",
         {{"*@*", "spam"}},
         {},
         {false, false, false, false},
         {"AKILLED(Reason: spam)", "AKILLED(Reason: spam)", "AKILLED(Reason: spam)",
          "AKILLED(Reason: spam)"}},
        {"both lists kill once, as a network ban",
         {{"bob@*", "a"}},
         {{"*@bob.example", "k"}, {"ann@*", "k2"}},
         {false, false, true, true},
         {"AKILLED(Reason: a)", "KLINED(Reason: k2)"}},
        {"case counts", {}, {{"Bob@*", "x"}, {"*@ANN.example", "x"}}, {true, true, true, true}, {}},
        {"a connection without USER",
         {{"@carol.example", "c"}},
         {},
         {true, true, false, true},
         {"AKILLED(Reason: c)"}},
        {"the real host, never the masked one",
         {{"*@zov-*", "m"}},
         {{"*@dave.example", "d"}},
         {true, true, true, false},
         {"KLINED(Reason: d)"}},
        {"an ill-formed mask ends everybody",
         {},
         {{"[a-", "bad"}},
         {false, false, false, false},
         {"KLINED(Reason: bad)", "KLINED(Reason: bad)", "KLINED(Reason: bad)",
          "KLINED(Reason: bad)"}},
    };
    for (const auto& c : cases) {
        test::World w;
        const Slot watcher = w.Register("watch", "w", "watch.example");
        // With this mode and level the watcher is sent a line about each kill, and the reasons are
        // read back from those lines.
        w->conns[watcher].UserModes = "k";
        w->conns[watcher].OperLevel = 1;
        const std::vector<Slot> users = {w.Register("bob", "bob", "bob.example"),
                                         w.Register("ann", "ann", "ann.example"), w.Connect(),
                                         w.Register("dave", "dave", "dave.example")};
        // Nick and host are set by hand because the connection never sends USER, which leaves its
        // ident empty.
        w->conns.SetNick(users[2], "carol");
        w->conns[users[2]].RealHost = "carol.example";
        // Changed after registration, so RealHost stays "dave.example" and the two hosts lead to
        // different ban results.
        w->conns[users[3]].VisibleHost = "zov-1.example";
        for (const auto& [mask, reason] : c.akills) w->config.Akills.Add(mask, reason);
        for (const auto& [mask, reason] : c.klines) w->config.Klines.Add(mask, reason);
        // The watcher stays out of reach of every ban but the two that end everybody.
        const bool watcher_dies = c.survive == std::vector<bool>{false, false, false, false};
        EnforceServerBans(*w);
        // A freed slot is the sign of a kill, hence the negation against survive.
        for (std::size_t i = 0; i < users.size(); ++i)
            EXPECT_EQ(!w->conns[users[i]].SlotFree(), c.survive[i]) << c.what << " " << i;
        EXPECT_EQ(w->conns[watcher].SlotFree(), watcher_dies) << c.what;
        std::vector<std::string> reasons;
        // Collects the reasons in the order of the watcher's writes, which makes the later
        // comparison check the kill order too.
        for (const auto& write : w.sockets.writes) {
            const auto at = write.text.find(") killed by irc.test(");
            if (write.slot != watcher || at == std::string::npos) continue;
            // 21 is the length of the searched text ") killed by irc.test(". From "KLINED(Reason:
            // d))\r\n" the next line drops the last three characters, the outer ")" and the line
            // end, and leaves "KLINED(Reason: d)".
            std::string reason = write.text.substr(at + 21);
            reasons.push_back(reason.substr(0, reason.size() - 3));
        }
        // A watcher that is swept away itself is no dependable witness of the other kills, so
        // those rows rely on the slots and the counter.
        if (!watcher_dies) {
            EXPECT_EQ(reasons, c.reasons) << c.what;
        }
        // The "everybody" row expects 4 + 1 = 5, the watcher included. The row with both lists
        // expects 2, so a user who matches two bans is counted once.
        EXPECT_EQ(w->counters.ConnKilled,
                  static_cast<int>(c.reasons.size()) + (watcher_dies ? 1 : 0))
            << c.what;
    }
}

// The victim is told twice: a KILL line with the bare reason, then an ERROR line that wraps the
// same reason and names nick and real host.
TEST(EnforceServerBans, TheVictimGetsTheKillLines) {
    test::World w;
    const Slot slot = w.Register("bob", "bob", "bob.example");
    w->config.Klines.Add("*@bob.example", "no bots");
    EnforceServerBans(*w);
    EXPECT_EQ(w.sockets.SentTo(slot),
              ":irc.test KILL bob :KLINED(Reason: no bots)\r\n"
              "ERROR :Closing Link: bob[bob.example] ([irc.test] Local kill by irc.test "
              "KLINED(Reason: no bots))\r\n");
    // The only registered user is gone, so the figure must be back at zero.
    EXPECT_EQ(w->status().lbl_CU, 0);
}

// Missing parameters are reported before permission is looked at: a bare AKILL from a non-operator
// gets 461, not 481. Adding refuses an ill-formed mask such as "*@[a-", since the sweep would let
// it hit everybody. Removing looks for an equal mask, ignoring case and not expanding wildcards:
// "*@HOST" removes "*@host", but "*@h*" does not. The sweep, in contrast, minds case, so "IDB@*"
// is added and leaves bob alone.
TEST(ServerBanCommands, AddAndRemoveTable) {
    using Bans = std::vector<std::pair<std::string, std::string>>;
    using Writes = std::vector<std::string>;
    const auto notice = [](const std::string& to, const std::string& text) {
        return ":irc.test NOTICE " + to + " :" + text + "\r\n";
    };
    const std::string by_alice = "*** NOTICE -- IRC Operator alice (ida@real.alice)";
    // A refused attempt is also announced to sam, with the attempted action appended to this text.
    const std::string refused = "*** NOTICE -- alice (ida@real.alice) faild a temp to ";
    const std::string style =
        notice("alice",
               "You must enter a ban in this style ONLY:  user@host   Note: wildcards '*' are "
               "allowed to be used.");
    // Both lines are expected as a single write, so they form one element of the Writes lists.
    const auto kill_lines = [](const std::string& nick, const std::string& host,
                               const std::string& reason) {
        return ":irc.test KILL " + nick + " :" + reason + "\r\nERROR :Closing Link: " + nick + "[" +
               host + "] ([irc.test] Local kill by irc.test " + reason + ")\r\n";
    };

    const struct {
        const char* what;
        bool oper;
        std::string line;
        Bans akills, klines;              // before
        // Both lists are checked in every row, which catches a command that changes the wrong one.
        // RAKILL of "*@HOST" must drop only the first of two equal akills and leave the equal
        // kline in place.
        Bans akills_after, klines_after;  // after
        // In the "*@*" row sam gets the announcement first and his own kill lines second, so the
        // ban must be announced before the sweep runs.
        Writes to_alice, to_sam;          // sam holds s
        bool bob_killed;
    } cases[] = {
        {"AKILL alone, also from a non-operator",
         false,
         "AKILL",
         {},
         {},
         {},
         {},
         {":irc.test 461 alice AKILL :Not enough parameters\r\n"},
         {},
         false},
        {"AKILL without a reason",
         true,
         "AKILL *@real.bob",
         {},
         {},
         {},
         {},
         {":irc.test 461 alice AKILL :Not enough parameters\r\n"},
         {},
         false},
        {"KLINE from a non-operator",
         false,
         "KLINE *@real.bob reason",
         {},
         {},
         {},
         {},
         {":irc.test 481 alice :Permission Denied- You do not have the correct IRC operator "
          "privileges\r\n"},
         {notice("sam", refused + "set a Local Server Ban(KLINE)")},
         false},
        {"a nick in the mask",
         true,
         "AKILL bob!*@real.bob reason",
         {},
         {},
         {},
         {},
         {style},
         {},
         false},
        {"a mask without @", true, "KLINE real.bob reason", {}, {}, {}, {}, {style}, {}, false},
        {"an ill-formed mask would cover everybody",
         true,
         "KLINE *@[a- typo",
         {},
         {},
         {},
         {},
         {style},
         {},
         false},
        {"AKILL keeps the reason's colon and sweeps",
         true,
         "AKILL *@real.bob :spam",
         {},
         {},
         {{"*@real.bob", ":spam"}},
         {},
         {},
         {notice("sam",
                 by_alice + " set a Network Wide Ban(AKILL) for *@real.bob (Reason: :spam)")},
         true},
        {"KLINE with a reason of words",
         true,
         "KLINE idb@* no bobs here",
         {},
         {},
         {},
         {{"idb@*", "no bobs here"}},
         {},
         {notice("sam",
                 by_alice + " set a Local Server Ban(KLine) for idb@* (Reason: no bobs here)")},
         true},
        {"the sweep compares case",
         true,
         "KLINE IDB@* x",
         {},
         {{"a@b", "old"}},
         {},
         {{"a@b", "old"}, {"IDB@*", "x"}},
         {},
         {notice("sam", by_alice + " set a Local Server Ban(KLine) for IDB@* (Reason: x)")},
         false},
        {"a ban on everybody ends the operator and the watcher too",
         true,
         "AKILL *@* all",
         {},
         {},
         {{"*@*", "all"}},
         {},
         {kill_lines("alice", "real.alice", "AKILLED(Reason: all)")},
         {notice("sam", by_alice + " set a Network Wide Ban(AKILL) for *@* (Reason: all)"),
          kill_lines("sam", "sam.host", "AKILLED(Reason: all)")},
         true},

        {"RAKILL alone",
         true,
         "RAKILL",
         {},
         {},
         {},
         {},
         {":irc.test 461 alice RAKILL :Not enough parameters\r\n"},
         {},
         false},
        {"UNKLINE from a non-operator",
         false,
         "UNKLINE *@h",
         {},
         {{"*@h", "r"}},
         {},
         {{"*@h", "r"}},
         {":irc.test 481 alice :Permission Denied- You do not have the correct IRC operator "
          "privileges\r\n"},
         {notice("sam", refused + "remove a set Local Server Ban(KLINE)")},
         false},
        {"RAKILL removes the first equal entry, named as typed",
         true,
         "RAKILL *@HOST",
         {{"*@host", "r1"}, {"*@host", "r2"}},
         {{"*@host", "k"}},
         {{"*@host", "r2"}},
         {{"*@host", "k"}},
         {},
         {notice("sam", by_alice + " has removed a Network Wide Ban(AKILL) for *@HOST")},
         false},
        {"UNKLINE of a later entry; the rest of the line is ignored",
         true,
         "UNKLINE bob@* and more",
         {},
         {{"x@y", "1"}, {"BOB@*", "2"}, {"z@w", "3"}},
         {},
         {{"x@y", "1"}, {"z@w", "3"}},
         {},
         {notice("sam", by_alice + " has removed a Local Server Ban(KLINE) for bob@*")},
         false},
        {"UNKLINE compares, it does not match",
         true,
         "UNKLINE *@h*",
         {},
         {{"*@host", "r"}},
         {},
         {{"*@host", "r"}},
         {notice("alice", "ERROR: No such ban set(*@h*, Not Found)")},
         {},
         false},
        {"RAKILL on an empty list",
         true,
         "RAKILL *@host",
         {},
         {},
         {},
         {},
         {notice("alice", "ERROR: No such ban set(*@host, Not Found)")},
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ClientWorld w;
        const Slot alice = w.Register("alice", "ida", "real.alice");
        const Slot bob = w.Register("bob", "idb", "real.bob");
        const Slot sam = w.Register("sam", "sam", "sam.host");
        w->conns[sam].UserModes = "s";
        // Level 1 is enough for all four commands.
        w->conns[alice].OperLevel = c.oper ? 1 : 0;
        for (const auto& [mask, reason] : c.akills) w->config.Akills.Add(mask, reason);
        for (const auto& [mask, reason] : c.klines) w->config.Klines.Add(mask, reason);

        w.Line(alice, c.line);

        // Pairs each mask with the reason at the same index. After "BOB@*" is removed from the
        // middle of three, "z@w" must still carry "3"; a removal from one of the two sequences
        // alone would show here.
        const auto listed = [](const ServerBanList& list) {
            Bans bans;
            for (std::size_t i = 0; i < list.Count(); ++i)
                bans.emplace_back(list.Masks[i], list.Reasons.at(i));
            return bans;
        };
        EXPECT_EQ(listed(w->config.Akills), c.akills_after);
        EXPECT_EQ(listed(w->config.Klines), c.klines_after);
        // The recorded writes outlive the connection, so this also works in the row where alice
        // herself is killed.
        EXPECT_EQ(w.sockets.WritesTo(alice), c.to_alice);
        EXPECT_EQ(w.sockets.WritesTo(sam), c.to_sam);
        EXPECT_EQ(w->conns[bob].SlotFree(), c.bob_killed);
    }
}

}  // namespace
}  // namespace ircd
